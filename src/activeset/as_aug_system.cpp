// The augmented system K = [I A'; A -delta I] of the working set: assembly
// (with the integer variables left out in the reduced mode of the
// mixed-integer SQP step), factorisation with one regularised retry, the
// refined solve, and the dense QR of A that replaces it under linsolver 3.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/as_linalg.h"
#include "context/context.h"
#include "kernels/kernels.h"
#include "params/option_values.h"

namespace quarix {

namespace {

void growSystem(QX_context* ctx, QxAsSystem* sys, int64_t nnz) {
    nnz = std::max<int64_t>(nnz, 1);
    if (nnz <= sys->capacity && sys->values != nullptr) return;
    allocIntArray(ctx, &sys->rowIdx, nnz);
    allocIntArray(ctx, &sys->colIdx, nnz);
    allocDoubleArray(ctx, &sys->values, nnz);
    sys->capacity = nnz;
}

void put(QxAsSystem* sys, int32_t row, int32_t col, double value) {
    sys->rowIdx[sys->nnz] = row;
    sys->colIdx[sys->nnz] = col;
    sys->values[sys->nnz] = value;
    ++sys->nnz;
}

// Reduced mode: the integer and binary variables are left out.
bool reducedMode(const QX_context* ctx, int mode) {
    if (mode != 1 || ctx->as.work.misqp == 0 || ctx->pre.solverVarTypes == nullptr) return false;
    for (int32_t j = 0; j < ctx->as.linsys.n; ++j)
        if (ctx->pre.solverVarTypes[j] != 0) return true;
    return false;
}

void reassembleAug(QX_context* ctx, int mode) { slqpAugAssemble(ctx, mode); }

}  // namespace

double asRegularisation(const QX_context* ctx, const QxAsSystem& sys) {
    if (sys.singularCount <= 2 && sys.regularize == 0) return 0.0;
    double d = 1e-8 * std::max(ctx->absFeasError, ctx->absOptError);
    if (ctx->numIters == 0 && d <= 1e-15) d = 1e-8;
    return std::min(d, 1e-8);
}

void slqpAugAssemble(QX_context* ctx, int mode) {
    QxAsLinsys& ls = ctx->as.linsys;
    if (ls.linsolver == kLinsolverQr) return;
    QxAsSystem& K = ls.aug;
    const int32_t n = ls.n, mW = ls.mW;
    // c(i): left-out variables among 0..i; a kept variable i is row i + 1 - c(i).
    int32_t nKept = n;
    const bool reduced = reducedMode(ctx, mode);
    if (reduced) {
        if (n > ls.reducedRowsCapacity) {
            allocIntArray(ctx, &ls.reducedRow, n);
            ls.reducedRowsCapacity = n;
        }
        int32_t left = 0;
        for (int32_t j = 0; j < n; ++j) {
            if (ctx->pre.solverVarTypes[j] != 0) {
                ++left;
                ls.reducedRow[j] = 0;
            } else {
                ls.reducedRow[j] = j + 1 - left;
            }
        }
        nKept = n - left;
    }
    ls.delta = asRegularisation(ctx, K);
    if (ls.delta > 0.0) asDebugLine(ctx, "*** AUG regvalue = %e\n", ls.delta);

    growSystem(ctx, &K, static_cast<int64_t>(nKept) + ls.nnzW + mW);
    K.nnz = 0;
    K.zeroBased = 0;
    for (int32_t i = 1; i <= nKept; ++i) put(&K, i, i, 1.0);
    for (int64_t e = 0; e < ls.nnzW; ++e) {
        const int32_t var = ls.wVars[e];
        const int32_t row = reduced ? ls.reducedRow[var - 1] : var;
        if (row == 0) continue;
        put(&K, row, nKept + ls.wRows[e], ls.wValues[e]);
    }
    // The constraint diagonal is written even when delta is 0.
    for (int32_t j = 1; j <= mW; ++j) put(&K, nKept + j, nKept + j, -ls.delta);
    K.dim = nKept + mW;
    ls.augVars = nKept;
    ls.augDim = K.dim;
    K.retryMode = mode;
}

void slqpAugFactor(QX_context* ctx, int mode) {
    QxAsLinsys& ls = ctx->as.linsys;
    if (ls.linsolver == kLinsolverQr) {
        slqpDenseJacobianQr(ctx);
        return;
    }
    asFactorWithRetry(ctx, &ls.aug, false, reassembleAug, mode);
}

int slqpAugSolve(QX_context* ctx, double* v, int nRefine, int /*tag*/) {
    QxAsLinsys& ls = ctx->as.linsys;
    // Under linsolver 3 the callers take the QR solves instead.
    if (ls.linsolver == kLinsolverQr) return -1;
    asSystemSolve(ctx, &ls.aug, false, v, nRefine);
    return 0;
}

void slqpDenseJacobianQr(QX_context* ctx) {
    QxAsLinsys& ls = ctx->as.linsys;
    QxAsDenseQr& qr = ls.qr;
    const int32_t n = ls.n, mW = ls.mW;
    if (mW == 0) {
        qr.rank = 0;
        qr.factors.rank = 0;
        return;
    }
    const int64_t size = static_cast<int64_t>(mW) * n;
    if (size > qr.aCapacity) {
        allocDoubleArray(ctx, &qr.a, size);
        qr.aCapacity = size;
    }
    if (n > qr.qCapacity) {
        allocDoubleArray(ctx, &qr.q, static_cast<int64_t>(n) * n);
        qr.qCapacity = n;
    }
    const int lwork = 64 * (n + mW + 1) + 3 * mW + 1;
    if (mW > qr.rowCapacity || lwork > qr.lwork) {
        // The typed allocation resizes to the count: grow only.
        qr.rowCapacity = std::max(mW, qr.rowCapacity);
        qr.lwork = std::max(lwork, qr.lwork);
        allocIntArray(ctx, &qr.jpvt, qr.rowCapacity);
        allocIntArray(ctx, &qr.invperm, qr.rowCapacity);
        allocDoubleArray(ctx, &qr.tau, qr.rowCapacity);
        allocDoubleArray(ctx, &qr.work, qr.lwork);
    }
    std::fill(qr.a, qr.a + size, 0.0);
    for (int64_t e = 0; e < ls.nnzW; ++e)
        qr.a[static_cast<int64_t>(n) * (ls.wRows[e] - 1) + ls.wVars[e] - 1] = ls.wValues[e];
    qr.rankTol = std::min(1e-8 * std::max(ctx->absFeasError, ctx->absOptError), 1e-8);
    int rank = 0;
    qrFactorJacobian(ctx, n, mW, qr.a, qr.q, n, qr.rankTol, qr.jpvt, qr.invperm, qr.tau, &rank, qr.work, qr.lwork);
    // The tolerance is 0 at a point with no errors: a dependent row would
    // count as independent through the rounding noise of R. Diagonal
    // entries within the rounding level of the largest one do not count.
    if (rank > 0) {
        const double noise = std::max(n, mW) * DBL_EPSILON * std::fabs(qr.a[0]);
        while (rank > 0 && std::fabs(qr.a[rank - 1 + static_cast<int64_t>(rank - 1) * n]) <= noise) --rank;
    }
    qr.rank = rank;
    QxDenseQRFactors& f = qr.factors;
    f.rows = n;
    f.cols = mW;
    f.rank = rank;
    f.lda = n;
    f.a = qr.a;
    f.q = qr.q;
    f.jpvt = qr.jpvt;
    f.tau = qr.tau;
    f.work = qr.work;
    f.lwork = qr.lwork;
}

}  // namespace quarix
