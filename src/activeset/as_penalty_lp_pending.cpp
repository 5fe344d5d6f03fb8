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

int slqpInitLpState(QX_context* ctx, int32_t) { return notBuilt(ctx, "slqpInitLpState"); }
int slqpClearLpBasis(QX_context* ctx) { return notBuilt(ctx, "slqpClearLpBasis"); }
int slqpBuildLpMatrixPattern(QX_context* ctx) { return notBuilt(ctx, "slqpBuildLpMatrixPattern"); }
int slqpFillLpMatrixValues(QX_context* ctx) { return notBuilt(ctx, "slqpFillLpMatrixValues"); }
int slqpSetLpColumnBounds(QX_context* ctx, double, int32_t) { return notBuilt(ctx, "slqpSetLpColumnBounds"); }
int slqpBuildPenaltyLP(QX_context* ctx, int32_t) { return notBuilt(ctx, "slqpBuildPenaltyLP"); }
int slqpSolveLP(QX_context* ctx) { return notBuilt(ctx, "slqpSolveLP"); }
int32_t slqpWorkingSet(QX_context* ctx) { return notBuilt(ctx, "slqpWorkingSet"); }
int slqpActiveJacobian(QX_context* ctx, int64_t* count) {
    if (count != nullptr) *count = 0;
    return notBuilt(ctx, "slqpActiveJacobian");
}
int slqpWarmStartCrossover(QX_context* ctx) { return notBuilt(ctx, "slqpWarmStartCrossover"); }
int32_t slqpWarmStartLP(QX_context* ctx) { return notBuilt(ctx, "slqpWarmStartLP"); }
int slqpLinearizedViolations(QX_context* ctx, const double*, const double*, int32_t*, AsLinearizedViolations* out) {
    if (out != nullptr) *out = AsLinearizedViolations{0, 0.0, 0.0};
    return notBuilt(ctx, "slqpLinearizedViolations");
}
int slqpSolveLPWithSteering(QX_context* ctx) { return notBuilt(ctx, "slqpSolveLPWithSteering"); }
int slqpAdjustLpRadius(QX_context* ctx) { return notBuilt(ctx, "slqpAdjustLpRadius"); }
int slqpStopPenalizingLinear(QX_context* ctx) { return notBuilt(ctx, "slqpStopPenalizingLinear"); }
int slqpDecideLpSkip(QX_context* ctx) { return notBuilt(ctx, "slqpDecideLpSkip"); }
int slqpSolveMultiplierLP(QX_context* ctx, double*) { return notBuilt(ctx, "slqpSolveMultiplierLP"); }

}  // namespace quarix
