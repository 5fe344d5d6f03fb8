// The main loop of the interior-point methods: initialisation, the dispatch
// of the tasks, the barrier update, the start of an iteration and the exit.
// The first pass factors the system at the start point, estimates the
// multipliers and runs the termination and restart tests before the first
// step is taken.
#include <algorithm>
#include <cmath>

#include "barrier/bar_form.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/solve_status.h"
#include "context/test_seams.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// A run dispatches a few tasks per iteration; the termination test ends it
// long before this, so reaching the bound means the loop stopped moving.
int64_t dispatchBound(const QX_context* ctx) {
    const int64_t maxit = std::max<int64_t>(ctx->inUse.maxit, 0);
    return 200 * (maxit + 10) + 100000;
}

LoopFlow dispatchTask(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t task = b.loop.barrierTask;
    const QxMainLoopHooks& seam = seamsOf(ctx).mainLoop;
    if (seam.taskStarted != nullptr) seam.taskStarted(ctx, task, seam.data);
    switch (task) {
        case kTaskTrustCombine:
        case kTaskTrustNormal:
        case kTaskTrustGradient:
        case kTaskTrustTangential:
            return taskTrustRegion(ctx);
        case kTaskShiftSlacks:
            return taskShiftSlacks(ctx);
        case kTaskStepReady:
            return taskStepReady(ctx);
        case kTaskLineSearch:
            return taskLineSearch(ctx);
        case kTaskDecision:
            return taskDecision(ctx);
        case kTaskRejected:
            return taskRejected(ctx);
        case kTaskAccepted:
            return taskAccepted(ctx);
        case kTaskFactor:
            return taskFactor(ctx);
        case kTaskMultipliers:
            return taskMultipliers(ctx);
        case kTaskTermination:
            return taskTermination(ctx);
        case kTaskNewPoint:
            return taskNewPoint(ctx);
        case kTaskContinue:
            return taskContinue(ctx);
        case kTaskDirectStep:
            return taskDirectStep(ctx);
        default:
            if (ctx->solveStatus == kSolveEnded) return LoopFlow::kExit;
            return barrierUpdate(ctx);
    }
}

// The common exit: the last iteration line when the every-tenth rule left
// it out, then the restored result.
void loopExit(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    ctx->solveStatus = kSolveEnded;
    const bool pending = b.modes.restartPending || b.cone.restartNoCones || b.modes.switchRequested;
    if (ctx->opt.outlev == 2 && ctx->numIters % 10 != 0 && ctx->numIters > 0 && ctx->opt.bar_maxcrossit < 1 &&
        !pending)
        printLoopIterLine(ctx);
    barrierFinish(ctx);
}

}  // namespace

int32_t hessianForStep(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t request = (b.modes.objSwitchedOff && ctx->opt.hessian_no_f != kHessianNoFForbid) ? EVALH_NO_F : EVALH;
    return evalHessian(ctx, request, b.it.x, b.it.lambda, b.lsys.multTimesSlack);
}

LoopFlow finishRun(QX_context* ctx) {
    barrierFinish(ctx);
    ctx->solveStatus = kSolveEnded;
    return LoopFlow::kReturn;
}

LoopFlow barrierUpdate(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    updateMu(ctx);
    // The request is consumed here; the termination test raises it again
    // when the new subproblem is solved too.
    b.muRule.reinitMu = 0;
    if (ctx->opt.bar_switchobj != kSwitchobjNone && b.modes.objSwitchedOff && b.modes.barrierMode == 3) {
        const int32_t n = std::max(ctx->pre.numVarsSolver, 1);
        b.modes.proxWeight = b.modes.proxAllowed ? std::min(std::sqrt(b.muRule.mu), 0.01) / n : 0.0;
    }
    updatefg(ctx, b.form.nVars, b.form.nPrimal, b.form.nRows, b.form.nSlacks, b.muRule.mu, b.meas.reportedObj, &b.it.fExt, &b.it.phi, b.it.gradPhi, b.it.x);
    initIterationState(ctx);
    if (b.loop.refineCount > 0 && ctx->opt.outlev > 1) logPrintf(ctx, "Attempting refinement of barrier solution...\n");
    if (ctx->inUse.bar_murule == kMuruleMonotone && b.loop.iterOutcome != kOutcomeTightened && b.loop.refineCount == 0) {
        // Test the current point against the new subproblem first.
        b.loop.barrierTask = kTaskTermination;
        return LoopFlow::kNext;
    }
    return startIteration(ctx);
}

LoopFlow startIteration(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.tr.cgItersIter = 0;
    b.modes.restartPending = 0;
    b.ls.lsTrials = 0;
    b.loop.lambdaFromStep = 0;
    b.loop.lambdaFromStepAux = 0;
    b.tr.normalStepKept = 0;
    b.ls.lineSearchTrials = 0;
    if (ctx->inUse.algorithm != kAlgCg) {
        b.loop.barrierTask = kTaskDirectStep;
        if (b.loop.lastOutcome == kOutcomeAccepted && hessianForStep(ctx) != 0) return LoopFlow::kExit;
        return LoopFlow::kNext;
    }
    b.loop.barrierTask = kTaskTrustNormal;
    return LoopFlow::kNext;
}

void barrierMain(QX_context* ctx) {
    QxDriverFields& d = ctx->drv;
    // Test seam of the driver: the hook plays the method.
    const QxTestSeams& seams = seamsOf(ctx);
    if (seams.algorithmHook != nullptr) {
        d.algorithmStarted = 1;
        ctx->returnCode = seams.algorithmHook(ctx, seams.algorithmHookData);
        ctx->solveStatus = kSolveEnded;
        return;
    }
    QxBarrierFields& b = ctx->bar;
    if (barrierInitialize(ctx) < 0) {
        d.restartRequest = b.cone.restartNoCones ? 1 : 0;
        return;
    }
    d.algorithmStarted = 1;
    ctx->returnCode = 0;
    b.loop.iterations = ctx->numIters;
    b.loop.allIterations = ctx->numMinorIters;
    b.loop.barrierTask = kTaskFactor;
    b.loop.loopDispatches = 0;
    const int64_t bound = dispatchBound(ctx);
    LoopFlow flow = LoopFlow::kNext;
    while (flow == LoopFlow::kNext) {
        if (++b.loop.loopDispatches > bound) {
            logPrintf(ctx, "ERROR: Internal error: the interior-point iteration made no progress.\n");
            ctx->returnCode = QX_RC_INTERNAL_ERROR;
            flow = LoopFlow::kExit;
            break;
        }
        flow = dispatchTask(ctx);
    }
    if (flow == LoopFlow::kExit) loopExit(ctx);
    ctx->solveStatus = kSolveEnded;
    d.restartRequest = b.cone.restartNoCones ? 1 : 0;
}

}  // namespace quarix
