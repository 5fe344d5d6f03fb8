// Fields of the solver context that belong to the evaluation layer. Plain
// data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

#include "quarix.h"

// Function pointers recorded by the legacy callback setters, one field per
// setter. Nothing ever calls them: evaluations go through the model's
// callback records. They are only tested for presence, in pairs of a value
// and a derivative field (func/grad, func64/grad64, res/jac in the nvec, the
// plain and the 64 forms). Only their setters write them.
struct QxLegacyCallbacks {
    QXL_callback_fn* legacyFuncCallback;
    QXL_callback_fn* legacyFuncCallback64;
    QXL_callback_fn* legacyGradCallback;
    QXL_callback_fn* legacyGradCallback64;
    QXL_callback_fn* legacyHessCallback;
    QXL_callback_fn* legacyHessCallback64;
    QXL_callback_fn* legacyNewpointCallback;
    QXL_callback_fn* legacyNewptCallback;
    QXL_callback_fn* legacyNewptCallback64;
    QXL_callback_fn* legacyMipNodeCallback;
    QXL_callback_fn* legacyMipNodeCallback64;
    QXL_callback_fn* legacyMsProcessCallback;
    QXL_callback_fn* legacyMsProcessCallback64;
    QXL_callback_fn* legacyMsInitptCallback;
    QXL_callback_fn* legacyResCallbackNvec;
    QXL_callback_fn* legacyJacCallbackNvec;
    QXL_callback_fn* legacyResCallback;
    QXL_callback_fn* legacyJacCallback;
    QXL_callback_fn* legacyResCallback64;
    QXL_callback_fn* legacyJacCallback64;
};

struct QxEvalFields {
    int32_t reserved;
    // The Gauss-Newton Hessian is used through products only: no matrix.
    int32_t gnByProducts;

    // ---- Complementarity pairs in the user's variable space ---------------
    // Pairs are only ever added. Invariants: both indices lie in [0, numVars),
    // the two differ, no variable is in two pairs, compPartner is symmetric.
    int32_t numCompCons;
    int32_t* indexComps1;     // numCompCons first variables
    int32_t* indexComps2;     // numCompCons second variables
    int32_t* compPartner;     // numVars entries: the partner, -1 for none

    // ---- Optional per-pair data, created on first use (numCompCons) -------
    double* ccFeasTols;       // 0 or below: the general tolerance applies
    double* ccScaleFactors;   // 1.0 where none was given
    char** ccNames;           // owned copies; null where none was given
};
