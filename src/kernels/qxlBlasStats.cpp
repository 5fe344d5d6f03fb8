// Accumulation of kernel wall time into the context's timer slots. The BLAS
// wrappers run inside parallel regions with one context shared by the
// threads, so the total is updated with an atomic compare-and-swap.
#include "context/context.h"
#include "kernels/kernels_internal.h"

namespace quarix {

void kernelTimerAdd(QX_context* ctx, int slot, double seconds) {
    if (ctx->timers == nullptr || slot < 0 || slot >= QXL_NUM_WALL_TIMERS) return;
    float* total = &ctx->timers->wallTotal[slot];
    float expected;
    __atomic_load(total, &expected, __ATOMIC_RELAXED);
    float desired;
    do {
        desired = expected + static_cast<float>(seconds);
    } while (!__atomic_compare_exchange(total, &expected, &desired, true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED));
}

}  // namespace quarix
