// Initial primal and dual values of the variables. An undefined value is
// skipped with a warning; the call goes on.
#include <cmath>

#include "api/qxVarsFrame.h"

using namespace quarix;

extern "C" QX_API int QX_set_var_primal_init_values(QX_context* qc, int nV, const int* indexVars,
                                                    const double* xInitVals) {
    // No begin step is needed, as the store writes straight into the problem's arrays. The list
    // position is ignored, and with a repeated index the last finite value wins.
    return setVarList(qc, "QX_set_var_primal_init_values", nV, indexVars, xInitVals,
                      VarListChecks{"xInitVals", false, false}, noBegin, [qc](int, int j, double v) {
                          // Infinities count as undefined as well as NaN. Returning 0 keeps the
                          // loop going, and x[j] and its given mark stay as they were.
                          if (!std::isfinite(v)) {
                              logPrintf(qc, "WARNING: Initial primal value x[%d] is undefined.\n", j);
                              logPrintf(qc, "         Skip initializing this variable.\n");
                              return 0;
                          }
                          qc->prob.x[j] = v;
                          qc->prob.xInitGiven[j] = 1;
                          // Cleared only by an accepted value: {NaN, 2.0} for variables 0 and 1
                          // leaves x[0] alone, sets x[1] to 2.0 and clears the flag, while a list
                          // of NaNs alone doesn't touch it.
                          qc->noInitialPoint = 0;
                          return 0;
                      });
}

extern "C" QX_API int QX_set_var_primal_init_values_all(QX_context* qc, const double* xInitVals) {
    return forAllVars(qc, "QX_set_var_primal_init_values_all", false, [&](int n, const int* all) {
        return QX_set_var_primal_init_values(qc, n, all, xInitVals);
    });
}

// A NaN still returns 0 here, so the return code doesn't tell whether the value was taken.
extern "C" QX_API int QX_set_var_primal_init_value(QX_context* qc, int indexVar, double xInitVal) {
    return QX_set_var_primal_init_values(qc, 1, &indexVar, &xInitVal);
}

extern "C" QX_API int QX_set_var_dual_init_values(QX_context* qc, int nV, const int* indexVars,
                                                  const double* lambdaInitVals) {
    return setVarList(qc, "QX_set_var_dual_init_values", nV, indexVars, lambdaInitVals,
                      VarListChecks{"lambdaInitVals", false, false}, noBegin, [qc](int, int j, double v) {
                          // The test stands before all three writes below, so a skipped value
                          // leaves both copies of the multiplier and the flag unchanged.
                          if (!std::isfinite(v)) {
                              logPrintf(qc, "WARNING: Initial dual value corresponding to variable x[%d] is undefined.\n", j);
                              logPrintf(qc, "         Skip initializing this dual variable.\n");
                              return 0;
                          }
                          // The bound multipliers follow the constraint multipliers.
                          qc->prob.lambda[qc->prob.numCons + j] = v;
                          // A second copy, indexed by variable alone: with numCons 4 and j 2 the
                          // value goes to lambda[6] and to varDualInitVals[2]. Both must be
                          // written together to agree.
                          qc->api.varDualInitVals[j] = v;
                          // One accepted value is enough to clear this for the whole context;
                          // unlike the primal setter, no mark per variable is kept.
                          qc->noInitialMultipliers = 0;
                          return 0;
                      });
}

// With numVars 0 the list form returns 0 before it looks at lambdaInitVals, so a null array passes
// then.
extern "C" QX_API int QX_set_var_dual_init_values_all(QX_context* qc, const double* lambdaInitVals) {
    return forAllVars(qc, "QX_set_var_dual_init_values_all", false, [&](int n, const int* all) {
        return QX_set_var_dual_init_values(qc, n, all, lambdaInitVals);
    });
}

extern "C" QX_API int QX_set_var_dual_init_value(QX_context* qc, int indexVar, double lambdaInitVal) {
    return QX_set_var_dual_init_values(qc, 1, &indexVar, &lambdaInitVal);
}
