// The arrays of the barrier work state, record by record: allocated from the
// dimensions of one run (new ones zero-filled, existing ones grown keeping
// their contents) and released together at the end of the solve's work.
#include "barrier/bar_alloc.h"
#include "barrier/bar_cone.h"
#include "barrier/bar_form.h"
#include "barrier/bar_precond.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"

namespace quarix {

void barDoubles(QX_context* ctx, double** slot, int64_t n) { allocDoubleArray(ctx, slot, barSlotSize(n)); }
void barInts(QX_context* ctx, int32_t** slot, int64_t n) { allocIntArray(ctx, slot, barSlotSize(n)); }

// A new slot of n > 0 entries skips the zero fill; an existing one, or the
// one spare entry of an empty array (which nobody writes), takes the
// zero-filling allocation.
void barDoublesUnfilled(QX_context* ctx, double** slot, int64_t n) {
    if (*slot == nullptr && n > 0) allocDoubleArrayUnzeroed(ctx, slot, n);
    else barDoubles(ctx, slot, n);
}

void barIntsUnfilled(QX_context* ctx, int32_t** slot, int64_t n) {
    if (*slot == nullptr && n > 0) allocIntArrayUnzeroed(ctx, slot, n);
    else barInts(ctx, slot, n);
}

void barInt64sUnfilled(QX_context* ctx, int64_t** slot, int64_t n) {
    if (*slot == nullptr && n > 0) allocInt64ArrayUnzeroed(ctx, slot, n);
    else allocInt64Array(ctx, slot, n);
}

double* barGrowDoubles(QX_context* ctx, double** slot, int64_t* length, int64_t n) {
    if (*length < barSlotSize(n)) {
        barDoubles(ctx, slot, n);
        *length = barSlotSize(n);
    }
    return *slot;
}

void allocBarrierArrays(QX_context* ctx, int64_t denseSize, int64_t denseSize2) {
    allocFormArrays(ctx);
    allocIterateArrays(ctx);
    allocHessianArrays(ctx, denseSize, denseSize2);
    allocDirectArrays(ctx);
    allocMeasureArrays(ctx);
    allocComplementarityArrays(ctx);
    allocModeArrays(ctx);
    allocWatchdogArrays(ctx);
    allocLineSearchArrays(ctx);
    allocLinsysWorkArrays(ctx);
}

void freeBarrierWork(QX_context* ctx) {
    freeSOConeConsStuff(ctx);
    releaseFormArrays(ctx);
    releaseIterateArrays(ctx);
    releaseHessianArrays(ctx);
    releaseDirectArrays(ctx);
    releaseMeasureArrays(ctx);
    releaseComplementarityArrays(ctx);
    releaseModeArrays(ctx);
    releaseWatchdogArrays(ctx);
    releaseLineSearchArrays(ctx);
    releaseLinsysArrays(ctx);
    freePreconditioner(ctx);
    releaseTrustArrays(ctx);
    ctx->drv.barrierStep = nullptr;
}

// The switch state outlives the restarts of one solve; it goes with the
// solve's own work.
void freeBarrierSwitchState(QX_context* ctx) {
    freeDoubleArray(&ctx->bar.modes.proxCenter);
    freeDoubleArray(&ctx->bar.modes.proxCenterWork);
}

}  // namespace quarix
