// Solve driver: what other subsystems may call of the solve entry, the
// single-solve set-up and the drivers of sub-solves.
#pragma once

struct QX_context;

namespace quarix {

// Releases the solve-time workspace (sparse solvers, algorithm work arrays,
// LP-engine data).
void freeSolverWorkspace(QX_context* ctx);
// Releases the sparse linear solvers' memory and related work arrays.
void freeLinearSolverWorkspace(QX_context* ctx);

}  // namespace quarix
