// The frame of the result queries over variables, constraints and
// residuals.
//
// A list-form query runs: handle check (-516), error state (-515, silent),
// calling-order guard (-515, the guard's error exit), count 0 (returns 0),
// negative count or one above the item count (-526), null index array
// (-517), the query's own output checks, then per element the index check
// (-528, -510 or -532). Values written before a failing element stay written.
// A failure records its code in returnCode only: queries never put the
// context into its error state (the calling-order guard aside). No query
// takes the context mutex.
#pragma once

#include <algorithm>
#include <cstdint>

#include "api/api_internal.h"
#include "context/context.h"

namespace quarix {

// One kind of item the result queries address by index.
struct ResultItems {
    unsigned needs;            // guard of the queries that run one
    const char* noun;          // plural in the count messages
    const char* indexParam;    // public name of the index array
    const char* indexMessage;  // first line of the index message, "%d": the index
    int badIndexCode;
    int32_t (*count)(const QX_context* ctx);
};

inline int32_t resultNumVars(const QX_context* ctx) { return ctx->prob.numVars; }
inline int32_t resultNumCons(const QX_context* ctx) { return ctx->prob.numCons; }
inline int32_t resultNumRsds(const QX_context* ctx) { return ctx->prob.numRsds; }

constexpr ResultItems kVarResults{kNeedVars, "variables", "indexVars",
                                  "ERROR: Variable index %d outside of range.\n", QX_RC_BAD_VAR_INDEX,
                                  resultNumVars};
constexpr ResultItems kConResults{kNeedCons, "constraints", "indexCons",
                                  "ERROR: Constraint index %d outside of range.\n", QX_RC_BAD_CON_INDEX,
                                  resultNumCons};
constexpr ResultItems kRsdResults{kNeedRsds, "residuals", "indexRsds",
                                  "ERROR: Residual index %d outside of range.\n", QX_RC_BAD_RSD_INDEX,
                                  resultNumRsds};

// -517 with the message that names the parameter, when ptr is null; else
// kGoOn.
inline int requireResultArg(QX_context* ctx, const char* name, const char* param, const void* ptr) {
    if (ptr != nullptr) return kGoOn;
    logPrintf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", param, name);
    return queryFailure(ctx, QX_RC_NULL_POINTER);
}

// An int statistic of a legacy getter: below 0 (-516 for a bad handle) it is
// the query's result; else it is stored.
inline int forwardInt(QX_context* ctx, const char* name, const char* param, int value, int* out) {
    if (value < 0) return value;
    const int rc = requireResultArg(ctx, name, param, out);
    if (rc != kGoOn) return rc;
    *out = value;
    return 0;
}

// A double statistic of a legacy getter: the legacy getters answer -516.0 for
// a bad handle, which becomes the query's result; any other value is stored.
inline int forwardDouble(QX_context* ctx, const char* name, const char* param, double value, double* out) {
    if (value <= -1.0) return static_cast<int>(std::max(value, -1.0e9));
    const int rc = requireResultArg(ctx, name, param, out);
    if (rc != kGoOn) return rc;
    *out = value;
    return 0;
}

// The handle and error-state checks of every query marked to refuse the
// error state. Returns kGoOn, or what the query returns.
inline int enterResultQuery(QX_context* ctx, const char* name) {
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (ctx->errorState) return QX_RC_ILLEGAL_CALL;
    return kGoOn;
}

// Index check of one element: false after the index messages and the
// failure exit (its code then in returnCode).
inline bool resultIndexValid(QX_context* ctx, const ResultItems& items, int i) {
    const int32_t n = items.count(ctx);
    if (i >= 0 && i < n) return true;
    logPrintf(ctx, items.indexMessage, i);
    logPrintf(ctx, "       The index should be less than %d and non-negative.\n", n);
    queryFailure(ctx, items.badIndexCode);
    return false;
}

// Entry checks of a list-form query up to the index array. runGuard false:
// no calling-order guard (the list form of the constraint values).
// Returns kGoOn, or what the query returns.
inline int enterResultList(QX_context* ctx, const ResultItems& items, const char* name, int count,
                           const int* index, bool runGuard) {
    const int rc = enterResultQuery(ctx, name);
    if (rc != kGoOn) return rc;
    if (runGuard && checkCallOrder(ctx, items.needs, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (count == 0) return 0;
    if (count < 0) {
        logPrintf(ctx, "ERROR: The number of %s passed to %s() must be non-negative.\n", items.noun, name);
        return queryFailure(ctx, QX_RC_BAD_SIZE);
    }
    if (count > items.count(ctx)) {
        logPrintf(ctx, "ERROR: The number of %s passed to %s() must not exceed %d.\n", items.noun, name,
                  items.count(ctx));
        return queryFailure(ctx, QX_RC_BAD_SIZE);
    }
    return requireResultArg(ctx, name, items.indexParam, index);
}

// The `_all` form: handle, error state, the guard `needs`, then the list
// form over 0, 1, ..., count-1 (the list is the only allocation of a query).
template <class ListCall>
int forAllResultItems(QX_context* ctx, const ResultItems& items, const char* name, ListCall listCall) {
    const int rc = enterResultQuery(ctx, name);
    if (rc != kGoOn) return rc;
    if (checkCallOrder(ctx, items.needs, name) != 0) return QX_RC_ILLEGAL_CALL;
    int32_t* all = nullptr;
    const int result = qxGuard(ctx, [&] {
        UnwindPoint unwind(ctx);
        const int32_t n = items.count(ctx);
        allocIntArray(ctx, &all, n);
        for (int32_t i = 0; i < n; ++i) all[i] = i;
        return listCall(n, all);
    });
    freeIntArray(&all);
    return result;
}

}  // namespace quarix
