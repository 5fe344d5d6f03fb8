// Allocation and release of the measures arrays of the barrier work state: sized
// from the dimensions of one run (new arrays zero-filled, existing ones grown
// keeping their contents) and freed with the rest of the run's work.
// The record's values at the start of a run come from its init function.
#include <initializer_list>

#include "barrier/bar_alloc.h"
#include "barrier/barrier_internal.h"
#include "barrier/bar_optimality.h"
#include "context/context.h"

namespace quarix {

void allocMeasureArrays(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxBarMeasures& ms = b.meas;
    const int64_t n = ctx->pre.numVarsSolver, m = ctx->pre.numConsSolver;
    barDoubles(ctx, &ms.lambdaReport, b.form.nRows);
    // The stall filter reads only the pairs below its size, which starts
    // each run at 0 and grows by the pair it writes; the start point's
    // multipliers and residuals are copied in full as the run loads it. No
    // zero fill.
    barDoublesUnfilled(ctx, &ms.objHistory, b.hess.historyLength);
    barDoublesUnfilled(ctx, &ms.infeasHistory, b.hess.historyLength);
    barDoublesUnfilled(ctx, &ms.multStart, m + n);
    barDoublesUnfilled(ctx, &ms.resultC, m);
}

void releaseMeasureArrays(QX_context* ctx) {
    QxBarMeasures& ms = ctx->bar.meas;
    for (double** v : {&ms.lambdaReport, &ms.objHistory, &ms.infeasHistory, &ms.multStart, &ms.resultC,
                       &ms.optimalityWork})
        freeDoubleArray(v);
    ms.optimalityWorkLength = 0;
}

void initMeasureState(QX_context* ctx, bool firstRun) {
    QxBarMeasures& ms = ctx->bar.meas;
    // The elastic history belongs to one solve.
    if (firstRun) ms.elasticIncreaseRequest = 0;
    ms.stallCount = ms.stallFlag = 0;
    ms.noProgressCount = 0;
    ms.historyInUse = 0;
    ms.smallStepCount = 0;
    resetTerminationState(ctx);
}

}  // namespace quarix
