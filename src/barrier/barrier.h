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

// Solves the factored primal-dual KKT system for rhs (nPrimal + nRows
// entries; destroyed, holds the solution on return): the primal part goes to
// xOut, the row part, sign reversed, to lambdaOut. Also after barrierMain
// returned, until the work state is released (the cuts of a node solve).
void barrierKKTsolve(QX_context* ctx, double* xOut, double* lambdaOut, double* rhs, double* work1,
                     double* work2, double* work3, int32_t maxRefine, int32_t skipCompact);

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

}  // namespace quarix
