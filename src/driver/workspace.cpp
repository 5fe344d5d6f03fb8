// Release of the solve-time workspace of one algorithm run. Every slot goes
// through the null-safe typed release, so both routines may run again on a
// partly or wholly released context.
#include "activeset/activeset.h"
#include "api/api.h"
#include "context/context.h"
#include "context/state_release.h"
#include "barrier/barrier.h"
#include "driver/driver_internal.h"
#include "kernels/iterative.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// The user's linear-solver callback releases its data for each barrier
// system it served (phase 4).
void releaseLinsolverCallback(QX_context* ctx) {
    if (ctx->linsolverCallback == nullptr) return;
    const bool served0 = ctx->bar.lsys.aug.be.backendCode == -1;
    const bool served1 = ctx->bar.lsys.kkt.be.backendCode == -1;
    if (!served0 && !served1) return;
    callLinsolverCallback(ctx, 0, 4, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (ctx->inUse.algorithm == kAlgDirect && served1)
        callLinsolverCallback(ctx, 1, 4, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void freeSolverWorkspace(QX_context* ctx) {
    freeDoubleArray(&ctx->bar.dbg.checksumWorkArray);
    ctx->bar.dbg.checksumWorkLength = 0;
    freeDoubleArray(&ctx->bar.hess.prevObjGrad);
    freeDoubleArray(&ctx->bar.hess.prevJacValues);
    freeLbfgsState(ctx);
    // The rewrite marks sit on the classification that freeBarrierWork releases.
    freeConeReformulation(ctx);
    freeBarrierWork(ctx);
    freeAugStructure(ctx);
    freeKKTStructure(ctx);
    releaseLinsolverCallback(ctx);
}

// Steps 1-3: the work arrays, then the kits of the active-set systems; 4: the
// LP engines of the penalty LP and LP2. The release runs between solves and
// at QX_free, where no unwind point exists: a PARDISO release error is
// reported and the release goes on.
void freeActiveSetWorkspace(QX_context* ctx) {
    asReleaseWorkState(ctx);
    slqpReleaseLoopState(ctx);
    asReleaseLinsys(ctx, false);
    // Whatever algorithm ran last: a barrier solve that crossed over into the
    // active-set method opened the engines too. The release skips what is not open.
    if (!ctx->pre.unconstrained) lpEngineRelease(ctx);
}

void releaseDriverState(QX_context* ctx) {
    freeSolverWorkspace(ctx);
    freeBarrierSwitchState(ctx);
    freeActiveSetWorkspace(ctx);
}

}  // namespace quarix
