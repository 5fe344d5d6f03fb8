// Life of an evaluation-callback record: creation, deep copy for a child
// context, growth for new variables and release.
#include <algorithm>
#include <cstdlib>

#include "api/api_internal.h"
#include "api/qxGrow.h"
#include "context/context.h"

namespace quarix {

namespace {

void allocTyped(QX_context* c, int32_t** s, int64_t n) { allocIntArray(c, s, n); }
void allocTyped(QX_context* c, int64_t** s, int64_t n) { allocInt64Array(c, s, n); }
void allocTyped(QX_context* c, double** s, int64_t n) { allocDoubleArray(c, s, n); }

// Copies a list that exists in the source into a new array of its count.
template <class T>
void copyList(QX_context* ctx, T** target, const T* source, int64_t count) {
    if (source == nullptr || count <= 0) return;
    allocTyped(ctx, target, count);
    std::copy(source, source + count, *target);
}

}  // namespace

QX_callback* newCallbackRecord(QX_context* ctx, QX_model* model) {
    (void)ctx;
    if (allocFailureInjected()) return nullptr;
    QX_callback* rec = static_cast<QX_callback*>(std::calloc(1, sizeof(QX_callback)));
    if (rec == nullptr) return nullptr;
    rec->cbIndex = model->numCallbacks;
    return rec;
}

void copyCallbackRecord(QX_context* ctx, const QX_callback* src, QX_callback* dst) {
    dst->cbIndex = src->cbIndex;
    dst->gradopt = src->gradopt;
    dst->evalObj = src->evalObj;
    dst->gradSet = src->gradSet;
    dst->nV = src->nV;
    dst->nC = src->nC;
    dst->nnzJ = src->nnzJ;
    dst->nR = src->nR;
    dst->rsdJacSet = src->rsdJacSet;
    dst->nnzRsdJ = src->nnzRsdJ;
    dst->hessSet = src->hessSet;
    dst->nnzH = src->nnzH;
    dst->funcCallback = src->funcCallback;
    dst->gradCallback = src->gradCallback;
    dst->hessCallback = src->hessCallback;
    dst->rsdCallback = src->rsdCallback;
    dst->rsdJacCallback = src->rsdJacCallback;
    dst->userParams = src->userParams;

    const int64_t n = ctx->prob.numVars;
    copyList(ctx, &dst->objGradIndexVars, src->objGradIndexVars, src->nV);
    copyList(ctx, &dst->indexCons, src->indexCons, src->nC);
    copyList(ctx, &dst->jacModelPos, src->jacModelPos, src->nnzJ);
    copyList(ctx, &dst->jacPos, src->jacPos, src->nnzJ);
    copyList(ctx, &dst->indexRsds, src->indexRsds, src->nR);
    copyList(ctx, &dst->rsdJacPos, src->rsdJacPos, src->nnzRsdJ);
    copyList(ctx, &dst->hessPos, src->hessPos, src->nnzH);
    copyList(ctx, &dst->fdVarMarks, src->fdVarMarks, n);
    copyList(ctx, &dst->xRelStepSizes, src->xRelStepSizes, n);
}

void freeCallbackRecord(QX_callback* rec) {
    if (rec == nullptr) return;
    freeIntArray(&rec->objGradIndexVars);
    freeIntArray(&rec->indexCons);
    freeInt64Array(&rec->jacModelPos);
    freeInt64Array(&rec->jacPos);
    freeIntArray(&rec->indexRsds);
    freeInt64Array(&rec->rsdJacPos);
    freeInt64Array(&rec->hessPos);
    freeIntArray(&rec->fdVarMarks);
    freeDoubleArray(&rec->xRelStepSizes);
    std::free(rec);
}

// The per-variable arrays are read for every variable of the model (finite
// differences, the copy for a child context), so they follow the variable
// count instead of keeping the length they had when first allocated.
void growCallbackRecordVars(QX_context* ctx, int64_t oldN, int64_t newN) {
    QX_model* m = ctx->model;
    if (m == nullptr) return;
    for (int32_t i = 0; i < m->numCallbacks; ++i) {
        QX_callback* cb = m->callbacks[i];
        if (cb == nullptr) continue;
        if (cb->xRelStepSizes != nullptr) growArray(ctx, &cb->xRelStepSizes, oldN, newN, 0.0);
        if (cb->fdVarMarks != nullptr) growArray(ctx, &cb->fdVarMarks, oldN, newN, int32_t{0});
    }
}

}  // namespace quarix
