// Tasks of the main loop that produce a step and search along it: the
// factorisation and multiplier estimate of a new point, the direct step with
// its retry, the hand-over to the trust-region step, the slack shift of the
// convex start and the line search.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "barrier/bar_cone.h"
#include "barrier/bar_form.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "context/test_seams.h"
#include "eval/vector_passes.h"
#include "params/option_values.h"

namespace quarix {

namespace {

bool quasiNewtonHessian(const QX_context* ctx) {
    const int32_t h = ctx->inUse.hessopt;
    return h == kHessBfgs || h == kHessSr1 || h == kHessLbfgs;
}

bool convexStartRunning(const QX_context* ctx) {
    return ctx->bar.loop.convexInitPt != 0 && ctx->inUse.bar_initpt == kInitptConvex;
}

// Sets the entries of v that are not finite to 0; returns how many. A
// branch-free scan passes the usual step, all finite.
int32_t zeroNonFinite(double* v, int32_t n) {
    if (v == nullptr || allEntriesFinite(v, n)) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (std::isfinite(v[i])) continue;
        v[i] = 0.0;
        ++count;
    }
    return count;
}

// The problem was identified as a second-order cone program.
bool identifiedSocp(const QX_context* ctx) { return ctx->bar.cone.numConesIdentified > 0; }

// Feasibility of the current point as the termination test last measured it.
bool currentPointFeasible(const QX_context* ctx) { return ctx->bar.meas.iterFeasible != 0; }

}  // namespace

// ---- Calls a test may replace ------------------------------------------------

void callDirectStep(QX_context* ctx, int32_t retry) {
    const auto& h = seamsOf(ctx).mainLoop;
    if (h.directStep != nullptr) h.directStep(ctx, retry, h.data);
    else barrierDirectStep(ctx, retry);
}

int32_t callLineSearch(QX_context* ctx) {
    const auto& h = seamsOf(ctx).mainLoop;
    return h.lineSearch != nullptr ? h.lineSearch(ctx, h.data) : barrierLineSearch(ctx);
}

void callLeastSquaresMultipliers(QX_context* ctx) {
    const auto& h = seamsOf(ctx).mainLoop;
    if (h.multipliers != nullptr) h.multipliers(ctx, h.data);
    else leastSquaresMultipliers(ctx);
}

// ---- Factor and multipliers of a new point (tasks 1 and 2) -------------------

int32_t factorAugmentedSystem(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.lsys.augInKkt) {
        // The KKT storage takes the augmented values; no limit on the
        // negative pivots.
        b.lsys.kktHoldsAug = 1;
        updateKKTmatrix(ctx, 1);
        barrierKKTfactor(ctx, b.lsys.kkt.dim + 1);
    } else {
        updateAugSystem(ctx);
    }
    b.lsys.factorCurrent = 1;
    return ctx->returnCode < 0 ? ctx->returnCode : 0;
}

LoopFlow taskFactor(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (factorAugmentedSystem(ctx) < 0) {
        b.loop.barrierTask = kTaskTermination;
        b.loop.iterOutcome = kOutcomeError;
        return LoopFlow::kNext;
    }
    b.loop.barrierTask = kTaskMultipliers;
    return LoopFlow::kNext;
}

LoopFlow taskMultipliers(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.form.nRows > 0) {
        callLeastSquaresMultipliers(ctx);
        // A failed estimate leaves no multipliers worth keeping.
        if (ctx->returnCode < 0) b.loop.iterOutcome = kOutcomeError;
        else std::copy(b.it.lambdaTrial, b.it.lambdaTrial + b.form.nRows, b.it.lambda);
        // A least-squares estimate need not lie inside the cones: the cone
        // multipliers start from the inverse of the primal blocks, and the
        // scaling point follows.
        if (b.cone.coneCount > 0) {
            SOConeInv(ctx, b.cone.coneX, b.cone.coneLambda);
            SOConeScalingPoint(ctx);
        }
    }
    b.loop.barrierTask = kTaskTermination;
    return LoopFlow::kNext;
}

// ---- Direct step (task 11) -----------------------------------------------------

LoopFlow coneFallback(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (identifiedSocp(ctx)) {
        ctx->returnCode = currentPointFeasible(ctx) ? QX_RC_FEAS_NO_IMPROVE : QX_RC_INFEAS_NO_IMPROVE;
        ctx->solveStatus = kSolveEnded;
    } else {
        logPrintf(ctx, "WARNING: CG invoked when conic_enable=yes.\n         Restarting (without cone identification).\n");
        b.modes.restartPending = 1;
        b.cone.restartNoCones = 1;
    }
    return finishRun(ctx);
}

LoopFlow taskDirectStep(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const bool retried = b.direct.directRetry != 0;
    callDirectStep(ctx, b.direct.directRetry);
    if (ctx->solveStatus == kSolveEnded) return LoopFlow::kExit;
    // A rejected step with correctors is computed once more without them.
    if (!b.loop.stepAccepted && b.ls.correctorCount > 0 && !retried) {
        b.direct.directRetry = 1;
        callDirectStep(ctx, 1);
        if (ctx->solveStatus == kSolveEnded) return LoopFlow::kExit;
    }

    if (b.loop.stepAccepted || convexStartRunning(ctx)) {
        const int32_t primalBad = zeroNonFinite(b.it.d, b.form.nPrimal);
        const int32_t dualBad = zeroNonFinite(b.it.dLambda, b.form.nRows);
        // Only a step with undefined entries is withdrawn.
        if (primalBad > 0 || dualBad > 0) {
            b.loop.stepAccepted = 0;
            if (b.loop.convexInitPt && ctx->inUse.bar_initpt == kInitptConvex) ctx->inUse.bar_initpt = kInitptNearBound;
        }
        if (ctx->opt.debug == kDebugProblem && primalBad > 0)
            logPrintf(ctx, "WARNING: primal step undefined (%d components)\n", primalBad);
        if (ctx->opt.debug == kDebugProblem && dualBad > 0) logPrintf(ctx, "WARNING: dual step undefined (%d components)\n", dualBad);
    }

    if (convexStartRunning(ctx)) {
        b.loop.barrierTask = kTaskShiftSlacks;
        return LoopFlow::kNext;
    }
    if (b.loop.stepAccepted) {
        b.loop.barrierTask = kTaskStepReady;
        return LoopFlow::kNext;
    }
    // The direct step failed.
    if (b.wd.watchdogState == 2) {
        watchdogRestore(ctx);
        b.loop.stepAccepted = 1;
        b.wd.watchdogState = 0;
        b.wd.watchdogBacktrack = 1;
        b.loop.barrierTask = kTaskLineSearch;
        return LoopFlow::kNext;
    }
    if (b.cone.coneCount > 0) return coneFallback(ctx);
    b.loop.barrierTask = kTaskTrustNormal;
    return LoopFlow::kNext;
}

// ---- Trust-region step (tasks 4 to 7) ------------------------------------------

LoopFlow taskTrustRegion(QX_context* ctx) {
    if (runTrustRegionTask(ctx) != 0) return LoopFlow::kExit;
    return LoopFlow::kNext;
}

// ---- Slack shift of the convex start (task 10) ---------------------------------

LoopFlow taskShiftSlacks(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    shiftInitialPoint(ctx, b.form.nVars, b.form.nCons, b.form.nPrimal, b.form.nRows, b.form.nSlacks, b.form.nEq, b.form.nFixed, b.form.nBounds, b.it.xTrial, b.it.d,
                      b.it.dLambda, b.it.rowWork[1], b.it.lambdaTrial, b.it.x, 3);
    if (ctx->opt.debug == kDebugProblem && ctx->opt.outlev > 0 && b.dbg.barrierDebugLogs != nullptr &&
        b.dbg.barrierDebugLogs->files[0] != nullptr)
        std::fprintf(b.dbg.barrierDebugLogs->files[0], "Quarix barrier algorithm shifted slacks.\n");
    ctx->solveStatus = kSolveEvalValues;
    b.loop.barrierTask = kTaskDecision;
    b.loop.iterOutcome = kOutcomeAccepted;
    if (formfc(ctx, b.it.xTrial, &b.it.phiTrial, b.it.cTrial) != 0) return LoopFlow::kExit;
    return LoopFlow::kNext;
}

// ---- Step ready for the line search (task 17) ----------------------------------

LoopFlow taskStepReady(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    b.it.alpha = 1.0;
    b.ls.meritFirstTrial = 1;
    b.ls.lsTrials = 0;
    b.ls.socTried = 0;
    b.ls.socReady = 0;
    b.it.normD = vectorNorm2(b.it.d, b.form.nPrimal);
    // The line search tells the step kinds apart by stepType; the decision
    // sets the same value once the search is over.
    b.loop.stepType = b.loop.stepAccepted ? kStepDirect : (b.tr.cgRestricted ? kStepTrustRestricted : kStepTrust);
    if (quasiNewtonHessian(ctx) && b.loop.lastOutcome == kOutcomeAccepted) {
        if (b.hess.prevObjGrad != nullptr) std::copy(pre.solverObjGrad, pre.solverObjGrad + pre.numVarsSolver, b.hess.prevObjGrad);
        if (b.hess.prevJacValues != nullptr && pre.solverJac != nullptr)
            std::copy(pre.solverJac, pre.solverJac + pre.solverJacNnz, b.hess.prevJacValues);
        if (pre.mpec != 0 && b.comp.prevComplGrad != nullptr && b.comp.complGradTerm != nullptr)
            std::copy(b.comp.complGradTerm, b.comp.complGradTerm + pre.numVarsSolver, b.comp.prevComplGrad);
    }
    if (evalHessVec(ctx, pre.numVarsSolver, b.form.nSlacks, pre.solverHessNnz, pre.solverHessValues, pre.solverHessIndex1,
                    pre.solverHessRowStarts, pre.solverHessIndex2, b.lsys.multTimesSlack, b.it.x, b.it.lambda, b.it.d,
                    b.hess.hessD) != 0) {
        if (ctx->returnCode >= 0) ctx->returnCode = QX_RC_EVAL_ERR;
        return LoopFlow::kExit;
    }
    b.loop.barrierTask = kTaskLineSearch;
    return LoopFlow::kNext;
}

// ---- Line search (task 9) ----------------------------------------------------------

LoopFlow taskLineSearch(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (callLineSearch(ctx) < 0) return LoopFlow::kExit;
    if (b.loop.barrierTask == kTaskDecision && b.loop.iterOutcome == kOutcomeAccepted) return LoopFlow::kNext;

    const bool direct = b.loop.stepAccepted != 0;
    const bool coneStrict = b.cone.coneCount > 0 && ctx->opt.bar_conic_enable == kConicSoc;
    // One retry of a direct step that used correctors (the retry itself
    // uses none).
    if (direct && b.ls.correctorCount > 0 && !b.direct.directRetry && (b.ls.meritFirstTrial == 0 || coneStrict)) {
        b.direct.directRetry = 1;
        b.loop.barrierTask = kTaskDirectStep;
        return LoopFlow::kNext;
    }
    if (b.wd.watchdogState != 0) {
        watchdogRestore(ctx);
        b.wd.watchdogState = 0;
        b.wd.watchdogBacktrack = 1;
        b.loop.barrierTask = kTaskLineSearch;
        return LoopFlow::kNext;
    }
    // The search found no acceptable point: the iteration made no progress.
    b.loop.barrierTask = kTaskDecision;
    b.loop.iterOutcome = kOutcomeRejected;
    return LoopFlow::kNext;
}

}  // namespace quarix
