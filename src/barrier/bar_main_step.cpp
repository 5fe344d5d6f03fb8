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
#include "barrier/barrier.h"
#include "context/context.h"
#include "context/reports.h"
#include "context/test_seams.h"

namespace quarix {

namespace {

constexpr int32_t kInitptConvex = 1;
constexpr int32_t kInitptNearBound = 2;

bool quasiNewtonHessian(const QX_context* ctx) {
    const int32_t h = ctx->inUse.hessopt;
    return h == 2 || h == 3 || h == 6;
}

bool convexStartRunning(const QX_context* ctx) {
    return ctx->bar.convexInitPt != 0 && ctx->inUse.bar_initpt == kInitptConvex;
}

// Sets the entries of v that are not finite to 0; returns how many.
int32_t zeroNonFinite(double* v, int32_t n) {
    int32_t count = 0;
    for (int32_t i = 0; v != nullptr && i < n; ++i) {
        if (std::isfinite(v[i])) continue;
        v[i] = 0.0;
        ++count;
    }
    return count;
}

// The problem was identified as a second-order cone program.
bool identifiedSocp(const QX_context* ctx) { return ctx->bar.numConesIdentified > 0; }

// Feasibility of the current point as the termination test last measured it.
bool currentPointFeasible(const QX_context* ctx) { return ctx->bar.iterFeasible != 0; }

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
    if (b.augInKkt) {
        // The KKT storage takes the augmented values; no limit on the
        // negative pivots.
        b.kktHoldsAug = 1;
        updateKKTmatrix(ctx, 1);
        barrierKKTfactor(ctx, b.kkt.kktDim + 1);
    } else {
        updateAugSystem(ctx);
    }
    b.factorCurrent = 1;
    return ctx->returnCode < 0 ? ctx->returnCode : 0;
}

LoopFlow taskFactor(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (factorAugmentedSystem(ctx) < 0) {
        b.barrierTask = kTaskTermination;
        b.iterOutcome = 3;
        return LoopFlow::kNext;
    }
    b.barrierTask = kTaskMultipliers;
    return LoopFlow::kNext;
}

LoopFlow taskMultipliers(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.nRows > 0) {
        callLeastSquaresMultipliers(ctx);
        // A failed estimate leaves no multipliers worth keeping.
        if (ctx->returnCode < 0) b.iterOutcome = 3;
        else std::copy(b.lambdaTrial, b.lambdaTrial + b.nRows, b.lambda);
        // A least-squares estimate need not lie inside the cones: the cone
        // multipliers start from the inverse of the primal blocks, and the
        // scaling point follows.
        if (b.coneCount > 0) {
            SOConeInv(ctx, b.coneX, b.coneLambda);
            SOConeScalingPoint(ctx);
        }
    }
    b.barrierTask = kTaskTermination;
    return LoopFlow::kNext;
}

// ---- Direct step (task 11) -----------------------------------------------------

LoopFlow coneFallback(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (identifiedSocp(ctx)) {
        ctx->returnCode = currentPointFeasible(ctx) ? QX_RC_FEAS_NO_IMPROVE : QX_RC_INFEAS_NO_IMPROVE;
        ctx->solveStatus = 5;
    } else {
        logPrintf(ctx, "WARNING: CG invoked when conic_enable=yes.\n         Restarting (without cone identification).\n");
        b.restartPending = 1;
        b.restartNoCones = 1;
    }
    return finishRun(ctx);
}

LoopFlow taskDirectStep(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const bool retried = b.directRetry != 0;
    callDirectStep(ctx, b.directRetry);
    if (ctx->solveStatus == 5) return LoopFlow::kExit;
    // A rejected step with correctors is computed once more without them.
    if (!b.stepAccepted && b.correctorCount > 0 && !retried) {
        b.directRetry = 1;
        callDirectStep(ctx, 1);
        if (ctx->solveStatus == 5) return LoopFlow::kExit;
    }

    if (b.stepAccepted || convexStartRunning(ctx)) {
        const int32_t primalBad = zeroNonFinite(b.d, b.nPrimal);
        const int32_t dualBad = zeroNonFinite(b.dLambda, b.nRows);
        // Only a step with undefined entries is withdrawn.
        if (primalBad > 0 || dualBad > 0) {
            b.stepAccepted = 0;
            if (b.convexInitPt && ctx->inUse.bar_initpt == kInitptConvex) ctx->inUse.bar_initpt = kInitptNearBound;
        }
        if (ctx->opt.debug == 1 && primalBad > 0)
            logPrintf(ctx, "WARNING: primal step undefined (%d components)\n", primalBad);
        if (ctx->opt.debug == 1 && dualBad > 0) logPrintf(ctx, "WARNING: dual step undefined (%d components)\n", dualBad);
    }

    if (convexStartRunning(ctx)) {
        b.barrierTask = kTaskShiftSlacks;
        return LoopFlow::kNext;
    }
    if (b.stepAccepted) {
        b.barrierTask = kTaskStepReady;
        return LoopFlow::kNext;
    }
    // The direct step failed.
    if (b.watchdogState == 2) {
        watchdogRestore(ctx);
        b.stepAccepted = 1;
        b.watchdogState = 0;
        b.watchdogBacktrack = 1;
        b.barrierTask = kTaskLineSearch;
        return LoopFlow::kNext;
    }
    if (b.coneCount > 0) return coneFallback(ctx);
    b.barrierTask = kTaskTrustNormal;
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
    shiftInitialPoint(ctx, b.nVars, b.nCons, b.nPrimal, b.nRows, b.nSlacks, b.nEq, b.nFixed, b.nBounds, b.xTrial, b.d,
                      b.dLambda, b.rowWork[1], b.lambdaTrial, b.x, 3);
    if (ctx->opt.debug == 1 && ctx->opt.outlev > 0 && b.barrierDebugLogs != nullptr &&
        b.barrierDebugLogs->files[0] != nullptr)
        std::fprintf(b.barrierDebugLogs->files[0], "Quarix barrier algorithm shifted slacks.\n");
    ctx->solveStatus = 1;
    b.barrierTask = kTaskDecision;
    b.iterOutcome = 1;
    if (formfc(ctx, b.xTrial, &b.phiTrial, b.cTrial) != 0) return LoopFlow::kExit;
    return LoopFlow::kNext;
}

// ---- Step ready for the line search (task 17) ----------------------------------

LoopFlow taskStepReady(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    b.alpha = 1.0;
    b.meritFirstTrial = 1;
    b.lsTrials = 0;
    b.socTried = 0;
    b.socReady = 0;
    b.normD = loopNorm2(b.d, b.nPrimal);
    // The line search tells the step kinds apart by stepType; the decision
    // sets the same value once the search is over.
    b.stepType = b.stepAccepted ? 2 : (b.cgRestricted ? 3 : 1);
    if (quasiNewtonHessian(ctx) && b.lastOutcome == 1) {
        if (b.prevObjGrad != nullptr) std::copy(pre.solverObjGrad, pre.solverObjGrad + pre.numVarsSolver, b.prevObjGrad);
        if (b.prevJacValues != nullptr && pre.solverJac != nullptr)
            std::copy(pre.solverJac, pre.solverJac + pre.solverJacNnz, b.prevJacValues);
        if (pre.mpec != 0 && b.prevComplGrad != nullptr && b.complGradTerm != nullptr)
            std::copy(b.complGradTerm, b.complGradTerm + pre.numVarsSolver, b.prevComplGrad);
    }
    if (evalHessVec(ctx, pre.numVarsSolver, b.nSlacks, pre.solverHessNnz, pre.solverHessValues, pre.solverHessIndex1,
                    pre.solverHessRowStarts, pre.solverHessIndex2, b.multTimesSlack, b.x, b.lambda, b.d,
                    b.hessD) != 0) {
        if (ctx->returnCode >= 0) ctx->returnCode = QX_RC_EVAL_ERR;
        return LoopFlow::kExit;
    }
    b.barrierTask = kTaskLineSearch;
    return LoopFlow::kNext;
}

// ---- Line search (task 9) ----------------------------------------------------------

LoopFlow taskLineSearch(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (callLineSearch(ctx) < 0) return LoopFlow::kExit;
    if (b.barrierTask == kTaskDecision && b.iterOutcome == 1) return LoopFlow::kNext;

    const bool direct = b.stepAccepted != 0;
    const bool coneStrict = b.coneCount > 0 && ctx->opt.bar_conic_enable == 1;
    // One retry of a direct step that used correctors (the retry itself
    // uses none).
    if (direct && b.correctorCount > 0 && !b.directRetry && (b.meritFirstTrial == 0 || coneStrict)) {
        b.directRetry = 1;
        b.barrierTask = kTaskDirectStep;
        return LoopFlow::kNext;
    }
    if (b.watchdogState != 0) {
        watchdogRestore(ctx);
        b.watchdogState = 0;
        b.watchdogBacktrack = 1;
        b.barrierTask = kTaskLineSearch;
        return LoopFlow::kNext;
    }
    // The search found no acceptable point: the iteration made no progress.
    b.barrierTask = kTaskDecision;
    b.iterOutcome = 2;
    return LoopFlow::kNext;
}

}  // namespace quarix
