// The user's new-point callback, called by the algorithms after every
// iteration in the thread of the solve.
#include "context/context.h"
#include "context/solve_status.h"
#include "eval/eval.h"
#include "params/option_values.h"

namespace quarix {

// Runs the registered callback, if there is one, and turns its result into 1 (go on) or 0 (stop);
// a stop also marks the solve as ended and leaves a return code in the context.
int callNewpointCallback(QX_context* ctx, const double* x, const double* lambda) {
    auto* callback = reinterpret_cast<QX_newpt_callback*>(ctx->newptCallback);
    if (callback == nullptr) return 1;
    if (ctx->opt.debug == kDebugExecution) logPrintf(ctx, "--- Debug: calling back, requesting user NEWPOINT routine\n");
    const int rc = callback(ctx, x, lambda, ctx->newptUserPtr);
    if (rc >= 0) return 1;
    ctx->solveStatus = kSolveEnded;
    // A requested termination is logged only at the problem debug level; any other negative code
    // is logged unconditionally and stored as QX_RC_CALLBACK_ERR.
    if (rc == QX_RC_USER_TERMINATION) {
        if (ctx->opt.debug == kDebugProblem) {
            logPrintf(ctx, "\n");
            logPrintf(ctx, "EXIT: User routine for newptCallback returned %d.\n", rc);
        }
        ctx->returnCode = QX_RC_USER_TERMINATION;
    } else {
        logPrintf(ctx, "ERROR: User routine for newptCallback returned %d.\n", rc);
        logPrintf(ctx, "       User's newpoint operation failed.\n");
        ctx->returnCode = QX_RC_CALLBACK_ERR;
    }
    return 0;
}

}  // namespace quarix
