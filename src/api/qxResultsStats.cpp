// Statistics and outcome of the last solve: the release text, evaluation
// and iteration counts, times, the solution, the objective, the final
// errors and the presolve's error report. None of these refuses a context in
// its error state except QX_get_obj_value; the forwarders validate the
// handle inside the legacy getter of the same quantity.
#include <algorithm>
#include <cmath>

#include "api/qxResultsFrame.h"
#include "presolve/presolve.h"

using namespace quarix;

namespace {

// absError / scale at query time. Before any solve both are 0: the quotient
// is then reported as 0 instead of 0/0.
int forwardRelError(QX_context* ctx, const char* name, const char* param, double value,
                    double QX_context::*scale, double* out) {
    if (value <= -1.0) return static_cast<int>(std::max(value, -1.0e9));
    if (std::isnan(value) && ctx->*scale == 0.0) value = 0.0;
    return forwardDouble(ctx, name, param, value, out);
}

// Times: the whole solve, or the mixed-integer solve when the model was
// solved as one.
int storeTime(QX_context* ctx, const char* name, double* out, bool cpu) {
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    const int rc = requireResultArg(ctx, name, "time", out);
    if (rc != kGoOn) return rc;
    const QXL_timers* t = ctx->timers;
    const bool mip = ctx->isMip != 0;
    if (t == nullptr) {
        *out = 0.0;
    } else if (cpu) {
        *out = t->cpuTotal[mip ? QX_CPU_MIP : QX_CPU_SOLVE];
    } else {
        *out = t->wallTotal[mip ? QX_WALL_MIP : QX_WALL_SOLVE];
    }
    return 0;
}

}  // namespace

// The buffer holds length characters: the text is cut to length - 1 and
// terminated inside it.
extern "C" QX_API int QX_get_release(int length, char* release) {
    if (length < 1 || release == nullptr) return QX_RC_BAD_PARAMINPUT;
    QXL_get_release(length - 1, release);
    return 0;
}

// ---- Counts ------------------------------------------------------------------
#define QX_COUNT_QUERY(fn, legacy, param)                                               \
    extern "C" QX_API int fn(QX_context* qc, int* param) {                              \
        return forwardInt(qc, #fn, #param, legacy(qc), param);                          \
    }

QX_COUNT_QUERY(QX_get_number_FC_evals, QXL_get_number_FC_evals, numFCevals)
QX_COUNT_QUERY(QX_get_number_GA_evals, QXL_get_number_GA_evals, numGAevals)
QX_COUNT_QUERY(QX_get_number_H_evals, QXL_get_number_H_evals, numHevals)
QX_COUNT_QUERY(QX_get_number_HV_evals, QXL_get_number_HV_evals, numHVevals)
QX_COUNT_QUERY(QX_get_number_iters, QXL_get_number_iters, numIters)
QX_COUNT_QUERY(QX_get_number_cg_iters, QXL_get_number_cg_iters, numCGiters)
#undef QX_COUNT_QUERY

// ---- Times -------------------------------------------------------------------
extern "C" QX_API int QX_get_solve_time_cpu(QX_context* qc, double* time) {
    return storeTime(qc, "QX_get_solve_time_cpu", time, true);
}

extern "C" QX_API int QX_get_solve_time_real(QX_context* qc, double* time) {
    return storeTime(qc, "QX_get_solve_time_real", time, false);
}

// ---- Solution and objective -------------------------------------------------
// status: the return code of the last solve, or of the last failed call.
extern "C" QX_API int QX_get_solution(QX_context* qc, int* status, double* obj, double* x, double* lambda) {
    return QXL_get_solution(qc, status, obj, x, lambda);
}

extern "C" QX_API int QX_get_obj_value(QX_context* qc, double* obj) {
    const char* name = "QX_get_obj_value";
    int rc = enterResultQuery(qc, name);
    if (rc != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "obj", obj)) != kGoOn) return rc;
    *obj = qc->prob.objValue;
    return 0;
}

// -1 none, 0 general, 1 linear, 2 quadratic.
extern "C" QX_API int QX_get_obj_type(QX_context* qc, int* objType) {
    const char* name = "QX_get_obj_type";
    if (checkContext(qc, 0, name) != 0) return QX_RC_BAD_QXPTR;
    const int rc = requireResultArg(qc, name, "objType", objType);
    if (rc != kGoOn) return rc;
    *objType = qc->prob.objType;
    return 0;
}

// ---- Final errors --------------------------------------------------------------
extern "C" QX_API int QX_get_abs_feas_error(QX_context* qc, double* absFeasError) {
    return forwardDouble(qc, "QX_get_abs_feas_error", "absFeasError", QXL_get_abs_feas_error(qc), absFeasError);
}

extern "C" QX_API int QX_get_rel_feas_error(QX_context* qc, double* relFeasError) {
    const double v = QXL_get_rel_feas_error(qc);
    return forwardRelError(qc, "QX_get_rel_feas_error", "relFeasError", v, &QX_context::feasScale, relFeasError);
}

extern "C" QX_API int QX_get_abs_opt_error(QX_context* qc, double* absOptError) {
    return forwardDouble(qc, "QX_get_abs_opt_error", "absOptError", QXL_get_abs_opt_error(qc), absOptError);
}

extern "C" QX_API int QX_get_rel_opt_error(QX_context* qc, double* relOptError) {
    const double v = QXL_get_rel_opt_error(qc);
    return forwardRelError(qc, "QX_get_rel_opt_error", "relOptError", v, &QX_context::optimalityScale, relOptError);
}

// ---- Presolve error ------------------------------------------------------------
// 1 (not an error) when the presolve found the model infeasible or unbounded.
extern "C" QX_API int QX_get_presolve_error(QX_context* qc, int* component, int* index, int* error,
                                            double* viol) {
    const char* name = "QX_get_presolve_error";
    if (checkContext(qc, 0, name) != 0) return QX_RC_BAD_QXPTR;
    int rc;
    if ((rc = requireResultArg(qc, name, "component", component)) != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "index", index)) != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "error", error)) != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "viol", viol)) != kGoOn) return rc;
    *component = 0;
    *index = -1;
    *error = 0;
    *viol = 0.0;
    const QxPresolveRecord* rec = qc->pre.record;
    if (rec == nullptr) return 0;
    *component = rec->errorComponent;
    *index = rec->errorIndex;
    *error = rec->errorCode;
    *viol = rec->errorViolation;
    return rec->errorCode < 0 ? 1 : 0;
}
