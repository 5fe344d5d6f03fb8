// Adding constraints to the model, the count query and the release of the
// per-constraint arrays.
#include <algorithm>
#include <cfloat>
#include <climits>

#include "api/api_internal.h"
#include "api/qxGrow.h"
#include "context/context.h"

namespace quarix {

namespace {

// The multipliers hold the constraints' entries first, then one per
// variable: new constraint entries (0) go between the two parts, so that
// every variable's entry stays at numCons + its index.
void growMultipliers(QX_context* ctx, int64_t oldM, int64_t newM) {
    QxProblemData& p = ctx->prob;
    const int64_t n = p.numVars;
    double* fresh = nullptr;
    allocDoubleArray(ctx, &fresh, newM + n);
    if (p.lambda != nullptr) {
        std::copy(p.lambda, p.lambda + oldM, fresh);
        std::copy(p.lambda + oldM, p.lambda + oldM + n, fresh + newM);
    }
    std::fill(fresh + oldM, fresh + newM, 0.0);
    if (p.lambda == nullptr) std::fill(fresh + newM, fresh + newM + n, 0.0);
    freeDoubleArray(&p.lambda);
    p.lambda = fresh;
}

// Grows every per-constraint array from oldM to newM entries with the
// default of each new entry. Optional and pending arrays grow only when
// they exist.
void growConArrays(QX_context* ctx, int64_t oldM, int64_t newM) {
    QxProblemData& p = ctx->prob;
    QxApiFields& a = ctx->api;
    QX_model* model = ctx->model;
    // Told the number of new constraints while numCons still holds the old one.
    growLinStructCons(model->linStruct, static_cast<int32_t>(newM - oldM));
    growQuadStructCons(model->quadStruct, static_cast<int32_t>(newM - oldM));

    growArray(ctx, &p.c, oldM, newM, 0.0);
    growArray(ctx, &a.cConstants, oldM, newM, 0.0);
    growArray(ctx, &p.cTypes, oldM, newM, int32_t{-1});
    growArray(ctx, &a.cConvexity, oldM, newM, int32_t{0});
    growArray(ctx, &p.cLoBnds, oldM, newM, -DBL_MAX);
    growArray(ctx, &p.cUpBnds, oldM, newM, DBL_MAX);

    if (ctx->prob.cFeasTols) growArray(ctx, &ctx->prob.cFeasTols, oldM, newM, 0.0);
    if (ctx->prob.cScaleFactors) growArray(ctx, &ctx->prob.cScaleFactors, oldM, newM, 1.0);
    if (ctx->prob.cNames) growArray(ctx, &ctx->prob.cNames, oldM, newM, static_cast<char*>(nullptr));
    // Pending constant changes made after a solve address the new
    // constraints too; without these entries they would write past the end.
    if (model->conConstantsDelta) growArray(ctx, &model->conConstantsDelta, oldM, newM, 0.0);
    if (model->conConstantsDeleted) growArray(ctx, &model->conConstantsDeleted, oldM, newM, int32_t{0});
    // The merged Jacobian of the last solve has no entries in the new rows;
    // its row arrays keep covering every constraint.
    if (a.jacRowStarts) growArray(ctx, &a.jacRowStarts, oldM + 1, newM + 1, a.jacRowStarts[oldM]);
    if (a.jacRowCounts) growArray(ctx, &a.jacRowCounts, oldM, newM, int32_t{0});
    // Last: the new layout of the multipliers is only right once numCons
    // rises, and nothing can fail after it.
    growMultipliers(ctx, oldM, newM);
}

}  // namespace

void freeConstraintData(QX_context* ctx) {
    QxApiFields& a = ctx->api;
    freeDoubleArray(&a.cConstants);
    freeIntArray(&a.cConvexity);
    freeDoubleArray(&ctx->prob.cFeasTols);
    freeDoubleArray(&ctx->prob.cScaleFactors);
    if (ctx->prob.cNames != nullptr) {
        for (int32_t i = 0; i < ctx->prob.numCons; ++i) freeCharArray(&ctx->prob.cNames[i]);
        freePtrArray(reinterpret_cast<void***>(&ctx->prob.cNames));
    }
}

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QX_add_cons(QX_context* qc, int nC, int* indexCons) {
    const char* name = "QX_add_cons";
    if (checkContext(qc, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    if (checkCallOrder(qc, kNeedNothing, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (nC == 0) {
        // Makes the constraint setters usable on a model without constraints.
        ContextLock lock(&qc->contextMutex);
        qc->model->consAdded = 1;
        return 0;
    }
    auto badSize = [qc] {
        logPrintf(qc, "ERROR: QX_add_cons given a bad problem size.\n");
        return enterErrorState(qc, QX_RC_BAD_SIZE);
    };
    if (nC < 0) return badSize();
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        const int64_t oldM = qc->prob.numCons;
        const int64_t newM = oldM + static_cast<int64_t>(nC);
        // The total must stay an int, and so must the multiplier count.
        if (newM + qc->prob.numVars > INT32_MAX) return badSize();
        UnwindPoint unwind(qc);
        BuiltinBlasForCall builtinBlas(qc);
        qc->model->consAdded = 1;
        growConArrays(qc, oldM, newM);
        // The counts rise only once every array has its new length: out of
        // memory leaves the model as it was.
        qc->model->numCons = static_cast<int32_t>(newM);
        qc->prob.numCons = static_cast<int32_t>(newM);
        // The next solve must size its patterns and arrays anew.
        if (qc->api.modelState == -1) qc->api.modelState = 1;
        if (indexCons != nullptr)
            for (int k = 0; k < nC; ++k) indexCons[k] = static_cast<int>(oldM) + k;
        return 0;
    });
}

extern "C" QX_API int QX_add_con(QX_context* qc, int* indexCon) { return QX_add_cons(qc, 1, indexCon); }

extern "C" QX_API int QX_get_number_cons(QX_context* qc, int* numCons) {
    if (checkContext(qc, 0, "QX_get_number_cons") != 0) return QX_RC_BAD_QXPTR;
    if (numCons == nullptr) {
        logPrintf(qc, "ERROR: Parameter numCons passed to %s() is NULL.\n", "QX_get_number_cons");
        return queryFailure(qc, QX_RC_NULL_POINTER);
    }
    *numCons = qc->prob.numCons;
    return 0;
}
