// Creating evaluation-callback records: for the objective and a list of
// constraints, or for a list of least-squares residuals, with their `_all`
// and singular forms.
#include <algorithm>

#include "api/qxCallbackFrame.h"

namespace quarix {

namespace {

// What differs between the constraint and the residual records.
struct RecordKind {
    const char* name;           // the public list form
    unsigned needs;             // requirement of checkCallOrder
    const char* countParam;     // "nC" / "nR"
    const char* listParam;      // "indexCons" / "indexRsds"
    const char* itemWord;       // first word of the index messages
    int badIndexCode;
    const char* callbackParam;  // "funcCallback" / "rsdCallback"
    bool residuals;
};

constexpr RecordKind kConRecord{"QX_add_eval_callback", kNeedVars, "nC", "indexCons", "Constraint",
                                QX_RC_BAD_CON_INDEX, "funcCallback", false};
constexpr RecordKind kRsdRecord{"QX_add_lsq_eval_callback", kNeedVars | kNeedRsds, "nR", "indexRsds",
                                "Residual", QX_RC_BAD_RSD_INDEX, "rsdCallback", true};

// Appends a fresh record to the model and returns it. The pointer array is
// grown beside the old one, so running out of memory loses no record.
QX_callback* appendRecord(QX_context* ctx) {
    QX_model* m = ctx->model;
    const int32_t n = m->numCallbacks;
    QX_callback** fresh = nullptr;
    allocPtrArray(ctx, reinterpret_cast<void***>(&fresh), static_cast<int64_t>(n) + 1);
    if (n > 0) std::copy(m->callbacks, m->callbacks + n, fresh);
    freePtrArray(reinterpret_cast<void***>(&m->callbacks));
    m->callbacks = fresh;
    QX_callback* rec = newCallbackRecord(ctx, m);
    if (rec == nullptr) reportOutOfMemory(ctx);
    m->callbacks[n] = rec;
    m->numCallbacks = n + 1;
    return rec;
}

// Checks and stores the record's item list: index range and repeats within
// this call. Each accepted item becomes general (type 0) at once; the count
// is set only once the whole list passed. 0 or the failure code.
int storeItemList(QX_context* ctx, const RecordKind& kind, int count, const int* list, int32_t numItems,
                  int32_t* types, int32_t** target, int32_t* targetCount) {
    if (count < 0) {
        logPrintf(ctx, "ERROR: The number of elements %s passed to %s() must be non-negative.\n", kind.countParam,
                  kind.name);
        return enterErrorState(ctx, QX_RC_BAD_SIZE);
    }
    if (count > numItems) {
        logPrintf(ctx, "ERROR: The number of elements %s passed to %s() cannot be greater than %d.\n",
                  kind.countParam, kind.name, numItems);
        return enterErrorState(ctx, QX_RC_BAD_SIZE);
    }
    if (list == nullptr) {
        logPrintf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", kind.listParam, kind.name);
        return enterErrorState(ctx, QX_RC_NULL_POINTER);
    }
    ScratchInts seen(ctx, numItems);
    allocIntArray(ctx, target, count);
    for (int k = 0; k < count; ++k) {
        const int i = list[k];
        if (i < 0 || i >= numItems) {
            logPrintf(ctx, "ERROR: %s index %d outside of range.\n", kind.itemWord, i);
            indexBoundLine(ctx, numItems);
            return enterErrorState(ctx, kind.badIndexCode);
        }
        if (seen[i]++ != 0) {
            logPrintf(ctx, "ERROR: %s index %d is specified more than once\n", kind.itemWord, i);
            logPrintf(ctx, "       in the array %s passed to %s().\n", kind.listParam, kind.name);
            return enterErrorState(ctx, kind.badIndexCode);
        }
        types[i] = 0;
        (*target)[k] = i;
    }
    *targetCount = count;
    return 0;
}

// The list forms of both kinds. The record stays in the model whatever
// fails after it was made.
int addRecord(QX_context* ctx, const RecordKind& kind, bool evalObj, int count, const int* list,
              QX_eval_callback* callback, QX_callback** handle) {
    const int rc = enterCallbackCall(ctx, kind.name, kind.needs, true);
    if (rc != kGoOn) return rc;
    return qxGuard(ctx, [&] {
        ContextLock lock(&ctx->contextMutex);
        UnwindPoint unwind(ctx);
        QX_callback* cb = appendRecord(ctx);
        // A caller that leaves the patterns to the solve's defaults may not
        // need the handle.
        if (handle != nullptr) *handle = cb;
        const bool residuals = kind.residuals;
        if (!residuals) {
            cb->evalObj = evalObj ? 1 : 0;
            if (evalObj) ctx->prob.objType = 0;
        }
        if (count != 0) {
            const int r = residuals ? storeItemList(ctx, kind, count, list, ctx->prob.numRsds, ctx->api.rsdTypes,
                                                    &cb->indexRsds, &cb->nR)
                                    : storeItemList(ctx, kind, count, list, ctx->prob.numCons, ctx->prob.cTypes,
                                                    &cb->indexCons, &cb->nC);
            if (r != 0) return r;
        }
        if (callback == nullptr) {
            logPrintf(ctx, "ERROR: Function callback pointer %s passed to %s() is NULL.\n", kind.callbackParam,
                      kind.name);
            return enterErrorState(ctx, QX_RC_NULL_POINTER);
        }
        if (residuals)
            cb->rsdCallback = callback;
        else
            cb->funcCallback = callback;
        return 0;
    });
}

// The `_all` forms: the list form over every constraint (residual). They
// take no lock themselves; the list form does.
int addRecordForAll(QX_context* ctx, const RecordKind& kind, const char* name, QX_eval_callback* callback,
                    QX_callback** handle) {
    const int rc = enterCallbackCall(ctx, name, kind.needs, true);
    if (rc != kGoOn) return rc;
    ScratchInts all;
    return qxGuard(ctx, [&] {
        const int32_t n = kind.residuals ? ctx->prob.numRsds : ctx->prob.numCons;
        {
            UnwindPoint unwind(ctx);
            all.allocate(ctx, n);
            for (int32_t i = 0; i < n; ++i) all[i] = i;
        }
        return addRecord(ctx, kind, true, n, all.get(), callback, handle);
    });
}

}  // namespace

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QX_add_eval_callback(QX_context* qc, int evalObj, int nC, const int* indexCons,
                                           QX_eval_callback* funcCallback, QX_callback** cb) {
    return addRecord(qc, kConRecord, evalObj != 0, nC, indexCons, funcCallback, cb);
}

extern "C" QX_API int QX_add_eval_callback_all(QX_context* qc, QX_eval_callback* funcCallback, QX_callback** cb) {
    return addRecordForAll(qc, kConRecord, "QX_add_eval_callback_all", funcCallback, cb);
}

extern "C" QX_API int QX_add_eval_callback_one(QX_context* qc, int index, QX_eval_callback* funcCallback,
                                               QX_callback** cb) {
    const char* name = "QX_add_eval_callback_one";
    const int rc = enterCallbackCall(qc, name, kNeedVars, true);
    if (rc != kGoOn) return rc;
    if (index < -1 || index >= qc->prob.numCons) {
        logPrintf(qc, "ERROR: Index %d passed to %s() outside of range.\n", index, name);
        logPrintf(qc, "       The index should be less than %d and greater than or equal to -1.\n",
                  qc->prob.numCons);
        return enterErrorState(qc, QX_RC_BAD_CON_INDEX);
    }
    // Index -1: a record for the objective alone.
    if (index == -1) return QX_add_eval_callback(qc, 1, 0, nullptr, funcCallback, cb);
    return QX_add_eval_callback(qc, 0, 1, &index, funcCallback, cb);
}

extern "C" QX_API int QX_add_lsq_eval_callback(QX_context* qc, int nR, const int* indexRsds,
                                               QX_eval_callback* rsdCallback, QX_callback** cb) {
    return addRecord(qc, kRsdRecord, false, nR, indexRsds, rsdCallback, cb);
}

extern "C" QX_API int QX_add_lsq_eval_callback_all(QX_context* qc, QX_eval_callback* rsdCallback,
                                                   QX_callback** cb) {
    return addRecordForAll(qc, kRsdRecord, "QX_add_lsq_eval_callback_all", rsdCallback, cb);
}

extern "C" QX_API int QX_add_lsq_eval_callback_one(QX_context* qc, int index, QX_eval_callback* rsdCallback,
                                                   QX_callback** cb) {
    const char* name = "QX_add_lsq_eval_callback_one";
    const int rc = enterCallbackCall(qc, name, kNeedVars | kNeedRsds, true);
    if (rc != kGoOn) return rc;
    if (index < 0 || index >= qc->prob.numRsds) {
        logPrintf(qc, "ERROR: Index %d passed to %s() outside of range.\n", index, name);
        indexBoundLine(qc, qc->prob.numRsds);
        return enterErrorState(qc, QX_RC_BAD_RSD_INDEX);
    }
    return QX_add_lsq_eval_callback(qc, 1, &index, rsdCallback, cb);
}
