// Allocation and release of the Hessian arrays of the barrier work state: sized
// from the dimensions of one run (new arrays zero-filled, existing ones grown
// keeping their contents) and freed with the rest of the run's work.
// The record's values at the start of a run come from its init function.
#include <algorithm>
#include <initializer_list>

#include "barrier/bar_alloc.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

void allocHessianArrays(QX_context* ctx, int64_t denseSize, int64_t denseSize2) {
    QxBarrierFields& b = ctx->bar;
    QxBarHessian& h = b.hess;
    const int64_t n = ctx->pre.numVarsSolver, np = b.form.nPrimal, nv = b.form.nVars;
    const int32_t hessopt = ctx->inUse.hessopt;
    barInts(ctx, &h.noHessDiag, nv);
    barDoubles(ctx, &h.hessD, np);
    if (hessoptQuasiNewton(hessopt)) barDoubles(ctx, &h.savedStep, nv);
    if (hessopt == kHessProductFindiff)
        for (double*& v : h.fdVectors) barDoubles(ctx, &v, n);
    if (ctx->inUse.algorithm == kAlgDirect && hessopt == kHessLbfgs) {
        barDoubles(ctx, &h.qnCompact[0], denseSize);
        barDoubles(ctx, &h.qnCompact[1], denseSize2);
        barDoubles(ctx, &h.qnCompact[2], denseSize2);
    }
}

void releaseHessianArrays(QX_context* ctx) {
    QxBarHessian& h = ctx->bar.hess;
    freeIntArray(&h.noHessDiag);
    freeDoubleArray(&h.hessD);
    freeDoubleArray(&h.savedStep);
    for (double*& v : h.fdVectors) freeDoubleArray(&v);
    for (double*& v : h.qnCompact) freeDoubleArray(&v);
}

// The lengths the arrays of a run are sized from: the history of the
// measures and the compact quasi-Newton blocks.
void initHessianState(QX_context* ctx) {
    QxBarHessian& h = ctx->bar.hess;
    h.historyLength = ctx->inUse.bar_murule == kMuruleMonotone ? 1 : std::min(ctx->inUse.maxit + 10, 100000);
    h.historyLength = std::max(h.historyLength, 1);
    h.denseSize = ctx->inUse.algorithm == kAlgDirect ? 2 * ctx->opt.lmsize : 1;
}

// Barrier variables without a diagonal entry in the Hessian pattern (the
// direct step regularises them).
void markMissingHessianDiagonals(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t h = ctx->inUse.hessopt;
    b.hess.nNoHessDiag = 0;
    if (ctx->inUse.algorithm != kAlgDirect || !(h == kHessExact || h == kHessLbfgs || h == kHessGaussNewton)) return;
    std::fill(b.hess.noHessDiag, b.hess.noHessDiag + b.form.nVars, 1);
    for (int64_t k = 0; k < pre.solverHessNnz; ++k)
        if (pre.solverHessIndex1[k] == pre.solverHessIndex2[k]) b.hess.noHessDiag[pre.solverHessIndex1[k]] = 0;
    for (int32_t j = 0; j < b.form.nVars; ++j) b.hess.nNoHessDiag += b.hess.noHessDiag[j];
}

}  // namespace quarix
