// Shared steps of the merged-pattern builders: scratch arrays, reordering
// of entry-list columns by a sort's result, and the numbering of the
// distinct (row, column) pairs of a sorted list.
//
// Two forms of a reordering occur. A sort by (row, column) returns for every
// original entry k its new index position[k]; a stable counting sort by a
// small key returns for every new index p the original entry perm[p].
#pragma once

#include <algorithm>
#include <cstdint>

#include "api/qxStructFrame.h"
#include "context/sort.h"

namespace quarix {

// Marks a scratch array whose every entry the caller writes before reading
// any: it is not zero-filled first.
constexpr bool kWrittenFirst = true;

// An array of count entries that lives for one scope (released on the
// fatal exit too). Fresh arrays of the allocators are zero-filled unless
// kWrittenFirst is given.
template <class T>
class PatternScratch {
public:
    PatternScratch(QX_context* ctx, int64_t count, bool writtenFirst = false) {
        if (count <= 0) return;
        if (writtenFirst) detail::allocTypedUnzeroed(ctx, &p_, count);
        else detail::allocTyped(ctx, &p_, count);
    }
    ~PatternScratch() { detail::freeTyped(&p_); }
    PatternScratch(const PatternScratch&) = delete;
    PatternScratch& operator=(const PatternScratch&) = delete;
    T* get() const { return p_; }
    T& operator[](int64_t i) const { return p_[i]; }

private:
    T* p_ = nullptr;
};

// Makes *slot hold at least count entries, keeping the ones it has.
template <class T>
void ensureEntries(QX_context* ctx, T** slot, int64_t count) {
    reserveEntries(ctx, slot, count, std::max<int64_t>(count, 1));
}

// arr[position[k]] := arr[k] for the count entries (position a permutation).
template <class T>
void moveToPositions(QX_context* ctx, T* arr, const int64_t* position, int64_t count) {
    if (arr == nullptr || count < 2) return;
    PatternScratch<T> old(ctx, count, kWrittenFirst);
    std::copy(arr, arr + count, old.get());
    for (int64_t k = 0; k < count; ++k) arr[position[k]] = old[k];
}

// arr[p] := arr[perm[p]] for the count entries (perm a permutation).
template <class T>
void gatherFromPerm(QX_context* ctx, T* arr, const int64_t* perm, int64_t count) {
    if (arr == nullptr || count < 2) return;
    PatternScratch<T> old(ctx, count, kWrittenFirst);
    std::copy(arr, arr + count, old.get());
    for (int64_t p = 0; p < count; ++p) arr[p] = old[perm[p]];
}

// Whether order[s] == s for every s: a gather along it would move nothing.
inline bool isIdentityOrder(const int64_t* order, int64_t count) {
    for (int64_t s = 0; s < count; ++s)
        if (order[s] != s) return false;
    return true;
}

// position[k] := k, so that a sort of fewer than two entries (which writes
// no positions) leaves the right answer.
inline void identityPositions(int64_t* position, int64_t count) {
    for (int64_t k = 0; k < count; ++k) position[k] = k;
}

// For entries sorted by (a, b): number[s] := the number of the distinct
// pair of entry s, equal pairs sharing one. Returns the number of pairs.
inline int64_t numberSortedPairs(const int32_t* a, const int32_t* b, int64_t count, int64_t* number) {
    int64_t pair = -1;
    for (int64_t s = 0; s < count; ++s) {
        if (s == 0 || a[s] != a[s - 1] || b[s] != b[s - 1]) ++pair;
        number[s] = pair;
    }
    return pair + 1;
}

// For entries taken in the given order, sorted by (a, b): number[k] := the
// number of the distinct pair of entry k, equal pairs sharing one. Returns
// the number of pairs.
inline int64_t numberOrderedPairs(const int32_t* a, const int32_t* b, const int64_t* order, int64_t count,
                                  int64_t* number) {
    int64_t pair = -1, prev = 0;
    for (int64_t s = 0; s < count; ++s) {
        const int64_t k = order[s];
        if (s == 0 || a[k] != a[prev] || b[k] != b[prev]) ++pair;
        number[k] = pair;
        prev = k;
    }
    return pair + 1;
}

// A stable counting sort of count entries by key 0..numKeys-1: perm[p] is
// the original entry now at position p.
inline void stableOrderByKey(QX_context* ctx, const int32_t* keys, int32_t numKeys, int64_t count, int64_t* perm) {
    if (count == 0) return;
    PatternScratch<int32_t> sorted(ctx, count, kWrittenFirst);
    PatternScratch<int64_t> counts(ctx, numKeys, kWrittenFirst);
    countingSortByKey32(keys, sorted.get(), perm, counts.get(), numKeys, count);
}

}  // namespace quarix
