// Growing a context-owned per-item array to a new length with a default for
// the new entries.
//
// The new array is allocated beside the old one and swapped in only once it
// is complete: when memory runs out the fatal exit leaves the old array and
// its length untouched, so the item counts and the arrays never disagree.
#pragma once

#include <algorithm>
#include <cstdint>

#include "context/context.h"

namespace quarix {

namespace detail {
inline void allocTyped(QX_context* c, double** s, int64_t n) { allocDoubleArray(c, s, n); }
inline void allocTyped(QX_context* c, int32_t** s, int64_t n) { allocIntArray(c, s, n); }
inline void allocTyped(QX_context* c, int64_t** s, int64_t n) { allocInt64Array(c, s, n); }
inline void allocTyped(QX_context* c, char*** s, int64_t n) { allocPtrArray(c, reinterpret_cast<void***>(s), n); }
// For arrays whose every entry the caller writes before reading any.
template <class T>
void allocTypedUnzeroed(QX_context* c, T** s, int64_t n) {
    allocUnzeroed(c, s, n);
}
inline void allocTypedUnzeroed(QX_context* c, char*** s, int64_t n) { allocTyped(c, s, n); }
inline void freeTyped(double** s) { freeDoubleArray(s); }
inline void freeTyped(int32_t** s) { freeIntArray(s); }
inline void freeTyped(int64_t** s) { freeInt64Array(s); }
inline void freeTyped(char*** s) { freePtrArray(reinterpret_cast<void***>(s)); }
}  // namespace detail

// Grows *slot from oldN to newN entries (newN >= oldN), keeping the first
// oldN entries (none when *slot is null) and setting the others to fill.
template <class T>
void growArray(QX_context* ctx, T** slot, int64_t oldN, int64_t newN, T fill) {
    if (newN <= 0) return;
    T* fresh = nullptr;
    detail::allocTyped(ctx, &fresh, newN);
    const int64_t kept = (*slot != nullptr) ? std::min(oldN, newN) : 0;
    if (kept > 0) std::copy(*slot, *slot + kept, fresh);
    std::fill(fresh + kept, fresh + newN, fill);
    detail::freeTyped(slot);
    *slot = fresh;
}

// Creates *slot with n entries set to fill when it does not exist yet.
template <class T>
void createOnFirstUse(QX_context* ctx, T** slot, int64_t n, T fill) {
    if (*slot == nullptr) growArray(ctx, slot, 0, n, fill);
}

}  // namespace quarix
