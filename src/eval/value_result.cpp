// What the result of a value evaluation means to the running solve. An
// evaluation error leaves the solve to its caller, which may shorten a step
// or perturb the start point; a stop or a callback failure ends the solve;
// the evaluation limit only records its code.
#include "eval/eval_frame.h"

namespace quarix {
namespace evalframe {

int mapValueResult(QX_context* ctx, int rc, const char* routine) {
    if (rc >= 0) return rc;
    switch (rc) {
    case QX_RC_EVAL_ERR:
        if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "WARNING: Evaluation error occurred in user routine for %s.\n", routine);
        setEvalOk(ctx, 0);
        return rc;
    case QX_RC_USER_TERMINATION:
        endSolve(ctx, QX_RC_USER_TERMINATION);
        return rc;
    case QX_RC_FEVAL_LIMIT_FEAS:
    case QX_RC_FEVAL_LIMIT_INFEAS:
        storeInt(&ctx->returnCode, rc);
        return rc;
    default:
        logPrintf(ctx, "ERROR: User routine for %s returned %d.\n", routine, rc);
        logPrintf(ctx, "       Could not evaluate objective or constraints at the current point.\n");
        endSolve(ctx, QX_RC_CALLBACK_ERR);
        return rc;
    }
}

}  // namespace evalframe
}  // namespace quarix
