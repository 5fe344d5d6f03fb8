// Products of a coordinate-form matrix with a vector: one pass over the
// entries in stored order.
#include "context/context.h"
#include "eval/vector_passes.h"
#include "kernels/sparse.h"

namespace quarix {

namespace {

void zero(int64_t n, double* y) {
    for (int64_t i = 0; i < n; ++i) y[i] = 0.0;
}

// y (ncols) += A'·x, skipping entries whose row is outside 0..nrows-1.
template <class Idx>
void cooTransLoop(int base, int nrows, int64_t nnz, const double* v, const Idx* row, const Idx* col,
                  const double* x, double* y) {
    for (int64_t k = 0; k < nnz; ++k) {
        const int64_t r = static_cast<int64_t>(row[k]) - base;
        if (r < 0 || r >= nrows) continue;
        y[static_cast<int64_t>(col[k]) - base] += v[k] * x[r];
    }
}

// One stored entry a = H(r, c): its term into y[r] and, off the diagonal,
// the mirrored term into y[c].
template <bool ZeroBased>
inline void cooSymEntry(int base, double a, int32_t rowK, int32_t colK, const double* x, double* y) {
    const int64_t r = ZeroBased ? rowK : rowK - base;
    const int64_t c = ZeroBased ? colK : colK - base;
    y[r] += a * x[c];
    if (c != r) y[c] += a * x[r];
}

// y += H·x for one stored triangle (either one): off-diagonal entries twice.
// The zero-based indices, by far the common case, without the subtraction.
// Two entries a step, each in turn in the stored order.
template <bool ZeroBased>
void cooSymLoopOf(int base, int64_t nnz, const double* v, const int32_t* row, const int32_t* col, const double* x,
                  double* y) {
    int64_t k = 0;
    for (; k + 1 < nnz; k += 2) {
        cooSymEntry<ZeroBased>(base, v[k], row[k], col[k], x, y);
        cooSymEntry<ZeroBased>(base, v[k + 1], row[k + 1], col[k + 1], x, y);
    }
    if (k < nnz) cooSymEntry<ZeroBased>(base, v[k], row[k], col[k], x, y);
}

void cooSymLoop(int base, int64_t nnz, const double* v, const int32_t* row, const int32_t* col, const double* x,
                double* y) {
    if (base == 0) cooSymLoopOf<true>(0, nnz, v, row, col, x, y);
    else cooSymLoopOf<false>(base, nnz, v, row, col, x, y);
}

}  // namespace

void cooTimesVec(QX_context* ctx, int oneBased, int /*ncols*/, int nrows, int64_t nnz, const double* values,
                 const int32_t* rowIdx, const int32_t* colIdx, const double* x, double* y) {
    sparseTimerStart(ctx, kSlotAv);
    zero(nrows, y);
    const int base = oneBased ? 1 : 0;
    for (int64_t k = 0; k < nnz; ++k) {
        const int64_t r = rowIdx[k] - base;
        if (r < 0 || r >= nrows) continue;
        y[r] += values[k] * x[colIdx[k] - base];
    }
    sparseTimerStop(ctx, kSlotAv, &ctx->ker.numAvProducts);
}

void cooTransTimesVec(QX_context* ctx, int oneBased, int ncols, int nrows, int64_t nnz, const double* values,
                      const int32_t* rowIdx, const int32_t* colIdx, const double* x, double* y) {
    sparseTimerStart(ctx, kSlotATv);
    zero(ncols, y);
    cooTransLoop(oneBased ? 1 : 0, nrows, nnz, values, rowIdx, colIdx, x, y);
    sparseTimerStop(ctx, kSlotATv, &ctx->ker.numATvProducts);
}

void sparseTransMatVecCoo64(QX_context* ctx, int oneBased, int ncols, int nrows, int64_t nnz, const double* values,
                            const int64_t* rowIdx, const int64_t* colIdx, const double* x, double* y) {
    sparseTimerStart(ctx, kSlotATv);
    zero(ncols, y);
    cooTransLoop(oneBased ? 1 : 0, nrows, nnz, values, rowIdx, colIdx, x, y);
    sparseTimerStop(ctx, kSlotATv, &ctx->ker.numATvProducts);
}

void cooSymTimesVec(QX_context* ctx, int oneBased, int n, int64_t nnz, const double* values, const int32_t* rowIdx,
                    const int32_t* colIdx, const double* x, double* y) {
    sparseTimerStart(ctx, kSlotHv);
    zero(n, y);
    cooSymLoop(oneBased ? 1 : 0, nnz, values, rowIdx, colIdx, x, y);
    sparseTimerStop(ctx, kSlotHv, &ctx->ker.numHvProducts);
}

void cooSymTimesVecAdd(QX_context* ctx, int oneBased, int /*n*/, int64_t nnz, const double* values,
                       const int32_t* rowIdx, const int32_t* colIdx, const double* x, double* y) {
    sparseTimerStart(ctx, kSlotHv);
    cooSymLoop(oneBased ? 1 : 0, nnz, values, rowIdx, colIdx, x, y);
    sparseTimerStop(ctx, kSlotHv, &ctx->ker.numHvProducts);
}

void cooDiagTimesVec(QX_context* ctx, int n, const double* values, const double* x, int add, double* y) {
    sparseTimerStart(ctx, kSlotHv);
    // Each entry reads only its own places, so the pass needs no product
    // vector of its own.
    if (add != 0)
        formEntries(y, n, [=](int64_t j) { return y[j] + (0.0 + values[j] * x[j]); });
    else
        formEntries(y, n, [=](int64_t j) { return 0.0 + values[j] * x[j]; });
    sparseTimerStop(ctx, kSlotHv, &ctx->ker.numHvProducts);
}

}  // namespace quarix
