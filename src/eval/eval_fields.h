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

    // ---- Evaluation state and counters --------------------------------------
    // evalOk: 1 when a value evaluation starts, 0 when it ends with an
    // evaluation error. Written from the threads of the finite differences
    // with atomic stores.
    int32_t evalOk;
    int32_t algFCevals;       // value evaluations of the running algorithm
    int32_t numGNHevals;      // Gauss-Newton Hessian evaluations

    // ---- Gauss-Newton Hessian J'J (least squares, hessopt 7) ---------------
    int32_t gnByProducts;     // 1: the algorithm uses products, no matrix built
    int64_t* gnPerm;          // nnzRJ: residual-Jacobian entry at each row-compressed position
    int32_t* gnColIdx;        // nnzRJ: variable of each position
    int64_t* gnColIdx64;      // nnzRJ: the same, 64-bit
    double* gnValues;         // nnzRJ: residual-Jacobian values, refreshed before each product
    int64_t* gnRowStart;      // numRsds + 1

    // ---- Finite-difference accuracy -----------------------------------------
    // Relative error of the objective (2^-52 at the start of a solve) and the
    // curvature factor (1.0); a value that is not positive counts as those.
    double objRelErrBound;
    double curvatureFactor;
    int32_t fdErrEnabled;     // gradient-error recording is on for this solve
    int32_t fdMessagePrinted; // the thread-count line was printed (never cleared)
    // QXL_set_findiff_relstepsizes: numVars values, or null.
    double* findiffRelStepSizes;

    // ---- Derivative checker -------------------------------------------------
    double* checkValues;      // one per constraint (residual)
    double* checkGrad;        // one per variable
    double* checkJac;         // one per Jacobian (residual-Jacobian) nonzero
    // State of the reverse-communication check: 0 idle, 1 to 3 running.
    int32_t checkState;
    int32_t checkMethod;      // 1 forward, 2 central: fixed when the check starts
    int32_t checkIndex;       // the variable being perturbed
    double checkObjRef;       // reference objective
    double checkSavedX;       // unperturbed value of that variable
    double checkStep;         // divisor of the current quotient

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

    // ---- Analyses that prepare a solve ---------------------------------------
    // Convexity of the quadratic parts (-1 not decided, 0 not convex, 1
    // convex): the objective, and per constraint (numCons, or null).
    int32_t objConvexity;
    int32_t* conConvexity;
    // Negative pivots after which an MA57 factorisation may stop early (it
    // then reports the count so far); shared with the barrier factorisations.
    int32_t negPivotLimit;
    // Noise estimate: numIters when the last one ran. Gradient-error test:
    // fdErrBound (in endSolve) holds a computed bound.
    int32_t noiseEstimateIter;
    int32_t fdErrBoundsValid;
};
