// Active-set and SQP methods: what other subsystems may call.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// ---- LP engines ----------------------------------------------------------
// Releases the LP engine handles of act_lpsolver (and any Clp handle).
void lpEngineRelease(QX_context* ctx);
// Gives a sub-solve's child a copy of the parent's Clp LP handle (out of
// memory takes the parent's fatal exit) and, under Xpress, a problem copied
// from the parent's.
void lpEngineCopyToChild(QX_context* parent, QX_context* child);

// ---- Mixed-integer SQP: projection and rounding ------------------------------
// Moves x (n values) into [lo, up] and rounds the variables of type integer
// or binary (types: 0 continuous, 1 integer, 2 binary; null: all continuous)
// to the nearer integer inside the bounds, a tie downwards. Nonzero when x was
// outside its bounds or such a variable was not integral; x changes only
// when apply is set.
int misqpProjectRoundIntegers(QX_context* ctx, int apply, int n, const int32_t* types, const double* lo,
                              const double* up, double* x);

// ---- Linear algebra and evaluations ------------------------------------------
// The linear-solver code of the active-set systems for a resolved linsolver
// value (3 dense QR, 4 MA27, 5 MA57, 6 PARDISO).
int32_t asLinsolverCode(int32_t linsolver, int32_t n);
// The systems of a solve with n variables: the solver code and the kit
// controls (the KKT system's for the SQP algorithm).
void asInitLinsys(QX_context* ctx, int32_t n, bool withKkt);
// Release of the solve-time workspace of the active-set method: the work
// arrays, then the systems (kit engines and arrays; PARDISO's handles get
// phase -1 once). Safe to repeat; never throws.
void asReleaseWorkState(QX_context* ctx);
void asReleaseLinsys(QX_context* ctx, bool fatalOnError);

// ---- Main loop -----------------------------------------------------------------
// One active-set solve of the problem in solver space (algorithm 3, and the
// crossover from a barrier solution): the outcome is the context's return
// code and status.
void slqpMain(QX_context* ctx);
// Frees the arrays of the main loop; safe to repeat.
void slqpReleaseLoopState(QX_context* ctx);

}  // namespace quarix
