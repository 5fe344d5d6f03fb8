// Release of solve-time workspace. The solves allocate nothing yet but the
// barrier array that the context checksum reads.
#include "context/context.h"
#include "barrier/barrier.h"
#include "driver/driver.h"
#include "kernels/iterative.h"

namespace quarix {

void freeSolverWorkspace(QX_context* ctx) {
    freeDoubleArray(&ctx->bar.checksumWorkArray);
    ctx->bar.checksumWorkLength = 0;
    freeDoubleArray(&ctx->bar.prevObjGrad);
    freeDoubleArray(&ctx->bar.prevJacValues);
    freeLbfgsState(ctx);
    freeBarrierWork(ctx);
}

void freeActiveSetWorkspace(QX_context* /*ctx*/) {}

}  // namespace quarix
