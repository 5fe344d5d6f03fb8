// The preparation of a model for its solve: default derivative patterns,
// the pending changes and the merged patterns, the evaluation buffers, the
// bound classes, the finite-difference work arrays and the result fields
// that a solve fills.
#include <algorithm>
#include <cfloat>

#include <cjson/cJSON.h>

#include "api/api_internal.h"
#include "api/qxSolveFrame.h"
#include "context/problem.h"
#include "params/option_values.h"
#include "params/params.h"

namespace quarix {

void applyPendingConstants(QX_context* ctx, QX_model* m) {
    // Each change is cleared as it is applied: a solve refused after this
    // point must not apply it again when it is retried.
    if (m->objConstant != nullptr) {
        if (m->objConstantDeleted != nullptr && *m->objConstantDeleted) *m->objConstant = 0.0;
        if (m->objConstantDelta != nullptr) *m->objConstant += *m->objConstantDelta;
    }
    if (m->objConstantDeleted != nullptr) *m->objConstantDeleted = 0;
    if (m->objConstantDelta != nullptr) *m->objConstantDelta = 0.0;
    applyPendingConstraintConstants(ctx);
}

void clearPendingChanges(QX_model* m) {
    QX_linStruct* lin = m->linStruct;
    lin->objNnzAtSolve = lin->objNnz;
    lin->objDelCount = 0;
    freeIntArray(&lin->objDelIndexVars);
    if (m->objConstantDelta != nullptr) *m->objConstantDelta = 0.0;
    if (m->objConstantDeleted != nullptr) *m->objConstantDeleted = 0;
    freeIntArray(&m->conConstantsDeleted);
    freeDoubleArray(&m->conConstantsDelta);
    m->jacEntryCountAtSolve = m->jacEntryCount;
    lin->conNnzAtSolve = lin->conNnz;
    lin->conDelCount = 0;
    freeIntArray(&lin->conDelIndexCons);
    freeIntArray(&lin->conDelIndexVars);
}

void freeSolvePreparation(QX_context* ctx) {
    QxApiFields& a = ctx->api;
    freeInt64Array(&a.jacRowStarts);
    freeIntArray(&a.jacRowCounts);
    freeDoubleArray(&a.evalFcgaObjGrad);
    freeDoubleArray(&a.evalFcgaJac);
    if (a.jsonRoot != nullptr) cJSON_Delete(a.jsonRoot);
    a.jsonRoot = nullptr;
}

namespace solve {

int setDefaultPatterns(QX_context* ctx) {
    const QX_model* m = ctx->model;
    const bool lsq = ctx->leastSquares != 0;
    for (int32_t r = 0; r < m->numCallbacks; ++r) {
        QX_callback* cb = m->callbacks[r];
        int rc = 0;
        if (lsq) {
            if (!cb->rsdJacSet) rc = QX_set_cb_rsd_jac(ctx, cb, QX_PATTERN_DENSE_ROWS, nullptr, nullptr, nullptr);
        } else if (!cb->gradSet) {
            rc = QX_set_cb_grad(ctx, cb, QX_PATTERN_ALL, nullptr, QX_PATTERN_DENSE_ROWS, nullptr, nullptr, nullptr);
        }
        // Only running out of memory can stop a dense default; the record
        // would then miss its pattern, so the solve stops.
        if (rc != 0) return rc;
    }
    return kGoOn;
}

void buildModelPatterns(QX_context* ctx) {
    QX_model* m = ctx->model;
    QxApiFields& a = ctx->api;
    const int32_t state = a.modelState;
    const bool copied = isCopiedModelChild(ctx);
    const bool lsq = ctx->leastSquares != 0;
    try {
        // Pending constants exist only after a solve, or in a child that
        // copied them from its parent.
        applyPendingConstants(ctx, m);
        if (state == 0 && !copied)
            buildHessianPattern(ctx, m);
        else
            selectHessianPattern(ctx);
        if (state == 0 || state == 1) buildJacobianPattern(ctx, m, state == 0 && !copied);
        if (lsq && state == 0 && !copied) buildRsdJacobianPattern(ctx, m);
        if (!lsq && (state == 0 || state == 1)) buildObjGradPattern(ctx, m);
    } catch (...) {
        // The entry lists are half reordered: no later call may read them.
        ctx->errorState = 1;
        throw;
    }
    // The model is prepared: the pending lists are empty and the counts of
    // this preparation recorded. A solve refused after this point sees on
    // its retry a prepared model that only needs refreshing.
    clearPendingChanges(m);
    if (state == 0) a.modelState = 1;
}

void prepareEvaluationBuffers(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    QxApiFields& a = ctx->api;
    if (ctx->opt.eval_fcga == kOptionOn && !ctx->leastSquares) {
        allocDoubleArray(ctx, &a.evalFcgaObjGrad, p.numVars);
        allocDoubleArray(ctx, &a.evalFcgaJac, p.jacNnz);
    }
    checkOptionValues(ctx);
    // User Hessian-vector products are taken in the caller's units.
    if (ctx->inUse.hessopt == QX_HESSOPT_PRODUCT) {
        if (p.xScaleFactors != nullptr) std::fill(p.xScaleFactors, p.xScaleFactors + p.numVars, 1.0);
        if (p.xScaleCenters != nullptr) std::fill(p.xScaleCenters, p.xScaleCenters + p.numVars, 0.0);
    }
}

void classifyModelBounds(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    const int32_t n = p.numVars;
    const int32_t m = p.numCons;
    // Every entry is classified, every original bound copied.
    allocIntArrayUnzeroed(ctx, &p.conBndType, m);
    allocIntArrayUnzeroed(ctx, &p.varBndType, n);
    classifyBounds(ctx, n, m, p.xLoBnds, p.xUpBnds, p.cLoBnds, p.cUpBnds, p.conBndType, p.varBndType);
    countTypedEntries(ctx, m, p.conBndType, p.jacNnz, p.jacIndexVars, p.jacIndexCons, &p.numRangedCons,
                      &p.numRangedJacEntries);
    p.numLinearCons = countLinearConstraints(ctx, m, p.cTypes);
    allocDoubleArrayUnzeroed(ctx, &p.origXLoBnds, n);
    allocDoubleArrayUnzeroed(ctx, &p.origXUpBnds, n);
    std::copy(p.xLoBnds, p.xLoBnds + n, p.origXLoBnds);
    std::copy(p.xUpBnds, p.xUpBnds + n, p.origXUpBnds);
}

void prepareFiniteDifferences(QX_context* ctx) {
    const QX_model* m = ctx->model;
    if (m->fdKinds == 0) return;
    QxProblemData& p = ctx->prob;
    const bool lsq = ctx->leastSquares != 0;
    if (lsq) {
        allocDoubleArray(ctx, &p.fdRsdValues, p.numRsds);
        allocIntArray(ctx, &p.fdRsdMarks, p.numRsds);
    } else {
        allocDoubleArray(ctx, &p.fdConValues, p.numCons);
        allocIntArray(ctx, &p.fdConMarks, p.numCons);
    }
    // Finite differences perturb only the variables of a record's first
    // derivatives, read through its merged positions.
    const int32_t n = p.numVars;
    for (int32_t r = 0; r < m->numCallbacks; ++r) {
        QX_callback* cb = m->callbacks[r];
        if (cb->gradopt != kGradoptForward && cb->gradopt != kGradoptCentral) continue;
        allocIntArray(ctx, &cb->fdVarMarks, n);
        int32_t* marks = cb->fdVarMarks;
        std::fill(marks, marks + n, 0);
        for (int64_t e = 0; e < cb->nV; ++e) marks[cb->objGradIndexVars[e]] = 1;
        if (lsq) {
            for (int64_t e = 0; e < cb->nnzRsdJ; ++e) marks[p.rsdJacVars[cb->rsdJacPos[e]]] = 1;
        } else {
            for (int64_t e = 0; e < cb->nnzJ; ++e) marks[p.jacIndexVars[cb->jacPos[e]]] = 1;
        }
    }
}

void prepareResultFields(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    allocIntArrayUnzeroed(ctx, &p.conStatusFlags, p.numCons);
    allocIntArrayUnzeroed(ctx, &p.varStatusFlags, p.numVars);
    if (p.conStatusFlags != nullptr) std::fill(p.conStatusFlags, p.conStatusFlags + p.numCons, 0);
    std::fill(p.varStatusFlags, p.varStatusFlags + p.numVars, 0);
    if (ctx->api.isMipModel) {
        QxMinlpFields& mip = ctx->mip;
        mip.mipAbsGap = DBL_MAX;
        mip.mipRelGap = DBL_MAX;
        mip.mipIncumbentFound = 0;
        allocDoubleArray(ctx, &mip.mipIncumbentX, p.numVars);
    }
    if (ctx->opt.debug == kDebugProblem && ctx->timers != nullptr) timerStopAccumulate(ctx->timers, QX_WALL_LOAD);
}

}  // namespace solve
}  // namespace quarix
