// Per-constraint properties, initial multipliers, feasibility tolerances and
// scalings. The optional arrays are created on first use; undefined
// multipliers and non-positive scale factors are skipped with a warning.
#include <cmath>

#include "api/qxConsFrame.h"
#include "api/qxGrow.h"

using namespace quarix;

namespace quarix {

// Stores convexity marks, starting multipliers, tolerances and scale factors per constraint, and
// gathers the tolerance pointers of variables, constraints and pairs for readers. Single and
// whole-model calls go through the list forms, which hold the value rules. Convexity and
// multiplier entries exist as soon as QX_add_cons has run, so those setters write directly;
// tolerances and scalings first create their arrays. The gathered "given" flag covers all three
// kinds together, so a reader still has to test each pointer for null.
ItemFeasTols itemFeasTols(const QX_context* ctx) {
    ItemFeasTols t;
    t.given = ctx->prob.xFeasTolsGiven;
    t.vars = ctx->prob.xFeasTols;
    t.cons = ctx->prob.cFeasTols;
    t.pairs = ctx->eval.ccFeasTols;
    return t;
}

}  // namespace quarix

// Needs no begin step because growConArrays gives cConvexity an entry, 0 at first, for every added
// constraint. The phase limit confines the call to the time before the first solve.
extern "C" QX_API int QX_set_con_properties(QX_context* qc, int nC, const int* indexCons, const int* cProperties) {
    const char* name = "QX_set_con_properties";
    ItemListChecks chk;
    chk.valuesParam = "cProperties";
    chk.phase = SolvePhase::kBeforeFirstSolve;
    return setItemList(qc, kConstraints, name, nC, indexCons, cProperties, chk, noItemBegin,
                       [qc, name](int k, int i, int v) {
                           // Anything outside 0 to 127 stops with an error instead of being
                           // skipped. Within the range, 3 has both low bits and counts as convex
                           // because bit 1 is tested first, while 0 and 4 leave the earlier mark
                           // in place rather than clearing it.
                           if (v < 0 || v > 127) {
                               logPrintf(qc, "ERROR: Bad value for parameter cProperties passed to %s().\n", name);
                               logPrintf(qc,
                                         "       The value of cProperties[%d] should be less than 127 and "
                                         "non-negative.\n",
                                         k);
                               return enterErrorState(qc, QX_RC_BAD_CONSTRAINT);
                           }
                           // Bit 1 declares the constraint convex, bit 2 alone
                           // concave; the other bits are accepted and ignored.
                           if (v & 1)
                               qc->api.cConvexity[i] = 1;
                           else if (v & 2)
                               qc->api.cConvexity[i] = -1;
                           return 0;
                       });
}

// The phase given here is the same as the one in the list form's checks; keep the two in step when
// either changes.
extern "C" QX_API int QX_set_con_properties_all(QX_context* qc, const int* cProperties) {
    return forAllItems(qc, kConstraints, "QX_set_con_properties_all", SolvePhase::kBeforeFirstSolve,
                       [&](int n, const int* all) { return QX_set_con_properties(qc, n, all, cProperties); });
}

extern "C" QX_API int QX_set_con_property(QX_context* qc, int indexCon, int cProperty) {
    return QX_set_con_properties(qc, 1, &indexCon, &cProperty);
}

// Writes into the constraint part of the shared multiplier array, which comes before the
// variables' part. With 2 constraints and 3 variables the array has 5 entries: constraint 1 is at
// index 1 and variable 0 at index 2.
extern "C" QX_API int QX_set_con_dual_init_values(QX_context* qc, int nC, const int* indexCons,
                                                  const double* lambdaInitVals) {
    ItemListChecks chk;
    chk.valuesParam = "lambdaInitVals";
    return setItemList(qc, kConstraints, "QX_set_con_dual_init_values", nC, indexCons, lambdaInitVals, chk,
                       noItemBegin, [qc](int, int i, double v) {
                           // A NaN or infinity keeps the old multiplier, 0.0 for a constraint that
                           // never got one, and returns 0, so it does not count as a failure.
                           if (!std::isfinite(v)) {
                               logPrintf(qc, "WARNING: Initial dual value corresponding to constraint c[%d] is undefined.\n",
                                         i);
                               logPrintf(qc, "         Skip initializing this dual variable.\n");
                               return 0;
                           }
                           qc->prob.lambda[i] = v;
                           // Cleared only after a finite value is stored, so a call with nothing
                           // but undefined values does not pass for a starting guess.
                           qc->noInitialMultipliers = 0;
                           return 0;
                       });
}

extern "C" QX_API int QX_set_con_dual_init_values_all(QX_context* qc, const double* lambdaInitVals) {
    return forAllItems(qc, kConstraints, "QX_set_con_dual_init_values_all", SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_set_con_dual_init_values(qc, n, all, lambdaInitVals); });
}

extern "C" QX_API int QX_set_con_dual_init_value(QX_context* qc, int indexCon, double lambdaInitVal) {
    return QX_set_con_dual_init_values(qc, 1, &indexCon, &lambdaInitVal);
}

extern "C" QX_API int QX_set_con_feastols(QX_context* qc, int nC, const int* indexCons, const double* cFeasTols) {
    ItemListChecks chk;
    chk.valuesParam = "cFeasTols";
    return setItemList(
        qc, kConstraints, "QX_set_con_feastols", nC, indexCons, cFeasTols, chk,
        [qc] {
            // Creation uses the current number of constraints. Constraints added later are covered
            // too, because growConArrays extends an existing array with the same default of 0.0.
            qc->prob.xFeasTolsGiven = 1;
            createOnFirstUse(qc, &qc->prob.cFeasTols, qc->prob.numCons, 0.0);
        },
        [qc](int, int i, double v) {
            qc->prob.cFeasTols[i] = v;
            return 0;
        });
}

extern "C" QX_API int QX_set_con_feastols_all(QX_context* qc, const double* cFeasTols) {
    return forAllItems(qc, kConstraints, "QX_set_con_feastols_all", SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_set_con_feastols(qc, n, all, cFeasTols); });
}

// Passes its own parameters as lists of length one, so a single tolerance gets the same checks and
// array creation as a list.
extern "C" QX_API int QX_set_con_feastol(QX_context* qc, int indexCon, double cFeasTol) {
    return QX_set_con_feastols(qc, 1, &indexCon, &cFeasTol);
}

extern "C" QX_API int QX_set_con_scalings(QX_context* qc, int nC, const int* indexCons, const double* cScaleFactors) {
    ItemListChecks chk;
    chk.valuesParam = "cScaleFactors";
    return setItemList(
        qc, kConstraints, "QX_set_con_scalings", nC, indexCons, cScaleFactors, chk,
        [qc] {
            // The flag is raised even if every factor in the call is then skipped; the array holds
            // 1.0 in that case. Constraints added later also get 1.0.
            qc->prob.cScalingsGiven = 1;
            createOnFirstUse(qc, &qc->prob.cScaleFactors, qc->prob.numCons, 1.0);
        },
        [qc](int k, int i, double v) {
            // A NaN or infinite factor cannot scale either.
            if (!(v > 0.0) || !std::isfinite(v)) {
                logPrintf(qc, "WARNING: cScaleFactors[%d] corresponding to constraint %d\n", k, i);
                logPrintf(qc, "         is non-positive.  The default scaling will be used.\n");
                return 0;
            }
            qc->prob.cScaleFactors[i] = v;
            return 0;
        });
}

// The caller's array has to hold one factor per constraint, in index order.
extern "C" QX_API int QX_set_con_scalings_all(QX_context* qc, const double* cScaleFactors) {
    return forAllItems(qc, kConstraints, "QX_set_con_scalings_all", SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_set_con_scalings(qc, n, all, cScaleFactors); });
}

// A warning raised through this call names cScaleFactors[0], since the list has one entry, along
// with the real constraint index.
extern "C" QX_API int QX_set_con_scaling(QX_context* qc, int indexCon, double cScaleFactor) {
    return QX_set_con_scalings(qc, 1, &indexCon, &cScaleFactor);
}
