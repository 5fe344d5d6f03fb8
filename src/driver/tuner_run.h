// The tuner: one sub-solve per combination of values of the tuned options,
// the fastest locally optimal result kept and copied into the calling
// context, statistics per option value and the summary files.
#pragma once

#include "driver/subsolve_team.h"

namespace quarix {

// The whole tuner run of a continuous or mixed-integer solve; returns the
// final return code, also left in the context, and leaves the solve status
// at 5. startObjective is the objective at the caller's start point.
int tunerSolve(QX_context* ctx, double startObjective);

}  // namespace quarix
