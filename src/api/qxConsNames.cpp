// Constraint names: stored as owned copies, read back into caller buffers.
#include <cstring>

#include "api/qxConsFrame.h"
#include "api/qxGrow.h"

using namespace quarix;

// Copies constraint names into slots held by the problem record and reads them back into buffers
// of the caller. The list setter has its own loop instead of setItemList, because it must know the
// longest name before it stores the first. The list getter takes no lock and refuses a name that
// does not fit. Single and `_all` forms pass through these two.
extern "C" QX_API int QX_set_con_names(QX_context* qc, int nC, const int* indexCons, const char* const* cNames) {
    const char* name = "QX_set_con_names";
    ItemListChecks chk;
    chk.valuesParam = "cNames";
    const int rc = enterItemList(qc, kConstraints, name, nC, indexCons, cNames, chk, false);
    if (rc != kGoOn) return rc;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        // Every name of the call gets a buffer of the longest one's size.
        int64_t longest = 0;
        // Measuring comes before the first store, so a null entry anywhere in the list fails the
        // call with no name changed. For "ab" and "abcd" longest is 4, and both slots get 5
        // characters.
        const int r = longestName(qc, name, "cNames", nC, cNames, &longest);
        if (r != kGoOn) return r;
        qc->prob.namesGiven = 1;
        // The null fill marks constraints that have no name yet; the getter relies on it.
        createOnFirstUse(qc, &qc->prob.cNames, qc->prob.numCons, static_cast<char*>(nullptr));
        for (int k = 0; k < nC; ++k) {
            const int i = indexCons[k];
            // The index must be checked before it selects a slot. Names stored earlier in the loop
            // remain.
            if (!validItemIndex(qc, kConstraints, i)) {
                printBadItemIndex(qc, kConstraints, i);
                return enterErrorState(qc, QX_RC_BAD_CON_INDEX);
            }
            storeName(qc, &qc->prob.cNames[i], cNames[k], longest);
        }
        return 0;
    });
}

extern "C" QX_API int QX_set_con_names_all(QX_context* qc, const char* const* cNames) {
    return forAllItems(qc, kConstraints, "QX_set_con_names_all", SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_set_con_names(qc, n, all, cNames); });
}

// A null cName passes the array check, since &cName is not null, and is caught by longestName.
extern "C" QX_API int QX_set_con_name(QX_context* qc, int indexCon, const char* cName) {
    return QX_set_con_names(qc, 1, &indexCon, &cName);
}

extern "C" QX_API int QX_get_con_names(QX_context* qc, int nC, const int* indexCons, int nBufferSize,
                                       char* const* cNames) {
    const char* name = "QX_get_con_names";
    ItemListChecks chk;
    chk.valuesParam = "cNames";
    chk.countAtMostItems = true;
    // This message has its own spelling.
    chk.countMessage = "ERROR: The number of contraints passed to %s() must be non-negative.\n";
    const int rc = enterItemList(qc, kConstraints, name, nC, indexCons, cNames, chk, true);
    if (rc != kGoOn) return rc;
    // With no names stored the call succeeds at once: the indices are not checked and the buffers
    // keep their former content.
    if (!qc->prob.namesGiven || qc->prob.cNames == nullptr) return 0;
    for (int k = 0; k < nC; ++k) {
        const int i = indexCons[k];
        if (!validItemIndex(qc, kConstraints, i)) {
            printBadItemIndex(qc, kConstraints, i);
            return queryFailure(qc, QX_RC_BAD_CON_INDEX);
        }
        if (cNames[k] == nullptr) {
            logPrintf(qc, "ERROR: Parameter cNames[%d] passed to %s() is NULL.\n", k, name);
            return queryFailure(qc, QX_RC_NULL_POINTER);
        }
        // A constraint without a stored name reads as an empty text.
        const char* stored = (qc->prob.cNames[i] != nullptr) ? qc->prob.cNames[i] : "";
        const size_t len = std::strlen(stored);
        // The buffer size counts the terminator: a name of 7 characters needs 8. The sign is
        // tested first because a negative size cast to size_t would become huge and let the name
        // through.
        if (nBufferSize <= 0 || len >= static_cast<size_t>(nBufferSize)) {
            logPrintf(qc, "ERROR: Length of constraint name %s is greater than buffer size %d\n", stored, nBufferSize);
            return queryFailure(qc, QX_RC_BAD_SIZE);
        }
        std::memcpy(cNames[k], stored, len + 1);
    }
    return 0;
}

extern "C" QX_API int QX_get_con_names_all(QX_context* qc, int nBufferSize, char* const* cNames) {
    return forAllItems(qc, kConstraints, "QX_get_con_names_all", SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_get_con_names(qc, n, all, nBufferSize, cNames); });
}

extern "C" QX_API int QX_get_con_name(QX_context* qc, int indexCon, int nBufferSize, char* cName) {
    return QX_get_con_names(qc, 1, &indexCon, nBufferSize, &cName);
}
