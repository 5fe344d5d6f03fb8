// The algorithm loop of a single solve: into solver space, one algorithm
// run, back to the user's space; then a barrier restart, a crossover into
// the active-set method, or the postsolve.
#include <algorithm>
#include <cmath>

#include "activeset/activeset.h"
#include "barrier/barrier.h"
#include "context/context.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "driver/driver_internal.h"
#include "minlp/cuts_continuous.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// Restart requests honoured in one solve; the barrier's own restarts option
// keeps far below this, so a method that kept asking cannot loop forever.
constexpr int kMaxRestartPasses = 100;

double largestMagnitude(const double* v, int64_t n) {
    double m = 0.0;
    for (int64_t i = 0; v != nullptr && i < n; ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

void postsolveIfDone(QX_context* ctx) {
    if (ctx->solveStatus == kSolveEnded && ctx->opt.presolve != kOptionOff) presolvePostsolve(ctx, ctx->pre.record);
}

}  // namespace

int runAlgorithm(QX_context* ctx) {
    QxDriverFields& d = ctx->drv;
    QxOptions& o = ctx->opt;
    // Each pass is one algorithm run: one per restart request of the barrier
    // and at most one crossover.
    int restarts = 0;
    for (;;) {
        toSolverSpace(ctx, ctx->pre.record);
        const int alg = ctx->inUse.algorithm;
        ++d.algorithmRuns;
        if (alg == kAlgActive || alg == kAlgSqp) {
            if (o.debug == kDebugExecution) logPrintf(ctx, "--- Debug: start active-set/SQP alg (status=%d)\n", ctx->solveStatus);
            slqpMain(ctx);
        } else {
            if (o.debug == kDebugExecution) logPrintf(ctx, "--- Debug: start barrier alg (status=%d)\n", ctx->solveStatus);
            d.restartRequest = 0;
            barrierMain(ctx);
        }
        const int rc = ctx->returnCode;
        if (ctx->solveStatus == kSolveEnded && (rc == QX_RC_OUT_OF_MEMORY || rc == QX_RC_OPEN_FILE_ERR)) return 0;
        fromSolverSpace(ctx, ctx->pre.record);

        if (d.restartRequest && alg != kAlgActive && alg != kAlgSqp && restarts < kMaxRestartPasses) {
            d.restartRequest = 0;
            ++restarts;
            freeSolverWorkspace(ctx);
            allocateQuasiNewtonStorage(ctx);
            ctx->solveStatus = kSolveRunning;
            ctx->numMinorIters = 0;
            ctx->bar.loop.iterCount = 0;
            continue;
        }

        if (ctx->isMipSubproblem) {
            if ((alg == kAlgDirect || alg == kAlgCg) && ctx->solveStatus == kSolveEnded && rc >= -299 && rc <= -200 &&
                ctx->absFeasError <= 0.01)
                o.bar_maxcrossit = std::max(o.bar_maxcrossit, 5);
            // The cuts of a node relaxation wait in the context's store for
            // the separation driver; the generator's result decides whether
            // they are handed over.
            if (alg == kAlgDirect && rc == 0 && ctx->solveStatus == kSolveEnded) {
                if (ctx->mip.gomoryFlag && !ctx->pre.linearProgram)
                    cutsStoreSetResult(ctx, kMinlpCutGomory, CUTSaddGomoryNLP(ctx));
                if (ctx->mip.liftProjectFlag)
                    cutsStoreSetResult(ctx, kMinlpCutLiftProject, CUTSaddLiftProject(ctx));
            }
        }

        if (alg == kAlgActive || alg == kAlgSqp) {
            postsolveIfDone(ctx);
            return 1;
        }
        const bool codeAllows = rc == 0 || ctx->isMipSubproblem;
        if (!(o.bar_maxcrossit > 0 && ctx->solveStatus == kSolveEnded && codeAllows && d.barrierIneqRows > 0)) {
            postsolveIfDone(ctx);
            return 1;
        }

        // Crossover from the barrier solution into the active-set method.
        if (o.newpoint == kNewpointSaveOne || o.newpoint == kNewpointSaveAll) writeNewpointFile(ctx);
        d.savedBarrierCode = rc;
        const int32_t nS = ctx->pre.numVarsSolver;
        d.activeSetLastStepNorm = largestMagnitude(d.barrierStep, nS);
        freeSolverWorkspace(ctx);
        ctx->inUse.algorithm = kAlgActive;
        ctx->solveStatus = kSolveRunning;
        const int64_t nm = static_cast<int64_t>(nS) + ctx->pre.numConsSolver;
        ctx->penaltyParameter =
            std::min(std::max(ctx->penaltyParameter, 10.0 * largestMagnitude(ctx->pre.solverLambda, nm)), 1e10);
        d.crossover = 1;
        d.satisfactory = 0;
        if (o.outlev > 1) logPrintf(ctx, "Starting crossover mode...\n");
    }
}

}  // namespace quarix
