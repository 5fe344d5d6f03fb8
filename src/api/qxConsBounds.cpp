// Constraint bounds. Bounds must be finite: a missing bound is the default
// -DBL_MAX/+DBL_MAX or a value at or beyond bndrange in magnitude. Whether a
// lower bound lies below its upper bound is the solve's check.
#include <cmath>

#include "api/qxConsFrame.h"

using namespace quarix;

namespace {

// Writes lower, upper and equality bounds of constraints into the problem record. The list forms
// do the work: each hands setItemList a lambda that tests one value and stores it under the lock.
// A single form passes the addresses of its two arguments as lists of length one, and an `_all`
// form lets forAllItems build the indices 0 to numCons-1 before calling the list form. An equality
// bound has no storage of its own; it is written as both the lower and the upper bound.
ItemListChecks boundChecks(const char* valuesParam) {
    ItemListChecks chk;
    chk.valuesParam = valuesParam;
    return chk;
}

int badBound(QX_context* qc, const char* which, int i) {
    logPrintf(qc, "ERROR: The %s bound specified for constraint index %d is undefined.\n", which, i);
    return enterErrorState(qc, QX_RC_BAD_CON_BOUNDS);
}

}  // namespace

extern "C" QX_API int QX_set_con_lobnds(QX_context* qc, int nC, const int* indexCons, const double* cLoBnds) {
    return setItemList(qc, kConstraints, "QX_set_con_lobnds", nC, indexCons, cLoBnds, boundChecks("cLoBnds"),
                       noItemBegin, [qc](int, int i, double v) {
                           // NaN and infinities are refused before the store, so the failing
                           // constraint keeps its old bound. With values 1, NaN, 3 the first is
                           // stored and the third is never reached.
                           if (!std::isfinite(v)) return badBound(qc, "lower", i);
                           qc->prob.cLoBnds[i] = v;
                           return 0;
                       });
}

// cLoBnds[i] belongs to constraint i, so the array must hold numCons values. A null array is
// reported under the list form's name, since the check runs there.
extern "C" QX_API int QX_set_con_lobnds_all(QX_context* qc, const double* cLoBnds) {
    return forAllItems(qc, kConstraints, "QX_set_con_lobnds_all", SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_set_con_lobnds(qc, n, all, cLoBnds); });
}

extern "C" QX_API int QX_set_con_lobnd(QX_context* qc, int indexCon, double cLoBnd) {
    return QX_set_con_lobnds(qc, 1, &indexCon, &cLoBnd);
}

// The lower bound stays untouched: a constraint set to equality 5 and then given upper bound 8
// ranges from 5 to 8.
extern "C" QX_API int QX_set_con_upbnds(QX_context* qc, int nC, const int* indexCons, const double* cUpBnds) {
    return setItemList(qc, kConstraints, "QX_set_con_upbnds", nC, indexCons, cUpBnds, boundChecks("cUpBnds"),
                       noItemBegin, [qc](int, int i, double v) {
                           if (!std::isfinite(v)) return badBound(qc, "upper", i);
                           qc->prob.cUpBnds[i] = v;
                           return 0;
                       });
}

extern "C" QX_API int QX_set_con_upbnds_all(QX_context* qc, const double* cUpBnds) {
    return forAllItems(qc, kConstraints, "QX_set_con_upbnds_all", SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_set_con_upbnds(qc, n, all, cUpBnds); });
}

extern "C" QX_API int QX_set_con_upbnd(QX_context* qc, int indexCon, double cUpBnd) {
    return QX_set_con_upbnds(qc, 1, &indexCon, &cUpBnd);
}

extern "C" QX_API int QX_set_con_eqbnds(QX_context* qc, int nC, const int* indexCons, const double* cEqBnds) {
    return setItemList(qc, kConstraints, "QX_set_con_eqbnds", nC, indexCons, cEqBnds, boundChecks("cEqBnds"),
                       noItemBegin, [qc](int, int i, double v) {
                           if (!std::isfinite(v)) return badBound(qc, "equality", i);
                           // One test precedes both stores, so a refused value changes neither
                           // side.
                           qc->prob.cLoBnds[i] = v;
                           qc->prob.cUpBnds[i] = v;
                           return 0;
                       });
}

extern "C" QX_API int QX_set_con_eqbnds_all(QX_context* qc, const double* cEqBnds) {
    return forAllItems(qc, kConstraints, "QX_set_con_eqbnds_all", SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_set_con_eqbnds(qc, n, all, cEqBnds); });
}

extern "C" QX_API int QX_set_con_eqbnd(QX_context* qc, int indexCon, double cEqBnd) {
    return QX_set_con_eqbnds(qc, 1, &indexCon, &cEqBnd);
}
