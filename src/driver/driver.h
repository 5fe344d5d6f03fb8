// Solve driver: what other subsystems may call of the solve entry, the
// single-solve set-up and the drivers of sub-solves.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// The solve-time workspaces and the barrier's switch state: the driver's
// part of the release of the solver state (context/state_release.h), run at
// the end of each solve.
void releaseDriverState(QX_context* ctx);

// Time limits of the drivers of sub-solves, polled by the evaluations of
// their children on the driver's own context: 0 within the limits; at a
// limit the driver's stop flag (creatorStopFlag) is set and the result is
// -401 when the driver has found a feasible point, else -411.
int tunerTimeExceeded(QX_context* tuner);
int msTimeExceeded(QX_context* multistart);
int maTimeExceeded(QX_context* multiAlg);

}  // namespace quarix
