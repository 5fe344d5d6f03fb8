// Second derivatives: the Hessian of the Lagrangian, grad^2 f + sum_c
// lambda_c grad^2 c_c (without the objective term for the NO_F requests), or
// its product with a vector, from the user's Hessian callbacks and the
// quadratic structure; the Gauss-Newton Hessian J'J under hessopt 7. The
// quasi-Newton and finite-difference product options keep nothing here.
#include "api/api.h"
#include "eval/eval_internal.h"
#include "eval/eval_frame.h"
#include "eval/feasibility_pump.h"
#include "params/option_values.h"

namespace quarix {

using namespace evalframe;

namespace {

bool productRequest(int evalType) { return evalType == EVALHV || evalType == EVALHV_NO_F; }

const char* requestName(int evalType) {
    switch (evalType) {
    case EVALH:
        return "EVALH";
    case EVALHV:
        return "EVALHV";
    case EVALH_NO_F:
        return "EVALH_NO_F";
    case EVALHV_NO_F:
        return "EVALHV_NO_F";
    default:
        return "EVALH";
    }
}

int hessianFailure(QX_context* ctx, int rc) {
    logPrintf(ctx, "ERROR: User routine for hess_callback returned %d.\n", rc);
    logPrintf(ctx, "       Could not evaluate second derivatives at the current point.\n");
    logPrintf(ctx, "       No further progress can be made.\n");
    endSolve(ctx, rc == QX_RC_EVAL_ERR ? QX_RC_EVAL_ERR : QX_RC_CALLBACK_ERR);
    return 0;
}

int gaussNewtonHessian(QX_context* ctx, double* hess) {
    if (ctx->eval.gnByProducts != 0) return 1;
    if (gaussNewtonValues(ctx, hess) != 0) {
        logPrintf(ctx, "ERROR: Could not evaluate Gauss-Newton Hessian at the current point.\n");
        logPrintf(ctx, "       No further progress can be made.\n");
        endSolve(ctx, QX_RC_EVAL_ERR);
        return 0;
    }
    addCount(&ctx->eval.numGNHevals, 1);
    return 1;
}

}  // namespace

bool structuredHessianConstant(const QX_context* ctx) {
    if (ctx->inUse.hessopt != kHessExact || ctx->model == nullptr || hasRecords(ctx) || leastSquares(ctx)) return false;
    if (pump::subproblem(ctx, ctx->creatorUserPtr) != nullptr) return false;
    const QX_quadStruct* q = ctx->model->quadStruct;
    if (q == nullptr || q->termCount == 0) return true;
    // The constraints' terms are the ones weighted by the multipliers.
    for (int32_t c = 0; c < ctx->prob.numCons; ++c)
        if (q->conStarts[c + 1] != q->conStarts[c]) return false;
    return true;
}

bool hessianKeepsMultipliers(const QX_context* ctx, void* creatorUserPtr) {
    return pump::subproblem(ctx, creatorUserPtr) == nullptr;
}

int callbackForH(QX_context* ctx, int evalType, const double* x, double* lambda, double* hess, double* hessVector,
                 void* creatorUserPtr) {
    const int hessopt = ctx->inUse.hessopt;
    if (hessopt == kHessGaussNewton) return gaussNewtonHessian(ctx, hess);
    if (hessopt != kHessExact && hessopt != kHessProduct) return 1;

    const double sigma = (evalType == EVALH || evalType == EVALHV) ? 1.0 : 0.0;
    const MINLPsubproblem* sub = pump::subproblem(ctx, creatorUserPtr);
    const bool pumpScaling = pump::hessianScalingApplies(sub, sigma);
    if (pumpScaling) pump::scaleMultipliersUp(sub, lambda);

    // The algorithms request matrices under hessopt 1 and products under
    // hessopt 5; the request type decides which output is formed, so that
    // no request reads a vector it was not given.
    const bool product = productRequest(evalType);
    Scratch input;
    if (product) {
        const int32_t n = ctx->prob.numVars;
        input.allocate(ctx, n);
        copy(hessVector, input.get(), n);
        zero(hessVector, n);
    } else {
        zero(hess, ctx->prob.hessNnz);
    }
    const double* vec = product ? input.get() : nullptr;

    if (hasRecords(ctx)) {
        if (ctx->opt.debug == kDebugExecution) logPrintf(ctx, "--- Debug: calling back, requesting %s\n", requestName(evalType));
        const QX_model* model = ctx->model;
        startTimer(ctx, QX_WALL_EVAL_H);
        const int rc = callUser(
            ctx, [&] { return callHessCallbacks(ctx, model, evalType, x, lambda, &sigma, vec, hess, hessVector); });
        stopTimer(ctx, QX_WALL_EVAL_H);
        recomputeEvalTotal(ctx);
        addCount(evalType == EVALH || evalType == EVALH_NO_F ? &ctx->numHevals : &ctx->numHVevals, 1);
        if (rc != 0) {
            if (pumpScaling) pump::scaleHessianBack(ctx, sub, evalType, lambda, nullptr, nullptr);
            return hessianFailure(ctx, rc);
        }
    }

    startTimer(ctx, QX_WALL_INTERNAL_EVAL);
    if (ctx->model != nullptr && ctx->model->quadStruct != nullptr)
        evalQuadStructHess(ctx->model->quadStruct, evalType, x, lambda, &sigma, vec, hess, hessVector);
    if (pumpScaling) pump::scaleHessianBack(ctx, sub, evalType, lambda, hess, hessVector);
    stopTimer(ctx, QX_WALL_INTERNAL_EVAL);
    return 1;
}

}  // namespace quarix
