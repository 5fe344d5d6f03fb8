// Declaring the complementarity pairs of a model: the public call checks its
// own arguments and hands the pairs to the pair store.
#include "api/qxConsFrame.h"

using namespace quarix;

namespace {

// Prints the two lines of a bad variable index of pair i; -510.
int badPairIndex(QX_context* qc, const char* name, const char* list, int i, int value) {
    if (value < 0) {
        logPrintf(qc, "ERROR: A negative variable index was passed to %s().\n", name);
        logPrintf(qc, "       %s[%d]=%d.\n", list, i, value);
    } else {
        logPrintf(qc, "ERROR: Variable index passed to %s() is out of bounds.\n", name);
        logPrintf(qc, "       %s[%d]=%d (must be less than %d).\n", list, i, value, qc->prob.numVars);
    }
    return QX_RC_BAD_CON_INDEX;
}

}  // namespace

extern "C" QX_API int QX_set_compcons(QX_context* qc, int nCC, const int* ccTypes, const int* indexComps1,
                                      const int* indexComps2) {
    const char* name = "QX_set_compcons";
    if (checkContext(qc, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    if (checkCallOrder(qc, kNeedVars, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (refuseAfterSolve(qc, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (nCC == 0) return 0;
    if (nCC < 0) {
        logPrintf(qc, kPairs.countMessage, name);
        return enterErrorState(qc, QX_RC_BAD_SIZE);
    }
    const struct {
        const char* param;
        const int* array;
    } lists[] = {{"ccTypes", ccTypes}, {"indexComps1", indexComps1}, {"indexComps2", indexComps2}};
    for (const auto& l : lists) {
        if (l.array == nullptr) {
            logPrintf(qc, "ERROR: Parameter %s passed to %s() is NULL.\n", l.param, name);
            return enterErrorState(qc, QX_RC_NULL_POINTER);
        }
    }

    // The refusals below leave the context usable: no error state.
    if (qc->eval.numCompCons > 0) {
        logPrintf(qc, "ERROR: Can only call QX_set_compcons once to set all complementarities.\n");
        return QX_RC_ILLEGAL_CALL;
    }
    const int n = qc->prob.numVars;
    for (int i = 0; i < nCC; ++i) {
        if (ccTypes[i] != QX_CCTYPE_VAR) {
            logPrintf(qc, "ERROR: The current version of Quarix only supports complementarity constraints\n");
            logPrintf(qc, "       of type QX_CCTYPE_VAR (two non-negative variables). ccTypes[%d] is\n", i);
            logPrintf(qc, "       marked as an invalid type.\n");
            return QX_RC_ILLEGAL_CALL;
        }
        if (indexComps1[i] < 0) return badPairIndex(qc, name, "indexComps1", i, indexComps1[i]);
        if (indexComps2[i] < 0) return badPairIndex(qc, name, "indexComps2", i, indexComps2[i]);
        if (indexComps1[i] >= n) return badPairIndex(qc, name, "indexComps1", i, indexComps1[i]);
        if (indexComps2[i] >= n) return badPairIndex(qc, name, "indexComps2", i, indexComps2[i]);
    }
    // The store locks by itself and refuses duplicates and self-pairs.
    return QXL_addcompcons(qc, nCC, indexComps1, indexComps2);
}
