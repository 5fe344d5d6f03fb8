// Per-variable settings of the mixed-integer search: an initial point,
// branching priorities and strategies of integer and binary variables. The
// calls validate and store; the mixed-integer solvers read the arrays, which
// are created by the first call of each family. A variable's priority and
// strategy are judged by its type at the time of the call.
#include <cmath>

#include "api/qxGrow.h"
#include "api/qxVarsFrame.h"

namespace quarix {

namespace {

bool isIntegerVar(const QX_context* ctx, int j) {
    const int t = ctx->prob.xTypes[j];
    return t == QX_VARTYPE_INTEGER || t == QX_VARTYPE_BINARY;
}

VarListChecks mipChecks(const char* valuesParam) { return VarListChecks{valuesParam, false, false}; }

}  // namespace

void growMipVarArrays(QX_context* ctx, int64_t oldN, int64_t newN) {
    QxApiFields& a = ctx->api;
    if (a.mipXInitVals) growArray(ctx, &a.mipXInitVals, oldN, newN, 0.0);
    if (a.xPriorities) growArray(ctx, &a.xPriorities, oldN, newN, int32_t{0});
    if (a.xStrategies) growArray(ctx, &a.xStrategies, oldN, newN, int32_t{-1});
    growReferencePoints(ctx, oldN, newN);
    // The incumbent of the last mixed-integer solve keeps one value per
    // variable, so that its query never reads past the end.
    double*& best = ctx->mip.mipIncumbentX;
    if (best) growArray(ctx, &best, oldN, newN, 0.0);
    // The saved types of a tree-search clone cover every variable, so that
    // a nested search over a grown clone reads a type for each (new
    // variables are continuous).
    int32_t*& saved = ctx->mip.mipVarTypes;
    if (saved) growArray(ctx, &saved, oldN, newN, int32_t{0});
}

void freeMipVarData(QX_context* ctx) {
    QxApiFields& a = ctx->api;
    freeDoubleArray(&a.mipXInitVals);
    freeIntArray(&a.xPriorities);
    freeIntArray(&a.xStrategies);
    freeReferencePoints(ctx);
}

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QX_set_mip_var_primal_init_values(QX_context* qc, int nV, const int* indexVars,
                                                        const double* xInitVals) {
    return setVarList(
        qc, "QX_set_mip_var_primal_init_values", nV, indexVars, xInitVals, mipChecks("xInitVals"),
        [qc] { createOnFirstUse(qc, &qc->api.mipXInitVals, qc->prob.numVars, 0.0); },
        [qc](int, int j, double v) {
            if (!std::isfinite(v)) {
                logPrintf(qc, "WARNING: Initial primal value x[%d] is undefined.\n", j);
                logPrintf(qc, "         Skip initializing this variable.\n");
                return 0;
            }
            qc->api.mipXInitVals[j] = v;
            return 0;
        });
}

extern "C" QX_API int QX_set_mip_var_primal_init_values_all(QX_context* qc, const double* xInitVals) {
    return forAllVars(qc, "QX_set_mip_var_primal_init_values_all", false, [&](int n, const int* all) {
        return QX_set_mip_var_primal_init_values(qc, n, all, xInitVals);
    });
}

extern "C" QX_API int QX_set_mip_var_primal_init_value(QX_context* qc, int indexVar, double xInitVal) {
    return QX_set_mip_var_primal_init_values(qc, 1, &indexVar, &xInitVal);
}

extern "C" QX_API int QX_set_mip_branching_priorities(QX_context* qc, int nV, const int* indexVars,
                                                      const int* xPriorities) {
    return setVarList(
        qc, "QX_set_mip_branching_priorities", nV, indexVars, xPriorities, mipChecks("xPriorities"),
        [qc] { createOnFirstUse(qc, &qc->api.xPriorities, qc->prob.numVars, int32_t{0}); },
        [qc](int, int j, int v) {
            // A continuous variable or a priority below 1 clears the priority.
            if (isIntegerVar(qc, j) && v >= 1) {
                qc->api.xPriorities[j] = v;
                qc->api.numPriorities++;
            } else {
                qc->api.xPriorities[j] = 0;
            }
            return 0;
        });
}

extern "C" QX_API int QX_set_mip_branching_priorities_all(QX_context* qc, const int* xPriorities) {
    return forAllVars(qc, "QX_set_mip_branching_priorities_all", false, [&](int n, const int* all) {
        return QX_set_mip_branching_priorities(qc, n, all, xPriorities);
    });
}

extern "C" QX_API int QX_set_mip_branching_priority(QX_context* qc, int indexVar, int priority) {
    return QX_set_mip_branching_priorities(qc, 1, &indexVar, &priority);
}

extern "C" QX_API int QX_set_mip_intvar_strategies(QX_context* qc, int nV, const int* indexVars,
                                                   const int* xStrategies) {
    const char* name = "QX_set_mip_intvar_strategies";
    return setVarList(
        qc, name, nV, indexVars, xStrategies, mipChecks("xStrategies"),
        [qc] { createOnFirstUse(qc, &qc->api.xStrategies, qc->prob.numVars, int32_t{-1}); },
        [qc, name](int, int j, int v) {
            if (!isIntegerVar(qc, j)) {
                logPrintf(qc, "WARNING: Variable index %d passed to %s() does not\n", j, name);
                logPrintf(qc, "         correspond to an integer variable, ignoring.\n");
                return 0;
            }
            // Any value is stored; 1 (relax) and 2 (mpec) are counted.
            qc->api.xStrategies[j] = v;
            if (v == 1) qc->api.numRelaxStrategies++;
            if (v == 2) qc->api.numMpecStrategies++;
            return 0;
        });
}

extern "C" QX_API int QX_set_mip_intvar_strategies_all(QX_context* qc, const int* xStrategies) {
    return forAllVars(qc, "QX_set_mip_intvar_strategies_all", false, [&](int n, const int* all) {
        return QX_set_mip_intvar_strategies(qc, n, all, xStrategies);
    });
}

extern "C" QX_API int QX_set_mip_intvar_strategy(QX_context* qc, int indexVar, int strategy) {
    return QX_set_mip_intvar_strategies(qc, 1, &indexVar, &strategy);
}
