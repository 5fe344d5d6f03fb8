// Barrier methods: what other subsystems may call.
#pragma once

#include <cstdint>

#include "platform/linsys_ops.h"

struct QX_context;

namespace quarix {

// ---- Solve driver: main loop of the interior-point methods -------------------
// Runs the barrier method in solver space; leaves the return code and solve
// status 5 in the context and may set ctx->drv.restartRequest to ask the
// dispatch loop for a fresh start.
void barrierMain(QX_context* ctx);

// ---- Work state -------------------------------------------------------------
// Releases every array of the barrier work state (null-safe, repeatable).
void freeBarrierWork(QX_context* ctx);
// Releases the barrier state kept across the restarts of a solve (the
// proximal centre of the switches).
void freeBarrierSwitchState(QX_context* ctx);
// ---- Rewritten norm constraints ----
// Takes the rewrite marks off the rewritten norm constraints (conic and
// bounded above again) and releases the rewrite's arrays (null-safe,
// repeatable).
void freeConeReformulation(QX_context* ctx);
// Release each linear system's back-end arrays and matrix values (nothing for
// a system that was not formed).
void freeAugStructure(QX_context* ctx);
void freeKKTStructure(QX_context* ctx);

// ---- Set-up steps of a barrier run (called by bar_init and bar_alloc) --------
// Start values of mu, muPrev, muTol and muPow for a barrier run.
void initBarrierParameter(QX_context* ctx);
// mu from the largest constraint residual (start of a feasibility run);
// both outputs receive it.
void initMuFromInfeasibility(QX_context* ctx, double* out1, double* out2);
// Set the controls of the system's back end, build its index arrays from the
// layout's pattern and, for the callback, make its initialising call.
void initAugSolverControls(QX_context* ctx);
void initKKTSolverControls(QX_context* ctx);
// Penalty, ratio and Hessian-cache state of a new solve (the barrier
// initialisation calls it once per solve).
void initStepState(QX_context* ctx);
// Size and allocate each system for its current form (nothing with the dense
// QR solver, outside the direct algorithm for the KKT matrix, or while the
// augmented system lives in the KKT storage).
void allocKKTStructure(QX_context* ctx);
void allocAugStructure(QX_context* ctx);
// Starts feasible mode at the current point x (a passing testPointFeasible
// is the caller's): the bounds of every variable are honoured from now on and
// the slacks are reset to the constraint values. Prints the start message
// once per solve.
void startFeasibleMode(QX_context* ctx);
// Releases the form-ineqs elimination and the dense QR arrays of the run.
void freeLinsysVariantArrays(QX_context* ctx);

}  // namespace quarix
