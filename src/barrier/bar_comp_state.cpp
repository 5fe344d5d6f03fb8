// Allocation and release of the complementarity arrays of the barrier work state: sized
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

void allocComplementarityArrays(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (ctx->pre.mpec == 0) return;
    const int64_t n = ctx->pre.numVarsSolver;
    if (hessoptQuasiNewton(ctx->inUse.hessopt)) barDoubles(ctx, &b.comp.prevComplGrad, n);
    barDoubles(ctx, &b.comp.complGrad, b.form.nPrimal);
    barDoubles(ctx, &b.comp.complGradTerm, n);
    // The pair term's place in the Hessian block, mapped once the run's
    // Hessian pattern is known.
    allocInt64Array(ctx, &b.comp.compHessPos, barSlotSize(std::max<int64_t>(n, ctx->pre.numCompConsSolver)));
    barInts(ctx, &b.comp.hessEntryComp, ctx->pre.solverHessNnz);
}

void releaseComplementarityArrays(QX_context* ctx) {
    QxBarComplementarity& cp = ctx->bar.comp;
    for (double** v : {&cp.prevComplGrad, &cp.complGrad, &cp.complGradTerm}) freeDoubleArray(v);
    freeInt64Array(&cp.compHessPos);
    freeIntArray(&cp.hessEntryComp);
    cp.numCompHessExtra = 0;
}

void initComplementarityState(QX_context* ctx) {
    QxBarComplementarity& cp = ctx->bar.comp;
    cp.compLambdaRef = 1e300;
    cp.compLambdaFloor = 1e-7;
}

}  // namespace quarix
