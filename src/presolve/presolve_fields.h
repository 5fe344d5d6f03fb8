// Fields of the solver context that belong to the presolve and the solver
// space. Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxPresolveRecord;
namespace quarix {
struct SparseCsrMatrix;  // our CSR handle (platform/sparse_csr.h)
}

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
    int32_t unitRowFactors;  // set with scalingDone: 1 when every row factor is exactly 1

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

    // ---- Solver space: values, maps and split rows ----------------------------
    // numVarsSolver and numConsSolver are nS and mS; scaleFactors is the row
    // scale (mS row factors, then the objective factor).
    double solverObj;
    int32_t presolvedObjType;
    int32_t* solverVarTypes;     // nS
    int32_t numContinuousKept;
    int32_t numIntegerKept;
    int32_t numBinaryKept;
    double* solverC;             // mS
    int64_t solverJacNnzUnsplit; // first position of the appended upper-row entries
    int64_t* solverHessRowStarts;  // nS + 1
    int64_t* solverHessCols64;
    double* solverHessVector;    // nS
    int32_t splitRowStart;       // first upper row of a split ranged constraint
    int32_t* splitRow;           // numCons: 1 when split
    int32_t* splitPartner;       // mS: partner row, -1 none
    int32_t* varMap;             // numVars: solver index or -1
    int32_t* conMap;             // numCons: solver row or -1
    int64_t* jacMap;             // user Jacobian entries: solver position or -1
    int64_t* hessMap;            // user Hessian entries (exact, Gauss-Newton): solver position or -1
    int32_t hessMapInOrder;      // 1: hessMap numbers the kept entries 0, 1, 2, ... in their order
    int32_t* varShift;           // numVars: removed variables with index <= j
    int32_t* conShift;           // numCons
    int32_t* conRemoved;
    int32_t* varStatus;          // reduction code of a removed variable
    int32_t* conStatus;
    double* presolveXLoBnds;     // numVars: bounds the reductions derived
    double* presolveXUpBnds;
    double* presolveCLoBnds;     // numCons
    double* presolveCUpBnds;
    double* solverXScaleFactors; // nS, null unless given and scale is on
    double* solverXScaleCenters;
    double* solverCScaleFactors; // mS
    int32_t* solverVarBndType;   // nS: 0 free, 1 lower, 2 upper, 3 both, 4 fixed
    int32_t numFixedKept;
    int32_t numBoundsKept;
    int32_t numFreeKept;
    int32_t* varLinear;          // numVars: occurs only linearly
    int32_t* varConClass;        // numVars: -1 none, 0 general, else largest type
    int32_t qpLinCons;           // quadratic objective, linear constraints
    int32_t presolveDone;        // the presolve ran for the current solve
    double* tightXLoBnds;        // numVars: the bounds the fixed-variable rule tests
    double* tightXUpBnds;
    // Parallel columns kept as one solver variable x_j + r x_k: per user
    // variable k the kept column j (-1 none) and r; null when none merged.
    int32_t* parallelHead;
    double* parallelRatio;
    int32_t numParallelMerged;

    // ---- Solver space: mixed-integer, complementarity, least squares, ------
    // ---- per-variable data and the classification (solver-space build) ----
    // Row-ordered positions of the user Jacobian entries, made by
    // initSolverSpace: row k's entries are rowEntryPos[rowEntryStarts[k]]
    // up to rowEntryStarts[k + 1]; the postsolve reads them too.
    int64_t* rowEntryStarts;     // numCons + 1
    int64_t* rowEntryPos;        // jacNnz
    // The Jacobian the index was made from (its row array, entries and
    // rows): the rules take the index only while these still match.
    const int32_t* rowEntryCons;
    int64_t rowEntryNnz;
    int32_t rowEntryRows;
    int32_t userBoundsSaved;     // saveUserVarBounds ran for this presolve
    int32_t* loBndNeeded;        // numVars: a rule relies on the lower bound
    int32_t* upBndNeeded;        // numVars: ... on the upper bound
    int32_t* compRemoved;        // user pairs: 1 when a variable of the pair was removed
    int32_t* solverIndexComps1;  // numCompConsSolver pairs in solver indices
    int32_t* solverIndexComps2;
    int32_t* solverCompPartner;  // nS: partner of each solver variable, -1 none
    double* solverCCScaleFactors;  // user pair factors, null unless given and scale is on
    int32_t* solverHonorBnds;    // nS
    int32_t* solverVarProperties;  // nS, null when the model has none
    int32_t* solverConBndType;   // mS: 0 free, 1 lower, 2 upper, 3 range, 4 equality
    // Residual Jacobian of a least-squares model in rows by residual, with
    // solver columns, and the two product handles on it (Gauss-Newton).
    int32_t rsdJacSparse;        // 1: keep the residual Jacobian in CSR form
    double* solverRsdJac;
    int64_t* solverRsdJacRowStarts;  // numRsds + 1
    int64_t* solverRsdJacCols;
    quarix::SparseCsrMatrix* rsdJacHandle;   // products with J
    quarix::SparseCsrMatrix* rsdJacHandleT;  // products with J' (same matrix, transposed hint)
    // Classification of the solver-space problem.
    int32_t numLinEqConsSolver;
    int32_t numNonlinEqConsSolver;
    int32_t numLinIneqConsSolver;
    int32_t numNonlinIneqConsSolver;
    int32_t numRangedConsSolver;
    int64_t numEqJacEntriesSolver;
    int64_t numIneqJacEntriesSolver;
    int32_t boundConstrained;
    int32_t overdetermined;
    int32_t linearLsq;
    int32_t convexProven;
    // ---- end of the solver-space build block -------------------------------
};
