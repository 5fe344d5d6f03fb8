// Reading constraint bounds and types back. Getters take no lock; a failure
// records its code but leaves the context usable.
#include "api/qxConsFrame.h"

using namespace quarix;

namespace {

// The three bound getters report under one shared name, and name their
// output array cLoBnds whichever bound they read.
const char kBoundsName[] = "getConstraintBounds";

// The other options keep their defaults: the bound getters may be called before or after the first
// solve, refuse to answer in the error state, and accept a count above numCons, as a list with
// repeated indices may have.
ItemListChecks boundChecks() {
    ItemListChecks chk;
    chk.valuesParam = "cLoBnds";
    return chk;
}

}  // namespace

// Results follow the order of the list, not of the constraints: indices 2, 0 put the bound of
// constraint 2 in cLoBnds[0]. Entries written before a bad index stay written.
extern "C" QX_API int QX_get_con_lobnds(QX_context* qc, int nC, const int* indexCons, double* cLoBnds) {
    return getItemList(qc, kConstraints, kBoundsName, nC, indexCons, cLoBnds, boundChecks(),
                       [qc](int i) { return qc->prob.cLoBnds[i]; });
}

extern "C" QX_API int QX_get_con_lobnds_all(QX_context* qc, double* cLoBnds) {
    return forAllItems(qc, kConstraints, kBoundsName, SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_get_con_lobnds(qc, n, all, cLoBnds); });
}

// The caller's pointer serves as an output array of length one, so the null check of the list form
// covers it.
extern "C" QX_API int QX_get_con_lobnd(QX_context* qc, int indexCon, double* cLoBnd) {
    return QX_get_con_lobnds(qc, 1, &indexCon, cLoBnd);
}

extern "C" QX_API int QX_get_con_upbnds(QX_context* qc, int nC, const int* indexCons, double* cUpBnds) {
    return getItemList(qc, kConstraints, kBoundsName, nC, indexCons, cUpBnds, boundChecks(),
                       [qc](int i) { return qc->prob.cUpBnds[i]; });
}

extern "C" QX_API int QX_get_con_upbnds_all(QX_context* qc, double* cUpBnds) {
    return forAllItems(qc, kConstraints, kBoundsName, SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_get_con_upbnds(qc, n, all, cUpBnds); });
}

extern "C" QX_API int QX_get_con_upbnd(QX_context* qc, int indexCon, double* cUpBnd) {
    return QX_get_con_upbnds(qc, 1, &indexCon, cUpBnd);
}

// The equality bound of a constraint reads as its lower bound.
extern "C" QX_API int QX_get_con_eqbnds(QX_context* qc, int nC, const int* indexCons, double* cEqBnds) {
    // The upper bound is not consulted: a constraint bounded by 1 and 4 reads as 1, with no
    // failure.
    return getItemList(qc, kConstraints, kBoundsName, nC, indexCons, cEqBnds, boundChecks(),
                       [qc](int i) { return qc->prob.cLoBnds[i]; });
}

extern "C" QX_API int QX_get_con_eqbnds_all(QX_context* qc, double* cEqBnds) {
    return forAllItems(qc, kConstraints, kBoundsName, SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_get_con_eqbnds(qc, n, all, cEqBnds); });
}

extern "C" QX_API int QX_get_con_eqbnd(QX_context* qc, int indexCon, double* cEqBnd) {
    return QX_get_con_eqbnds(qc, 1, &indexCon, cEqBnd);
}

// The type getter answers in the error state too.
extern "C" QX_API int QX_get_con_types(QX_context* qc, int nC, const int* indexCons, int* cTypes) {
    ItemListChecks chk;
    chk.valuesParam = "cTypes";
    // With 3 constraints a count of 4 fails with QX_RC_BAD_SIZE, even if its indices are valid
    // repeats.
    chk.countAtMostItems = true;
    chk.testErrorState = false;
    return getItemList(qc, kConstraints, "QX_get_con_types", nC, indexCons, cTypes, chk,
                       [qc](int i) { return static_cast<int>(qc->prob.cTypes[i]); });
}

// The final false must match testErrorState in the list form. With the default true, forAllItems
// would return QX_RC_ILLEGAL_CALL in the error state before the list form is reached.
extern "C" QX_API int QX_get_con_types_all(QX_context* qc, int* cTypes) {
    return forAllItems(
        qc, kConstraints, "QX_get_con_types_all", SolvePhase::kAnyTime,
        [&](int n, const int* all) { return QX_get_con_types(qc, n, all, cTypes); }, false);
}

extern "C" QX_API int QX_get_con_type(QX_context* qc, int indexCon, int* cType) {
    return QX_get_con_types(qc, 1, &indexCon, cType);
}
