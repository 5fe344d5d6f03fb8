// Timing and counting of the sparse products when the option debug is 1.
#include <sys/time.h>

#include "context/context.h"
#include "kernels/sparse.h"

namespace quarix {

namespace {

bool timing(const QX_context* ctx) { return ctx->opt.debug == 1 && ctx->timers != nullptr; }

// Seconds from start to now with the microsecond borrow, each part in single
// precision as the timing record keeps them.
float elapsedSince(const QxTimeVal& start) {
    timeval now;
    gettimeofday(&now, nullptr);
    int64_t ds = static_cast<int64_t>(now.tv_sec) - start.sec;
    int64_t du = static_cast<int64_t>(now.tv_usec) - start.usec;
    if (now.tv_usec < start.usec) {
        ds -= 1;
        du += 1000000;
    }
    const float fs = static_cast<float>(ds);
    const float fu = static_cast<float>(du);
    return static_cast<float>(static_cast<double>(fs) + static_cast<double>(fu) * 1e-6);
}

}  // namespace

void sparseTimerStart(QX_context* ctx, int slot) {
    if (!timing(ctx)) return;
    timeval now;
    gettimeofday(&now, nullptr);
    ctx->timers->wallStart[slot].sec = now.tv_sec;
    ctx->timers->wallStart[slot].usec = now.tv_usec;
}

void sparseTimerStop(QX_context* ctx, int slot, int32_t* count) {
    if (!timing(ctx)) return;
    ctx->timers->wallTotal[slot] += elapsedSince(ctx->timers->wallStart[slot]);
    if (count != nullptr) *count += 1;
}

void sparseTimerStop64(QX_context* ctx, int slot, int64_t* count) {
    if (!timing(ctx)) return;
    ctx->timers->wallTotal[slot] += elapsedSince(ctx->timers->wallStart[slot]);
    if (count != nullptr) *count += 1;
}

}  // namespace quarix
