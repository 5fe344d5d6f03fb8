// Adding variables to the model, and the count query.
#include <cfloat>
#include <climits>

#include "api/api_internal.h"
#include "api/qxGrow.h"
#include "context/context.h"
#include "eval/eval.h"
#include "params/option_values.h"

namespace quarix {

BuiltinBlasForCall::BuiltinBlasForCall(QX_context* ctx) : ctx_(ctx), saved_(ctx->opt.blasoption) {
    ctx_->opt.blasoption = kBlasQuarix;
}
BuiltinBlasForCall::~BuiltinBlasForCall() { ctx_->opt.blasoption = saved_; }

namespace {

// Grows every per-variable array from oldN to newN entries with the default
// of each new entry. Optional arrays grow only when they exist.
void growVarArrays(QX_context* ctx, int64_t oldN, int64_t newN) {
    QxProblemData& p = ctx->prob;
    QxApiFields& a = ctx->api;
    const int64_t m = p.numCons;
    growArray(ctx, &p.x, oldN, newN, 0.0);
    growArray(ctx, &p.xTypes, oldN, newN, int32_t{QX_VARTYPE_CONTINUOUS});
    growArray(ctx, &p.xInitGiven, oldN, newN, int32_t{0});
    growArray(ctx, &p.xLoBnds, oldN, newN, -DBL_MAX);
    growArray(ctx, &p.xUpBnds, oldN, newN, DBL_MAX);
    growArray(ctx, &p.objGradValues, oldN, newN, 0.0);
    growArray(ctx, &a.hessVecWork, oldN, newN, 0.0);
    // Multipliers: the constraints' first, then one per variable.
    growArray(ctx, &p.lambda, m + oldN, m + newN, 0.0);
    growArray(ctx, &a.varDualInitVals, oldN, newN, 0.0);

    if (p.varProperties) growArray(ctx, &p.varProperties, oldN, newN, int32_t{0});
    if (p.linearVars) growArray(ctx, &p.linearVars, oldN, newN, int32_t{0});
    if (p.honorBnds) growArray(ctx, &p.honorBnds, oldN, newN, int32_t{QX_HONORBNDS_NO});
    if (p.xFeasTols) growArray(ctx, &p.xFeasTols, oldN, newN, 0.0);
    if (p.xScaleFactors) growArray(ctx, &p.xScaleFactors, oldN, newN, 1.0);
    if (p.xScaleCenters) growArray(ctx, &p.xScaleCenters, oldN, newN, 0.0);
    if (p.xNames) growArray(ctx, &p.xNames, oldN, newN, static_cast<char*>(nullptr));
    // The bounds a solve saved (and a clone copied) stay one per variable:
    // the branching rules read them for every index below numVars.
    QxPresolveFields& pre = ctx->pre;
    if (pre.tightXLoBnds) growArray(ctx, &pre.tightXLoBnds, oldN, newN, -DBL_MAX);
    if (pre.tightXUpBnds) growArray(ctx, &pre.tightXUpBnds, oldN, newN, DBL_MAX);
    growMipVarArrays(ctx, oldN, newN);
    growComplementarityPartners(ctx, oldN, newN);
    growCallbackRecordVars(ctx, oldN, newN);
}

}  // namespace

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QX_add_vars(QX_context* qc, int nV, int* indexVars) {
    const char* name = "QX_add_vars";
    if (checkContext(qc, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    if (checkCallOrder(qc, kNeedNothing, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (nV == 0) {
        // Makes the variable setters usable on a model without variables.
        ContextLock lock(&qc->contextMutex);
        qc->model->varsAdded = 1;
        return 0;
    }
    auto badSize = [qc] {
        logPrintf(qc, "ERROR: QX_add_vars given a bad problem size.\n");
        return enterErrorState(qc, QX_RC_BAD_SIZE);
    };
    if (nV < 0) return badSize();
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        const int64_t oldN = qc->prob.numVars;
        const int64_t newN = oldN + static_cast<int64_t>(nV);
        // The total must stay an int, and so must the multiplier count.
        if (newN + qc->prob.numCons > INT32_MAX) return badSize();
        UnwindPoint unwind(qc);
        BuiltinBlasForCall builtinBlas(qc);
        qc->model->varsAdded = 1;
        growVarArrays(qc, oldN, newN);
        // The counts rise only once every array has its new length.
        qc->model->numVars = static_cast<int32_t>(newN);
        qc->prob.numVars = static_cast<int32_t>(newN);
        // The next solve must size its patterns and arrays anew.
        if (qc->api.modelState == -1) qc->api.modelState = 1;
        if (indexVars != nullptr)
            for (int k = 0; k < nV; ++k) indexVars[k] = static_cast<int>(oldN) + k;
        return 0;
    });
}

extern "C" QX_API int QX_add_var(QX_context* qc, int* indexVar) { return QX_add_vars(qc, 1, indexVar); }

extern "C" QX_API int QX_get_number_vars(QX_context* qc, int* numVars) {
    if (checkContext(qc, 0, "QX_get_number_vars") != 0) return QX_RC_BAD_QXPTR;
    if (numVars == nullptr) {
        logPrintf(qc, "ERROR: Parameter numVars passed to %s() is NULL.\n", "QX_get_number_vars");
        return queryFailure(qc, QX_RC_NULL_POINTER);
    }
    *numVars = qc->prob.numVars;
    return 0;
}
