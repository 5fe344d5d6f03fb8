// One multistart sub-solve: draw and evaluate a start point, prepare the
// thread's child (options, time limits, initial values), solve it, sum its
// statistics, print its table row and hand the result to the judgement.
#include <algorithm>
#include <cfloat>
#include <string>

#include "context/context.h"
#include "context/solve_status.h"
#include "driver/ms_run.h"
#include "eval/eval.h"
#include "params/option_values.h"
#include "params/params.h"
#include "quarix.h"

namespace quarix {

namespace {

bool doneRaised(const MsRun& run) { return run.done.load(std::memory_order_acquire) != 0; }
bool stopRaised(QX_context* ctx) { return __atomic_load_n(&ctx->creatorStopFlag, __ATOMIC_ACQUIRE) != 0; }

// The objective and constraints at the thread's point on the calling
// context; the time limit is tested before and after.
int evaluateStartPoint(MsRun& run, MsThread& th) {
    QX_context* ctx = run.ctx;
    int rc = msTimeExceeded(ctx);
    if (rc != 0) return rc;
    const float before = th.timers.wallTotal[QX_WALL_MULTISTART_PASS];
    timerStart(&th.timers, QX_WALL_MULTISTART_PASS);
    if (!stopRaised(ctx)) {
        double* values = th.values.empty() ? nullptr : th.values.data();
        // The combined evaluation fills scratch arrays of the context.
        if (ctx->opt.eval_fcga == kOptionOn) {
            std::lock_guard<std::mutex> lock(run.evalLock);
            rc = callbackForFC(ctx, th.x.data(), &th.objective, values, ctx->creatorUserPtr);
        } else {
            rc = callbackForFC(ctx, th.x.data(), &th.objective, values, ctx->creatorUserPtr);
        }
        if (rc == 0) rc = msTimeExceeded(ctx);
    }
    const float spent = timerStopAccumulate(&th.timers, QX_WALL_MULTISTART_PASS) - before;
    std::lock_guard<std::mutex> lock(run.statsLock);
    run.st->startPointEvalTime += spent;
    return rc;
}

void drawPoint(MsRun& run, MsThread& th) {
    QX_context* ctx = run.ctx;
    if (ctx->opt.ms_deterministic == 1) {
        // The k-th start point is the k-th draw, whichever thread takes it.
        std::lock_guard<std::mutex> lock(run.startPointLock);
        msInitialPoint(ctx, run.st, th.failures, &ctx->randState, th.x.data());
        th.solveNumber = ++run.solveCounter;
    } else {
        msInitialPoint(ctx, run.st, th.failures, &th.randState, th.x.data());
    }
}

// A start point for index > 0; false when the run stopped for evaluation
// failures. A point with an evaluation error (-502) is accepted: the
// sub-solve starts from it and moves away.
bool startPoint(MsRun& run, MsThread& th) {
    QX_context* ctx = run.ctx;
    for (;;) {
        drawPoint(run, th);
        const int rc = evaluateStartPoint(run, th);
        if (rc >= 0 || rc == QX_RC_EVAL_ERR) {
            th.failures = 0;
            return true;
        }
        ++th.failures;
        if (ctx->opt.debug == kDebugExecution)
            logPrintf(ctx, "--- Debug:   eval FC error, have failed %d consecutive times\n", th.failures);
        if (th.failures >= run.st->maxFailures) {
            {
                std::lock_guard<std::mutex> lock(run.resultLock);
                run.st->failuresAtStop = th.failures;
            }
            msStopRun(run, kMsKeepCode);
            return false;
        }
        // A new draw would change which point the later solves get.
        if (stopRaised(ctx) || ctx->opt.ms_deterministic == 1) return true;
    }
}

void openLog(MsRun& run, MsThread& th) {
    QX_context* ctx = run.ctx;
    if (__atomic_load_n(&ctx->opt.ms_outsub, __ATOMIC_RELAXED) <= 0 || ctx->opt.outlev <= 0) return;
    openSubsolveLog(ctx, th, &ctx->opt.ms_outsub, "quarix_ms_" + std::to_string(th.solveNumber) + ".log",
                    "quarix_ms.log");
}

SubsolveLimits multistartLimits(const QX_context* ctx) {
    return {QX_CPU_MULTISTART, QX_WALL_MULTISTART, ctx->opt.ms_maxtime_cpu, ctx->opt.ms_maxtime_real};
}

void prepareOptions(MsRun& run, MsThread& th) {
    prepareChildOptions(run.ctx, th.child, multistartLimits(run.ctx));
    th.child->opt.ms_maxsolves = 0;
}

// The thread's point and the context's multipliers as the child's initial
// values. The first solve keeps the caller's marks of what was given; the
// later ones compute their own multipliers. The last setter's code.
int setChildInitialValues(MsRun& run, MsThread& th) {
    QX_context* ctx = run.ctx;
    QX_context* child = th.child;
    const QxProblemData& p = ctx->prob;
    const int32_t m = run.sizes.leastSquares ? 0 : p.numCons;
    int rc = 0;
    if (p.x != nullptr) rc = QX_set_var_primal_init_values_all(child, th.x.data());
    if (p.lambda != nullptr) {
        if (m > 0) rc = QX_set_con_dual_init_values_all(child, p.lambda);
        rc = QX_set_var_dual_init_values_all(child, p.lambda + m);
    }
    if (th.solveNumber == 1) {
        child->noInitialPoint = ctx->noInitialPoint;
        child->noInitialMultipliers = ctx->noInitialMultipliers;
        if (p.xInitGiven != nullptr && child->prob.xInitGiven != nullptr)
            std::copy(p.xInitGiven, p.xInitGiven + p.numVars, child->prob.xInitGiven);
    } else {
        child->noInitialMultipliers = 1;
    }
    return rc;
}

// The non-convex quadratic start strategy of sub-solve i: automatic gives
// strategies 0 to 4 to the first five solves.
void chooseQuadraticStart(MsRun& run, MsThread& th, int i) {
    QX_context* ctx = run.ctx;
    if (ctx->pre.quadraticProgram == 0 && ctx->pre.qcqp == 0) return;
    const int32_t v = ctx->opt.ncvx_qcqp_init;
    if (v == kNcvxInitAuto) th.child->opt.ncvx_qcqp_init = i <= 4 ? i : 0;
    else if (v >= 0) th.child->opt.ncvx_qcqp_init = i == 0 ? v : 0;
}

void printRow(MsRun& run, const MsThread& th, int r, double feasAbs, double optAbs, double seconds) {
    QX_context* ctx = run.ctx;
    std::lock_guard<std::mutex> lock(run.outputLock);
    const unsigned number = static_cast<unsigned>(th.solveNumber);
    const unsigned thread = static_cast<unsigned>(th.threadNumber);
    if (ctx->isMip != 0)
        logPrintf(ctx, "%8u  %8u  %6d  %14.6e %11.3e %10.3f\n", number, thread, r, th.objective, feasAbs, seconds);
    else
        logPrintf(ctx, "%8u  %8u  %6d  %14.6e %11.3e %11.3e %10.3f\n", number, thread, r, th.objective, feasAbs, optAbs,
                  seconds);
}

// Solves the child and examines the result.
void solveChild(MsRun& run, MsThread& th) {
    QX_context* ctx = run.ctx;
    QX_context* child = th.child;
    const int r = solveThreadChild(th, run.statsLock, *run.st);
    double seconds = 0.0;
    QX_get_solve_time_real(child, &seconds);
    if (child->errorState != 0) msStopRun(run, r);

    SubsolveResult res{r, DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
    if (!stopRaised(ctx)) {
        readChildResult(th, run.sizes.leastSquares, &res);
        printRow(run, th, r, res.feasAbs, res.optAbs, seconds);
    }
    msExamineResult(run, th, res);
}

}  // namespace

void msStopRun(MsRun& run, int code) {
    QX_context* ctx = run.ctx;
    if (code != kMsKeepCode) __atomic_store_n(&ctx->returnCode, code, __ATOMIC_RELAXED);
    __atomic_store_n(&ctx->creatorStopFlag, 1, __ATOMIC_RELEASE);
    __atomic_store_n(&ctx->solveStatus, kSolveEnded, __ATOMIC_RELAXED);
    run.done.store(1, std::memory_order_release);
}

void multiStartOnePass(MsRun& run, MsThread& th, int i) {
    QX_context* ctx = run.ctx;
    const QxOptions& o = ctx->opt;
    if (o.ms_deterministic == 0) th.solveNumber = i + 1;
    if (!doneRaised(run) && (i == 0 || startPoint(run, th)) && !doneRaised(run)) {
        openLog(run, th);
        {
            std::lock_guard<std::mutex> lock(run.counterLock);
            ++run.st->solvesStarted;
        }
        if (o.outlev > 1 && th.record.stream != nullptr) {
            logPrintf(th.child, "\n");
            logPrintf(th.child, "Solving from new start point (number %d of %d) <multistart>.\n\n", th.solveNumber,
                      o.ms_maxsolves);
        }
        prepareOptions(run, th);
        const int rc = setChildInitialValues(run, th);
        if (rc < 0) {
            ctx->errorState = 1;
            msStopRun(run, rc);
        }
        chooseQuadraticStart(run, th, i);
        if (!doneRaised(run)) solveChild(run, th);
    }
    closeSubsolveLog(th);
    // The next sub-solve on this child starts clean.
    freeLinearSolverData(th.child);
}

}  // namespace quarix
