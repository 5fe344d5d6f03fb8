// The call frame of the list calls over constraints, complementarity pairs
// and residuals, their `_all` forms and the messages they share.
//
// A list-form setter runs: handle check (-516), error state (-515, silent),
// calling-order guard and the before/after-solve guard (-515), count 0
// (returns 0), negative count (-526), null index array then null value array
// (-517), the family's further argument checks, lock and catch point, then
// per element the index check (the family's code) and the value handling.
// Elements stored before a failing one stay stored. Getters run the same
// checks without the lock and record failures without entering the error
// state.
#pragma once

#include <cstdint>
#include <cstring>

#include "api/api_internal.h"
#include "context/context.h"

namespace quarix {

// One kind of item that list calls address by index.
struct ItemFamily {
    unsigned needs;            // requirement of checkCallOrder
    const char* countMessage;  // "%s": the caller's name
    const char* indexParam;    // public name of the index array
    const char* indexMessage;  // first line of the index message, "%d": the index
    int badIndexCode;
    int32_t (*count)(const QX_context* ctx);
};

inline int32_t numConsOf(const QX_context* ctx) { return ctx->prob.numCons; }
inline int32_t numPairsOf(const QX_context* ctx) { return ctx->eval.numCompCons; }
inline int32_t numRsdsOf(const QX_context* ctx) { return ctx->prob.numRsds; }

constexpr ItemFamily kConstraints{kNeedCons,
                                  "ERROR: The number of constraints passed to %s() must be non-negative.\n",
                                  "indexCons", "ERROR: Constraint index %d outside of range.\n",
                                  QX_RC_BAD_CON_INDEX, numConsOf};
constexpr ItemFamily kPairs{
    kNeedNothing, "ERROR: The number of complementarity constraints passed to %s() must be non-negative.\n",
    "indexCompCons", "ERROR: Complementarity constraint index %d outside of range.\n", QX_RC_BAD_CON_INDEX,
    numPairsOf};
constexpr ItemFamily kResiduals{kNeedRsds, "ERROR: The number of residuals passed to %s() must be non-negative.\n",
                                "indexRsds", "ERROR: Residual index %d outside of range.\n", QX_RC_BAD_RSD_INDEX,
                                numRsdsOf};

// When a call may be made relative to the first solve.
enum class SolvePhase { kAnyTime, kBeforeFirstSolve, kAfterFirstSolve };

// Options of the entry checks of a list-form call.
struct ItemListChecks {
    const char* valuesParam = nullptr;   // public name of the value array; null: not checked here
    SolvePhase phase = SolvePhase::kAnyTime;
    bool countAtMostItems = false;       // the count may not exceed numCons (constraint getters)
    bool testErrorState = true;
    const char* countMessage = nullptr;  // replaces the family's count message
    // Further checks after the array checks: kGoOn, or what the call returns
    // (after its own failure exit).
    int (*extraChecks)(QX_context* ctx, const char* name, int count) = nullptr;
};

inline bool validItemIndex(const QX_context* ctx, const ItemFamily& fam, int i) {
    return i >= 0 && i < fam.count(ctx);
}

// Prints the index messages; the caller turns them into its failure exit.
inline void printBadItemIndex(QX_context* ctx, const ItemFamily& fam, int i) {
    logPrintf(ctx, fam.indexMessage, i);
    logPrintf(ctx, "       The index should be less than %d and non-negative.\n", fam.count(ctx));
}

// The guards of the handle, the error state, the calling order and the solve
// phase. Returns kGoOn, or what the call returns.
inline int enterItemCall(QX_context* ctx, const ItemFamily& fam, const char* name, SolvePhase phase,
                         bool testErrorState = true) {
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (testErrorState && ctx->errorState) return QX_RC_ILLEGAL_CALL;
    if (checkCallOrder(ctx, fam.needs, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (phase == SolvePhase::kBeforeFirstSolve && refuseAfterSolve(ctx, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (phase == SolvePhase::kAfterFirstSolve && requireSolved(ctx, name) != 0) return QX_RC_ILLEGAL_CALL;
    return kGoOn;
}

// Every entry check of a list call before its lock. Returns kGoOn, or what
// the call returns.
inline int enterItemList(QX_context* ctx, const ItemFamily& fam, const char* name, int count, const int* index,
                         const void* values, const ItemListChecks& chk, bool query) {
    const int rc = enterItemCall(ctx, fam, name, chk.phase, chk.testErrorState);
    if (rc != kGoOn) return rc;
    if (count == 0) return 0;
    auto fail = [&](int code) { return query ? queryFailure(ctx, code) : enterErrorState(ctx, code); };
    if (count < 0) {
        logPrintf(ctx, chk.countMessage != nullptr ? chk.countMessage : fam.countMessage, name);
        return fail(QX_RC_BAD_SIZE);
    }
    if (chk.countAtMostItems && count > fam.count(ctx)) {
        logPrintf(ctx, "ERROR: The number of constraints passed to %s() must not exceed %d.\n", name, fam.count(ctx));
        return fail(QX_RC_BAD_SIZE);
    }
    if (index == nullptr) {
        logPrintf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", fam.indexParam, name);
        return fail(QX_RC_NULL_POINTER);
    }
    if (chk.valuesParam != nullptr && values == nullptr) {
        logPrintf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", chk.valuesParam, name);
        return fail(QX_RC_NULL_POINTER);
    }
    if (chk.extraChecks != nullptr) return chk.extraChecks(ctx, name, count);
    return kGoOn;
}

inline void noItemBegin() {}

// A list-form setter: entry checks, then under the lock and the catch point
// begin() once and store(listPos, itemIndex, value) per element. store
// returns 0 to go on or the failure code (after its own failure exit).
template <class T, class Begin, class Store>
int setItemList(QX_context* ctx, const ItemFamily& fam, const char* name, int count, const int* index,
                const T* values, const ItemListChecks& chk, Begin begin, Store store) {
    const int rc = enterItemList(ctx, fam, name, count, index, values, chk, false);
    if (rc != kGoOn) return rc;
    return qxGuard(ctx, [&] {
        ContextLock lock(&ctx->contextMutex);
        UnwindPoint unwind(ctx);
        begin();
        for (int k = 0; k < count; ++k) {
            const int i = index[k];
            if (!validItemIndex(ctx, fam, i)) {
                printBadItemIndex(ctx, fam, i);
                return enterErrorState(ctx, fam.badIndexCode);
            }
            const int r = store(k, i, values[k]);
            if (r != 0) return r;
        }
        return 0;
    });
}

// A list-form getter: entry checks without the lock, then out[k] =
// load(itemIndex) per element.
template <class T, class Load>
int getItemList(QX_context* ctx, const ItemFamily& fam, const char* name, int count, const int* index, T* out,
                const ItemListChecks& chk, Load load) {
    const int rc = enterItemList(ctx, fam, name, count, index, out, chk, true);
    if (rc != kGoOn) return rc;
    for (int k = 0; k < count; ++k) {
        const int i = index[k];
        if (!validItemIndex(ctx, fam, i)) {
            printBadItemIndex(ctx, fam, i);
            return queryFailure(ctx, fam.badIndexCode);
        }
        out[k] = load(i);
    }
    return 0;
}

// The `_all` form: the list form over the index list 0, 1, ..., count-1.
// It takes no lock itself; the list form does.
template <class ListCall>
int forAllItems(QX_context* ctx, const ItemFamily& fam, const char* name, SolvePhase phase, ListCall listCall,
                bool testErrorState = true) {
    const int rc = enterItemCall(ctx, fam, name, phase, testErrorState);
    if (rc != kGoOn) return rc;
    int32_t* all = nullptr;
    const int result = qxGuard(ctx, [&] {
        UnwindPoint unwind(ctx);
        const int32_t n = fam.count(ctx);
        allocIntArray(ctx, &all, n);
        for (int32_t i = 0; i < n; ++i) all[i] = i;
        return listCall(n, all);
    });
    freeIntArray(&all);
    return result;
}

// The length of the longest of count names; reports a null entry through
// the failure exit (-517). Returns kGoOn, or the failure code.
inline int longestName(QX_context* ctx, const char* name, const char* param, int count, const char* const* names,
                       int64_t* longest) {
    *longest = 0;
    for (int k = 0; k < count; ++k) {
        if (names[k] == nullptr) {
            logPrintf(ctx, "ERROR: Parameter %s[%d] passed to %s() is NULL.\n", param, k, name);
            return enterErrorState(ctx, QX_RC_NULL_POINTER);
        }
        const int64_t len = static_cast<int64_t>(std::strlen(names[k]));
        if (len > *longest) *longest = len;
    }
    return kGoOn;
}

// Grows a name slot to length + 1 characters (a slot holding a name is
// resized) and copies the name with its terminator.
inline void storeName(QX_context* ctx, char** slot, const char* text, int64_t length) {
    allocCharArray(ctx, slot, length + 1);
    std::memcpy(*slot, text, std::strlen(text) + 1);
}

}  // namespace quarix
