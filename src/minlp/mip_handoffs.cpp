// Hand-offs of the mixed-integer entry to drivers that join with their own
// issues. Each ends the solve plainly with -600 instead of running
// something else.
#include "context/context.h"
#include "context/solve_status.h"
#include "minlp/mip_internal.h"

namespace quarix {

int mipTunerHandOff(QX_context* ctx) {
    logPrintf(ctx, "ERROR: The tuner is not available in this build of Quarix (option tuner).\n");
    logPrintf(ctx, "       No solve was run.\n");
    ctx->solveStatus = kSolveEnded;
    return QX_RC_INTERNAL_ERROR;
}

}  // namespace quarix
