// Problem data in the user's space, written by the legacy loads and setters
// (and by the public model, which uses the same fields). Every pointer is
// owned by the context and released by freeProblemData.
#pragma once

#include <cstdint>

struct QxProblemData {
    // ---- Sizes and objective ---------------------------------------------
    int32_t numVars;
    int32_t numCons;
    int32_t numRsds;         // residuals of a least-squares problem
    int32_t objGoal;         // 0 minimise, 1 maximise
    int32_t objType;         // -1 constant, 0 general, 1 linear, 2 quadratic
    int32_t objFnType;       // mixed-integer load: 0, 1 or 2
    double objValue;

    // ---- Variables (numVars entries) -------------------------------------
    double* x;
    int32_t* xInitGiven;     // 1 where the caller gave a start value
    int32_t* xUnitFlags;     // set to 1 for every variable by the load
    int32_t* xTypes;         // 0 continuous, 1 integer, 2 binary
    double* xLoBnds;
    double* xUpBnds;
    double* origXLoBnds;     // the caller's bounds, kept unchanged by a solve
    double* origXUpBnds;
    double* objGradValues;   // dense objective gradient
    double* xWork;
    int32_t* varBndType;     // 0 free, 1 lower, 2 upper, 3 two-sided, 4 fixed
    int32_t* varStatusFlags;
    int32_t* linearVars;     // continuous variables marked as appearing only linearly

    // ---- Multipliers: numCons constraint ones, then numVars bound ones ----
    double* lambda;

    // ---- Constraints (numCons entries) -----------------------------------
    double* c;               // constraint values
    double* cWork;
    int32_t* cTypes;         // 0 general, 1 linear, 2 quadratic
    int32_t* cFnTypes;       // mixed-integer load: 0, 1 or 2
    double* cLoBnds;
    double* cUpBnds;
    int32_t* conBndType;     // same codes as varBndType
    int32_t* conStatusFlags;
    int32_t numLinearCons;   // constraints of type 1
    int32_t numRangedCons;   // constraints of bound type 3
    int64_t numRangedJacEntries;  // Jacobian entries in those constraints

    // ---- Jacobian (coordinate form) --------------------------------------
    int64_t jacNnz;
    int32_t* jacIndexVars;
    int32_t* jacIndexCons;
    double* jacValues;

    // ---- Hessian of the Lagrangian (upper triangle, row <= column) -------
    int64_t hessNnz;
    int32_t* hessIndex1;     // row
    int32_t* hessIndex2;     // column
    double* hessValues;

    // ---- Finite-difference work arrays (gradopt 2 or 3) ------------------
    double* fdConValues;     // numCons entries
    int32_t* fdConMarks;
    double* fdRsdValues;     // numRsds entries (least-squares)
    int32_t* fdRsdMarks;

    // ---- Least-squares residuals -----------------------------------------
    double* r;               // residual values
    int64_t rsdJacNnz;
    double* rsdJacValues;
    int64_t* rsdJacRsds;     // residual index of each entry
    int64_t* rsdJacVars;     // variable index of each entry

    // Complementarity pairs and their per-pair data live in ctx->eval.

    // ---- Optional per-item data of the setters ---------------------------
    int32_t xFeasTolsGiven;
    double* cFeasTols;       // numCons entries
    double* xFeasTols;       // numVars entries

    int32_t xScalingsGiven;
    double* xScaleFactors;
    double* xScaleCenters;

    int32_t cScalingsGiven;
    double* cScaleFactors;

    int32_t objScalingGiven;
    double objScaleFactor;

    int32_t namesGiven;
    char* objName;
    char** xNames;           // numVars owned texts, or null
    char** cNames;           // numCons owned texts, or null

    int32_t varPropertiesGiven;
    int32_t* varProperties;  // 1: the variable appears only linearly

    int32_t honorBndsGiven;
    int32_t* honorBnds;      // -1 auto, 0 no, 1 always, 2 initial point
};
