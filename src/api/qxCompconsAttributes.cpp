// Per-pair feasibility tolerances, scalings and names of the complementarity
// pairs, the pair count and the pairs as the feasibility measures read them.
// The setters need pairs to exist; their arrays are created on first use.
#include <cmath>

#include "api/qxConsFrame.h"
#include "api/qxGrow.h"

using namespace quarix;

namespace quarix {

// Writes per-pair tolerances, scale factors and names into arrays indexed by pair number, and
// hands the pairs to readers as a count with two index arrays. Single-item and whole-model setters
// both end in the list form, so checks and storage rules live in one place. Each list form first
// raises a "given" flag and makes sure its array exists, then writes entry by entry. Pairs have to
// be declared through QX_set_compcons first, since the arrays take their length from numCompCons.
// The returned view borrows the context's index arrays rather than copying them.
ComplementarityPairs complementarityPairs(const QX_context* ctx) {
    ComplementarityPairs p;
    p.count = ctx->eval.numCompCons;
    p.first = ctx->eval.indexComps1;
    p.second = ctx->eval.indexComps2;
    return p;
}

}  // namespace quarix

namespace {

// The pairs must be declared, and the call may address at most all of them.
int pairsDeclared(QX_context* qc, const char* name, int count) {
    // Raises the error state rather than just refusing: QX_set_compcons itself returns
    // QX_RC_ILLEGAL_CALL once errorState is set, so calling a setter too early also blocks the
    // later declaration.
    if (qc->eval.numCompCons == 0) {
        logPrintf(qc, "ERROR: There are currently no complementarity constraints in the model.\n");
        logPrintf(qc, "       First call QX_set_compcons() before calling %s().\n", name);
        return enterErrorState(qc, QX_RC_BAD_SIZE);
    }
    // Equality passes: with 3 declared pairs a count of 3 is accepted and 4 is refused. Only the
    // count is judged here, not the indices in the list.
    if (count > qc->eval.numCompCons) {
        logPrintf(qc, "ERROR: The number of complementarity constraints passed to %s()\n", name);
        logPrintf(qc, "       exceeds the number of complementarity constraints in the model.\n");
        return enterErrorState(qc, QX_RC_BAD_SIZE);
    }
    return kGoOn;
}

// Plugs pairsDeclared into the list checks, so that every setter using it refuses a model without
// pairs before touching a per-pair array.
ItemListChecks pairChecks(const char* valuesParam) {
    ItemListChecks chk;
    chk.valuesParam = valuesParam;
    chk.extraChecks = pairsDeclared;
    return chk;
}

}  // namespace

extern "C" QX_API int QX_set_compcon_feastols(QX_context* qc, int nCC, const int* indexCompCons,
                                              const double* ccFeasTols) {
    return setItemList(
        qc, kPairs, "QX_set_compcon_feastols", nCC, indexCompCons, ccFeasTols, pairChecks("ccFeasTols"),
        [qc] {
            // The flag is shared with the constraint tolerances, so it can be 1 while other
            // tolerance arrays are still null. Pairs not named in the call start at 0.0.
            qc->prob.xFeasTolsGiven = 1;
            createOnFirstUse(qc, &qc->eval.ccFeasTols, qc->eval.numCompCons, 0.0);
        },
        [qc](int, int i, double v) {
            qc->eval.ccFeasTols[i] = v;
            return 0;
        });
}

extern "C" QX_API int QX_set_compcon_feastols_all(QX_context* qc, const double* ccFeasTols) {
    return forAllItems(qc, kPairs, "QX_set_compcon_feastols_all", SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_set_compcon_feastols(qc, n, all, ccFeasTols); });
}

// The addresses of the by-value parameters serve as one-element arrays; they stay valid until the
// list call returns.
extern "C" QX_API int QX_set_compcon_feastol(QX_context* qc, int indexCompCon, double ccFeasTol) {
    return QX_set_compcon_feastols(qc, 1, &indexCompCon, &ccFeasTol);
}

extern "C" QX_API int QX_set_compcon_scalings(QX_context* qc, int nCC, const int* indexCompCons,
                                              const double* ccScaleFactors) {
    return setItemList(
        qc, kPairs, "QX_set_compcon_scalings", nCC, indexCompCons, ccScaleFactors, pairChecks("ccScaleFactors"),
        [qc] {
            // Shares its flag with the constraint scalings. The array starts at 1.0, the neutral
            // factor, so pairs that never get a factor are left unscaled.
            qc->prob.cScalingsGiven = 1;
            createOnFirstUse(qc, &qc->eval.ccScaleFactors, qc->eval.numCompCons, 1.0);
        },
        [qc](int k, int i, double v) {
            // A NaN or infinite factor cannot scale either.
            if (!(v > 0.0) || !std::isfinite(v)) {
                // Skipping leaves the entry as it was and still returns 0. On first use, factors
                // {2.0, 0.0, NaN} for pairs 0 to 2 end as 2.0, 1.0, 1.0.
                logPrintf(qc, "WARNING: ccScaleFactors[%d] corresponding to complementarity constraint %d\n", k, i);
                logPrintf(qc, "         is non-positive.  The default scaling will be used.\n");
                return 0;
            }
            qc->eval.ccScaleFactors[i] = v;
            return 0;
        });
}

extern "C" QX_API int QX_set_compcon_scalings_all(QX_context* qc, const double* ccScaleFactors) {
    return forAllItems(qc, kPairs, "QX_set_compcon_scalings_all", SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_set_compcon_scalings(qc, n, all, ccScaleFactors); });
}

extern "C" QX_API int QX_set_compcon_scaling(QX_context* qc, int indexCompCon, double ccScaleFactor) {
    return QX_set_compcon_scalings(qc, 1, &indexCompCon, &ccScaleFactor);
}

extern "C" QX_API int QX_set_compcon_names(QX_context* qc, int nCC, const int* indexCompCons,
                                           const char* const* ccNames) {
    const char* name = "QX_set_compcon_names";
    const int rc = enterItemList(qc, kPairs, name, nCC, indexCompCons, ccNames, pairChecks("ccNames"), false);
    if (rc != kGoOn) return rc;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        // Every name of the call gets a buffer of the longest one's size.
        int64_t longest = 0;
        // Measured before the flag and the array are touched, so a failure here leaves the stored
        // names unchanged.
        const int r = longestName(qc, name, "ccNames", nCC, ccNames, &longest);
        if (r != kGoOn) return r;
        qc->prob.namesGiven = 1;
        QxEvalFields& e = qc->eval;
        // The new slots are null pointers, which marks a pair as unnamed until storeName fills its
        // slot.
        createOnFirstUse(qc, &e.ccNames, e.numCompCons, static_cast<char*>(nullptr));
        for (int k = 0; k < nCC; ++k) {
            const int i = indexCompCons[k];
            // Indices are tested one at a time while storing. With 3 pairs and the list {0, 9},
            // pair 0 has its name before 9 raises the error.
            if (!validItemIndex(qc, kPairs, i)) {
                printBadItemIndex(qc, kPairs, i);
                return enterErrorState(qc, QX_RC_BAD_CON_INDEX);
            }
            storeName(qc, &e.ccNames[i], ccNames[k], longest);
        }
        return 0;
    });
}

extern "C" QX_API int QX_set_compcon_names_all(QX_context* qc, const char* const* ccNames) {
    return forAllItems(qc, kPairs, "QX_set_compcon_names_all", SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_set_compcon_names(qc, n, all, ccNames); });
}

extern "C" QX_API int QX_set_compcon_name(QX_context* qc, int indexCompCon, const char* ccName) {
    return QX_set_compcon_names(qc, 1, &indexCompCon, &ccName);
}

// Unlike the setters, this query accepts a model without pairs and reports 0.
extern "C" QX_API int QX_get_number_compcons(QX_context* qc, int* numCompCons) {
    if (checkContext(qc, 0, "QX_get_number_compcons") != 0) return QX_RC_BAD_QXPTR;
    if (numCompCons == nullptr) {
        logPrintf(qc, "ERROR: Parameter numCompCons passed to %s() is NULL.\n", "QX_get_number_compcons");
        return queryFailure(qc, QX_RC_NULL_POINTER);
    }
    *numCompCons = qc->eval.numCompCons;
    return 0;
}
