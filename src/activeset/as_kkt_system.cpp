// The KKT system K = [H + sigma I  A'; A  -delta I] of the EQP step: the
// assembly (also the Hessian block alone, 0-based, for the nested QP), the
// factorisation with the AUG rules of retry and regularisation, the
// negative-eigenvalue count that steers the EQP's shift, and the solve.
#include <algorithm>

#include "activeset/as_linalg.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

namespace {

void reassembleKkt(QX_context* ctx, int /*mode*/) { slqpKktAssemble(ctx, 0, 0, ctx->as.linsys.sigma); }

}  // namespace

void slqpKktAssemble(QX_context* ctx, int hessianOnly, int zeroBased, double sigma) {
    QxAsLinsys& ls = ctx->as.linsys;
    QxAsSystem& K = ls.kkt;
    if (ls.linsolver == kLinsolverQr) {
        K.nnz = 0;
        K.nnzCopy = 0;
        return;
    }
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = ls.n, mW = hessianOnly ? 0 : ls.mW;
    ls.sigma = sigma;
    ls.delta = asRegularisation(ctx, K);
    if (ls.delta > 0.0) asDebugLine(ctx, "*** KKT regvalue = %e\n", ls.delta);
    const bool missing = (ctx->inUse.hessopt == kHessExact || ctx->inUse.hessopt == kHessGaussNewton) &&
                         ls.missingDiag != nullptr;
    const int64_t cap = pre.solverHessNnz + (missing ? ls.numMissingDiag : 0) + (hessianOnly ? 0 : ls.nnzW + mW);
    const int64_t need = std::max<int64_t>(cap, 1);
    if (need > K.capacity || K.values == nullptr) {
        allocIntArray(ctx, &K.rowIdx, need);
        allocIntArray(ctx, &K.colIdx, need);
        allocDoubleArray(ctx, &K.values, need);
        K.capacity = need;
    }
    // 0-based while assembling.
    int64_t k = 0;
    auto put = [&](int32_t r, int32_t c, double v) {
        K.rowIdx[k] = r;
        K.colIdx[k] = c;
        K.values[k] = v;
        ++k;
    };
    for (int64_t e = 0; e < pre.solverHessNnz; ++e) {
        const int32_t i = pre.solverHessIndex1[e], j = pre.solverHessIndex2[e];
        put(std::min(i, j), std::max(i, j), pre.solverHessValues[e] + (i == j ? sigma : 0.0));
    }
    if (missing)
        for (int32_t j = 0; j < n; ++j)
            if (ls.missingDiag[j]) put(j, j, sigma);
    if (!hessianOnly) {
        for (int64_t e = 0; e < ls.nnzW; ++e) put(ls.wVars[e] - 1, n + ls.wRows[e] - 1, ls.wValues[e]);
        for (int32_t j = 0; j < mW; ++j) put(n + j, n + j, -ls.delta);
    }
    if (!zeroBased)
        for (int64_t e = 0; e < k; ++e) {
            ++K.rowIdx[e];
            ++K.colIdx[e];
        }
    K.nnz = k;
    K.nnzCopy = k;
    K.zeroBased = zeroBased ? 1 : 0;
    K.dim = n + mW;
}

void slqpKktFactor(QX_context* ctx) {
    QxAsLinsys& ls = ctx->as.linsys;
    if (ls.linsolver == kLinsolverQr) {
        slqpDenseJacobianQr(ctx);
        return;
    }
    QxAsSystem& K = ls.kkt;
    if (K.zeroBased) {
        // The Hessian block of the nested QP is not a system to factor.
        logPrintf(ctx, "ERROR: Internal error: the KKT system was assembled for the QP subproblem.\n");
        throwFatal(ctx, QX_RC_INTERNAL_ERROR);
    }
    asFactorWithRetry(ctx, &K, true, reassembleKkt, 0);
    K.negEig = asNegativeEigenvalues(ctx, &K);
}

int slqpKktSolve(QX_context* ctx, double* rhs, int nRefine, int /*tag*/) {
    QxAsLinsys& ls = ctx->as.linsys;
    if (ls.linsolver == kLinsolverQr) return -1;
    asSystemSolve(ctx, &ls.kkt, true, rhs, nRefine);
    return 0;
}

}  // namespace quarix
