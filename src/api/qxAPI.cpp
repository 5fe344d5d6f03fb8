// Creation and release of public-interface contexts, and the model state that
// makes a freshly allocated context usable by the model-building calls.
#include <cstdio>

#include "api/api_internal.h"
#include "context/context.h"
#include "context/state_release.h"
#include "eval/eval.h"

namespace quarix {

// Runs in two locked steps: newModel first, then the start values of the context. It returns -1
// when newModel gives null, leaving the fields below unset, so the caller must release the
// context, as QX_new does.
int initApiState(QX_context* ctx) {
    QX_model* model;
    {
        // The braces end this lock before the early return and before the second lock is taken.
        ContextLock lock(&ctx->contextMutex);
        ctx->api.apiCreated = 1;
        // No output callback: a failure message goes to standard output.
        model = newModel(ctx, nullptr, nullptr);
    }
    if (model == nullptr) return -1;

    ContextLock lock(&ctx->contextMutex);
    QxApiFields& a = ctx->api;
    QxProblemData& p = ctx->prob;
    p.objScaleFactor = 1.0;
    ctx->noInitialPoint = 1;
    ctx->noInitialMultipliers = 1;
    ctx->prob.objGoal = QX_OBJGOAL_MINIMIZE;
    // No objective type yet; addRecord, for one, sets 0 when a callback record evaluates the
    // objective.
    ctx->prob.objType = -1;
    a.objProperty = 0;
    a.modelState = 0;
    ctx->threadsReady = 0;
    p.varPropertiesGiven = 0;
    p.honorBndsGiven = 0;
    p.xFeasTolsGiven = 0;
    p.namesGiven = 0;
    p.xScalingsGiven = 0;
    p.objScalingGiven = 0;
    // These pointers are overwritten without being released, so this may run only on a new
    // context; on one already holding such arrays they would leak.
    p.varProperties = nullptr;
    p.honorBnds = nullptr;
    p.xFeasTols = nullptr;
    p.xScaleFactors = nullptr;
    p.xScaleCenters = nullptr;
    p.xNames = nullptr;
    p.objName = nullptr;
    ctx->putsCallback = nullptr;
    ctx->putsUserPtr = nullptr;
    ctx->newptCallback = nullptr;
    ctx->newptUserPtr = nullptr;
    ctx->mipNodeCallback = nullptr;
    ctx->mipNodeUserPtr = nullptr;
    ctx->msProcessCallback = nullptr;
    ctx->msProcessUserPtr = nullptr;
    ctx->msInitptCallback = nullptr;
    ctx->msInitptUserPtr = nullptr;
    ctx->linsolverCallback = nullptr;
    ctx->linsolverUserPtr = nullptr;
    ctx->problemLoaded = 1;
    return 0;
}

void freeApiData(QX_context* ctx) {
    // The per-variable data shared with the legacy setters (names, scalings,
    // tolerances, ...) lives in ctx->prob and is released with it.
    QxApiFields& a = ctx->api;
    freeDoubleArray(&a.hessVecWork);
    freeDoubleArray(&a.varDualInitVals);
    freeInt64Array(&a.jacRowStarts);
    freeIntArray(&a.jacRowCounts);
    discardSolveSummaryJson(ctx);
    freeConstraintData(ctx);
    freeResidualData(ctx);
    freeMipVarData(ctx);
    freeComplementarityStore(ctx);
    freeSolvePreparation(ctx);
}

// The model goes first and its pointer is cleared, so nothing later in the release can reach it.
// Takes no lock itself; QX_free holds contextMutex around the call.
void releaseApiState(QX_context* ctx) {
    freeModel(ctx->model);
    ctx->model = nullptr;
    freeApiData(ctx);
}

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QX_new(QX_context** handle) {
    if (handle == nullptr) return QX_RC_BAD_QXPTR;
    int rc = 0;
    *handle = newContextWithPuts(nullptr, nullptr, nullptr, &rc);
    if (*handle == nullptr) return QX_RC_OUT_OF_MEMORY;
    if (initApiState(*handle) != 0) {
        QX_free(handle);
        return QX_RC_OUT_OF_MEMORY;
    }
    return 0;
}

extern "C" QX_API int QX_free(QX_context** handle) {
    // Without a handle there is no context to log through, so the warning goes straight to
    // standard output.
    if (handle == nullptr) {
        std::fputs("WARNING: QX_free() was passed a NULL handle (pointer to pointer).\n", stdout);
        std::fflush(stdout);
        return QX_RC_BAD_QXPTR;
    }
    QX_context* ctx = *handle;
    if (checkContext(ctx, 1, "QX_free") != 0) return QX_RC_BAD_QXPTR;
    {
        // The mutex is part of the context, so the braces must end this lock before QXL_free
        // disposes of it.
        ContextLock lock(&ctx->contextMutex);
        releaseApiState(ctx);
    }
    return QXL_free(handle);
}
