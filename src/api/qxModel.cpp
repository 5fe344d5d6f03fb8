// Creation and release of the model record of a public-interface context.
//
// The record is created while the context itself is being set up, before any
// call has a catch point, so it is allocated without the fatal exit: a failure
// is reported here and the caller releases the context.
#include <cstdio>
#include <cstdlib>

#include "api/api_internal.h"
#include "context/context.h"

namespace quarix {

namespace {

const char kNoModelMemory[] = "ERROR: Out of memory -- cannot create Quarix model instance.\n";

template <class T>
T* newCell() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

QX_model* reportNoMemory(QX_puts* puts, void* userPtr) {
    if (puts != nullptr) {
        puts(kNoModelMemory, userPtr);
    } else {
        std::fputs(kNoModelMemory, stdout);
        std::fflush(stdout);
    }
    return nullptr;
}

}  // namespace

QX_model* newModel(QX_context* ctx, QX_puts* puts, void* userPtr) {
    QX_model* m = static_cast<QX_model*>(std::calloc(1, sizeof(QX_model)));
    // Stored at once: a record left half-built by a later failure is released
    // with the context.
    ctx->model = m;
    if (m == nullptr) return reportNoMemory(puts, userPtr);
    m->context = ctx;
    if (newLinStruct(ctx, m) == nullptr) return reportNoMemory(puts, userPtr);
    if (newQuadStruct(ctx, m) == nullptr) return reportNoMemory(puts, userPtr);
    m->objConstant = newCell<double>();
    m->objConstantDelta = newCell<double>();
    m->objConstantDeleted = newCell<int32_t>();
    if (m->objConstant == nullptr || m->objConstantDelta == nullptr || m->objConstantDeleted == nullptr)
        return reportNoMemory(puts, userPtr);
    return m;
}

void freeModel(QX_model* m) {
    if (m == nullptr) return;
    freeLinStruct(m->linStruct);
    freeQuadStruct(m->quadStruct);
    m->linStruct = nullptr;
    m->quadStruct = nullptr;
    // The callback records are released by their own release function once
    // those records exist; only their list is ours.
    for (int32_t k = 0; k < m->numL2norms; ++k) freeL2normStruct(m->l2norms[k]);
    freePtrArray(reinterpret_cast<void***>(&m->l2norms));
    for (int32_t i = 0; i < m->numCallbacks; ++i) freeCallbackRecord(m->callbacks[i]);
    freePtrArray(reinterpret_cast<void***>(&m->callbacks));
    freeDoubleArray(&m->objConstant);
    freeDoubleArray(&m->objConstantDelta);
    freeIntArray(&m->objConstantDeleted);
    freeIntArray(&m->objGradVarMarks);
    freeDoubleArray(&m->conConstantsDelta);
    freeIntArray(&m->conConstantsDeleted);

    freeIntArray(&m->jacEntryCons);
    freeIntArray(&m->jacEntryVars);
    freeDoubleArray(&m->jacEntryCoefs);
    freeInt64Array(&m->jacEntryPos);
    freeIntArray(&m->jacEntryKinds);

    freeIntArray(&m->rsdJacEntryRsds);
    freeIntArray(&m->rsdJacEntryVars);
    freeDoubleArray(&m->rsdJacEntryCoefs);
    freeInt64Array(&m->rsdJacEntryPos);
    freeIntArray(&m->rsdJacEntryKinds);

    freeIntArray(&m->hessEntryVars1);
    freeIntArray(&m->hessEntryVars2);
    freeDoubleArray(&m->hessEntryCoefs);
    freeInt64Array(&m->hessEntryPos);
    freeIntArray(&m->hessEntryKinds);
    freeIntArray(&m->hessEntryCons);
    std::free(m);
}

}  // namespace quarix
