// First derivatives: the user's gradient callbacks (or what the value
// callbacks returned under eval_fcga), the linear and quadratic structure,
// the finite differences of the records without user derivatives and, for a
// least-squares model, the objective gradient J'r. Unlike a value
// evaluation, every failure here ends the solve.
#include "api/api.h"
#include "eval/eval_internal.h"
#include "eval/eval_frame.h"
#include "eval/feasibility_pump.h"
#include "kernels/sparse.h"

namespace quarix {

using namespace evalframe;

namespace {

// objGrad := J' r over the residual-Jacobian entries.
void leastSquaresGradient(QX_context* ctx, const double* r, const double* rsdJac, double* objGrad) {
    const QxProblemData& p = ctx->prob;
    sparseTransMatVecCoo64(ctx, 0, p.numVars, p.numRsds, p.rsdJacNnz, rsdJac, p.rsdJacRsds, p.rsdJacVars, r, objGrad);
}

// Counts a gradient evaluation by the gradopt option: the user-difference
// options count the value evaluations the user's differences cost.
void countGradientEvaluation(QX_context* ctx) {
    switch (ctx->opt.gradopt) {
    case kGradoptExact:
        addCount(&ctx->numGAevals, 1);
        break;
    case kGradoptUserForward:
        addCount(&ctx->numFCevals, ctx->prob.numVars);
        break;
    case kGradoptUserCentral:
        addCount(&ctx->numFCevals, 2 * ctx->prob.numVars);
        break;
    default:
        break;
    }
}

// The point and multipliers of every first-derivative evaluation, kept for
// the gradient-error bounds while they are recorded.
void recordErrorEstimatePoint(QX_context* ctx, const double* x) {
    if (ctx->eval.fdErrEnabled == 0) return;
    QxEndOfSolveArrays& e = ctx->endSolve;
    copy(x, e.fdPoint, ctx->prob.numVars);
    if (e.fdLambda != nullptr && ctx->prob.lambda != nullptr) copy(ctx->prob.lambda, e.fdLambda, ctx->prob.numCons);
}

}  // namespace

int callbackForGA(QX_context* ctx, const double* x, double* objGrad, double* jac, void* creatorUserPtr) {
    const bool lsq = leastSquares(ctx);
    const int32_t n = ctx->prob.numVars;
    const int64_t nnz = jacCount(ctx);
    const bool fcga = ctx->opt.eval_fcga != kOptionOff && !lsq;
    if (fcga) {
        // Filled by the value callbacks at the last value evaluation, which
        // the caller made at the same x.
        copy(ctx->api.evalFcgaObjGrad, objGrad, n);
        copy(ctx->api.evalFcgaJac, jac, nnz);
    } else {
        zero(objGrad, n);
        zero(jac, nnz);
    }

    const QX_model* model = ctx->model;
    if (hasRecords(ctx) && model->userGradients != 0 && !fcga) {
        if (ctx->opt.debug == kDebugExecution) logPrintf(ctx, "--- Debug: calling back, requesting EVALGA\n");
        startTimer(ctx, QX_WALL_EVAL_GA);
        const int rc = callUser(ctx, [&] {
            return lsq ? callRsdJacCallbacks(ctx, model, x, jac) : callGradCallbacks(ctx, model, x, objGrad, jac);
        });
        stopTimer(ctx, QX_WALL_EVAL_GA);
        recomputeEvalTotal(ctx);
        countGradientEvaluation(ctx);
        if (rc != 0) {
            logPrintf(ctx, "ERROR: User routine for grad_callback returned %d.\n", rc);
            logPrintf(ctx, "       Could not evaluate first derivatives at the current point.\n");
            endSolve(ctx, rc == QX_RC_EVAL_ERR ? QX_RC_EVAL_ERR : QX_RC_CALLBACK_ERR);
            return 0;
        }
    }

    startTimer(ctx, QX_WALL_INTERNAL_EVAL);
    if (model != nullptr) {
        if (lsq) {
            if (model->linStruct != nullptr) evalLinStructRsdJac(model->linStruct, x, jac);
        } else {
            if (model->linStruct != nullptr) evalLinStructGrads(model->linStruct, x, objGrad, jac);
            if (model->quadStruct != nullptr) evalQuadStructGrads(model->quadStruct, x, objGrad, jac);
        }
    }
    if (const MINLPsubproblem* sub = pump::subproblem(ctx, creatorUserPtr)) pump::gradient(ctx, sub, objGrad);
    stopTimer(ctx, QX_WALL_INTERNAL_EVAL);
    return 1;
}

int evalGradients(QX_context* ctx, const double* x, double* /*obj*/, double* c, double* objGrad, double* jac,
                  const FdIncumbent* incumbent, void* creatorUserPtr) {
    if (callbackForGA(ctx, x, objGrad, jac, creatorUserPtr) == 0) return -1;
    recordErrorEstimatePoint(ctx, x);
    QX_model* model = ctx->model;
    if (model != nullptr && model->fdKinds != 0) {
        const int32_t before = ctx->numFCevals;
        int32_t differenced = 0;
        for (int32_t k = 0; k < model->numCallbacks; ++k) {
            QX_callback* cb = model->callbacks[k];
            if (cb->gradopt != kGradoptForward && cb->gradopt != kGradoptCentral) continue;
            if (computeFinDiffGACallback(ctx, cb, x, objGrad, jac, incumbent, creatorUserPtr) == 0) return -1;
            ++differenced;
        }
        // The count measures whole-model evaluations: each record's
        // differences evaluated that record alone.
        if (differenced > 1) ctx->numFCevals = before + (ctx->numFCevals - before) / differenced;
    }
    if (leastSquares(ctx)) leastSquaresGradient(ctx, c, jac, objGrad);
    return 0;
}

int evalValuesAndGrads(QX_context* ctx, const double* x, double* obj, double* c, double* objGrad, double* jac,
                       void* creatorUserPtr) {
    if (callbackForFC(ctx, x, obj, c, creatorUserPtr) < 0) return 0;
    const int result = callbackForGA(ctx, x, objGrad, jac, creatorUserPtr);
    if (leastSquares(ctx)) leastSquaresGradient(ctx, c, jac, objGrad);
    return result;
}

int evalGradOrFD(QX_context* ctx, const double* x, double* obj, double* c, double* objGrad, double* jac) {
    if (callbackForFC(ctx, x, obj, c, ctx->creatorUserPtr) < 0) return 0;
    return evalGradients(ctx, x, obj, c, objGrad, jac, nullptr, ctx->creatorUserPtr) == 0 ? 1 : 0;
}

}  // namespace quarix
