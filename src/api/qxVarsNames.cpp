// Variable names: stored as owned copies, read back into caller buffers.
#include <cstring>

#include "api/qxGrow.h"
#include "api/qxVarsFrame.h"

using namespace quarix;

// The shared setter loop isn't used because the longest name must be known before the first one is
// stored. The frame checks still come from enterVarList, and the two loops below do the
// per-element work.
extern "C" QX_API int QX_set_var_names(QX_context* qc, int nV, const int* indexVars, const char* const* xNames) {
    const char* name = "QX_set_var_names";
    const int rc = enterVarList(qc, name, nV, indexVars, xNames, VarListChecks{"xNames", false, false}, false);
    if (rc != kGoOn) return rc;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        // Every name of the call gets a buffer of the longest one's size.
        size_t longest = 0;
        // This pass stores nothing, so a null name anywhere in the list fails the call before any
        // stored name changes. A bad index is found only in the second pass, after the earlier
        // names were stored.
        for (int k = 0; k < nV; ++k) {
            if (xNames[k] == nullptr) {
                logPrintf(qc, "ERROR: Parameter xNames[%d] passed to %s() is NULL.\n", k, name);
                return enterErrorState(qc, QX_RC_NULL_POINTER);
            }
            longest = std::max(longest, std::strlen(xNames[k]));
        }
        QxProblemData& p = qc->prob;
        // Null is the start value of each slot; the getter tests for it to recognise a variable
        // that has no name yet.
        createOnFirstUse(qc, &p.xNames, qc->prob.numVars, static_cast<char*>(nullptr));
        // The getter returns early until this flag is set.
        p.namesGiven = 1;
        for (int k = 0; k < nV; ++k) {
            const int j = indexVars[k];
            if (!validVarIndex(qc, j)) {
                printBadVarIndex(qc, j);
                return enterErrorState(qc, QX_RC_BAD_VAR_INDEX);
            }
            // The added 1 holds the terminator: for "a" and "speed" the longest is 5, both buffers
            // are requested with 6 characters, and the copies below take 2 and 6 bytes.
            allocCharArray(qc, &p.xNames[j], static_cast<int64_t>(longest) + 1);
            std::memcpy(p.xNames[j], xNames[k], std::strlen(xNames[k]) + 1);
        }
        return 0;
    });
}

extern "C" QX_API int QX_set_var_names_all(QX_context* qc, const char* const* xNames) {
    return forAllVars(qc, "QX_set_var_names_all", false,
                      [&](int n, const int* all) { return QX_set_var_names(qc, n, all, xNames); });
}

// A null xName passes the array check, since &xName is not null, and is then reported as
// xNames[0].
extern "C" QX_API int QX_set_var_name(QX_context* qc, int indexVar, const char* xName) {
    return QX_set_var_names(qc, 1, &indexVar, &xName);
}

extern "C" QX_API int QX_get_var_names(QX_context* qc, int nV, const int* indexVars, int nBufferSize,
                                       char* const* xNames) {
    const char* name = "QX_get_var_names";
    const int rc = enterVarList(qc, name, nV, indexVars, xNames, VarListChecks{"xNames", false, true}, true);
    if (rc != kGoOn) return rc;
    // Before any names were given the call succeeds and leaves the caller's buffers untouched;
    // indices, buffer pointers and nBufferSize go unchecked on this path.
    if (!qc->prob.namesGiven) return 0;
    for (int k = 0; k < nV; ++k) {
        const int j = indexVars[k];
        if (!validVarIndex(qc, j)) {
            printBadVarIndex(qc, j);
            return queryFailure(qc, QX_RC_BAD_VAR_INDEX);
        }
        if (xNames[k] == nullptr) {
            logPrintf(qc, "ERROR: Parameter xNames[%d] passed to %s() is NULL.\n", k, name);
            return queryFailure(qc, QX_RC_NULL_POINTER);
        }
        // A variable without a stored name reads as an empty text.
        const char* stored = (qc->prob.xNames != nullptr && qc->prob.xNames[j] != nullptr) ? qc->prob.xNames[j] : "";
        const size_t len = std::strlen(stored);
        // The sign test comes first because a negative size cast to size_t would turn into a huge
        // one and pass. Equality fails too, as the terminator needs a byte: a name of 8 characters
        // needs nBufferSize 9.
        if (nBufferSize <= 0 || len >= static_cast<size_t>(nBufferSize)) {
            logPrintf(qc, "ERROR: Length of variable name %s is greater than buffer size %d\n", stored, nBufferSize);
            return queryFailure(qc, QX_RC_BAD_SIZE);
        }
        std::memcpy(xNames[k], stored, len + 1);
    }
    return 0;
}

// One nBufferSize applies to all the buffers, so each must hold at least that many characters.
extern "C" QX_API int QX_get_var_names_all(QX_context* qc, int nBufferSize, char* const* xNames) {
    return forAllVars(qc, "QX_get_var_names_all", false,
                      [&](int n, const int* all) { return QX_get_var_names(qc, n, all, nBufferSize, xNames); });
}

extern "C" QX_API int QX_get_var_name(QX_context* qc, int indexVar, int nBufferSize, char* xName) {
    return QX_get_var_names(qc, 1, &indexVar, nBufferSize, &xName);
}
