#include "driver/tuner_run.h"

#include "context/solve_status.h"

namespace quarix {

int tunerSolve(QX_context* ctx, double) {
    logPrintf(ctx, "ERROR: The tuner is not available in this build of Quarix (option tuner).\n");
    logPrintf(ctx, "       No solve was run.\n");
    ctx->solveStatus = kSolveEnded;
    ctx->returnCode = QX_RC_INTERNAL_ERROR;
    return ctx->returnCode;
}

}  // namespace quarix
