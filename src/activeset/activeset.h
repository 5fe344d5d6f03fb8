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

}  // namespace quarix
