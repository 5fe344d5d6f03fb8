// Steps of the penalty LP that are not built yet: each ends the solve with
// an internal-error return code and says which step is missing, so that no
// caller mistakes it for a result.
#include "activeset/as_penalty_lp.h"
#include "context/context.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "quarix.h"

namespace quarix {

namespace {

int notBuilt(QX_context* ctx, const char* name) {
    logPrintf(ctx, "ERROR: %s: not built yet.\n", name);
    ctx->returnCode = QX_RC_INTERNAL_ERROR;
    ctx->solveStatus = kSolveEnded;
    return -1;
}

}  // namespace

int slqpStopPenalizingLinear(QX_context* ctx) { return notBuilt(ctx, "slqpStopPenalizingLinear"); }
int slqpDecideLpSkip(QX_context* ctx) { return notBuilt(ctx, "slqpDecideLpSkip"); }
int slqpSolveMultiplierLP(QX_context* ctx, double*) { return notBuilt(ctx, "slqpSolveMultiplierLP"); }

}  // namespace quarix
