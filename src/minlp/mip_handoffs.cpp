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

int mipModifiedModelHandOff(QX_context* ctx) {
    logPrintf(ctx, "ERROR: The integer-variable strategies are not available in this build of Quarix\n");
    logPrintf(ctx, "       (option mip_intvar_strategy or QXL_mip_set_intvar_strategy). No solve was run.\n");
    ctx->returnCode = QX_RC_INTERNAL_ERROR;
    return QX_RC_INTERNAL_ERROR;
}

}  // namespace quarix
