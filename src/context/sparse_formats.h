// Conversions and reductions of coordinate-form sparse matrices: the
// row-compressed form with a position map, per-index absolute sums and
// per-index Euclidean norms.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Buckets the nnz coordinate entries (0-based 64-bit row and column
// indices, values below 2^31) by row, keeping their input order: rowStart
// (nRows+1), colOut and map (one per entry: the input entry now at that
// position). With sortFlag a row is sorted by column (stably, map carried)
// only when one of its later entries has a column below its first entry's;
// a row whose later columns are all at least its first is left as it is.
// With dupFlag every column equal to its predecessor in a row prints
// "TBD: Handle Duplicate entry!" and is kept. *outCount := nnz.
void cooToCsrSortedDup(QX_context* ctx, int sortFlag, int dupFlag, int nRows, int nCols, int64_t nnz,
                       const int64_t* rowIdx, const int64_t* colIdx, int64_t* outCount, int64_t* rowStart,
                       int32_t* colOut, int64_t* map);

// out[i] := sum of |coef| over the entries with (one-based) index i + 1.
void sparseAbsSums(QX_context* ctx, int n, int64_t nnz, const double* coef, const int32_t* index,
                   const void* ignored, double* out);

// The 1-norm of every row from a coordinate list with one-based rows: the
// same operation as sparseAbsSums.
inline void rowAbsSums(QX_context* ctx, int n, int64_t nnz, const double* coef, const int32_t* index,
                       double* out) {
    sparseAbsSums(ctx, n, nnz, coef, index, nullptr, out);
}

// out[i] := sqrt(sum of coef² over the entries with index i), or index i + 1
// when oneBased is set.
void sparseIndexNorms(QX_context* ctx, int oneBased, int n, int64_t nnz, const double* coef, const int32_t* index,
                      const void* ignored, double* out);

}  // namespace quarix
