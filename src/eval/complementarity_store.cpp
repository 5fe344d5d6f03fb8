// The store of complementarity pairs (x1, x2: both non-negative, at least one
// 0 at the solution) in the user's variable space, and its legacy entry
// points. The public QX_set_compcons and the mixed-integer code's
// sub-contexts add their pairs here.
#include "api/api.h"
#include "api/qxGrow.h"
#include "context/context.h"
#include "eval/eval.h"

namespace quarix {

namespace {

const char kAddName[] = "QXL_addcompcons";

// Prints the two lines of a bad index of pair i; -510.
int badIndex(QX_context* ctx, const char* list, int i, int value) {
    if (value < 0) {
        logPrintf(ctx, "ERROR: A negative variable index was passed to %s.\n", kAddName);
        logPrintf(ctx, "       %s[%d]=%d.\n", list, i, value);
    } else {
        logPrintf(ctx, "ERROR: Variable index passed to %s is out of bounds.\n", kAddName);
        logPrintf(ctx, "       %s[%d]=%d (must be less than %d).\n", list, i, value, ctx->prob.numVars);
    }
    return QX_RC_BAD_CON_INDEX;
}

int appearsTwice(QX_context* ctx, int var) {
    logPrintf(ctx, "ERROR: Quarix only allows a variable to appear once in a complementarity constraint.\n");
    logPrintf(ctx, "Variable %d appears more than once.  Please reformulate.\n", var);
    return QX_RC_BAD_CON_INDEX;
}

// Grows the pair lists and the per-pair data that exist to newCount pairs,
// and creates the partner list. Allocation only: nothing is recorded yet.
void growStore(QX_context* ctx, int64_t newCount) {
    QxEvalFields& e = ctx->eval;
    const int64_t oldCount = e.numCompCons;
    growArray(ctx, &e.indexComps1, oldCount, newCount, int32_t{-1});
    growArray(ctx, &e.indexComps2, oldCount, newCount, int32_t{-1});
    createOnFirstUse(ctx, &e.compPartner, ctx->prob.numVars, int32_t{-1});
    if (oldCount == 0 && e.compPartner != nullptr)
        for (int32_t j = 0; j < ctx->prob.numVars; ++j) e.compPartner[j] = -1;
    // Pairs added after their tolerances, scalings or names were set get the
    // defaults; the setters index these arrays up to the pair count.
    if (e.ccFeasTols) growArray(ctx, &e.ccFeasTols, oldCount, newCount, 0.0);
    if (e.ccScaleFactors) growArray(ctx, &e.ccScaleFactors, oldCount, newCount, 1.0);
    if (e.ccNames) growArray(ctx, &e.ccNames, oldCount, newCount, static_cast<char*>(nullptr));
}

// Records the n pairs after the stored ones, or none of them: a pair that
// names a variable already in a pair, or one variable twice, undoes the
// partners recorded for the earlier pairs of the call. 0 or -510.
int recordPairs(QX_context* ctx, int n, const int* list1, const int* list2) {
    QxEvalFields& e = ctx->eval;
    int32_t* partner = e.compPartner;
    for (int i = 0; i < n; ++i) {
        const int a = list1[i];
        const int b = list2[i];
        int refused = -1;
        if (partner[a] != -1 || a == b)
            refused = a;
        else if (partner[b] != -1)
            refused = b;
        if (refused >= 0) {
            // The earlier pairs of this call had no partners before it.
            for (int k = 0; k < i; ++k) {
                partner[list1[k]] = -1;
                partner[list2[k]] = -1;
            }
            return appearsTwice(ctx, refused);
        }
        e.indexComps1[e.numCompCons + i] = a;
        e.indexComps2[e.numCompCons + i] = b;
        partner[a] = b;
        partner[b] = a;
    }
    return 0;
}

}  // namespace

void growComplementarityPartners(QX_context* ctx, int64_t oldN, int64_t newN) {
    QxEvalFields& e = ctx->eval;
    if (e.compPartner != nullptr) growArray(ctx, &e.compPartner, oldN, newN, int32_t{-1});
}

void freeComplementarityStore(QX_context* ctx) {
    QxEvalFields& e = ctx->eval;
    freeIntArray(&e.indexComps1);
    freeIntArray(&e.indexComps2);
    freeIntArray(&e.compPartner);
    freeDoubleArray(&e.ccFeasTols);
    freeDoubleArray(&e.ccScaleFactors);
    if (e.ccNames != nullptr) {
        for (int32_t i = 0; i < e.numCompCons; ++i) freeCharArray(&e.ccNames[i]);
        freePtrArray(reinterpret_cast<void***>(&e.ccNames));
    }
    e.numCompCons = 0;
}

}  // namespace quarix

using namespace quarix;

// Argument errors return without entering the error state: the context keeps
// its previous pairs and stays usable.
extern "C" QX_API int QXL_addcompcons(QX_context* qc, int n, const int* indexList1, const int* indexList2) {
    if (checkContext(qc, 0, kAddName) != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    if (!qc->problemLoaded) {
        logPrintf(qc, "ERROR: Cannot call QXL_addcompcons before QXL_init_problem.\n");
        return QX_RC_ILLEGAL_CALL;
    }
    if (qc->solving) {
        logPrintf(qc, "ERROR: Cannot call QXL_addcompcons while solving.\n");
        return QX_RC_ILLEGAL_CALL;
    }
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        const int numVars = qc->prob.numVars;
        if (n < 0 || n > numVars) return QX_RC_BAD_CONSTRAINT;
        if (n > 0 && (indexList1 == nullptr || indexList2 == nullptr)) {
            logPrintf(qc, "ERROR: Parameter %s passed to %s() is NULL.\n",
                      indexList1 == nullptr ? "indexList1" : "indexList2", kAddName);
            return QX_RC_NULL_POINTER;
        }
        for (int i = 0; i < n; ++i) {
            if (indexList1[i] < 0) return badIndex(qc, "indexList1", i, indexList1[i]);
            if (indexList2[i] < 0) return badIndex(qc, "indexList2", i, indexList2[i]);
            if (indexList1[i] >= numVars) return badIndex(qc, "indexList1", i, indexList1[i]);
            if (indexList2[i] >= numVars) return badIndex(qc, "indexList2", i, indexList2[i]);
        }
        growStore(qc, static_cast<int64_t>(qc->eval.numCompCons) + n);
        const int rc = recordPairs(qc, n, indexList1, indexList2);
        if (rc != 0) return rc;
        qc->eval.numCompCons += n;
        // The presolve must run again for the new pairs (also for none).
        qc->pre.presolveRedo = 1;
        return 0;
    });
}

extern "C" QX_API int QXL_set_compcons(QX_context* qc, int n, const int* indexList1, const int* indexList2) {
    if (checkContext(qc, 0, "QXL_set_compcons") != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    if (qc->eval.numCompCons > 0) {
        logPrintf(qc, "ERROR: Can only call QXL_set_compcons once to set all complementarities.\n");
        return QX_RC_ILLEGAL_CALL;
    }
    return QXL_addcompcons(qc, n, indexList1, indexList2);
}
