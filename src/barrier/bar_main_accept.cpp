// Tasks of the main loop that decide an iteration: the bookkeeping of the
// decision, the acceptance of the trial point with the derivatives at the
// new point, and the rejection with its trust-radius reduction.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "barrier/bar_cone.h"
#include "barrier/bar_form.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/barrier.h"
#include "context/context.h"
#include "context/measures.h"
#include "context/reports.h"

namespace quarix {

namespace {

constexpr int32_t kInitptConvex = 1;
constexpr int32_t kHonorAlways = 1;

bool quasiNewtonHessian(const QX_context* ctx) {
    const int32_t h = ctx->inUse.hessopt;
    return h == 2 || h == 3 || h == 6;
}

// The feasible mode starts at an accepted trial that satisfies the
// inequalities with a margin.
void maybeStartFeasibleMode(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    if (!b.feasWanted || b.feasModeOn || b.watchdogState == 1) return;
    const double tol = ctx->opt.bar_feasmodetol;
    int32_t feasible = 0, inBounds = 0;
    testPointFeasible(ctx, b.xTrial, pre.xLoBndsSolver, pre.xUpBndsSolver, pre.solverC, pre.cLoBndsSolver, tol, tol,
                      pre.cUpBndsSolver, ctx->inUse.honorbnds, 0, &feasible, &inBounds);
    b.pointFeasible = feasible;
    b.pointInBounds = inBounds;
    if (!feasible) return;
    b.feasModeOn = 1;
    ctx->inUse.honorbnds = kHonorAlways;
    std::fill(b.varHonorBnds, b.varHonorBnds + pre.numVarsSolver, 1);
    b.cgRestricted = 0;
    if (ctx->opt.outlev > 1 && !b.feasModeAnnounced) {
        logPrintf(ctx, "Starting feasible mode...\n");
        b.feasModeAnnounced = 1;
    }
    resetSlacks(ctx, b.xTrial, &b.phiTrial, b.cTrial, b.mu, 0);
}

// x := xTrial with everything that belongs to the point.
void acceptTrialPoint(QX_context* ctx, bool withMultipliers) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;
    std::copy(b.xTrial, b.xTrial + b.nPrimal, b.x);
    std::copy(b.x, b.x + n, pre.xSolver);
    std::copy(b.cTrial, b.cTrial + b.nRows, b.c);
    if (b.resultC != nullptr) std::copy(pre.solverC, pre.solverC + m, b.resultC);
    b.phi = b.phiTrial;
    b.fExt = b.fExtTrial;
    b.reportedObj = pre.solverObj;
    // New multipliers give the cones a new scaling point.
    if (withMultipliers) {
        std::copy(b.lambdaTrial, b.lambdaTrial + b.nRows, b.lambda);
        if (b.coneCount > 0) SOConeScalingPoint(ctx);
    }

    b.muPrev = b.mu;
    b.normX = loopNorm2(b.x, b.nVars);
    b.normCPrev = b.normC;
    b.normC = loopNorm2(b.c, b.nRows);
    double conSum = 0.0, varSum = 0.0;
    b.boundViolation = boundViolationL1(ctx, m, n, pre.solverC, pre.cLoBndsSolver, pre.cUpBndsSolver, pre.xSolver,
                                        pre.xLoBndsSolver, pre.xUpBndsSolver, &conSum, &varSum);
}

}  // namespace

// ---- Decision (task 12) ----------------------------------------------------------

LoopFlow taskDecision(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.lastOutcome = b.iterOutcome;
    const bool direct = b.stepAccepted != 0;
    if (direct) {
        b.stepType = 2;
        b.cgItersIter = 0;
    } else {
        b.stepType = b.cgRestricted ? 3 : 1;
    }
    b.cgItersRun += b.cgItersIter;
    ctx->numCGiters += b.cgItersIter;

    // The last pass from a restored watchdog point may run backwards.
    if (b.watchdogBacktrack && !(b.alpha > 0.0)) {
        b.alpha = 1.0;
        for (int32_t i = 0; i < b.nPrimal; ++i) b.d[i] = -b.d[i];
        for (int32_t r = 0; b.dLambda != nullptr && r < b.nRows; ++r) b.dLambda[r] = -b.dLambda[r];
    }
    b.normD = loopNorm2(b.d, b.nPrimal);
    b.normDScaled = b.alpha * b.normD;
    b.normDVars = b.alpha * loopNorm2(b.d, b.nVars);
    b.dualStepNorm = 0.0;

    if (b.switchOn && b.watchdogState == 0 && testSwitchToFeasibility(ctx) != 0) {
        b.newPointFlag = 1;
        switchToFeasibility(ctx);
        return finishRun(ctx);
    }

    if (b.iterOutcome == 1) {
        ++ctx->numIters;
        ++b.acceptedCount;
        if (b.barrierMode == 3) ++b.mode3IterCount;
        else if (b.barrierMode == 2) ++b.mode2IterCount;
    }
    ++ctx->numMinorIters;
    b.iterations = ctx->numIters;
    b.allIterations = ctx->numMinorIters;
    b.prevTrustRadius = b.trustRadius;
    ++b.iterCount;
    b.printFlag = 1;
    b.newPointFlag = 0;
    b.directRetry = 0;
    b.correctorFlag = 0;
    b.correctorsLast = b.correctorCount;
    b.correctorCount = 0;
    b.cgItersLast = b.cgItersIter;

    if (b.iterOutcome == 1) b.barrierTask = kTaskAccepted;
    else if (b.iterOutcome == 2) b.barrierTask = kTaskRejected;
    else b.barrierTask = kTaskTermination;
    return LoopFlow::kNext;
}

// ---- Accepted point (task 16) ------------------------------------------------------

LoopFlow taskAccepted(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    const bool direct = b.stepAccepted != 0;

    maybeStartFeasibleMode(ctx);
    if (b.switchOn && b.objSwitchedOff) switchRowsLinResidual(ctx, b.d, &b.swLinResidualNorm);
    if (quasiNewtonHessian(ctx) && b.savedStep != nullptr)
        for (int32_t j = 0; j < b.nVars; ++j) b.savedStep[j] = b.alpha * b.d[j];

    acceptTrialPoint(ctx, direct || b.lambdaFromStep);

    b.stepRejected = 0;
    b.nRejections = 0;
    if (direct) {
        b.lastStepKind = 2;
        b.nNoDirect = 0;
        const double dn = loopNorm2(b.dLambda, b.nRows);
        b.dualStepNorm = b.optimalityScale > 0.0 ? dn / b.optimalityScale : dn;
        b.sinceWatchdog = b.lsTrials == 0 ? 0 : b.sinceWatchdog + 1;
    } else {
        b.lastStepKind = 1;
        ++b.nNoDirect;
        ++b.sinceWatchdog;
    }
    b.watchdogBacktrack = 0;
    b.smallStepCount = b.alphaMin < 0.01 ? b.smallStepCount + 1 : 0;
    if (ctx->inUse.algorithm == 2) {
        const bool feasibleMode = b.pointFeasible && b.feasWanted;
        b.cgRestricted = (!feasibleMode && ctx->inUse.honorbnds != kHonorAlways && !b.hasElastic && pre.mpec == 0) ? 1 : 0;
    }
    b.watchdogState = b.watchdogState == 1 ? 2 : 0;
    if (!(b.convexInitPt && ctx->inUse.bar_initpt == kInitptConvex)) {
        enlargeTrustRadius(&b.ratio, &b.trustRadius, &b.radiusUnchanged, &b.stepAccepted, b.normDScaled);
        b.penaltySaved = b.penaltyParam;
    }
    ctx->solveStatus = 2;
    b.factorCurrent = 0;

    if (direct || b.lambdaFromStep) {
        b.barrierTask = kTaskTermination;
    } else {
        // A new factorisation gives the least-squares multipliers.
        b.barrierTask = kTaskFactor;
        if (b.aug.augNeedsAnalysis && pre.unconstrained == 0) {
            ++b.aug.augRegCount;
            if (ctx->opt.debug == 1 && ctx->opt.outlev > 0 && b.barrierDebugLogs != nullptr &&
                b.barrierDebugLogs->files[0] != nullptr)
                std::fprintf(b.barrierDebugLogs->files[0], "*** Ill-conditioned: pivot = %e, regularize_aug = %d\n",
                             b.augPivotTolerance, b.aug.augRegCount);
        }
    }

    if (formga(ctx, b.xTrial, b.gradPhi, &b.objGradMax, b.jacVal, b.jacRowNormSq) != 0) {
        if (ctx->returnCode >= 0) ctx->returnCode = QX_RC_EVAL_ERR;
        return LoopFlow::kExit;
    }
    if (direct && pre.linearProgram == 0 && b.coneCount == 0) boundMultiplierCorrection(ctx, b.lambda);
    return LoopFlow::kNext;
}

// ---- Rejected step (task 15) -----------------------------------------------------

LoopFlow taskRejected(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.refineCount > 0) {
        // A refinement that cannot move keeps the solution it refines.
        b.terminate = 1;
        ctx->returnCode = 0;
        return LoopFlow::kExit;
    }
    b.stepRejected = 1;
    if (b.stepAccepted == 0) {
        ++b.nRejections;
        if (b.nRejections >= 3) b.cgRestricted = 0;
    }
    b.stepAccepted = 0;
    shrinkTrustRadius(&b.trustRadius, &b.radiusUnchanged, b.stepType, b.nRejections, b.prevTrustRadius,
                      b.normDScaled);
    b.barrierTask = kTaskTermination;
    return LoopFlow::kNext;
}

}  // namespace quarix
