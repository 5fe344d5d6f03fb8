// One sub-solve of the multi-algorithm driver and the judgement of its
// result: the child's options for its algorithm, its starting data, the
// solve, the sums, the table row, the best result and the stop rule.
#include <cfloat>
#include <string>

#include "context/context.h"
#include "context/solve_status.h"
#include "driver/driver.h"
#include "driver/ma_run.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// Runs one algorithm on a thread's child context and decides whether its result becomes the best
// so far. A pass tests the done flag before preparing the child, before solving and again under
// the result lock, so a result that arrives after the run has ended is not judged. Judgement and
// stop rule share one hold of that lock, which keeps another thread from changing the record
// between them.
bool doneRaised(const MultiAlgRun& run) { return run.done.load(std::memory_order_acquire) != 0; }
// The acquire load pairs with the release store in maStopRun.
bool stopRaised(QX_context* ctx) { return __atomic_load_n(&ctx->creatorStopFlag, __ATOMIC_ACQUIRE) != 0; }

SubsolveLimits multiAlgLimits(const QX_context* ctx) {
    return {QX_CPU_MULTIALG, QX_WALL_MULTIALG, ctx->opt.ma_maxtime_cpu, ctx->opt.ma_maxtime_real};
}

int32_t outsub(QX_context* ctx) { return __atomic_load_n(&ctx->opt.ma_outsub, __ATOMIC_RELAXED); }

// After a stop the error measures keep the caller's DBL_MAX and no table row is printed.
void solveChild(MultiAlgRun& run, SubsolveThread& th, int i, SubsolveResult* res) {
    QX_context* ctx = run.ctx;
    res->r = solveThreadChild(th, run.statsLock, run.st);
    if (stopRaised(ctx)) return;
    readChildResult(th, run.sizes.leastSquares, res);
    double seconds = 0.0;
    QX_get_solve_time_real(th.child, &seconds);
    std::lock_guard<std::mutex> lock(run.outputLock);
    logPrintf(ctx, "%8u  %8d  %14.6e %11.3e %11.3e %10.3f\n", static_cast<unsigned>(i + 1), res->r, th.objective,
              res->feasAbs, res->optAbs, seconds);
}

}  // namespace

// The done flag is stored last with release order, so a thread that sees it also sees the stop
// flag and the ended status.
void maStopRun(MultiAlgRun& run) {
    QX_context* ctx = run.ctx;
    __atomic_store_n(&ctx->creatorStopFlag, 1, __ATOMIC_RELEASE);
    __atomic_store_n(&ctx->solveStatus, kSolveEnded, __ATOMIC_RELAXED);
    run.done.store(1, std::memory_order_release);
}

void maBestUpdate(MultiAlgRun& run, SubsolveThread& th, const SubsolveResult& res) {
    QX_context* ctx = run.ctx;
    MultiAlgState& st = run.st;
    const int64_t c = ++st.solvesCompleted;
    const double feasScale = errorScale(res.feasAbs, res.feasRel);
    const double optScale = errorScale(res.optAbs, res.optRel);
    const bool feasible = feasibleCode(res.r) || withinFeasTol(th.child, res.feasAbs, feasScale);
    const bool optimal = res.r == 0;
    const bool better = betterObjective(msObjectiveGoal(ctx), th.objective, st.bestObjective);
    bool best;
    // The flags still describe earlier results here. When minimising, a feasible 7 replaces any
    // infeasible point, a feasible 9 is then ignored, an optimal 8 replaces the 7, and a later
    // feasible but not optimal 5 is ignored.
    if (c == 1) best = true;
    else if (st.feasibleFound == 0) best = feasible || res.feasAbs < st.bestFeasError;
    // A code-0 result replaces a feasible estimate even when its objective is worse.
    else if (st.optimalFound == 0) best = optimal || (feasible && better);
    else best = optimal && better;
    if (ctx->opt.debug == kDebugExecution)
        logPrintf(ctx, best ? "--- Debug:   multiple algorithms making this the new best solution\n"
                            : "--- Debug:   multiple algorithms ignoring solution because it's no better\n");
    if (best) keepAsBest(st, th, res, feasScale, optScale, run.sizes);
    if (feasible) {
        st.feasibleFound = 1;
        // maCheckTermination reads this flag to choose between the feasible and infeasible
        // time-limit codes.
        __atomic_store_n(&ctx->drv.multiAlgFeasible, 1, __ATOMIC_RELAXED);
    }
    if (optimal) st.optimalFound = 1;
}

void multiAlgOnePass(MultiAlgRun& run, SubsolveThread& th, int i) {
    QX_context* ctx = run.ctx;
    QX_context* child = th.child;
    if (!doneRaised(run)) {
        if (outsub(ctx) > 0 && ctx->opt.outlev > 0)
            openSubsolveLog(ctx, th, &ctx->opt.ma_outsub, "quarix_ma_" + std::to_string(i + 1) + ".log",
                            "quarix_ma.log");
        prepareChildOptions(ctx, child, multiAlgLimits(ctx));
        // Pass indices 0 to 3 become algorithms 1 to 4.
        child->opt.algorithm = i + 1;
        if (ctx->opt.outlev > 1 && outsub(ctx) > 0 && th.record.stream != nullptr) {
            logPrintf(child, "\n");
            logPrintf(child, "Solving with algorithm %d <multi algorithms>.\n\n", child->opt.algorithm);
        }
        SubsolveResult res{0, DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
        // With fewer threads than algorithms a child is used again, and its previous solve has
        // moved it away from the start.
        if (th.solvesRun > 0) restoreChildStart(ctx, child);
        if (!doneRaised(run)) {
            solveChild(run, th, i, &res);
            std::lock_guard<std::mutex> lock(run.resultLock);
            // Another thread may have ended the run while this one was solving or waiting for the
            // lock.
            if (!doneRaised(run)) {
                maBestUpdate(run, th, res);
                if (maStopRule(ctx, run.st) != DriverStopRule::kNone) maStopRun(run);
            }
        }
    }
    // Cleanup lies outside the done test, so it also runs for a skipped pass.
    closeSubsolveLog(th);
    // The next sub-solve on this child starts clean.
    freeLinearSolverData(child);
}

}  // namespace quarix
