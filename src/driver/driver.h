// Solve driver: what other subsystems may call of the solve entry, the
// single-solve set-up and the drivers of sub-solves.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

struct MultiStartState;

// The solve-time workspaces and the barrier's switch state: the driver's
// part of the release of the solver state (context/state_release.h), run at
// the end of each solve.
void releaseDriverState(QX_context* ctx);

// The tuner (tuner 1) of a continuous or mixed-integer solve: one sub-solve
// per combination of the tuned option values; the best result goes into
// the context. Returns the final return code, also left in the context,
// and leaves the solve status at 5. startObjective is the objective at the
// caller's start point.
int tunerSolve(QX_context* ctx, double startObjective);

// Time limits of the drivers of sub-solves, polled by the evaluations of
// their children on the driver's own context: 0 within the limits; at a
// limit the driver's stop flag (creatorStopFlag) is set and the result is
// -401 when the driver has found a feasible point, else -411.
int tunerTimeExceeded(QX_context* tuner);
int msTimeExceeded(QX_context* multistart);
int maTimeExceeded(QX_context* multiAlg);

// ---- Multistart start points and point repository --------------------------
// A multistart state from the context's sizes, point and options (ms_*,
// objrange, the objective goal), with its repository of ms_num_to_save
// distinct feasible points; "quarix_mspoints.log" is written with its header
// when ms_num_to_save > 0. Stored in *handle before its vectors are
// allocated, so that msRepositoryFree releases a state that out of memory
// left half made (the context's fatal exit: call in the context's thread).
void msRepositoryCreate(QX_context* ctx, MultiStartState** handle);
// One start point of the context's numVars entries into x, drawn with
// randState around the state's start point; failures is the count of
// consecutive start-point evaluation failures (0 outside a multistart run).
void msInitialPoint(QX_context* ctx, MultiStartState* st, int failures, int32_t* randState, double* x);
// Releases the state and its repository and nulls *handle; null does nothing.
void msRepositoryFree(QX_context* ctx, MultiStartState** handle);

}  // namespace quarix
