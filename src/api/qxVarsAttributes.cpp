// Optional per-variable data: properties, feasibility tolerances,
// honour-bounds values and scalings. Each array is created on first use;
// bad property and honour-bounds values are replaced with a message.
#include <cmath>

#include "api/qxGrow.h"
#include "api/qxVarsFrame.h"

using namespace quarix;

// The first lambda prepares the array and the second stores one value. A bad value does not fail
// the call: it is logged, replaced by 0 and stored, and the item step still returns 0.
extern "C" QX_API int QX_set_var_properties(QX_context* qc, int nV, const int* indexVars, const int* varProperties) {
    return setVarList(
        qc, "QX_set_var_properties", nV, indexVars, varProperties, VarListChecks{"varProperties", true, false},
        [qc] {
            // Creation covers all numVars variables, not just the listed ones, so that any valid
            // index can be written and unlisted variables read as 0.
            createOnFirstUse(qc, &qc->prob.varProperties, qc->prob.numVars, int32_t{0});
            qc->prob.varPropertiesGiven = 1;
        },
        [qc](int, int j, int v) {
            if (v != 0 && v != QX_VAR_LINEAR) {
                logPrintf(qc, "ERROR: A bad varProperties value was specified for variable %d.\n", j);
                logPrintf(qc, "       This variable will use default properties.\n");
                v = 0;
            }
            qc->prob.varProperties[j] = v;
            return 0;
        });
}

// Supplies the index list and leaves checking and storing to the list form, so a bad value is
// replaced here in the same way.
extern "C" QX_API int QX_set_var_properties_all(QX_context* qc, const int* varProperties) {
    return forAllVars(qc, "QX_set_var_properties_all", true,
                      [&](int n, const int* all) { return QX_set_var_properties(qc, n, all, varProperties); });
}

extern "C" QX_API int QX_set_var_property(QX_context* qc, int indexVar, int varProperty) {
    return QX_set_var_properties(qc, 1, &indexVar, &varProperty);
}

// Tolerances are stored as given, with no range test in the item step. A variable that was never
// listed keeps the 0.0 its entry was created with.
extern "C" QX_API int QX_set_var_feastols(QX_context* qc, int nV, const int* indexVars, const double* xFeasTols) {
    return setVarList(
        qc, "QX_set_var_feastols", nV, indexVars, xFeasTols, VarListChecks{"xFeasTols", false, false},
        [qc] {
            createOnFirstUse(qc, &qc->prob.xFeasTols, qc->prob.numVars, 0.0);
            qc->prob.xFeasTolsGiven = 1;
        },
        [qc](int, int j, double v) {
            qc->prob.xFeasTols[j] = v;
            return 0;
        });
}

extern "C" QX_API int QX_set_var_feastols_all(QX_context* qc, const double* xFeasTols) {
    return forAllVars(qc, "QX_set_var_feastols_all", false,
                      [&](int n, const int* all) { return QX_set_var_feastols(qc, n, all, xFeasTols); });
}

extern "C" QX_API int QX_set_var_feastol(QX_context* qc, int indexVar, double xFeasTol) {
    return QX_set_var_feastols(qc, 1, &indexVar, &xFeasTol);
}

// Unlike the tolerances, these values are tested against the three known constants. Anything else
// becomes QX_HONORBNDS_NO and the call carries on.
extern "C" QX_API int QX_set_var_honorbnds(QX_context* qc, int nV, const int* indexVars, const int* honorBnds) {
    return setVarList(
        qc, "QX_set_var_honorbnds", nV, indexVars, honorBnds, VarListChecks{"honorBnds", false, false},
        [qc] {
            createOnFirstUse(qc, &qc->prob.honorBnds, qc->prob.numVars, int32_t{QX_HONORBNDS_NO});
            qc->prob.honorBndsGiven = 1;
        },
        [qc](int k, int j, int v) {
            if (v != QX_HONORBNDS_NO && v != QX_HONORBNDS_ALWAYS && v != QX_HONORBNDS_INITPT) {
                // The message gives both the list position and the variable. With indexVars {7, 2}
                // and a bad second value it names honorBnds[1] and variable 2.
                logPrintf(qc, "ERROR: A bad honorbnds value was specified for honorBnds[%d] corresponding to variable %d.\n",
                          k, j);
                logPrintf(qc, "       This variable will be marked as QX_HONORBNDS_NO.\n");
                v = QX_HONORBNDS_NO;
            }
            qc->prob.honorBnds[j] = v;
            return 0;
        });
}

extern "C" QX_API int QX_set_var_honorbnds_all(QX_context* qc, const int* honorBnds) {
    return forAllVars(qc, "QX_set_var_honorbnds_all", false,
                      [&](int n, const int* all) { return QX_set_var_honorbnds(qc, n, all, honorBnds); });
}

extern "C" QX_API int QX_set_var_honorbnd(QX_context* qc, int indexVar, int honorBnd) {
    return QX_set_var_honorbnds(qc, 1, &indexVar, &honorBnd);
}

// Two value arrays share one index list, and either may be null, so this call runs its own loops
// instead of using setVarList. A null array leaves that half of the scaling untouched.
extern "C" QX_API int QX_set_var_scalings(QX_context* qc, int nV, const int* indexVars, const double* xScaleFactors,
                                          const double* xScaleCenters) {
    const char* name = "QX_set_var_scalings";
    // No value array or parameter name is handed over, because one null array is legal here; the
    // test that at least one is given follows below.
    const int rc = enterVarList(qc, name, nV, indexVars, nullptr, VarListChecks{nullptr, false, false}, false);
    if (rc != kGoOn) return rc;
    if (xScaleFactors == nullptr && xScaleCenters == nullptr) {
        logPrintf(qc, "ERROR: Both parameters xScaleFactors and xScaleCenters passed to %s() are NULL.\n", name);
        return enterErrorState(qc, QX_RC_NULL_POINTER);
    }
    return qxGuard(qc, [&] {
        // numVars is read only under this lock. QX_add_vars raises the count under the same lock,
        // so the arrays are created with a length that matches it.
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        QxProblemData& p = qc->prob;
        // Both arrays are created before any index is looked at, so a call that then fails on a
        // bad index still leaves them in place, filled with the neutral factor 1.0 and center 0.0.
        if (xScaleFactors != nullptr) createOnFirstUse(qc, &p.xScaleFactors, qc->prob.numVars, 1.0);
        if (xScaleCenters != nullptr) createOnFirstUse(qc, &p.xScaleCenters, qc->prob.numVars, 0.0);
        p.xScalingsGiven = 1;
        if (xScaleFactors != nullptr) {
            for (int k = 0; k < nV; ++k) {
                const int j = indexVars[k];
                // A bad index ends the call without undoing earlier writes. In a model of 5
                // variables, indexVars {0, 99, 1} stores the factor of variable 0, then fails;
                // variable 1 and all centers keep their old values.
                if (!validVarIndex(qc, j)) {
                    printBadVarIndex(qc, j);
                    return enterErrorState(qc, QX_RC_BAD_VAR_INDEX);
                }
                // Factors 0, -2, NaN and infinity all end up as 1.0 with a warning, and the call
                // still succeeds; 0.25 is stored unchanged.
                double f = xScaleFactors[k];
                // A NaN factor fails the "> 0" test as well: it cannot scale.
                if (!(f > 0.0) || !std::isfinite(f)) {
                    logPrintf(qc, "WARNING: xScaleFactors[%d] corresponding to variable %d\n", k, j);
                    logPrintf(qc, "         is non-positive.  The default scaling will be used.\n");
                    f = 1.0;
                }
                p.xScaleFactors[j] = f;
            }
        }
        if (xScaleCenters != nullptr) {
            for (int k = 0; k < nV; ++k) {
                const int j = indexVars[k];
                // The index test is repeated because this loop is the first to see the list when
                // xScaleFactors is null.
                if (!validVarIndex(qc, j)) {
                    printBadVarIndex(qc, j);
                    return enterErrorState(qc, QX_RC_BAD_VAR_INDEX);
                }
                // Centers are stored as given; no value is replaced as it is for the factors.
                p.xScaleCenters[j] = xScaleCenters[k];
            }
        }
        return 0;
    });
}

// Null arrays are passed on unchanged, so the rule that at least one must be given is applied by
// the list form.
extern "C" QX_API int QX_set_var_scalings_all(QX_context* qc, const double* xScaleFactors,
                                              const double* xScaleCenters) {
    return forAllVars(qc, "QX_set_var_scalings_all", false, [&](int n, const int* all) {
        return QX_set_var_scalings(qc, n, all, xScaleFactors, xScaleCenters);
    });
}

// Both addresses are non-null, so this form sets factor and center together. To change only one of
// them, use the list form with the other array null.
extern "C" QX_API int QX_set_var_scaling(QX_context* qc, int indexVar, double xScaleFactor, double xScaleCenter) {
    return QX_set_var_scalings(qc, 1, &indexVar, &xScaleFactor, &xScaleCenter);
}
