// Stand-in for the main loop of the interior-point methods, which joins with
// its own issue and replaces this file. It ends every solve with -600 and a
// message that says so, unless a test installed ctx->drv.algorithmHook: the
// hook then plays the method (its result is the return code) so that the
// dispatch loop, restarts, crossover and postsolve can be driven.
#include "barrier/barrier.h"
#include "context/context.h"

namespace quarix {

void barrierMain(QX_context* ctx) {
    QxDriverFields& d = ctx->drv;
    if (d.algorithmHook != nullptr) {
        d.algorithmStarted = 1;
        ctx->returnCode = d.algorithmHook(ctx, d.algorithmHookData);
        ctx->solveStatus = 5;
        return;
    }
    logPrintf(ctx, "ERROR: The interior-point methods are not available in this build of Quarix.\n");
    logPrintf(ctx, "       The solve ends without running an algorithm.\n");
    ctx->returnCode = QX_RC_INTERNAL_ERROR;
    ctx->solveStatus = 5;
}

}  // namespace quarix
