// The call frame of the per-variable list calls, their `_all` forms and the
// messages they share.
//
// A list-form setter runs: handle check (-516), error state (-515, silent),
// calling-order guard (-515), count 0 (returns 0), negative count (-526),
// null index array then null value array (-517), lock and catch point, then
// per element the index check (-528) and the value handling. Elements stored
// before a failing one stay stored. Getters run the same checks without the
// lock and record failures without entering the error state.
#pragma once

#include "api/api_internal.h"
#include "context/context.h"

namespace quarix {

inline bool validVarIndex(const QX_context* ctx, int j) { return j >= 0 && j < ctx->prob.numVars; }

// Prints the index messages; the caller turns them into its failure exit.
inline void printBadVarIndex(QX_context* ctx, int j) {
    logPrintf(ctx, "ERROR: Variable index %d outside of range.\n", j);
    logPrintf(ctx, "       The index should be less than %d and non-negative.\n", ctx->prob.numVars);
}

// Options of the entry checks of a list-form call.
struct VarListChecks {
    const char* valuesParam;  // public name of the value array; null: the call checks it
    bool refuseAfterSolve;    // the call may only be made before the first solve
    bool countAtMostNumVars;  // getters whose count may not exceed numVars
};

// Checks 1 to 6 of the frame. Returns kGoOn, or what the call returns.
inline int enterVarList(QX_context* ctx, const char* name, int nV, const int* indexVars,
                        const void* values, const VarListChecks& chk, bool query) {
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (ctx->errorState) return QX_RC_ILLEGAL_CALL;
    if (checkCallOrder(ctx, kNeedVars, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (chk.refuseAfterSolve && refuseAfterSolve(ctx, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (nV == 0) return 0;
    auto fail = [&](int code) { return query ? queryFailure(ctx, code) : enterErrorState(ctx, code); };
    if (nV < 0) {
        logPrintf(ctx, "ERROR: The number of variables passed to %s() must be non-negative.\n", name);
        return fail(QX_RC_BAD_SIZE);
    }
    if (chk.countAtMostNumVars && nV > ctx->prob.numVars) {
        logPrintf(ctx, "ERROR: The number of variables passed to %s() must not exceed %d.\n", name,
                  ctx->prob.numVars);
        return fail(QX_RC_BAD_SIZE);
    }
    if (indexVars == nullptr) {
        logPrintf(ctx, "ERROR: Parameter indexVars passed to %s() is NULL.\n", name);
        return fail(QX_RC_NULL_POINTER);
    }
    if (chk.valuesParam != nullptr && values == nullptr) {
        logPrintf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", chk.valuesParam, name);
        return fail(QX_RC_NULL_POINTER);
    }
    return kGoOn;
}

// A list-form setter: frame checks, then under the lock and the catch point
// begin() once and store(listPos, varIndex, value) per element. store returns
// 0 to go on or the failure code (after its own error exit).
template <class T, class Begin, class Store>
int setVarList(QX_context* ctx, const char* name, int nV, const int* indexVars, const T* values,
               const VarListChecks& chk, Begin begin, Store store) {
    const int rc = enterVarList(ctx, name, nV, indexVars, values, chk, false);
    if (rc != kGoOn) return rc;
    return qxGuard(ctx, [&] {
        ContextLock lock(&ctx->contextMutex);
        UnwindPoint unwind(ctx);
        begin();
        for (int k = 0; k < nV; ++k) {
            const int j = indexVars[k];
            if (!validVarIndex(ctx, j)) {
                printBadVarIndex(ctx, j);
                return enterErrorState(ctx, QX_RC_BAD_VAR_INDEX);
            }
            const int r = store(k, j, values[k]);
            if (r != 0) return r;
        }
        return 0;
    });
}

inline void noBegin() {}

// A list-form getter: frame checks without the lock, then load(varIndex)
// per element into out.
template <class T, class Load>
int getVarList(QX_context* ctx, const char* name, int nV, const int* indexVars, T* out,
               const VarListChecks& chk, Load load) {
    const int rc = enterVarList(ctx, name, nV, indexVars, out, chk, true);
    if (rc != kGoOn) return rc;
    for (int k = 0; k < nV; ++k) {
        const int j = indexVars[k];
        if (!validVarIndex(ctx, j)) {
            printBadVarIndex(ctx, j);
            return queryFailure(ctx, QX_RC_BAD_VAR_INDEX);
        }
        out[k] = load(j);
    }
    return 0;
}

// The `_all` form: the list form over the index list 0, 1, ..., numVars-1.
// It takes no lock itself; the list form does.
template <class ListCall>
int forAllVars(QX_context* ctx, const char* name, bool refuseSolved, ListCall listCall) {
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    // The list form would refuse silently as well; testing here keeps the
    // calling-order guard from printing for a context in its error state.
    if (ctx->errorState) return QX_RC_ILLEGAL_CALL;
    if (checkCallOrder(ctx, kNeedVars, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (refuseSolved && refuseAfterSolve(ctx, name) != 0) return QX_RC_ILLEGAL_CALL;
    int32_t* all = nullptr;
    const int rc = qxGuard(ctx, [&] {
        UnwindPoint unwind(ctx);
        const int32_t n = ctx->prob.numVars;
        allocIntArray(ctx, &all, n);
        for (int32_t j = 0; j < n; ++j) all[j] = j;
        return listCall(n, all);
    });
    freeIntArray(&all);
    return rc;
}

}  // namespace quarix
