// Variable bounds and types. Bounds must be finite: a missing bound is the
// default -DBL_MAX/+DBL_MAX or a value at or beyond bndrange in magnitude.
// Whether a lower bound lies below its upper bound is the solve's check.
#include <cmath>

#include "api/qxVarsFrame.h"

using namespace quarix;

namespace {

VarListChecks kChecks(const char* valuesParam) { return VarListChecks{valuesParam, false, false}; }

// Returns the result of enterErrorState so that an item step can log and fail in one statement. j
// is the variable index, not the position in the caller's list.
int badBound(QX_context* qc, const char* which, int j) {
    logPrintf(qc, "ERROR: The %s bound specified for variable index %d is undefined.\n", which, j);
    return enterErrorState(qc, QX_RC_BAD_VAR_BOUNDS);
}

}  // namespace

extern "C" QX_API int QX_set_var_lobnds(QX_context* qc, int nV, const int* indexVars, const double* xLoBnds) {
    return setVarList(qc, "QX_set_var_lobnds", nV, indexVars, xLoBnds, kChecks("xLoBnds"), noBegin,
                      [qc](int, int j, double v) {
                          // -DBL_MAX is finite and passes, so a caller can take a bound away by
                          // setting the default again; infinity and NaN are refused before
                          // anything is stored for j.
                          if (!std::isfinite(v)) return badBound(qc, "lower", j);
                          qc->prob.xLoBnds[j] = v;
                          return 0;
                      });
}

extern "C" QX_API int QX_set_var_lobnds_all(QX_context* qc, const double* xLoBnds) {
    return forAllVars(qc, "QX_set_var_lobnds_all", false,
                      [&](int n, const int* all) { return QX_set_var_lobnds(qc, n, all, xLoBnds); });
}

extern "C" QX_API int QX_set_var_lobnd(QX_context* qc, int indexVar, double xLoBnd) {
    return QX_set_var_lobnds(qc, 1, &indexVar, &xLoBnd);
}

// The new value is not compared with the lower bound, so the two sides can be set in either order.
// Moving [0, 1] to [5, 6] lower side first passes through [5, 1].
extern "C" QX_API int QX_set_var_upbnds(QX_context* qc, int nV, const int* indexVars, const double* xUpBnds) {
    return setVarList(qc, "QX_set_var_upbnds", nV, indexVars, xUpBnds, kChecks("xUpBnds"), noBegin,
                      [qc](int, int j, double v) {
                          if (!std::isfinite(v)) return badBound(qc, "upper", j);
                          qc->prob.xUpBnds[j] = v;
                          return 0;
                      });
}

extern "C" QX_API int QX_set_var_upbnds_all(QX_context* qc, const double* xUpBnds) {
    return forAllVars(qc, "QX_set_var_upbnds_all", false,
                      [&](int n, const int* all) { return QX_set_var_upbnds(qc, n, all, xUpBnds); });
}

extern "C" QX_API int QX_set_var_upbnd(QX_context* qc, int indexVar, double xUpBnd) {
    return QX_set_var_upbnds(qc, 1, &indexVar, &xUpBnd);
}

// Fixing is nothing more than two equal bounds; no separate mark is kept. A later call that sets
// either bound therefore frees the variable on that side.
extern "C" QX_API int QX_set_var_fxbnds(QX_context* qc, int nV, const int* indexVars, const double* xFxBnds) {
    return setVarList(qc, "QX_set_var_fxbnds", nV, indexVars, xFxBnds, kChecks("xFxBnds"), noBegin,
                      [qc](int, int j, double v) {
                          // One test before both writes keeps the pair together: a refused value
                          // changes neither bound.
                          if (!std::isfinite(v)) return badBound(qc, "fixed", j);
                          qc->prob.xLoBnds[j] = v;
                          qc->prob.xUpBnds[j] = v;
                          return 0;
                      });
}

extern "C" QX_API int QX_set_var_fxbnds_all(QX_context* qc, const double* xFxBnds) {
    return forAllVars(qc, "QX_set_var_fxbnds_all", false,
                      [&](int n, const int* all) { return QX_set_var_fxbnds(qc, n, all, xFxBnds); });
}

extern "C" QX_API int QX_set_var_fxbnd(QX_context* qc, int indexVar, double xFxBnd) {
    return QX_set_var_fxbnds(qc, 1, &indexVar, &xFxBnd);
}

// The order relative to the bound setters matters. Making a variable binary overwrites its bounds
// with [0, 1], while bounds set afterwards stay, for example a lower bound of 1 that fixes it at
// 1.
extern "C" QX_API int QX_set_var_types(QX_context* qc, int nV, const int* indexVars, const int* xTypes) {
    return setVarList(qc, "QX_set_var_types", nV, indexVars, xTypes, kChecks("xTypes"), noBegin,
                      [qc](int, int j, int t) {
                          // The type is tested before it is stored, so an unknown value leaves
                          // both the type and the bounds of this variable as they were.
                          if (t != QX_VARTYPE_CONTINUOUS && t != QX_VARTYPE_INTEGER && t != QX_VARTYPE_BINARY) {
                              logPrintf(qc, "ERROR: Bad value %d for variable type (x[%d]).\n", t, j);
                              return enterErrorState(qc, QX_RC_BAD_VARIABLE);
                          }
                          qc->prob.xTypes[j] = t;
                          // Only the binary type touches the bounds. Going from binary back to
                          // integer or continuous leaves [0, 1] in place, so the caller must widen
                          // the bounds itself.
                          if (t == QX_VARTYPE_BINARY) {
                              qc->prob.xLoBnds[j] = 0.0;
                              qc->prob.xUpBnds[j] = 1.0;
                          }
                          return 0;
                      });
}

// Every variable listed as binary has its bounds reset, even if it was binary already, so bounds
// tightened earlier are lost when all types are passed again.
extern "C" QX_API int QX_set_var_types_all(QX_context* qc, const int* xTypes) {
    return forAllVars(qc, "QX_set_var_types_all", false,
                      [&](int n, const int* all) { return QX_set_var_types(qc, n, all, xTypes); });
}

extern "C" QX_API int QX_set_var_type(QX_context* qc, int indexVar, int xType) {
    return QX_set_var_types(qc, 1, &indexVar, &xType);
}
