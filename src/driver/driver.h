// Solve driver: what other subsystems may call of the solve entry, the
// single-solve set-up and the drivers of sub-solves.
#pragma once

struct QX_context;

namespace quarix {

// Release the solve-time workspace of the barrier methods and of the
// active-set method. Every slot is freed through the null-safe typed
// release, so both may run again on a partly released context. A sparse
// solver's failure to release ends through the fatal exit.
void freeSolverWorkspace(QX_context* ctx);
void freeActiveSetWorkspace(QX_context* ctx);

// Time limits of the drivers of sub-solves, polled by the evaluations of
// their children on the driver's own context: 0 within the limits; at a
// limit the driver's stop flag (creatorStopFlag) is set and the result is
// -401 when the driver has found a feasible point, else -411.
int tunerTimeExceeded(QX_context* tuner);
int msTimeExceeded(QX_context* multistart);
int maTimeExceeded(QX_context* multiAlg);

}  // namespace quarix
