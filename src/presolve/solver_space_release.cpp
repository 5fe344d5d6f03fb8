// Release of the solver-space problem.
#include "context/context.h"
#include "presolve/presolve.h"

namespace quarix {

void freeSolverSpaceData(QX_context* ctx) {
    freeDoubleArray(&ctx->pre.xSolver);
    ctx->pre.numVarsSolver = 0;
}

}  // namespace quarix
