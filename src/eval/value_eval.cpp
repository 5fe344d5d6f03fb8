// Value evaluation of the whole model: the creator's stop and time limits,
// the user's value callbacks, the counters, the evaluation limit, the
// finiteness test, and the structured parts added on top of what the
// callbacks returned.
#include <algorithm>
#include "api/api.h"
#include "driver/driver.h"
#include "eval/eval_internal.h"
#include "eval/eval_frame.h"
#include "eval/feasibility_pump.h"

namespace quarix {

using namespace evalframe;

namespace {

// Sub-solves of the tuner (kind 4), the multistart (2) and the multi-
// algorithm driver (3) stop when their creator stops or runs out of time.
// Their creation user data is a record whose first member is the creator.
int pollCreator(QX_context* ctx, void* creatorUserPtr) {
    const int kind = ctx->creatorKind;
    if (!creatorIsDriver(kind)) return 0;
    if (creatorUserPtr == nullptr) return QX_RC_CALLBACK_ERR;
    QX_context* creator = *static_cast<QX_context* const*>(creatorUserPtr);
    if (creator == nullptr) return QX_RC_CALLBACK_ERR;
    if (loadInt(&creator->creatorStopFlag) != 0) return QX_RC_USER_TERMINATION;
    if (kind == kCreatorTuner) return tunerTimeExceeded(creator);
    if (kind == kCreatorMultistart) return msTimeExceeded(creator);
    return maTimeExceeded(creator);
}

// c += constants, four entries a step: each entry its own addition, all
// four read before any is stored (the compiler cannot tell that the stores
// miss the constants), so the pass moves as vectors.
void addConstants(double* c, const double* constants, int32_t count) {
    formEntries(c, count, [c, constants](int64_t i) { return c[i] + constants[i]; });
}

}  // namespace

void evalframe::addStructuredParts(QX_context* ctx, const double* x, double* obj, double* c) {
    if (!leastSquares(ctx)) {
        addStructuredValues(ctx, x, obj, c);
        return;
    }
    const int32_t nr = ctx->prob.numRsds;
    const double* constants = ctx->api.rsdConstants;
    if (constants != nullptr) addConstants(c, constants, nr);
    if (ctx->model != nullptr && ctx->model->linStruct != nullptr) evalLinStructRsds(ctx->model->linStruct, x, c);
    double sum = 0.0;
    for (int32_t i = 0; i < nr; ++i) sum += c[i] * c[i];
    *obj = 0.5 * sum;
}

int addStructuredValues(QX_context* ctx, const double* x, double* obj, double* c) {
    const QX_model* m = ctx->model;
    const int32_t m0 = ctx->prob.numCons;
    if (m != nullptr && m->objConstant != nullptr) *obj += *m->objConstant;
    const double* constants = ctx->api.cConstants;
    if (constants != nullptr && c != nullptr) addConstants(c, constants, m0);
    if (m == nullptr) return 0;
    if (m->linStruct != nullptr) evalLinStructValues(m->linStruct, x, obj, c);
    if (m->quadStruct != nullptr) evalQuadStructValues(m->quadStruct, x, obj, c);
    if (c != nullptr) evalL2normCons(ctx, x, c);
    return 0;
}

int64_t fcValueRoom(const QX_context* ctx) {
    return std::max<int64_t>({evalframe::valueCount(ctx), ctx->prob.numCons, 1});
}

int64_t fcJacRoom(const QX_context* ctx) {
    return std::max<int64_t>({evalframe::jacCount(ctx), ctx->prob.jacNnz, 1});
}

int callbackForFC(QX_context* ctx, const double* x, double* obj, double* c, void* creatorUserPtr) {
    int rc = pollCreator(ctx, creatorUserPtr);
    if (rc != 0) {
        endSolve(ctx, rc);
        return rc;
    }
    const bool lsq = leastSquares(ctx);
    const int32_t count = valueCount(ctx);
    // Residual callbacks have no combined form: eval_fcga concerns the
    // objective and the constraints only.
    const bool fcga = ctx->opt.eval_fcga != kOptionOff && !lsq;
    setEvalOk(ctx, 1);
    *obj = 0.0;
    zero(c, count);
    if (fcga) {
        zero(ctx->api.evalFcgaObjGrad, ctx->prob.numVars);
        zero(ctx->api.evalFcgaJac, ctx->prob.jacNnz);
    }
    if (hasRecords(ctx)) {
        if (ctx->opt.debug == kDebugExecution) logPrintf(ctx, "--- Debug: calling back, requesting EVALFC\n");
        const QX_model* model = ctx->model;
        startTimer(ctx, QX_WALL_EVAL_FC);
        rc = callUser(ctx, [&] {
            return lsq ? callRsdCallbacks(ctx, model, x, c)
                       : callFuncCallbacks(ctx, model, x, obj, c, ctx->api.evalFcgaObjGrad, ctx->api.evalFcgaJac);
        });
        stopTimer(ctx, QX_WALL_EVAL_FC);
        const int limit = evalLimitCode(ctx, countValueEvaluation(ctx, fcga));
        if (limit != 0)
            rc = limit;
        else if (rc >= 0 && !allFinite(*obj, c, count))
            rc = QX_RC_EVAL_ERR;
    }
    if (rc == 0) {
        startTimer(ctx, QX_WALL_INTERNAL_EVAL);
        addStructuredParts(ctx, x, obj, c);
        if (const MINLPsubproblem* sub = pump::subproblem(ctx, creatorUserPtr)) pump::objective(ctx, sub, x, obj);
        stopTimer(ctx, QX_WALL_INTERNAL_EVAL);
    }
    return mapValueResult(ctx, rc, "func_callback");
}

int callbackEvalFCGAatX0(QX_context* ctx, int32_t* statusWord, int withValues) {
    QxProblemData& p = ctx->prob;
    const bool lsq = leastSquares(ctx);
    double* values = lsq ? p.r : p.c;
    double* jac = lsq ? p.rsdJacValues : p.jacValues;
    void* creator = ctx->creatorUserPtr;
    if (withValues != 0) {
        const int rc = callbackForFC(ctx, p.x, &p.objValue, values, creator);
        if (rc == QX_RC_EVAL_ERR) return -2;
        if (rc < 0) return -1;
    }
    if (evalGradients(ctx, p.x, &p.objValue, values, p.objGradValues, jac, nullptr, creator) != 0) return -1;
    *statusWord = 2;
    return 0;
}

}  // namespace quarix
