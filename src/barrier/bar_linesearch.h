// What the line search asks of the second-order correction, the watchdog
// and the slack reset of trial points.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Sets socReady when a second-order correction should be computed for the
// rejected trial.
void socDecide(QX_context* ctx);
// Replaces the trial point by the corrected one (xTrial, dSaved and, for a
// direct step, lambdaTrial and dLambdaSaved); sets socFailed when no
// correction could be made, leaving the plain step to the search.
void socStep(QX_context* ctx);
// Saves the current point for a watchdog sequence: the new watchdog state
// (1 when a sequence starts, 0 when nothing was saved).
int32_t watchdogSave(QX_context* ctx);
// Merit at the trial point after its slacks are reset to the constraint
// values; keeps cTrial as the evaluation left it in cTrialKept where its
// second pass or a second-order correction may need it.
void trialMeritWithSlackReset(QX_context* ctx);

}  // namespace quarix
