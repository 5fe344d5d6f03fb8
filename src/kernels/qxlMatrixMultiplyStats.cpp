// Timing and counting of the sparse products when the option debug is 1.
#include "context/context.h"
#include "context/timers.h"
#include "kernels/sparse.h"
#include "params/option_values.h"

namespace quarix {

namespace {

bool timing(const QX_context* ctx) { return ctx->opt.debug == kDebugProblem && ctx->timers != nullptr; }

}  // namespace

void sparseTimerStart(QX_context* ctx, int slot) {
    if (timing(ctx)) timerStart(ctx->timers, slot);
}

void sparseTimerStop(QX_context* ctx, int slot, int32_t* count) {
    if (!timing(ctx)) return;
    timerStopAccumulate(ctx->timers, slot);
    if (count != nullptr) *count += 1;
}

void sparseTimerStop64(QX_context* ctx, int slot, int64_t* count) {
    if (!timing(ctx)) return;
    timerStopAccumulate(ctx->timers, slot);
    if (count != nullptr) *count += 1;
}

}  // namespace quarix
