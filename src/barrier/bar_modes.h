// Barrier modes across the runs of one solve (restart, switch to the
// feasibility problem and back) and the proximal term of the feasibility
// run, as the initialisation, the evaluations and the KKT assembly use
// them. The main loop's calls are in bar_loop_calls.h; the watchdog's save
// is in bar_linesearch.h.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Barrier modes (ctx->bar.modes.barrierMode, kept across the runs of a solve).
enum BarrierModeCode : int32_t {
    kBarModeFirstRun = 0,
    kBarModeMpecRestart = 1,   // restart after the complementarity fixing
    kBarModeOrdinary = 2,      // run after a restart or after a switch back
    kBarModeFeasibility = 3,   // run on the feasibility problem
    kBarModeSwitchRequested = 4,
    kBarModeBackRequested = 5
};

// Every run, during initialisation: turns a requested mode into the mode of
// the run and clears the per-run switch state.
void startRunMode(QX_context* ctx);
// Start points of the runs that follow a switch (mode 4) and a switch back
// (mode 5): the slacks and extra variables of x.
void initFeasibilityRun(QX_context* ctx);
void initSwitchBackRun(QX_context* ctx);
// The proximal difference and diagonal of the work state from proxCenter
// (bar_switchobj scalarprox or diagprox).
void setupProximalArrays(QX_context* ctx);
// The switch values at the current point: switchWork, its norm and, for
// problems with complementarity pairs, complSwValue.
void switchWorkValues(QX_context* ctx);

// Proximal term of the feasibility run. The diagonal goes into the Hessian
// block of the KKT values (explicit Hessians, hessopt 1 and 7); the product
// y += P x over the n problem variables also serves hessopt 5.
void addProximalDiagonal(QX_context* ctx);
void addProximalHessVec(QX_context* ctx, const double* x, double* y);
// y := alpha * diag(a) * x + beta * y over k entries (y may not alias a).
void diagMatVec(QX_context* ctx, int32_t k, const double* a, const double* x, double* y, double alpha, double beta);

}  // namespace quarix
