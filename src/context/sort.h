// The library's own sorts: quicksorts carrying a second array, stable
// counting sorts of small-integer keys that return the permutation, and the
// sort of coordinate (triplet) matrices into row-major order.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Sort keys[lo..hi] (inclusive) ascending in place, swapping carried along.
// Not stable. Hoare partition with the first key as pivot; the larger part is
// handled by iteration, so the recursion depth is O(log n) on any input.
void quickSortDoubleIdx(double* keys, int32_t* carried, int32_t lo, int32_t hi);
void quickSortIntIdx(int32_t* keys, int32_t* carried, int32_t lo, int32_t hi);

// Stable counting sorts of n keys with K distinct values: sorted receives
// the keys in order and perm[p] the original index of the entry at
// position p. counts is a work array of K entries.
// Keys 1..K (the context is not used).
void countingSortByKey(QX_context* ctx, const int64_t* keys, int64_t* sorted, int64_t* perm, int64_t* counts,
                       int32_t K, int64_t n);
// Keys 0..K-1.
void countingSortInt(const int32_t* keys, int32_t* sorted, int32_t* perm, int32_t* counts, int32_t K, int32_t n);
// Keys 0..K-1; perm may be null (then only the sorted keys are written).
void countingSortByKey32(const int32_t* keys, int32_t* sorted, int64_t* perm, int64_t* counts, int32_t K,
                         int64_t n);

// The order of the triplet sort below without moving the triplets: order[q]
// is the index of the triplet at position q by (a, b) ascending, equal pairs
// in index order (a in 0..nA-1, b in 0..nB-1). Returns whether the order
// differs from the identity.
bool sortedTripletOrder(QX_context* ctx, int32_t nA, int32_t nB, int64_t n, const int32_t* a, const int32_t* b,
                        int64_t* order);

// Reorders the triplets (a[k], b[k], values[k]) in place by (a, b)
// ascending, equal pairs keeping their order; a in 0..nA-1, b in 0..nB-1.
// position[k] receives the new position of original entry k (not written
// when *nnz < 2). With merge set, entries of equal (a, b) are merged (values
// summed when given) and *nnz becomes the number kept; position keeps the
// positions before merging. Returns whether any entry moved (position then
// differs from the identity).
bool sortTripletsCsr(QX_context* ctx, int merge, int32_t nA, int32_t nB, int64_t* nnz, int32_t* a, int32_t* b,
                     double* values, int64_t* position);

}  // namespace quarix
