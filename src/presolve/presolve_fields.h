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
    int32_t presolveRedo;    // the model changed in a way that needs a new presolve
};
