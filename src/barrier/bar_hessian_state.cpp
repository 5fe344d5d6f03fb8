// Allocation and release of the Hessian arrays of the barrier work state: sized
// from the dimensions of one run (new arrays zero-filled, existing ones grown
// keeping their contents) and freed with the rest of the run's work.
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

}  // namespace quarix
