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
    int32_t* solverHessIndex1;  // solverHessNnz rows and columns (upper triangle)
    int32_t* solverHessIndex2;
    int32_t presolveRedo;    // the model changed in a way that needs a new presolve

    // ---- Solver-space problem as the reports read it -----------------------
    int32_t numConsSolver;
    double* xLoBndsSolver;   // numVarsSolver entries
    double* xUpBndsSolver;
    double* cLoBndsSolver;   // numConsSolver entries
    double* cUpBndsSolver;
    int32_t* cTypesSolver;   // 1 and -1 linear, 2 quadratic, other general
    int64_t solverJacNnz;
    int32_t numRsdsSolver;
    int64_t solverRsdJacNnz;
    int32_t numCompConsSolver;
    int32_t objTypeSolver;   // -1 constant, 1 linear, 2 quadratic, other general
    int32_t numEqConsSolver;
    int32_t numIneqConsSolver;
    int32_t* varRemoved;     // per user variable: 1 when the presolve removed it
    // numConsSolver constraint factors, then the objective factor.
    double* scaleFactors;
    int32_t scalingDone;     // the factors of the current solve were computed

    // ---- Problem-class flags of the classification ---------------------------
    int32_t quadraticProgram;
    int32_t qcqp;
    // Solver-space data that the quasi-Newton update reads (rows first in
    // solverLambda: numConsSolver row multipliers, then the bound ones).
    double* solverObjGrad;
    double* solverJac;
    int32_t* solverJacVars;
    int32_t* solverJacCons;
    double* solverLambda;
};
