// Creation and release of public-interface contexts, and the model state that
// makes a freshly allocated context usable by the model-building calls.
#include <cstdio>

#include "api/api.h"
#include "context/context.h"
#include "eval/eval.h"

namespace quarix {

int initApiState(QX_context* ctx) {
    QX_model* model;
    {
        ContextLock lock(&ctx->contextMutex);
        ctx->api.apiCreated = 1;
        // No output callback: a failure message goes to standard output.
        model = newModel(ctx, nullptr, nullptr);
    }
    if (model == nullptr) return -1;

    ContextLock lock(&ctx->contextMutex);
    QxApiFields& a = ctx->api;
    a.objScaleFactor = 1.0;
    ctx->noInitialPoint = 1;
    ctx->noInitialMultipliers = 1;
    ctx->prob.objGoal = QX_OBJGOAL_MINIMIZE;
    ctx->prob.objType = -1;
    a.objProperty = 0;
    a.modelState = 0;
    ctx->threadsReady = 0;
    a.varPropertiesGiven = 0;
    a.honorBndsGiven = 0;
    a.xFeasTolsGiven = 0;
    a.namesGiven = 0;
    a.xScalingsGiven = 0;
    a.objScalingGiven = 0;
    a.varProperties = nullptr;
    a.honorBnds = nullptr;
    a.xFeasTols = nullptr;
    a.xScaleFactors = nullptr;
    a.xScaleCenters = nullptr;
    a.xNames = nullptr;
    a.objName = nullptr;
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
    QxApiFields& a = ctx->api;
    freeIntArray(&a.xInitGiven);
    freeDoubleArray(&a.objGradValues);
    freeDoubleArray(&a.hessVecWork);
    freeDoubleArray(&a.varDualInitVals);
    freeIntArray(&a.varProperties);
    freeIntArray(&a.honorBnds);
    freeDoubleArray(&a.xFeasTols);
    freeDoubleArray(&a.xScaleFactors);
    freeDoubleArray(&a.xScaleCenters);
    if (a.xNames != nullptr) {
        for (int32_t j = 0; j < ctx->prob.numVars; ++j) freeCharArray(&a.xNames[j]);
        freePtrArray(reinterpret_cast<void***>(&a.xNames));
    }
    freeCharArray(&a.objName);
    freeConstraintData(ctx);
    freeResidualData(ctx);
    freeMipVarData(ctx);
    freeComplementarityStore(ctx);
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
    if (handle == nullptr) {
        std::fputs("WARNING: QX_free() was passed a NULL handle (pointer to pointer).\n", stdout);
        std::fflush(stdout);
        return QX_RC_BAD_QXPTR;
    }
    QX_context* ctx = *handle;
    if (checkContext(ctx, 1, "QX_free") != 0) return QX_RC_BAD_QXPTR;
    {
        ContextLock lock(&ctx->contextMutex);
        freeModel(ctx->model);
        ctx->model = nullptr;
        freeApiData(ctx);
    }
    return QXL_free(handle);
}
