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

// Whether every merged Jacobian position holds exactly one entry of the
// parts an evaluation with user gradients adds there: the linear terms, the
// quadratic terms' entries and every record's entries. The pattern numbers
// the positions from those entries, so each position is reached by one at
// least, and by one only when their counts add up to the positions. Each
// part may then store 0 + v where it would add v to a cleared Jacobian. A
// record left to the differences or without its routine takes the general
// path.
bool jacobianEntriesDisjoint(const QX_context* ctx, const QX_model* model) {
    if (model == nullptr || model->fdKinds != 0 || model->userGradients == 0) return false;
    int64_t entries = 0;
    if (const QX_linStruct* lin = model->linStruct) entries += lin->conNnz;
    if (const QX_quadStruct* quad = model->quadStruct)
        if (quad->termCount > 0 && quad->conNnz > 0) entries += quad->quadJacCount;
    for (int32_t k = 0; k < model->numCallbacks; ++k) {
        const QX_callback* cb = model->callbacks[k];
        if (cb->gradopt != kGradoptExact && cb->gradopt != kGradoptUserForward && cb->gradopt != kGradoptUserCentral)
            return false;
        if (cb->gradCallback == nullptr) return false;
        entries += cb->nnzJ;
    }
    return entries == ctx->prob.jacNnz;
}

// Whether the objective's quadratic product is the first part to reach the
// objective gradient, over every variable: no linear objective term and no
// record's gradient comes before it. It may then be copied in where it
// would be added to a cleared gradient.
bool objectiveProductFirst(const QX_model* model) {
    if (model == nullptr) return false;
    const QX_quadStruct* quad = model->quadStruct;
    if (quad == nullptr || quad->termCount == 0 || quad->objRange[1] <= quad->objRange[0]) return false;
    if (model->linStruct != nullptr && model->linStruct->objNnz > 0) return false;
    for (int32_t k = 0; k < model->numCallbacks; ++k)
        if (model->callbacks[k]->nV > 0) return false;
    return true;
}

// After a failed call of the records under storeJac: the structured parts'
// positions take the zeros that the fill would have left there.
void clearStructuredJacobian(const QX_model* model, double* jac) {
    if (const QX_linStruct* lin = model->linStruct)
        for (int64_t k = 0; k < lin->conNnz; ++k) jac[lin->conJacPos[k]] = 0.0;
    if (const QX_quadStruct* quad = model->quadStruct)
        if (quad->termCount > 0 && quad->conNnz > 0)
            for (int64_t e = 0; e < quad->quadJacCount; ++e) jac[quad->quadJacPos[e]] = 0.0;
}

}  // namespace

int callbackForGA(QX_context* ctx, const double* x, double* objGrad, double* jac, void* creatorUserPtr) {
    const bool lsq = leastSquares(ctx);
    const int32_t n = ctx->prob.numVars;
    const int64_t nnz = jacCount(ctx);
    const bool fcga = ctx->opt.eval_fcga != kOptionOff && !lsq;
    const QX_model* model = ctx->model;
    // The parts store the Jacobian values instead of adding them to zeros.
    const bool storeJac = !fcga && !lsq && jac != nullptr && jacobianEntriesDisjoint(ctx, model);
    const bool storeObj = !fcga && !lsq && objGrad != nullptr && objectiveProductFirst(model);
    if (fcga) {
        // Filled by the value callbacks at the last value evaluation, which
        // the caller made at the same x.
        copy(ctx->api.evalFcgaObjGrad, objGrad, n);
        copy(ctx->api.evalFcgaJac, jac, nnz);
    } else {
        if (!storeObj) zero(objGrad, n);
        if (!storeJac) zero(jac, nnz);
    }

    if (hasRecords(ctx) && model->userGradients != 0 && !fcga) {
        if (ctx->opt.debug == kDebugExecution) logPrintf(ctx, "--- Debug: calling back, requesting EVALGA\n");
        startTimer(ctx, QX_WALL_EVAL_GA);
        const int rc = callUser(ctx, [&] {
            return lsq ? callRsdJacCallbacks(ctx, model, x, jac)
                       : callGradCallbacks(ctx, model, x, objGrad, jac, storeJac);
        });
        stopTimer(ctx, QX_WALL_EVAL_GA);
        recomputeEvalTotal(ctx);
        countGradientEvaluation(ctx);
        if (rc != 0) {
            if (storeObj) zero(objGrad, n);
            if (storeJac) clearStructuredJacobian(model, jac);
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
            if (model->linStruct != nullptr) evalLinStructGrads(model->linStruct, x, objGrad, jac, storeJac);
            if (model->quadStruct != nullptr)
                evalQuadStructGrads(model->quadStruct, x, objGrad, jac, storeJac, storeObj);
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
