// Fields of the solver context that belong to this subsystem. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxMinlpFields {
    int32_t reserved;
    // Results of the last mixed-integer solve; a mixed-integer load sets
    // both values to 1e20, the flag to 0 and allocates the incumbent point.
    double mipIncumbentObj;
    double mipRelaxBound;
    int32_t mipIncumbentFound;
    double* mipIncumbentX;   // numVars entries
    int32_t mipNumNodes;     // nodes of the last mixed-integer solve
    // The type of each variable as the mixed-integer code sees it (numVars
    // entries, 2 binary); kept when a relaxation sets every xTypes entry to
    // continuous. Null when no mixed-integer code set it.
    int32_t* mipVarTypes;
    // Gaps of the last mixed-integer solve; QX_solve sets both to DBL_MAX
    // before a mixed-integer solve.
    double mipAbsGap;
    double mipRelGap;
    int32_t mipNumSolves;    // continuous sub-solves of the last mixed-integer solve
    double mipLastNodeObj;   // objective of the last node solved
    // Totals of the tree search's sub-solves beside mipNumSolves (its
    // nonlinear sub-solves): LP sub-solves of the active-set method, their
    // LP iterations, and all evaluations (function, gradient, Hessian and
    // Hessian-vector) together.
    int32_t mipNumLpSolves;
    int32_t mipNumLpIters;
    int32_t mipNumEvals;
};
