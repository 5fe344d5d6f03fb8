// Fields of the solver context that belong to the public interface and its
// model store. Plain data only (the context is zero-filled and copied
// bytewise). The counts, bounds, types, point and multipliers of the model
// live in the problem-data group (ctx->prob) that the legacy loads share,
// and so do the names, scalings, tolerances and per-variable flags.
#pragma once

#include <cstdint>

struct QxApiFields {
    // ---- Call frame ---------------------------------------------------------
    int32_t apiCreated;   // 1 once initApiState ran (QX_new and child contexts)
    int32_t modelState;   // 0 never solved, -1 solved and unchanged, 1 changed since

    // ---- Per-variable arrays grown by QX_add_vars (numVars entries) ---------
    double* hessVecWork;      // Hessian-vector work array of the evaluations
    double* varDualInitVals;  // initial dual values of the variable bounds

    // ---- Objective ------------------------------------------------------------
    int32_t objProperty;      // 1 or -1 as recorded by QX_set_obj_property, else 0
};
