// Allocation and release of the measures arrays of the barrier work state: sized
// from the dimensions of one run (new arrays zero-filled, existing ones grown
// keeping their contents) and freed with the rest of the run's work.
#include <initializer_list>

#include "barrier/bar_alloc.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"

namespace quarix {

void allocMeasureArrays(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxBarMeasures& ms = b.meas;
    const int64_t n = ctx->pre.numVarsSolver, m = ctx->pre.numConsSolver;
    barDoubles(ctx, &ms.lambdaReport, b.form.nRows);
    barDoubles(ctx, &ms.objHistory, b.hess.historyLength);
    barDoubles(ctx, &ms.infeasHistory, b.hess.historyLength);
    barDoubles(ctx, &ms.multStart, m + n);
    barDoubles(ctx, &ms.resultC, m);
}

void releaseMeasureArrays(QX_context* ctx) {
    QxBarMeasures& ms = ctx->bar.meas;
    for (double** v : {&ms.lambdaReport, &ms.objHistory, &ms.infeasHistory, &ms.multStart, &ms.resultC})
        freeDoubleArray(v);
}

}  // namespace quarix
