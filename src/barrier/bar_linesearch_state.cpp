// Allocation and release of the line-search arrays of the barrier work state: sized
// from the dimensions of one run (new arrays zero-filled, existing ones grown
// keeping their contents) and freed with the rest of the run's work.
#include <initializer_list>

#include "barrier/bar_alloc.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"

namespace quarix {

void allocLineSearchArrays(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // The trial residuals as the evaluation left them and their squares,
    // kept consistent by the slack reset.
    barDoubles(ctx, &b.ls.cTrialKept, b.form.nRows);
    barDoubles(ctx, &b.ls.cTrialSq, b.form.nRows);
}

void releaseLineSearchArrays(QX_context* ctx) {
    freeDoubleArray(&ctx->bar.ls.cTrialKept);
    freeDoubleArray(&ctx->bar.ls.cTrialSq);
}

}  // namespace quarix
