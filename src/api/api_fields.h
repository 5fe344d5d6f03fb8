// Fields of the solver context that belong to the public interface and its
// model store. Plain data only (the context is zero-filled and copied
// bytewise). The counts, bounds, types, point and multipliers of the model
// live in the problem-data group (ctx->prob) that the legacy loads share,
// and so do the names, scalings, tolerances and per-variable flags.
#pragma once

#include <cstdint>

struct cJSON;

struct QxApiFields {
    // ---- Call frame ---------------------------------------------------------
    int32_t apiCreated;   // 1 once initApiState ran (QX_new and child contexts)
    int32_t modelState;   // 0 never solved, -1 solved and unchanged, 1 changed since

    // ---- Per-variable arrays grown by QX_add_vars (numVars entries) ---------
    double* hessVecWork;      // Hessian-vector work array of the evaluations
    double* varDualInitVals;  // initial dual values of the variable bounds

    // ---- Objective ------------------------------------------------------------
    int32_t objProperty;      // 1 or -1 as recorded by QX_set_obj_property, else 0

    // ---- Per-constraint arrays grown by QX_add_cons (numCons entries) -------
    // Bounds, types, values, names, scalings and tolerances live in ctx->prob.
    double* cConstants;       // added to the constraint's value by every evaluation
    int32_t* cConvexity;      // declared curvature: 1 convex, -1 concave, 0 none

    // ---- Least-squares residuals (ctx->prob.numRsds entries; values in prob.r)
    int32_t* rsdTypes;        // -1 none, 0 callback, 1 linear
    double* rsdConstants;     // added to the residual's value by every evaluation

    // ---- Mixed-integer variable settings (numVars entries, on first use) ----
    double* mipXInitVals;     // its existence means an initial point was given
    int32_t* xPriorities;     // branching priority; 0 none
    int32_t* xStrategies;     // -1 not set, else the mip_intvar_strategy value
    int32_t numPriorities;    // stores of a positive priority
    int32_t numRelaxStrategies;
    int32_t numMpecStrategies;
    // Reference points of a nested tree search (numRefPoints arrays of
    // numVars values each, grown with the variables); none in a context
    // made by the caller. Copied into child contexts.
    int32_t numRefPoints;
    double** refPoints;

    // ---- Solve preparation (QX_solve) ----------------------------------------
    int32_t isMipModel;        // some variable is integer or binary (not in a relaxation)
    int32_t numRsdCols;        // columns of the residual Jacobian: numVars for least squares
    int32_t seedUsed;          // max(ms_seed, 0) of the last solve
    int32_t numVarsLastSolve;  // numVars, numCons and jacNnz at the end of the last solve
    int32_t numConsLastSolve;
    int64_t nnzJLastSolve;
    // Merged Jacobian rows (the nonzeros are ctx->prob.jacIndexCons/Vars).
    int64_t* jacRowStarts;     // numCons + 1: first nonzero of each constraint
    int32_t* jacRowCounts;     // numCons: nonzeros of each constraint
    // The exact Hessian pattern of the model, built by the first preparation
    // whatever Hessian option that solve used; ctx->prob.hessNnz shows it
    // (in ctx->prob.hessIndex1/2) only while the exact Hessian is in use.
    int32_t hessPatternBuilt;
    int64_t hessPatternNnz;
    // Buffers of the value evaluation under eval_fcga.
    double* evalFcgaObjGrad;   // numVars
    double* evalFcgaJac;       // jacNnz
    // The solve-summary object of the running solve (out_jsoninfo 1).
    struct cJSON* jsonRoot;
};
