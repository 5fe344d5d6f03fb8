// What the line search asks of the second-order correction, the watchdog
// and the feasibility check of trial points. Until those steps exist the
// stand-ins of bar_later_standins.cpp answer as if they were not in use.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// 1 when a second-order correction should be computed for the rejected trial.
int32_t socDecide(QX_context* ctx);
// Replaces the trial point by the corrected one: 0, or 1 when no correction
// could be computed.
int32_t socStep(QX_context* ctx);
// Saves the current point for a watchdog sequence: the new watchdog state
// (1 when a sequence starts, 0 when nothing was saved).
int32_t watchdogSave(QX_context* ctx);
// 1 when the trial point may be evaluated (bounds that must be honoured,
// feasible mode).
int32_t trialFeasibilityCheck(QX_context* ctx);
// Merit at the trial point, after the slack reset of the correction.
void trialMeritWithSlackReset(QX_context* ctx);

}  // namespace quarix
