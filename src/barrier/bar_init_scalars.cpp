// Scalars, counters and flags of a barrier run, set before the maps and the
// start point. What survives a restart (trust radius, penalty parameters,
// refinement and restart counts) is only adjusted there.
#include <algorithm>
#include <cmath>

#include "barrier/bar_form.h"
#include "barrier/bar_optimality.h"
#include "context/context.h"

namespace quarix {

void initBarrierScalars(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    const int32_t alg = ctx->inUse.algorithm;
    const bool firstRun = b.restartNoCones == 0;
    const bool modeFeas = b.barrierMode == 4;
    const bool modeBack = b.barrierMode == 5;

    // 1. Counters of the run.
    b.iterCount = b.acceptedCount = 0;
    b.stallCount = b.stallFlag = 0;
    b.noProgressCount = 0;
    b.historyInUse = 0;
    // -- optimality measures and termination
    resetTerminationState(ctx);
    // -- end of the optimality measures and termination

    // 2. Trust radius.
    if (firstRun) {
        b.trustRadius = ctx->pre.linearProgram ? 1e10 : std::sqrt(static_cast<double>(n)) * ctx->opt.delta;
        b.prevTrustRadius = b.trustRadius;
    } else if (modeFeas && n > 0) {
        b.trustRadius *= std::sqrt(static_cast<double>(b.nVars)) / std::sqrt(static_cast<double>(n));
    }

    // 3. Rejections and floors.
    b.stepRejected = b.normalStepKept = b.nRejections = b.trustRejections = 0;
    b.muMin = 3e-16;
    b.slackFloor = 5e-16;

    // 4. Penalty parameters of the merit function.
    const double init = ctx->inUse.initpenalty;
    if (firstRun || modeFeas) {
        b.penaltyParam = modeFeas ? std::max(b.penaltyParam, 1.0) : init;
        if (ctx->inUse.bar_penaltyrule == 2) {
            const double lower = 1e-6 * b.penaltyParam;
            b.penaltyLower = modeFeas ? std::max(lower, 1e-6) : lower;
            b.penaltyFactor = 1.0;
        } else {
            b.penaltyLower = b.penaltyParam;
            b.penaltyFactor = b.penaltyParam;
        }
        b.penaltySign = -1;
        b.penaltyRef = b.penaltyParam;
    } else if (modeBack) {
        // Back from the feasibility problem: the penalties of the switch.
        b.penaltyParam = b.savedPenaltyParam;
        b.penaltyLower = b.savedPenaltyLower;
        b.penaltyFactor = b.savedPenaltyFactor;
        b.penaltyRef = b.savedPenaltyRef;
    }
    b.alpha = 1.0;

    // 5. Counters of the rules.
    b.muRuleCount = b.smallStepCount = b.directCount = 0;
    b.pivotFloor = 1e-14;

    // 6. The augmented system needs its analysis unless it has no storage
    // of its own.
    b.aug.augNeedsAnalysis = (ctx->inUse.linsolver != 3 && b.augInKkt == 0) ? 1 : 0;

    // 7. Flags.
    // Feasible mode, once on, stays on for the rest of the solve.
    if (firstRun) b.feasModeOn = 0;
    b.stepAccepted = 0;
    b.lambdaFromStep = b.lambdaFromStepAux = 0;
    b.lastOutcome = 1;
    b.stepType = alg == 1 ? 2 : 1;
    b.directRetry = b.correctorFlag = 0;
    b.regCount = 0;
    b.kkt.pertH = b.pertHPrev = 0.0;

    // 8. Feasibility requests and switches.
    const int32_t feas = ctx->inUse.bar_feasible;
    b.feasWanted = (feas == 1 || feas == 3 || feas == 4) ? 1 : 0;  // 4 keeps feasibility as stay does
    b.getFeasWanted = (feas == 2 || feas == 3) ? 1 : 0;
    b.resumedAfterSwitch = (!firstRun && modeFeas) ? 1 : 0;
    b.switchRequested = 0;
    if (firstRun) b.objSwitchedOff = 0;

    // 9. Merit and step state.
    b.penaltySaved = b.penaltyParam;
    b.socFlag = 0;
    b.dualStepNorm = 0.0;
    b.meritFirstTrial = 1;
    b.printFlag = 1;
    if (!(modeFeas || modeBack || b.restartPending)) b.newPointFlag = 0;
    b.lastStepKind = 1;
    b.iterOutcome = 1;
    b.cgRestricted = alg == 2 ? 1 : 0;

    // 10. Relaxation of the rows.
    b.varBndRelax = 0.0;
    const int32_t relax = b.relaxconsInUse;
    const double amount =
        std::max(2.220446049250313e-16, std::min(1e-10, 0.01 * std::min(ctx->opt.feastol, ctx->opt.feastolabs)));
    b.relaxEqAmt = (relax == 1 || relax == 3) ? amount : 0.0;
    b.relaxIneqAmt = ((relax == 2 || relax == 3) && b.feasWanted == 0) ? amount : 0.0;

    // 11. Refinement, restart and watchdog counters. The watchdog's saves
    // are counted over the solve (at most ten), its state per run.
    if (firstRun) {
        b.refineCount = b.restartCount = b.watchdogCount = 0;
        b.dampingCount = 5;
        b.extraFactorizations = 0;  // the profile's Hessian perturbations of the solve
    }
    b.sinceWatchdog = b.watchdogState = b.watchdogBacktrack = 0;

    // 12. Inexact solves and the complementarity bookkeeping.
    b.inexactSolve = ctx->opt.linsolver_inexact == 1 ? 1 : 0;
    b.compLambdaRef = 1e300;
    b.compLambdaFloor = 1e-7;
}

}  // namespace quarix
