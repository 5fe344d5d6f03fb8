// Tasks of the main loop at the end of an iteration: the termination test
// with the refinement and the iteration log, the new-point report, the
// restart test and the choice of what comes next; and the common exit that
// leaves the best point of the run in solver space.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "barrier/bar_form.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/measures.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "context/test_seams.h"
#include "eval/eval.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// The current point, its multipliers and values become the best point of
// the solve (user space).
void saveCurrentPoint(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    toProblemMultipliers(ctx, b.it.lambda, pre.solverLambda);
    if (b.cone.coneCount > 0) coneRowMultipliers(ctx, b.it.lambda + coneRowStart(b), pre.solverLambda);
    std::copy(b.it.x, b.it.x + pre.numVarsSolver, pre.xSolver);
    fromSolverSpace(ctx, pre.record);
    toSolverSpace(ctx, pre.record);
    saveIterate(ctx, p.x, p.lambda, ctx->leastSquares ? nullptr : p.c, p.objGradValues,
                ctx->leastSquares ? nullptr : p.jacValues, b.it.feasError, b.meas.optimalityError, p.objValue);
}

bool refinementWanted(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    return b.meas.terminate && b.loop.refineCount == 0 && b.form.nSlacks + b.cone.coneDim > 0 && b.it.feasError > 1e-14 &&
           b.it.feasError < 1e-4 && b.loop.lastStepKind == kLastStepDirect && ctx->opt.bar_refinement == kOptionOn;
}

// Penalties and the barrier function after an accepted iteration.
void afterAcceptedIteration(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (ctx->pre.mpec != 0 && !b.modes.objSwitchedOff) {
        b.comp.maxMultiplier = lambdaInfNorm(ctx, b.it.lambda);
        updateComplementarityPenalty(ctx, b.it.x);
    }
    if (b.modes.hasElastic && b.loop.iterOutcome != kOutcomeTightened) updateElasticPenalty(ctx, b.it.x, &b.modes.elasticPenalty, &b.modes.elasticObjWeight);
    updatefg(ctx, b.form.nVars, b.form.nPrimal, b.form.nRows, b.form.nSlacks, b.muRule.mu, b.meas.reportedObj, &b.it.fExt, &b.it.phi, b.it.gradPhi, b.it.x);
    // The switch tests of the next step measure the residual at this point.
    if (b.modes.switchOn && b.modes.switchWork != nullptr) switchResiduals(ctx, b.it.c, b.it.x, b.modes.switchWork);
    if (b.modes.switchOn && b.modes.objSwitchedOff && b.loop.iterOutcome == kOutcomeAccepted && testSwitchBack(ctx) > 0) b.modes.switchRequested = 1;
}

bool iterLineDue(const QX_context* ctx) {
    const int32_t outlev = ctx->opt.outlev;
    if (outlev > 2) return true;
    if (outlev != 2) return false;
    return std::fabs(std::fmod(static_cast<double>(ctx->numIters), 10.0)) < 1e-15;
}

}  // namespace

int32_t callTerminationTest(QX_context* ctx) {
    const auto& h = seamsOf(ctx).mainLoop;
    return h.terminationTest != nullptr ? h.terminationTest(ctx, h.data) : terminationTest(ctx);
}

int32_t callRestartTest(QX_context* ctx) {
    const auto& h = seamsOf(ctx).mainLoop;
    return h.restartTest != nullptr ? h.restartTest(ctx, h.data) : restartTest(ctx);
}

static_assert(int32_t{kIterLineAccepted} == int32_t{kOutcomeAccepted} &&
                  int32_t{kIterLineTightened} == int32_t{kOutcomeTightened},
              "the iteration log reads the iteration outcome as its line kind");

void printLoopIterLine(QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    const unsigned counts[2] = {static_cast<unsigned>(std::max(ctx->numIters, 0)),
                                static_cast<unsigned>(std::max(ctx->numFCevals, 0))};
    printIterLine(ctx, ctx->opt.outlev, counts, static_cast<unsigned>(std::max(b.loop.cgItersLast, 0)), b.loop.iterOutcome,
                  b.meas.reportedObj, b.it.feasError, b.meas.optimalityError, b.it.normDVars);
}

// ---- Termination test (task 3) ---------------------------------------------------

LoopFlow taskTermination(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const double feasErrorBefore = b.it.feasError;
    callTerminationTest(ctx);
    // The switch-back test compares with the previous iteration and with
    // the best point met outside the feasibility phase.
    b.modes.prevFeasError = feasErrorBefore;
    if (b.modes.barrierMode != 3) b.modes.bestFeasError = std::min(b.modes.bestFeasError, b.it.feasError);

    if (b.meas.terminate && ctx->numMinorIters == 0 && ctx->pre.linearProgram == 0) {
        logPrintf(ctx, "\nWARNING: The initial point is a stationary point and only the first order\n");
        logPrintf(ctx, "         optimality conditions have been verified.\n");
    }
    if (refinementWanted(ctx)) {
        saveCurrentPoint(ctx);
        ++b.loop.refineCount;
        b.meas.terminate = 0;
        b.muRule.reinitMu = 1;
        ctx->inUse.bar_murule = kMuruleMonotone;
    }

    const bool accepted = b.loop.iterOutcome == kOutcomeAccepted || b.loop.iterOutcome == kOutcomeTightened || b.modes.resumedAfterSwitch;
    if (!b.meas.terminate && ctx->returnCode >= 0 && b.wd.watchdogState == 0 && accepted) afterAcceptedIteration(ctx);

    if (ctx->numMinorIters > 0 && b.loop.printFlag && iterLineDue(ctx)) {
        printLoopIterLine(ctx);
        if (ctx->opt.debug == kDebugProblem) {
            fillBarrierDebugState(ctx);
            printBarrierIterDebug(ctx, &b.dbg.barrierDebugState);
        }
        b.loop.printFlag = 0;
    }
    b.loop.barrierTask = kTaskNewPoint;
    return LoopFlow::kNext;
}

// ---- New point (task 14) -------------------------------------------------------------

LoopFlow taskNewPoint(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.loop.barrierTask = kTaskContinue;
    const bool wanted = ctx->opt.newpoint != kNewpointNone || ctx->newptCallback != nullptr;
    if (wanted && ctx->numIters > 0 && !b.loop.newPointFlag && (b.loop.lastOutcome == kOutcomeAccepted || b.loop.lastOutcome == kOutcomeTightened)) {
        b.loop.newPointFlag = 1;
        ctx->solveStatus = kSolveNewPoint;
        if (barrierNewPoint(ctx) != 0) return LoopFlow::kExit;
    }
    return LoopFlow::kNext;
}

// ---- Continue or stop (task 18) -----------------------------------------------------

LoopFlow taskContinue(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.modes.restartPending = 0;
    // An infeasible stop still asks the restart test, which may cure it;
    // every other stop (optimal, a limit) ends the run here.
    const int32_t rc = ctx->returnCode;
    const bool infeasibleStop = rc <= QX_RC_INFEASIBLE && rc >= QX_RC_INFEAS_NO_IMPROVE;
    if (b.meas.terminate && !infeasibleStop) return LoopFlow::kExit;
    const int32_t restart = callRestartTest(ctx);
    if (b.meas.terminate || ctx->returnCode < 0 || restart != 0) {
        b.modes.restartPending = restart;
        return LoopFlow::kExit;
    }
    if (b.modes.switchRequested) {
        switchBack(ctx);
        return finishRun(ctx);
    }
    // No progress (outcome 2), or a restored point that the termination test
    // wants retried with a trust-region step (outcome 5).
    if (b.loop.iterOutcome == kOutcomeRejected || b.loop.iterOutcome == kOutcomeRetryTrust) {
        if (b.cone.coneCount > 0) return coneFallback(ctx);
        const LoopFlow flow = startIteration(ctx);
        if (flow != LoopFlow::kNext) return flow;
        b.loop.stepAccepted = 0;
        b.loop.barrierTask = kTaskTrustNormal;
        return LoopFlow::kNext;
    }
    if (b.muRule.reinitMu) return barrierUpdate(ctx);
    return startIteration(ctx);
}

// ---- Common exit and new-point report ----------------------------------------------

void barrierFinish(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;
    double infeasibility = DBL_MAX, optError = DBL_MAX;
    restoreIterate(ctx, &infeasibility, &optError, &p.objValue, p.x, p.lambda, ctx->leastSquares ? nullptr : p.c,
                   nullptr, nullptr);
    if (infeasibility < DBL_MAX) ctx->absFeasError = infeasibility;
    if (optError < DBL_MAX) ctx->absOptError = optError;
    // The solve statistics report whether the returned point is feasible;
    // without a saved point the last measured one is returned.
    b.meas.finalPointFeasible = infeasibility < DBL_MAX ? (infeasibility <= b.meas.feasTol ? 1 : 0) : b.meas.iterFeasible;
    toSolverSpace(ctx, pre.record);
    if (b.meas.multStart != nullptr) std::copy(pre.solverLambda, pre.solverLambda + n + m, b.meas.multStart);
    // The barrier's own point follows the restored one, so that nothing later
    // maps the last iterate over the best point.
    if (b.it.x != nullptr) std::copy(pre.xSolver, pre.xSolver + n, b.it.x);
    b.meas.reportedObj = pre.solverObj;
    if (!b.cone.restartNoCones) printBarrierTimings(ctx);
    ctx->solveStatus = kSolveEnded;
}

int32_t barrierNewPoint(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;
    if (ctx->numIters > 0) {
        toProblemMultipliers(ctx, b.it.lambda, pre.solverLambda);
        if (b.cone.coneCount > 0) coneRowMultipliers(ctx, b.it.lambda + coneRowStart(b), pre.solverLambda);
        if (b.modes.hasElastic && !b.modes.objSwitchedOff && b.modes.elasticObjWeight != 0.0)
            for (int32_t i = 0; i < n + m; ++i) pre.solverLambda[i] /= b.modes.elasticObjWeight;
    }
    std::copy(b.it.x, b.it.x + n, pre.xSolver);
    fromSolverSpace(ctx, pre.record);
    int32_t stop = 0;
    if (ctx->opt.newpoint == kNewpointUser || ctx->newptCallback != nullptr) {
        if (callNewpointCallback(ctx, p.x, p.lambda) == 0) stop = 1;
    }
    if (!stop && (ctx->opt.newpoint == kNewpointSaveOne || ctx->opt.newpoint == kNewpointSaveAll)) writeNewpointFile(ctx);
    toSolverSpace(ctx, pre.record);
    if (ctx->creatorKind == kCreatorNestedQp)
        updatefg(ctx, b.form.nVars, b.form.nPrimal, b.form.nRows, b.form.nSlacks, b.muRule.mu, b.meas.reportedObj, &b.it.fExt, &b.it.phi, b.it.gradPhi, b.it.x);
    return stop;
}

}  // namespace quarix
