// Fields of the solver context that belong to the presolve and the solver
// space. Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxPresolveRecord;

struct QxPresolveFields {
    struct QxPresolveRecord* record;
    int32_t linearProgram;   // the problem is an LP (set by the classification)
    int32_t unconstrained;
    int32_t mpec;
    int32_t convexModel;
    int32_t numVarsSolver;   // solver-space variable count
    double* xSolver;         // solver-space point
    int32_t rsdJacHandlesMade;  // the sparse handles on the residual Jacobian exist
    int64_t solverHessNnz;   // solver-space Hessian entries
    double* solverHessValues;
    // Solver-space data that the quasi-Newton update reads (rows first in
    // solverLambda: numConsKept row multipliers, then the bound ones).
    int32_t numConsKept;
    double* solverObjGrad;
    int64_t solverJacNnz;
    double* solverJac;
    int32_t* solverJacVars;
    int32_t* solverJacCons;
    double* solverLambda;
};
