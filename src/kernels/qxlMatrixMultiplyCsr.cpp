// Products of a row-compressed matrix with a vector: A·x, A'·x and the
// symmetric H·x, through sparse handles (blasoption 1) or the own loops.
#include <omp.h>

#include "context/context.h"
#include "kernels/sparse.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Hessians below this many stored entries stay in the own loop: the handle
// set-up does not pay off for them.
const int64_t kHessKitMinEntries = 1000000;

const int kBlasOptionKit = 1;

void zero(int64_t n, double* y) {
    for (int64_t i = 0; i < n; ++i) y[i] = 0.0;
}

// Size of a team opened with the run time's current default (at least 1).
int currentTeamSize() {
    int team = 1;
#pragma omp parallel
    {
        if (omp_get_thread_num() == 0) team = omp_get_num_threads();
    }
    return team < 1 ? 1 : team;
}

// Own loops, rows in increasing order, entries in stored order, unrolled by
// two entries. Idx is the column-index type.
template <class Idx>
void ownAx(int base, int nrows, const double* v, const int64_t* rowPtr, const Idx* col, const double* x, double* y) {
    for (int i = 0; i < nrows; ++i) {
        int64_t k = rowPtr[i] - base;
        const int64_t end = rowPtr[i + 1] - base;
        double s = y[i];
        for (; k + 1 < end; k += 2) {
            s += v[k] * x[col[k] - base];
            s += v[k + 1] * x[col[k + 1] - base];
        }
        if (k < end) s += v[k] * x[col[k] - base];
        y[i] = s;
    }
}

template <class Idx>
void ownATx(int base, int nrows, const double* v, const int64_t* rowPtr, const Idx* col, const double* x,
            double* y) {
    for (int i = 0; i < nrows; ++i) {
        int64_t k = rowPtr[i] - base;
        const int64_t end = rowPtr[i + 1] - base;
        const double xi = x[i];
        for (; k + 1 < end; k += 2) {
            y[col[k] - base] += xi * v[k];
            y[col[k + 1] - base] += xi * v[k + 1];
        }
        if (k < end) y[col[k] - base] += xi * v[k];
    }
}

// Entry a = H(i, j) of row i: its term of y[i] into the row's sum yi, the
// mirrored term into y[j]. The zero-based indices, by far the common case,
// without the subtraction.
template <bool ZeroBased, class Idx>
inline void symEntry(int64_t i, Idx jBased, int base, double a, double xi, const double* x, double& yi, double* y) {
    const int64_t j = ZeroBased ? static_cast<int64_t>(jBased) : static_cast<int64_t>(jBased) - base;
    yi += a * x[j];
    if (j != i) y[j] += a * xi;
}

// While row i runs only its own terms reach y[i] (the mirrored ones go to
// other entries), so y[i] is summed in a register, in the same order. A row
// that leads with its diagonal, as the barrier's Hessian rows do, takes
// that entry's term without the test for a mirrored one; each row's end is
// the next row's start.
template <bool ZeroBased, class Idx>
void ownHxOf(int base, int n, const double* v, const int64_t* rowPtr, const Idx* col, const double* x, double* y) {
    const int64_t shift = ZeroBased ? 0 : base;
    int64_t k = n > 0 ? rowPtr[0] - shift : 0;
    for (int i = 0; i < n; ++i) {
        const int64_t end = rowPtr[i + 1] - shift;
        const double xi = x[i];
        double yi = y[i];
        if (k < end && static_cast<int64_t>(col[k]) - (ZeroBased ? 0 : base) == i) {
            yi += v[k] * xi;
            ++k;
        }
        for (; k < end; ++k) symEntry<ZeroBased>(i, col[k], base, v[k], xi, x, yi, y);
        y[i] = yi;
    }
}

template <class Idx>
void ownHx(int base, int n, const double* v, const int64_t* rowPtr, const Idx* col, const double* x, double* y) {
    if (base == 0) ownHxOf<true>(0, n, v, rowPtr, col, x, y);
    else ownHxOf<false>(base, n, v, rowPtr, col, x, y);
}

// One product through a sparse handle. A per-call handle (create nonzero)
// is made from the arrays and destroyed; a stored one is used as it is.
// Returns the first nonzero status of creation, product or destruction.
int kitProduct(int oneBased, int create, int64_t rows, int64_t cols, SparseHandle* handle, const double* values,
               const int64_t* rowPtr, const int64_t* colIdx, SparseOperation op, SparseDescr descr, bool hint,
               const double* x, double* y) {
    SparseHandle h = nullptr;
    int status = kSparseOk;
    if (create) {
        status = sparseCsrCreate(&h, oneBased ? 1 : 0, rows, cols, rowPtr, rowPtr + 1, colIdx, values);
        if (status == kSparseOk && hint) {
            // As with the stored handles: results not needed, a failure only
            // costs speed.
            sparseCsrSetMvHint(h, op, descr, 1);
            sparseCsrOptimize(h);
        }
    } else {
        h = (handle != nullptr) ? *handle : nullptr;
    }
    if (status == kSparseOk) status = sparseCsrMv(op, 1.0, h, descr, x, 0.0, y);
    if (create && h != nullptr) {
        const int d = sparseCsrDestroy(h);
        if (status == kSparseOk) status = d;
    }
    return status;
}

const SparseDescr kGeneral = {kSparseGeneral, kSparseUpper, kSparseNonUnit};
const SparseDescr kSymUpper = {kSparseSymmetric, kSparseUpper, kSparseNonUnit};

}  // namespace

void sparseMatVecMkl(QX_context* ctx, int oneBased, int create, int ncols, int nrows, int64_t nnz,
                     SparseHandle* handle, const double* values, const int64_t* rowPtr, const int64_t* colIdx,
                     const double* x, double* y) {
    sparseTimerStart(ctx, kSlotAv);
    zero(nrows, y);
    if (ncols > 0 && nrows > 0 && nnz > 0) {
        const int base = oneBased ? 1 : 0;
        bool done = false;
        if (ctx->opt.blasoption == kBlasOptionKit) {
            done = kitProduct(oneBased, create, nrows, ncols, handle, values, rowPtr, colIdx, kSparseNonTranspose,
                              kGeneral, true, x, y) == kSparseOk;
            if (!done) {
                if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, " ERROR: mkl_sparse_d_mv (Av)\n");
                zero(nrows, y);
            }
        }
        if (!done) ownAx(base, nrows, values, rowPtr, colIdx, x, y);
    }
    sparseTimerStop(ctx, kSlotAv, &ctx->ker.numAvProducts);
}

void sparseTransMatVecMkl(QX_context* ctx, int oneBased, int create, int ncols, int nrows, int64_t nnz,
                          SparseHandle* handle, const double* values, const int64_t* rowPtr,
                          const int64_t* colIdx, const double* x, double* y) {
    sparseTimerStart(ctx, kSlotATv);
    zero(ncols, y);
    if (ncols > 0 && nrows > 0 && nnz > 0) {
        const int base = oneBased ? 1 : 0;
        bool done = false;
        if (ctx->opt.blasoption == kBlasOptionKit) {
            done = kitProduct(oneBased, create, nrows, ncols, handle, values, rowPtr, colIdx, kSparseTranspose,
                              kGeneral, true, x, y) == kSparseOk;
            if (!done) {
                if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, " ERROR: mkl_sparse_d_mv (ATv)\n");
                zero(ncols, y);
            }
        }
        if (!done) ownATx(base, nrows, values, rowPtr, colIdx, x, y);
    }
    sparseTimerStop(ctx, kSlotATv, &ctx->ker.numATvProducts);
}

bool sparseHessVecMayUseKit(const QX_context* ctx, int64_t nnz) {
    return ctx->opt.blasoption == kBlasOptionKit && nnz >= kHessKitMinEntries;
}

void sparseHessVec(QX_context* ctx, int oneBased, int create, int n, SparseHandle* handle, const double* values,
                   const int64_t* rowPtr, const int64_t* colIdx, const double* x, double* y) {
    sparseTimerStart(ctx, kSlotHv);
    zero(n, y);
    if (n > 0 && rowPtr[n] != 0) {
        const int base = oneBased ? 1 : 0;
        bool done = false;
        // Thread count asked last: it opens a parallel region.
        if (sparseHessVecMayUseKit(ctx, rowPtr[n]) && currentTeamSize() > 1) {
            done = kitProduct(oneBased, create, n, n, handle, values, rowPtr, colIdx, kSparseNonTranspose,
                              kSymUpper, false, x, y) == kSparseOk;
            if (!done) {
                if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, " ERROR: mkl_sparse_d_mv (Hv)\n");
                zero(n, y);
            }
        }
        if (!done) ownHx(base, n, values, rowPtr, colIdx, x, y);
    }
    sparseTimerStop(ctx, kSlotHv, &ctx->ker.numHvProducts);
}

void csrSymTimesVec(QX_context* ctx, int oneBased, int n, const double* values, const int64_t* rowPtr,
                    const int32_t* colIdx, const double* x, double* y) {
    sparseTimerStart(ctx, kSlotHv);
    zero(n, y);
    if (n > 0) ownHx(oneBased ? 1 : 0, n, values, rowPtr, colIdx, x, y);
    sparseTimerStop(ctx, kSlotHv, &ctx->ker.numHvProducts);
}

}  // namespace quarix
