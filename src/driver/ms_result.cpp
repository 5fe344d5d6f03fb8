// The judgement of one finished multistart sub-solve, inside the run's
// result section: feasible or not, offered to the repository, compared with
// the best so far, the process callback, and the stop rules of the run.
#include <algorithm>

#include "context/context.h"
#include "driver/ms_run.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// The process callback's code for the run: -504 to stop, -500 for a
// failure, 0 otherwise.
int callProcessCallback(QX_context* ctx, MsThread& th) {
    if (ctx->msProcessCallback == nullptr) return 0;
    auto* callback = reinterpret_cast<QX_ms_process_callback*>(ctx->msProcessCallback);
    const int rc = callback(th.child, th.x.data(), th.lambda.data(), ctx->msProcessUserPtr);
    // Tested before the general negative case because -504 is negative too and would otherwise be
    // reported as a failure.
    if (rc == QX_RC_USER_TERMINATION) {
        logPrintf(ctx, "\nEXIT: User routine for ms_process_callback returned %d.\n", rc);
        return QX_RC_USER_TERMINATION;
    }
    // Any other negative code becomes -500, so -7 is logged as -7 but ends the run with -500.
    // Positive codes are ignored.
    if (rc < 0) {
        logPrintf(ctx, "\nERROR: User routine for ms_process_callback returned %d.\n", rc);
        logPrintf(ctx, "       User's operation apparently failed.\n");
        return QX_RC_CALLBACK_ERR;
    }
    return 0;
}

}  // namespace

void msExamineResult(MsRun& run, MsThread& th, const SubsolveResult& res) {
    QX_context* ctx = run.ctx;
    const QxOptions& o = ctx->opt;
    MultiStartState* st = run.st;
    std::lock_guard<std::mutex> lock(run.resultLock);
    // A sub-solve that finishes after the run was stopped is dropped uncounted, so it cannot
    // change the best result.
    if (run.done.load(std::memory_order_acquire) != 0) return;

    // Numbers results in order of completion, from 1. The lock keeps the numbers unique, and the
    // repository and the ms_maxsolves rule both use them.
    const int c = ++st->solvesCompleted;
    const double feasScale = errorScale(res.feasAbs, res.feasRel);
    const double optScale = errorScale(res.optAbs, res.optRel);
    const bool feasible = feasibleCode(res.r) || withinFeasTol(th.child, res.feasAbs, feasScale);
    const bool optimal = res.r == 0;
    if (feasible) {
        ++st->feasibleSolves;
        repositoryAddPoint(st->repository, ctx, th.x.data(), th.lambda.data(), res.r, c, th.objective, res.feasAbs,
                           res.feasRel, res.optAbs, res.optRel);
    }

    bool best;
    // The first result is kept even if infeasible, so a best always exists. Until a feasible point
    // is known, a smaller absolute error wins: 2 replaces 5. The first feasible point then wins
    // whatever its objective, and after it only a feasible point with a better objective does.
    if (c == 1) best = true;
    else if (st->feasibleFound == 0) best = feasible || res.feasAbs < st->bestFeasError;
    else best = feasible && betterObjective(msObjectiveGoal(ctx), th.objective, st->bestObjective);
    if (o.debug == kDebugExecution)
        logPrintf(ctx, best ? "--- Debug:   multistart making this the new best solution\n"
                            : "--- Debug:   multistart ignoring solution because it's no better\n");
    if (best) keepAsBest(*st, th, res, feasScale, optScale, run.sizes);
    // Set only after the choice above, which needs the earlier value; otherwise the first feasible
    // point would have to beat an infeasible point's objective.
    if (feasible) {
        st->feasibleFound = 1;
        __atomic_store_n(&ctx->drv.multistartFeasible, 1, __ATOMIC_RELAXED);
    }
    if (optimal) st->optimalFound = 1;

    // Runs with resultLock held, so calls never overlap, and for infeasible results too.
    const int callbackCode = callProcessCallback(ctx, th);
    const bool stop = (o.ms_terminate == kMsTerminateOptimal && st->optimalFound) ||
                      (o.ms_terminate == kMsTerminateFeasible && st->feasibleFound) ||
                      o.ms_terminate == kMsTerminateAny || c >= o.ms_maxsolves || msTimeLimitPassed(ctx) ||
                      callbackCode < 0;
    if (stop) msStopRun(run, callbackCode);
}

}  // namespace quarix
