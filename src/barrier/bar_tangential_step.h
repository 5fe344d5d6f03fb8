// Pieces of the tangential step shared by its files.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// One projected-CG solve of the tangential subproblem into dTangential
// (first iterate into firstCgIterate, multiplier estimate into
// trRowWork[2]); sets pcgStatus and cgIterations. The kernel's result: 0,
// 1 (a Hessian product failed) or negative (time limit).
int32_t runTangentialCG(QX_context* ctx);
// Keeps the slacks of v + t above -tau (unless the restricted variant cuts
// the total step later). 0, or 1 when a Hessian product failed.
int32_t protectTangentialSlacks(QX_context* ctx, bool kktBased);
// The KKT-based step of the fallback with a regularised KKT matrix: sets
// cred for v + t and tells whether it increases the linearised norm.
bool fallbackStepIncreasesResidual(QX_context* ctx);
// The fallback's multiplier step, cleaned and cut to the boundary.
void cutMultiplierStep(QX_context* ctx);

}  // namespace quarix
