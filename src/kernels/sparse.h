// Sparse kernels of the numerical-kernels subsystem: products of sparse
// matrices with vectors, the normal matrix A'·A, sums of coordinate
// matrices, and the limited-memory incomplete Cholesky factorisation with
// its triangular solves.
//
// Index conventions of the products: a nonzero oneBased flag means that row
// indices, column indices and row pointers all count from 1 (the arrays are
// still addressed from position 0). Symmetric matrices are stored as one
// triangle and every off-diagonal entry is applied twice.
#pragma once

#include <cstdint>

#include "platform/sparse_csr.h"

struct QX_context;

namespace quarix {

// ---- Products with a row-compressed matrix (64-bit row pointers) --------
// With create nonzero a handle is made for the call from the arrays (the
// handle argument is not read); with create 0 *handle is used. The kit path
// (our own CSR handles) runs when blasoption is 1; on any failure the own
// loop computes the product, so y is always right.
void sparseMatVecMkl(QX_context* ctx, int oneBased, int create, int ncols, int nrows, int64_t nnz,
                     SparseHandle* handle, const double* values, const int64_t* rowPtr, const int64_t* colIdx,
                     const double* x, double* y);  // y (nrows) := A·x
void sparseTransMatVecMkl(QX_context* ctx, int oneBased, int create, int ncols, int nrows, int64_t nnz,
                          SparseHandle* handle, const double* values, const int64_t* rowPtr,
                          const int64_t* colIdx, const double* x, double* y);  // y (ncols) := A'·x
// y (n) := H·x; the kit path only for blasoption 1, a team of more than one
// thread and at least 1000000 stored entries.
void sparseHessVec(QX_context* ctx, int oneBased, int create, int n, SparseHandle* handle, const double* values,
                   const int64_t* rowPtr, const int64_t* colIdx, const double* x, double* y);
// Whether sparseHessVec may take the kit path for a matrix of nnz stored
// entries; when not, it runs the own loop csrSymTimesVec runs.
bool sparseHessVecMayUseKit(const QX_context* ctx, int64_t nnz);
// y (n) := H·x with 32-bit column indices, own loop only.
void csrSymTimesVec(QX_context* ctx, int oneBased, int n, const double* values, const int64_t* rowPtr,
                    const int32_t* colIdx, const double* x, double* y);

// ---- Products with a coordinate matrix (own loops) ----------------------
// The general products skip entries whose row lies outside the row range;
// column indices and the indices of the symmetric products are not tested.
void cooTimesVec(QX_context* ctx, int oneBased, int ncols, int nrows, int64_t nnz, const double* values,
                 const int32_t* rowIdx, const int32_t* colIdx, const double* x, double* y);  // y (nrows) := A·x
void cooTransTimesVec(QX_context* ctx, int oneBased, int ncols, int nrows, int64_t nnz, const double* values,
                      const int32_t* rowIdx, const int32_t* colIdx, const double* x,
                      double* y);  // y (ncols) := A'·x
void sparseTransMatVecCoo64(QX_context* ctx, int oneBased, int ncols, int nrows, int64_t nnz, const double* values,
                            const int64_t* rowIdx, const int64_t* colIdx, const double* x,
                            double* y);  // y (ncols) := A'·x
void cooSymTimesVec(QX_context* ctx, int oneBased, int n, int64_t nnz, const double* values, const int32_t* rowIdx,
                    const int32_t* colIdx, const double* x, double* y);  // y (n) := H·x
void cooSymTimesVecAdd(QX_context* ctx, int oneBased, int n, int64_t nnz, const double* values,
                       const int32_t* rowIdx, const int32_t* colIdx, const double* x,
                       double* y);  // y += H·x
// The symmetric product of the zero-based diagonal whose entry (j, j) is
// values[j], j < n: y := D·x (add 0) or y += D·x (add 1), each entry of D·x
// its one term added to +0, as cooSymTimesVec sums it.
void cooDiagTimesVec(QX_context* ctx, int n, const double* values, const double* x, int add, double* y);

// ---- Normal matrix: upper triangle of A'·A -------------------------------
// A is zero-based row-compressed (nrows × ncols, 64-bit column indices);
// the argument after rowPtr is not read. Results: 0 on success, 1 when the
// kit ran out of memory, -1 for another kit failure, or the export status.
int sparseAtAPattern(QX_context* ctx, int nrows, int ncols, int64_t nnz, const int64_t* rowPtr,
                     const void* unused, const int64_t* colIdx, int64_t* nnzOut);
// Mode 0 writes the pattern (outRow, outCol: zero-based, row by row), mode 1
// the values in the same order; any other mode writes nothing. weights
// (may be null) gives A'·diag(weights)·A.
int sparseSyrkProduct(QX_context* ctx, int mode, int nrows, int ncols, int64_t nnz, const double* values,
                      const int64_t* rowPtr, const void* unused, const int64_t* colIdx, const double* weights,
                      int64_t nnzC, int32_t* outRow, int32_t* outCol, double* outVal);

// ---- Sums of two coordinate matrices ------------------------------------
// A and B: zero-based, 32-bit indices, entries grouped by row in increasing
// row order. Positions present in both give one entry with the summed
// value. Mode 0 writes the pattern, 1 the values, 2 both. All return 0.
int cooUnionCount(QX_context* ctx, int nrows, int64_t nnzA, const int32_t* rowsA, const int32_t* colsA,
                  int64_t nnzB, const int32_t* rowsB, const int32_t* colsB, int64_t* count);
int cooSumToCoo(QX_context* ctx, int mode, int nrows, int64_t nnzA, const int32_t* rowsA, const int32_t* colsA,
                const double* valsA, int64_t nnzB, const int32_t* rowsB, const int32_t* colsB, const double* valsB,
                int64_t nnzC, int32_t* outRows, int32_t* outCols, double* outVals);
// As cooSumToCoo, C in row-compressed form: outRowPtr (nrows+1) and 64-bit
// columns.
int cooSumToCsr(QX_context* ctx, int mode, int nrows, int64_t nnzA, const int32_t* rowsA, const int32_t* colsA,
                const double* valsA, int64_t nnzB, const int32_t* rowsB, const int32_t* colsB, const double* valsB,
                int64_t nnzC, int64_t* outRowPtr, int64_t* outCols, double* outVals);

// ---- Statistics of the products (debug 1) -------------------------------
// Wall-clock slots of the timing record and the matching counts.
enum SparseTimerSlot {
    kSlotBlasCalls = 8,
    kSlotAv = 34,
    kSlotATv = 35,
    kSlotHv = 36,
    kSlotATA = 40,
    kSlotATAPattern = 41
};
// Start and stop a wall slot with the timing arithmetic of the context's
// timers; the stop adds one to *count when count is given. Both do nothing
// unless the option debug is 1.
void sparseTimerStart(QX_context* ctx, int slot);
void sparseTimerStop(QX_context* ctx, int slot, int32_t* count);
void sparseTimerStop64(QX_context* ctx, int slot, int64_t* count);

// ---- Incomplete Cholesky with limited memory ------------------------------
// Standalone routines in the published calling style: every argument by
// address, indices and column pointers counted from 1, no context, no
// allocation, always 0 as result. Matrices are the strict lower triangle by
// columns (values, n+1 column pointers, row indices) plus the diagonal.

// L·L' ≈ D·A·D + alpha·I with at most p extra entries per column of L (l,
// lrowInd: room for nnz + n·p); alpha on entry the lower bound of the shift
// (<= 0: 0.001), on exit the shift used. iwa: 3n ints; wa1, wa2: n doubles.
int dicfs(int* n, int* nnz, double* a, double* adiag, int64_t* acolPtr, int* arowInd, double* l, double* ldiag,
          int64_t* lcolPtr, int* lrowInd, int* p, double* alpha, int* iwa, double* wa1, double* wa2);
// Factors in place; info 0, or -j when the j-th pivot is not positive.
int dicf(int* n, int* nnz, double* a, double* diag, int64_t* colPtr, int* rowInd, int* p, int* info, int* indr,
         int* indf, int* list, double* w);
// Permutes keys (values 1..n of x) so that |x(keys(k))| separates the
// smaller (positions <= k) from the larger (positions >= k).
int dsel2(int* n, double* x, int* keys, int* k);
int insort(int* n, int* keys);  // increasing order, straight insertion
int ihsort(int* n, int* keys);  // increasing order, heap sort
// Solves L·x = r (task 1) or L'·x = r (task 2) in place in r.
int dstrsol(int* n, double* l, double* ldiag, int64_t* colPtr, int* rowInd, double* r, int* task);

}  // namespace quarix
