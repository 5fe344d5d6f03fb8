// The legacy setters of optional per-item problem data: feasibility
// tolerances, scalings, names, linear variables and honorbnds values. Each
// call replaces its group; the solve reads the groups.
#include <algorithm>
#include <cstring>

#include "context/context.h"
#include "context/problem.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Entry checks shared by every setter, in their fixed order. Returns 0 when
// the call may go on, else the code to return.
int setterEntryChecks(QX_context* ctx, const char* name) {
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (ctx->errorState) return QX_RC_ILLEGAL_CALL;
    if (!ctx->problemLoaded) {
        logPrintf(ctx, "ERROR: Cannot call %s before QXL_init_problem/QXL_mip_init_problem.\n", name);
        return QX_RC_ILLEGAL_CALL;
    }
    if (ctx->solving) {
        logPrintf(ctx, "ERROR: Cannot call %s while solving.\n", name);
        return QX_RC_ILLEGAL_CALL;
    }
    return 0;
}

// Runs store() under the context mutex after the entry checks. Running out
// of memory ends the call with -503 (status 5, mutex released).
template <class F>
int runSetter(QX_context* ctx, const char* name, F&& store) {
    const int rc = setterEntryChecks(ctx, name);
    if (rc != 0) return rc;
    return qxGuard(ctx, [&] {
        ContextLock lock(&ctx->contextMutex);
        return store();
    });
}

// Copies count values into the slot (new or grown); a null source or an
// empty count leaves the slot null.
void storeDoubles(QX_context* ctx, double** slot, const double* src, int64_t count) {
    if (src == nullptr || count <= 0) {
        freeDoubleArray(slot);
        return;
    }
    allocDoubleArray(ctx, slot, count);
    std::memcpy(*slot, src, sizeof(double) * static_cast<size_t>(count));
}

// Index of the first null entry of a name array, or -1.
int firstNullName(const char* const* names, int count) {
    if (names == nullptr) return -1;
    for (int i = 0; i < count; ++i)
        if (names[i] == nullptr) return i;
    return -1;
}

// Replaces a name table by copies of names; every copy gets a buffer of the
// longest length plus one.
void storeNameTable(QX_context* ctx, char*** table, int count, const char* const* names) {
    freeNameTable(table, count);
    if (names == nullptr || count <= 0) return;
    size_t longest = 0;
    for (int i = 0; i < count; ++i) longest = std::max(longest, std::strlen(names[i]));
    void** slots = nullptr;
    allocPtrArray(ctx, &slots, count);
    *table = reinterpret_cast<char**>(slots);
    for (int i = 0; i < count; ++i) {
        allocCharArray(ctx, &(*table)[i], static_cast<int64_t>(longest) + 1);
        std::memcpy((*table)[i], names[i], std::strlen(names[i]) + 1);
    }
}

}  // namespace

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QXL_set_feastols(QX_context* qc, const double* cFeasTols,
                                       const double* xFeasTols, const double* ccFeasTols) {
    return runSetter(qc, "QXL_set_feastols", [&] {
        QxProblemData& p = qc->prob;
        p.xFeasTolsGiven = 1;
        storeDoubles(qc, &p.cFeasTols, cFeasTols, p.numCons);
        storeDoubles(qc, &p.xFeasTols, xFeasTols, p.numVars);
        storeDoubles(qc, &qc->eval.ccFeasTols, ccFeasTols, qc->eval.numCompCons);
        return 0;
    });
}

extern "C" QX_API int QXL_set_var_scalings(QX_context* qc, const double* xScaleFactors,
                                           const double* xScaleCenters) {
    return runSetter(qc, "QXL_set_var_scalings", [&] {
        QxProblemData& p = qc->prob;
        p.xScalingsGiven = 1;
        // With user Hessian-vector products (hessopt 5) the variables are
        // never scaled.
        if (xScaleFactors != nullptr && qc->inUse.hessopt != kHessProduct && p.numVars > 0) {
            allocDoubleArray(qc, &p.xScaleFactors, p.numVars);
            for (int i = 0; i < p.numVars; ++i)
                p.xScaleFactors[i] = xScaleFactors[i] > 0.0 ? xScaleFactors[i] : 1.0;
        } else {
            freeDoubleArray(&p.xScaleFactors);
        }
        storeDoubles(qc, &p.xScaleCenters, xScaleCenters, p.numVars);
        return 0;
    });
}

extern "C" QX_API int QXL_set_con_scalings(QX_context* qc, const double* cScaleFactors,
                                           const double* ccScaleFactors) {
    return runSetter(qc, "QXL_set_con_scalings", [&] {
        QxProblemData& p = qc->prob;
        p.cScalingsGiven = 1;
        storeDoubles(qc, &p.cScaleFactors, cScaleFactors, p.numCons);
        storeDoubles(qc, &qc->eval.ccScaleFactors, ccScaleFactors, qc->eval.numCompCons);
        return 0;
    });
}

extern "C" QX_API int QXL_set_obj_scaling(QX_context* qc, double objScaleFactor) {
    return runSetter(qc, "QXL_set_obj_scaling", [&] {
        qc->prob.objScalingGiven = 1;
        qc->prob.objScaleFactor = objScaleFactor;
        return 0;
    });
}

extern "C" QX_API int QXL_set_names(QX_context* qc, const char* objName,
                                    const char* const* varNames, const char* const* conNames) {
    return runSetter(qc, "QXL_set_names", [&] {
        QxProblemData& p = qc->prob;
        // A null entry would be read as a text; refuse the call before
        // anything is replaced.
        const int badVar = firstNullName(varNames, p.numVars);
        if (badVar >= 0) {
            logPrintf(qc, "ERROR: QXL_set_names given a NULL name for variable %d.\n", badVar);
            return QX_RC_NULL_POINTER;
        }
        const int badCon = firstNullName(conNames, p.numCons);
        if (badCon >= 0) {
            logPrintf(qc, "ERROR: QXL_set_names given a NULL name for constraint %d.\n", badCon);
            return QX_RC_NULL_POINTER;
        }
        p.namesGiven = 1;
        setOwnedString(qc, &p.objName, objName);
        storeNameTable(qc, &p.xNames, p.numVars, varNames);
        storeNameTable(qc, &p.cNames, p.numCons, conNames);
        return 0;
    });
}

extern "C" QX_API int QXL_set_linearvars(QX_context* qc, const int* linearVars) {
    return runSetter(qc, "QXL_set_linearvars", [&] {
        QxProblemData& p = qc->prob;
        p.varPropertiesGiven = 1;
        if (linearVars == nullptr || p.numVars <= 0) {
            freeIntArray(&p.varProperties);
            return 0;
        }
        allocIntArray(qc, &p.varProperties, p.numVars);
        for (int i = 0; i < p.numVars; ++i) {
            const int v = linearVars[i];
            if (v != 0 && v != 1) {
                logPrintf(qc, "ERROR: A bad variable type value was specified for variable %d.\n", i);
                logPrintf(qc, "       This variable will be marked as QXL_LINEARVAR_NO.\n");
                p.varProperties[i] = 0;
            } else {
                // Residuals make every variable count as nonlinear.
                p.varProperties[i] = qc->leastSquares ? 0 : v;
            }
        }
        return 0;
    });
}

extern "C" QX_API int QXL_set_honorbnds(QX_context* qc, const int* honorBnds) {
    return runSetter(qc, "QXL_set_honorbnds", [&] {
        QxProblemData& p = qc->prob;
        p.honorBndsGiven = 1;
        if (honorBnds == nullptr || p.numVars <= 0) {
            freeIntArray(&p.honorBnds);
            return 0;
        }
        allocIntArray(qc, &p.honorBnds, p.numVars);
        for (int i = 0; i < p.numVars; ++i) {
            const int v = honorBnds[i];
            if (v < -1 || v > 2) {
                logPrintf(qc, "ERROR: A bad honorbnds value was specified for variable %d.\n", i);
                logPrintf(qc, "       This variable will be marked as QXL_HONORBNDS_NO.\n");
                p.honorBnds[i] = kHonorbndsNo;
            } else {
                p.honorBnds[i] = v;
            }
        }
        return 0;
    });
}
