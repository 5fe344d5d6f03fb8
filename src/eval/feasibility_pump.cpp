// The feasibility pump's objective in the evaluations: with D the distance
// flag and S the slack-objective flag of the pump's record,
//   f(x) = sum_{nOrig <= j < nTot} x_j                       (D = 1 or S = 1)
//        + sum_{binary j < nOrig} (x_j if rounded_j = 0 else 1 - x_j)   (D != 0)
#include <algorithm>

#include "context/context.h"
#include "eval/feasibility_pump.h"

namespace quarix {
namespace pump {

namespace {

constexpr double kScale = 1e20;

bool isBinary(const QX_context* ctx, int32_t j) {
    const int32_t* types = ctx->mip.mipVarTypes;
    return types != nullptr && types[j] == 2;
}

// Slack variables lie in [nOrig, nTot), clipped to the context's variables.
int32_t slackEnd(const QX_context* ctx, const MINLPsubproblem* sub) {
    return std::min(sub->nTot, ctx->prob.numVars);
}
int32_t origEnd(const QX_context* ctx, const MINLPsubproblem* sub) {
    return std::min(sub->nOrig, ctx->prob.numVars);
}

// Some non-linear constraint of the original model has a multiplier.
bool nonlinearConstraintActive(const MINLPsubproblem* sub, const double* lambda) {
    const QX_context* orig = sub->origContext;
    const int32_t* types = orig->prob.cTypes;
    for (int32_t i = 0; i < orig->prob.numCons; ++i)
        if ((types == nullptr || types[i] != 1) && lambda[i] != 0.0) return true;
    return false;
}

}  // namespace

const MINLPsubproblem* subproblem(const QX_context* ctx, void* creatorUserPtr) {
    if (!creatorIsPump(ctx->creatorKind)) return nullptr;
    return static_cast<const MINLPsubproblem*>(creatorUserPtr);
}

void objective(const QX_context* ctx, const MINLPsubproblem* sub, const double* x, double* obj) {
    const int32_t d = sub->distanceFlag;
    if (d != 1 && sub->slackObjFlag != 1) return;
    double f = 0.0;
    for (int32_t j = sub->nOrig; j < slackEnd(ctx, sub); ++j) f += x[j];
    if (d != 0 && sub->roundedX != nullptr)
        for (int32_t j = 0; j < origEnd(ctx, sub); ++j)
            if (isBinary(ctx, j)) f += sub->roundedX[j] == 0.0 ? x[j] : 1.0 - x[j];
    *obj = f;
}

void gradient(const QX_context* ctx, const MINLPsubproblem* sub, double* objGrad) {
    const int32_t d = sub->distanceFlag;
    const int32_t s = sub->slackObjFlag;
    const bool distance = d == 1 && s == 0;
    if (!distance && !(d == 1 && s != 0) && !(d != 1 && s == 1)) return;
    for (int32_t j = 0; j < origEnd(ctx, sub); ++j) {
        objGrad[j] = 0.0;
        if (distance && isBinary(ctx, j) && sub->roundedX != nullptr) objGrad[j] = sub->roundedX[j] == 0.0 ? 1.0 : -1.0;
    }
    for (int32_t j = sub->nOrig; j < slackEnd(ctx, sub); ++j) objGrad[j] = 1.0;
}

bool hessianScalingApplies(const MINLPsubproblem* sub, double sigma) {
    if (sub == nullptr || sub->origContext == nullptr) return false;
    if (sub->distanceFlag != 1 && sub->slackObjFlag != 1) return false;
    return sub->origContext->prob.objType != 1 && sigma != 0.0;
}

void scaleMultipliersUp(const MINLPsubproblem* sub, double* lambda) {
    if (!nonlinearConstraintActive(sub, lambda)) return;
    for (int32_t i = 0; i < sub->origContext->prob.numCons; ++i) lambda[i] *= kScale;
}

void scaleHessianBack(const QX_context* ctx, const MINLPsubproblem* sub, int evalType, double* lambda, double* hess,
                      double* hessVector) {
    const bool active = nonlinearConstraintActive(sub, lambda);
    if (active)
        for (int32_t i = 0; i < sub->origContext->prob.numCons; ++i) lambda[i] /= kScale;
    // The range of the result that belongs to the original model, never
    // beyond this context's own arrays.
    double* result = nullptr;
    int64_t count = 0;
    if (evalType == EVALH || evalType == EVALH_NO_F) {
        result = hess;
        count = std::min<int64_t>(sub->origContext->prob.hessNnz, ctx->prob.hessNnz);
    } else {
        result = hessVector;
        count = std::min<int64_t>(sub->nTot, ctx->prob.numVars);
    }
    if (result == nullptr) return;
    for (int64_t k = 0; k < count; ++k) result[k] = active ? result[k] / kScale : 0.0;
}

}  // namespace pump
}  // namespace quarix
