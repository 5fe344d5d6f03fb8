// Reading variable bounds and types back. Getters take no lock; a failure
// records its code but leaves the context usable.
#include "api/qxVarsFrame.h"

using namespace quarix;

namespace {

// The three bound getters report under one shared name.
const char kBoundsName[] = "getVariablesBounds";
// "bounds" is the name printed when the output array is null, which ends the call with -517. With
// no count limit set, a bound list may be longer than numVars and may repeat an index, so the
// caller's array must have room for nV values.
const VarListChecks kBoundChecks{"bounds", false, false};

}  // namespace

// Results go by list position, not by variable: indexVars {2, 0} puts the bound of variable 2 into
// xLoBnds[0]. A bad index stops the loop, so the entries before it are already written and the
// later ones keep what the caller had there.
extern "C" QX_API int QX_get_var_lobnds(QX_context* qc, int nV, const int* indexVars, double* xLoBnds) {
    return getVarList(qc, kBoundsName, nV, indexVars, xLoBnds, kBoundChecks,
                      [qc](int j) { return qc->prob.xLoBnds[j]; });
}

// The index list is the identity, so here position and variable agree and the array needs numVars
// entries.
extern "C" QX_API int QX_get_var_lobnds_all(QX_context* qc, double* xLoBnds) {
    return forAllVars(qc, kBoundsName, false,
                      [&](int n, const int* all) { return QX_get_var_lobnds(qc, n, all, xLoBnds); });
}

// The address of the by-value index serves as a list of one, so the index array can't be null
// here; a null xLoBnd still fails.
extern "C" QX_API int QX_get_var_lobnd(QX_context* qc, int indexVar, double* xLoBnd) {
    return QX_get_var_lobnds(qc, 1, &indexVar, xLoBnd);
}

extern "C" QX_API int QX_get_var_upbnds(QX_context* qc, int nV, const int* indexVars, double* xUpBnds) {
    return getVarList(qc, kBoundsName, nV, indexVars, xUpBnds, kBoundChecks,
                      [qc](int j) { return qc->prob.xUpBnds[j]; });
}

extern "C" QX_API int QX_get_var_upbnds_all(QX_context* qc, double* xUpBnds) {
    return forAllVars(qc, kBoundsName, false,
                      [&](int n, const int* all) { return QX_get_var_upbnds(qc, n, all, xUpBnds); });
}

extern "C" QX_API int QX_get_var_upbnd(QX_context* qc, int indexVar, double* xUpBnd) {
    return QX_get_var_upbnds(qc, 1, &indexVar, xUpBnd);
}

// The fixed value of a variable is its lower bound.
extern "C" QX_API int QX_get_var_fxbnds(QX_context* qc, int nV, const int* indexVars, double* xFxBnds) {
    // No test is made that the variable is fixed: with bounds 1 and 4 the call returns 1.
    return getVarList(qc, kBoundsName, nV, indexVars, xFxBnds, kBoundChecks,
                      [qc](int j) { return qc->prob.xLoBnds[j]; });
}

extern "C" QX_API int QX_get_var_fxbnds_all(QX_context* qc, double* xFxBnds) {
    return forAllVars(qc, kBoundsName, false,
                      [&](int n, const int* all) { return QX_get_var_fxbnds(qc, n, all, xFxBnds); });
}

extern "C" QX_API int QX_get_var_fxbnd(QX_context* qc, int indexVar, double* xFxBnd) {
    return QX_get_var_fxbnds(qc, 1, &indexVar, xFxBnd);
}

extern "C" QX_API int QX_get_var_types(QX_context* qc, int nV, const int* indexVars, int* xTypes) {
    // Unlike the bound getters, this one limits the count: with numVars 3, a list of 4 fails with
    // -526 even if each index is valid.
    return getVarList(qc, "QX_get_var_types", nV, indexVars, xTypes, VarListChecks{"xTypes", false, true},
                      [qc](int j) { return static_cast<int>(qc->prob.xTypes[j]); });
}

// The count passed on equals numVars, which just meets the list form's limit.
extern "C" QX_API int QX_get_var_types_all(QX_context* qc, int* xTypes) {
    return forAllVars(qc, "QX_get_var_types_all", false,
                      [&](int n, const int* all) { return QX_get_var_types(qc, n, all, xTypes); });
}

extern "C" QX_API int QX_get_var_type(QX_context* qc, int indexVar, int* xType) {
    return QX_get_var_types(qc, 1, &indexVar, xType);
}
