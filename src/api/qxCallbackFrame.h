// The call frame shared by the evaluation-callback record calls: entry
// guards, the record-handle message, scratch arrays and the growth of the
// model's entry lists that the pattern setters append to.
#pragma once

#include <cstdint>

#include "api/api_internal.h"
#include "api/qxGrow.h"
#include "context/context.h"

namespace quarix {

// Handle (-516), error state (-515, silent), calling order and, for the
// calls that shape the model, the before-first-solve guard (-515). Returns
// kGoOn, or what the call returns.
inline int enterCallbackCall(QX_context* ctx, const char* name, unsigned needs, bool beforeFirstSolve) {
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (ctx->errorState) return QX_RC_ILLEGAL_CALL;
    if (checkCallOrder(ctx, needs, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (beforeFirstSolve && refuseAfterSolve(ctx, name) != 0) return QX_RC_ILLEGAL_CALL;
    return kGoOn;
}

// The failure exit of a null record handle; adder names the call that makes
// records of the kind (null: the one-line form).
inline int nullRecordHandle(QX_context* ctx, const char* name, const char* adder) {
    logPrintf(ctx, "ERROR: Callback structure cb passed to %s() is NULL.\n", name);
    if (adder != nullptr) logPrintf(ctx, "       First call %s() to define a callback structure.\n", adder);
    return enterErrorState(ctx, QX_RC_NULL_POINTER);
}

// A second recording of a pattern on one record.
inline int patternAlreadySet(QX_context* ctx, const char* name) {
    logPrintf(ctx, "ERROR: %s() has already been called for this callback structure,\n", name);
    logPrintf(ctx, "       and should only be called once.\n");
    return enterErrorState(ctx, QX_RC_ILLEGAL_CALL);
}

// The second line of every index-range message.
inline void indexBoundLine(QX_context* ctx, int32_t count) {
    logPrintf(ctx, "       The index should be less than %d and non-negative.\n", count);
}

// A zero-filled int array that lives for one scope; released on the fatal
// exit too.
class ScratchInts {
public:
    ScratchInts() = default;
    ScratchInts(QX_context* ctx, int64_t n) { allocate(ctx, n); }
    ~ScratchInts() { freeIntArray(&p_); }
    ScratchInts(const ScratchInts&) = delete;
    ScratchInts& operator=(const ScratchInts&) = delete;
    void allocate(QX_context* ctx, int64_t n) {
        freeIntArray(&p_);
        if (n > 0) allocIntArray(ctx, &p_, n);  // a fresh slot is zero-filled
    }
    int32_t* get() const { return p_; }
    int32_t& operator[](int64_t i) { return p_[i]; }

private:
    int32_t* p_ = nullptr;
};

// Grow every array of an entry list to count + more entries; the count
// itself rises only once the pattern is complete.
inline void growJacEntryList(QX_context* ctx, QX_model* m, int64_t more) {
    const int64_t n = m->jacEntryCount;
    growArray(ctx, &m->jacEntryCons, n, n + more, int32_t{0});
    growArray(ctx, &m->jacEntryVars, n, n + more, int32_t{0});
    growArray(ctx, &m->jacEntryCoefs, n, n + more, 0.0);
    growArray(ctx, &m->jacEntryKinds, n, n + more, int32_t{0});
}

inline void growRsdJacEntryList(QX_context* ctx, QX_model* m, int64_t more) {
    const int64_t n = m->rsdJacEntryCount;
    growArray(ctx, &m->rsdJacEntryRsds, n, n + more, int32_t{0});
    growArray(ctx, &m->rsdJacEntryVars, n, n + more, int32_t{0});
    growArray(ctx, &m->rsdJacEntryCoefs, n, n + more, 0.0);
    growArray(ctx, &m->rsdJacEntryKinds, n, n + more, int32_t{0});
}

inline void growHessEntryList(QX_context* ctx, QX_model* m, int64_t more) {
    const int64_t n = m->hessEntryCount;
    growArray(ctx, &m->hessEntryCons, n, n + more, int32_t{0});
    growArray(ctx, &m->hessEntryVars1, n, n + more, int32_t{0});
    growArray(ctx, &m->hessEntryVars2, n, n + more, int32_t{0});
    growArray(ctx, &m->hessEntryCoefs, n, n + more, 0.0);
    growArray(ctx, &m->hessEntryKinds, n, n + more, int32_t{0});
}

// Kind of an entry that a callback record supplies.
constexpr int32_t kCallbackEntry = 3;

}  // namespace quarix
