// Tasks of the main loop that decide an iteration: the bookkeeping of the
// decision, the acceptance of the trial point with the derivatives at the
// new point, and the rejection with its trust-radius reduction.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "barrier/bar_cone.h"
#include "barrier/bar_form.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/measures.h"
#include "context/norm_pass.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "params/option_values.h"

namespace quarix {

namespace {

bool quasiNewtonHessian(const QX_context* ctx) {
    const int32_t h = ctx->inUse.hessopt;
    return h == kHessBfgs || h == kHessSr1 || h == kHessLbfgs;
}

// The feasible mode starts at an accepted trial that satisfies the
// inequalities with a margin.
void maybeStartFeasibleMode(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    if (!b.modes.feasWanted || b.modes.feasModeOn || b.wd.watchdogState == 1) return;
    const double tol = ctx->opt.bar_feasmodetol;
    int32_t feasible = 0, inBounds = 0;
    testPointFeasible(ctx, b.it.xTrial, pre.xLoBndsSolver, pre.xUpBndsSolver, pre.solverC, pre.cLoBndsSolver, tol, tol,
                      pre.cUpBndsSolver, ctx->inUse.honorbnds, 0, &feasible, &inBounds);
    b.modes.pointFeasible = feasible;
    b.modes.pointInBounds = inBounds;
    if (!feasible) return;
    b.modes.feasModeOn = 1;
    ctx->inUse.honorbnds = kHonorbndsAlways;
    std::fill(b.form.varHonorBnds, b.form.varHonorBnds + pre.numVarsSolver, 1);
    b.tr.cgRestricted = 0;
    if (ctx->opt.outlev > 1 && !b.modes.feasModeAnnounced) {
        logPrintf(ctx, "Starting feasible mode...\n");
        b.modes.feasModeAnnounced = 1;
    }
    resetSlacks(ctx, b.it.xTrial, &b.it.phiTrial, b.it.cTrial, b.muRule.mu, 0);
}

// The 2-norms of v over its first nHead entries and over all n of them in
// one pass: the four partial sums by index modulo 4 that norm2Of (and so
// vectorNorm2) keeps are finished once at nHead on the way, so each norm is
// the one a pass of its own gives.
void headAndFullNorm2(const double* v, int32_t nHead, int32_t n, double* head, double* full) {
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    const auto add = [&](int32_t from, int32_t to) {
        int32_t i = from;
        for (; i < to && (i & 3) != 0; ++i) s[i & 3] += v[i] * v[i];
        for (; i + 4 <= to; i += 4) {
            s[0] += v[i] * v[i];
            s[1] += v[i + 1] * v[i + 1];
            s[2] += v[i + 2] * v[i + 2];
            s[3] += v[i + 3] * v[i + 3];
        }
        for (; i < to; ++i) s[i & 3] += v[i] * v[i];
    };
    const auto norm = [&] { return std::sqrt((s[0] + s[1]) + (s[2] + s[3])); };
    add(0, nHead);
    *head = nHead > 0 ? norm() : 0.0;
    add(std::max(nHead, 0), n);
    *full = n > 0 ? norm() : 0.0;
}

// x := xTrial with everything that belongs to the point.
void acceptTrialPoint(QX_context* ctx, bool withMultipliers) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver, nVars = b.form.nVars;
    // The norms of x (over the variables) and of c are summed in the passes
    // that copy or read them. The solver's copy of its variables (the first
    // n of them) is written in the same pass for an LP only: formga, which
    // taskAccepted calls next, writes it itself before its evaluation, and
    // skips that evaluation only for an LP whose derivatives it knows.
    const double* xTrial = b.it.xTrial;
    double* xSolver = pre.xSolver;
    const int32_t nSolver = pre.linearProgram != 0 ? n : 0;
    // Without cones nothing keeps a view into x, lambda, c or their trial
    // arrays, and every trial point (the line search's, the correction's,
    // the predictor's, the centring's, the slack shift's) writes all entries
    // of xTrial, and every trial evaluation all rows of cTrial, before
    // anything reads them: the arrays change roles instead of being copied.
    // The cone blocks hold views into x and lambda, and the evaluation leaves
    // the cone rows of cTrial alone without a cone map, hence the copies
    // there.
    const bool swapRoles = b.cone.coneCount == 0;
    if (swapRoles) {
        if (nSolver > 0) {
            b.it.normX = norm2Of(nVars, [&](int32_t j) {
                const double v = xTrial[j];
                if (j < nSolver) xSolver[j] = v;
                return v;
            });
        } else {
            b.it.normX = vectorNorm2(xTrial, nVars);
        }
        std::swap(b.it.x, b.it.xTrial);
        std::swap(b.it.c, b.it.cTrial);
        b.it.normC = vectorNorm2(b.it.c, b.form.nRows);
    } else {
        double* x = b.it.x;
        b.it.normX = norm2Of(nVars, [&](int32_t j) {
            const double v = xTrial[j];
            x[j] = v;
            if (j < nSolver) xSolver[j] = v;
            return v;
        });
        std::copy(xTrial + nVars, xTrial + b.form.nPrimal, x + nVars);
        const double* cTrial = b.it.cTrial;
        double* c = b.it.c;
        b.it.normC = norm2Of(b.form.nRows, [&](int32_t r) { return c[r] = cTrial[r]; });
    }
    if (b.meas.resultC != nullptr) std::copy(pre.solverC, pre.solverC + m, b.meas.resultC);
    b.it.phi = b.it.phiTrial;
    b.it.fExt = b.it.fExtTrial;
    b.meas.reportedObj = pre.solverObj;
    if (pre.mpec != 0) b.comp.complRaw = b.comp.complRawTrial;
    // The trial multipliers change roles the same way, except after the
    // slack shift of the convex start, which writes only their slack and
    // cone rows and leaves the others at the current multipliers. New
    // multipliers give the cones a new scaling point.
    if (withMultipliers) {
        const bool shiftedStart = b.loop.convexInitPt && ctx->inUse.bar_initpt == kInitptConvex;
        if (swapRoles && !shiftedStart) {
            std::swap(b.it.lambda, b.it.lambdaTrial);
        } else {
            std::copy(b.it.lambdaTrial, b.it.lambdaTrial + b.form.nRows, b.it.lambda);
            if (b.cone.coneCount > 0) SOConeScalingPoint(ctx);
        }
    }

    b.muRule.muPrev = b.muRule.mu;
}

}  // namespace

// ---- Decision (task 12) ----------------------------------------------------------

LoopFlow taskDecision(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.loop.lastOutcome = b.loop.iterOutcome;
    const bool direct = b.loop.stepAccepted != 0;
    if (direct) {
        b.loop.stepType = kStepDirect;
        b.tr.cgItersIter = 0;
    } else {
        b.loop.stepType = b.tr.cgRestricted ? kStepTrustRestricted : kStepTrust;
    }
    b.tr.cgItersRun += b.tr.cgItersIter;
    ctx->numCGiters += b.tr.cgItersIter;

    // The last pass from a restored watchdog point may run backwards.
    if (b.wd.watchdogBacktrack && !(b.it.alpha > 0.0)) {
        b.it.alpha = 1.0;
        for (int32_t i = 0; i < b.form.nPrimal; ++i) b.it.d[i] = -b.it.d[i];
        for (int32_t r = 0; b.it.dLambda != nullptr && r < b.form.nRows; ++r) b.it.dLambda[r] = -b.it.dLambda[r];
    }
    double normDVars = 0.0;
    headAndFullNorm2(b.it.d, b.form.nVars, b.form.nPrimal, &normDVars, &b.it.normD);
    b.it.normDScaled = b.it.alpha * b.it.normD;
    b.it.normDVars = b.it.alpha * normDVars;

    if (b.modes.switchOn && b.wd.watchdogState == 0 && testSwitchToFeasibility(ctx) != 0) {
        b.loop.newPointFlag = 1;
        switchToFeasibility(ctx);
        return finishRun(ctx);
    }

    const bool stallPhase = b.meas.stallFlag != 0;
    if (b.loop.iterOutcome == kOutcomeAccepted) {
        ++ctx->numIters;
        if (stallPhase) ++b.loop.stallAcceptedIters;
        ++b.loop.acceptedCount;
        if (b.modes.barrierMode == 3) ++b.modes.mode3IterCount;
        else if (b.modes.barrierMode == 2) ++b.modes.mode2IterCount;
    }
    ++ctx->numMinorIters;
    if (stallPhase) ++b.loop.stallAllIters;
    b.loop.iterations = ctx->numIters;
    b.loop.allIterations = ctx->numMinorIters;
    b.tr.prevTrustRadius = b.tr.trustRadius;
    ++b.loop.iterCount;
    b.loop.printFlag = 1;
    b.loop.newPointFlag = 0;
    b.direct.directRetry = 0;
    b.direct.correctorFlag = 0;
    b.loop.correctorsLast = b.ls.correctorCount;
    b.ls.correctorCount = 0;
    b.loop.cgItersLast = b.tr.cgItersIter;

    if (b.loop.iterOutcome == kOutcomeAccepted) b.loop.barrierTask = kTaskAccepted;
    else if (b.loop.iterOutcome == kOutcomeRejected) b.loop.barrierTask = kTaskRejected;
    else b.loop.barrierTask = kTaskTermination;
    return LoopFlow::kNext;
}

// ---- Accepted point (task 16) ------------------------------------------------------

LoopFlow taskAccepted(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    const bool direct = b.loop.stepAccepted != 0;

    maybeStartFeasibleMode(ctx);
    if (b.modes.switchOn && b.modes.objSwitchedOff) switchRowsLinResidual(ctx, b.it.d, &b.modes.swLinResidualNorm);
    if (quasiNewtonHessian(ctx) && b.hess.savedStep != nullptr)
        for (int32_t j = 0; j < b.form.nVars; ++j) b.hess.savedStep[j] = b.it.alpha * b.it.d[j];

    acceptTrialPoint(ctx, direct || b.loop.lambdaFromStep);

    b.loop.stepRejected = 0;
    b.loop.nRejections = 0;
    if (direct) {
        b.loop.lastStepKind = kLastStepDirect;
        b.direct.nNoDirect = 0;
        b.wd.sinceWatchdog = b.ls.lsTrials == 0 ? 0 : b.wd.sinceWatchdog + 1;
    } else {
        b.loop.lastStepKind = kLastStepTrust;
        ++b.direct.nNoDirect;
        ++b.wd.sinceWatchdog;
    }
    b.wd.watchdogBacktrack = 0;
    b.meas.smallStepCount = b.direct.alphaMin < 0.01 ? b.meas.smallStepCount + 1 : 0;
    if (ctx->inUse.algorithm == kAlgCg) {
        const bool feasibleMode = b.modes.pointFeasible && b.modes.feasWanted;
        b.tr.cgRestricted = (!feasibleMode && ctx->inUse.honorbnds != kHonorbndsAlways && !b.modes.hasElastic && pre.mpec == 0) ? 1 : 0;
    }
    b.wd.watchdogState = b.wd.watchdogState == 1 ? 2 : 0;
    if (!(b.loop.convexInitPt && ctx->inUse.bar_initpt == kInitptConvex)) {
        enlargeTrustRadius(&b.ls.ratio, &b.tr.trustRadius, &b.tr.radiusUnchanged, &b.loop.stepAccepted, b.it.normDScaled);
        b.ls.penaltySaved = b.ls.penaltyParam;
    }
    ctx->solveStatus = kSolveEvalDerivs;
    b.lsys.factorCurrent = 0;

    if (direct || b.loop.lambdaFromStep) {
        b.loop.barrierTask = kTaskTermination;
    } else {
        // A new factorisation gives the least-squares multipliers.
        b.loop.barrierTask = kTaskFactor;
        if (b.lsys.aug.needsAnalysis && pre.unconstrained == 0) {
            ++b.lsys.aug.regCount;
            if (ctx->opt.debug == kDebugProblem && ctx->opt.outlev > 0 && b.dbg.barrierDebugLogs != nullptr &&
                b.dbg.barrierDebugLogs->files[0] != nullptr)
                std::fprintf(b.dbg.barrierDebugLogs->files[0], "*** Ill-conditioned: pivot = %e, regularize_aug = %d\n",
                             b.lsys.augPivotTolerance, b.lsys.aug.regCount);
        }
    }

    if (formga(ctx, b.it.x, b.it.gradPhi, &b.it.objGradMax, b.it.jacVal, b.it.jacRowNormSq) != 0) {
        if (ctx->returnCode >= 0) ctx->returnCode = QX_RC_EVAL_ERR;
        return LoopFlow::kExit;
    }
    if (direct && pre.linearProgram == 0 && b.cone.coneCount == 0) boundMultiplierCorrection(ctx, b.it.lambda);
    return LoopFlow::kNext;
}

// ---- Rejected step (task 15) -----------------------------------------------------

LoopFlow taskRejected(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.loop.refineCount > 0) {
        // A refinement that cannot move keeps the solution it refines.
        b.meas.terminate = 1;
        ctx->returnCode = 0;
        return LoopFlow::kExit;
    }
    b.loop.stepRejected = 1;
    if (b.loop.stepAccepted == 0) {
        ++b.loop.nRejections;
        if (b.loop.nRejections >= 3) b.tr.cgRestricted = 0;
    }
    b.loop.stepAccepted = 0;
    shrinkTrustRadius(&b.tr.trustRadius, &b.tr.radiusUnchanged, b.loop.stepType, b.loop.nRejections, b.tr.prevTrustRadius,
                      b.it.normDScaled);
    b.loop.barrierTask = kTaskTermination;
    return LoopFlow::kNext;
}

}  // namespace quarix
