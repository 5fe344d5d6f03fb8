// Calling-order guards and the failure exits of the public call frame.
#include "api/api_internal.h"
#include "context/context.h"
#include "context/solve_status.h"

namespace quarix {

// Stores the code, marks the solve as ended and raises errorState, then returns the same code so
// that a caller can fail in one return statement.
int enterErrorState(QX_context* ctx, int code) {
    ctx->returnCode = code;
    ctx->solveStatus = kSolveEnded;
    ctx->errorState = 1;
    return code;
}

// Unlike enterErrorState, this leaves solveStatus and errorState as they were: a failed query
// changes the return code alone.
int queryFailure(QX_context* ctx, int code) {
    ctx->returnCode = code;
    return code;
}

// The depth is a counter, so nested scopes balance, and the destructor lowers it again when an
// exception leaves the scope.
UnwindPoint::UnwindPoint(QX_context* ctx) : ctx_(ctx) { ctx_->unwindDepth++; }
UnwindPoint::~UnwindPoint() { ctx_->unwindDepth--; }

namespace {

// The guards answer 1 for a refusal, not the error code; the code itself is left in
// ctx->returnCode.
int refuse(QX_context* ctx) {
    enterErrorState(ctx, QX_RC_ILLEGAL_CALL);
    return 1;
}

}  // namespace

int requireApiContext(QX_context* ctx, const char* name) {
    if (ctx->api.apiCreated != 0 && ctx->model != nullptr) return 0;
    logPrintf(ctx, "ERROR: QX_new*() must be called before calling %s().\n", name);
    return refuse(ctx);
}

// The context check comes first because the tests below dereference the model. Only the first
// unmet need is reported, in the order variables, constraints, residuals.
int checkCallOrder(QX_context* ctx, unsigned needs, const char* name) {
    if (requireApiContext(ctx, name) != 0) return 1;
    const QX_model* m = ctx->model;
    if ((needs & kNeedVars) && !m->varsAdded) {
        logPrintf(ctx, "ERROR: QX_add_var*() must be called before %s().\n", name);
        return refuse(ctx);
    }
    if ((needs & kNeedCons) && !m->consAdded) {
        logPrintf(ctx, "ERROR: QX_add_con*() must be called before %s().\n", name);
        return refuse(ctx);
    }
    if ((needs & kNeedRsds) && !m->rsdsAdded) {
        logPrintf(ctx, "ERROR: QX_add_rsd*() must be called before %s().\n", name);
        return refuse(ctx);
    }
    return 0;
}

// Any nonzero modelState refuses, -1 as well as 1; requireSolved makes the opposite test.
int refuseAfterSolve(QX_context* ctx, const char* name) {
    if (ctx->api.modelState == 0) return 0;
    logPrintf(ctx, "ERROR: %s() cannot be called to modify the existing problem\n", name);
    logPrintf(ctx, "       after a solve.\n");
    return refuse(ctx);
}

int requireSolved(QX_context* ctx, const char* name) {
    if (ctx->api.modelState != 0) return 0;
    logPrintf(ctx, "ERROR: %s() can only be called to modify the existing problem\n", name);
    logPrintf(ctx, "       after an initial solve has been performed.\n");
    return refuse(ctx);
}

}  // namespace quarix
