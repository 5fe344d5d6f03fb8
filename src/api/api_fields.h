// Fields of the solver context that belong to the public interface and its
// model store. Plain data only (the context is zero-filled and copied
// bytewise). The counts, bounds, types, point and multipliers of the model
// live in the problem-data group (ctx->prob) that the legacy loads share.
#pragma once

#include <cstdint>

struct QxApiFields {
    // ---- Call frame ---------------------------------------------------------
    int32_t apiCreated;   // 1 once initApiState ran (QX_new and child contexts)
    int32_t modelState;   // 0 never solved, -1 solved and unchanged, 1 changed since

    // ---- Per-variable arrays grown by QX_add_vars (numVars entries) ---------
    int32_t* xInitGiven;      // 1 where an initial primal value was stored
    double* objGradValues;    // dense objective gradient, filled by the solve
    double* hessVecWork;      // Hessian-vector work array of the evaluations
    double* varDualInitVals;  // initial dual values of the variable bounds

    // ---- Optional per-variable arrays, created on first use -----------------
    int32_t* varProperties;   // QX_VAR_LINEAR bits
    int32_t* honorBnds;       // QX_HONORBNDS_* per variable
    double* xFeasTols;        // 0 or below: the general tolerance applies
    double* xScaleFactors;    // 1.0 where none was given
    double* xScaleCenters;
    char** xNames;            // owned copies; null where none was given
    int32_t varPropertiesGiven;
    int32_t honorBndsGiven;
    int32_t xFeasTolsGiven;
    int32_t xScalingsGiven;
    int32_t namesGiven;       // any name: objective, variable or constraint

    // ---- Objective ------------------------------------------------------------
    int32_t objProperty;      // 1 or -1 as recorded by QX_set_obj_property, else 0
    double objScaleFactor;
    int32_t objScalingGiven;
    char* objName;

    // ---- Per-constraint arrays grown by QX_add_cons (numCons entries) -------
    // Bounds, types and values live in ctx->prob (cLoBnds, cUpBnds, conTypes, c).
    double* cConstants;       // added to the constraint's value by every evaluation
    int32_t* cConvexity;      // declared curvature: 1 convex, -1 concave, 0 none
    int32_t* splitRow;        // 1 where the solver space splits a ranged row

    // ---- Optional per-constraint arrays, created on first use ---------------
    double* cFeasTols;        // 0 or below: the general tolerance applies
    double* cScaleFactors;    // 1.0 where none was given
    char** cNames;            // owned copies; null where none was given
    int32_t cScalingsGiven;   // constraint or pair scale factors were given

    // ---- Least-squares residuals (ctx->prob.numRsds entries) ----------------
    double* r;                // residual values, written by a solve
    int32_t* rsdTypes;        // -1 none, 0 callback, 1 linear
    double* rsdConstants;     // added to the residual's value by every evaluation

    // ---- Mixed-integer variable settings (numVars entries, on first use) ----
    double* mipXInitVals;     // its existence means an initial point was given
    int32_t* xPriorities;     // branching priority; 0 none
    int32_t* xStrategies;     // -1 not set, else the mip_intvar_strategy value
    int32_t numPriorities;    // stores of a positive priority
    int32_t numRelaxStrategies;
    int32_t numMpecStrategies;
};
