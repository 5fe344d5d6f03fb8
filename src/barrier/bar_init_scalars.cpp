// Scalars, counters and flags of a barrier run, set before the maps and the
// start point. What survives a restart (trust radius, penalty parameters,
// refinement and restart counts) is only adjusted there.
#include <algorithm>
#include <cmath>

#include "barrier/bar_form.h"
#include "barrier/bar_main.h"
#include "barrier/bar_optimality.h"
#include "context/context.h"
#include "context/qxlUtils.h"
#include "params/option_values.h"

namespace quarix {

void initBarrierScalars(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    const int32_t alg = ctx->inUse.algorithm;
    const bool firstRun = b.cone.restartNoCones == 0;
    const bool modeFeas = b.modes.barrierMode == 4;
    const bool modeBack = b.modes.barrierMode == 5;

    // 1. Counters of the run.
    b.loop.iterCount = b.loop.acceptedCount = 0;
    b.meas.stallCount = b.meas.stallFlag = 0;
    b.meas.noProgressCount = 0;
    b.meas.historyInUse = 0;
    // -- optimality measures and termination
    resetTerminationState(ctx);
    // -- end of the optimality measures and termination

    // 2. Trust radius.
    if (firstRun) {
        b.tr.trustRadius = ctx->pre.linearProgram ? 1e10 : std::sqrt(static_cast<double>(n)) * ctx->opt.delta;
        b.tr.prevTrustRadius = b.tr.trustRadius;
    } else if (modeFeas && n > 0) {
        b.tr.trustRadius *= std::sqrt(static_cast<double>(b.form.nVars)) / std::sqrt(static_cast<double>(n));
    }

    // 3. Rejections and floors.
    b.loop.stepRejected = b.tr.normalStepKept = b.loop.nRejections = b.tr.trustRejections = 0;
    b.muRule.muMin = 3e-16;
    b.it.slackFloor = 5e-16;

    // 4. Penalty parameters of the merit function.
    const double init = ctx->inUse.initpenalty;
    if (firstRun || modeFeas) {
        b.ls.penaltyParam = modeFeas ? std::max(b.ls.penaltyParam, 1.0) : init;
        if (ctx->inUse.bar_penaltyrule == kPenaltyruleFlex) {
            const double lower = 1e-6 * b.ls.penaltyParam;
            b.ls.penaltyLower = modeFeas ? std::max(lower, 1e-6) : lower;
            b.ls.penaltyFactor = 1.0;
        } else {
            b.ls.penaltyLower = b.ls.penaltyParam;
            b.ls.penaltyFactor = b.ls.penaltyParam;
        }
        b.ls.penaltySign = -1;
        b.ls.penaltyRef = b.ls.penaltyParam;
    } else if (modeBack) {
        // Back from the feasibility problem: the penalties of the switch.
        b.ls.penaltyParam = b.modes.savedPenaltyParam;
        b.ls.penaltyLower = b.modes.savedPenaltyLower;
        b.ls.penaltyFactor = b.modes.savedPenaltyFactor;
        b.ls.penaltyRef = b.modes.savedPenaltyRef;
    }
    b.it.alpha = 1.0;

    // 5. Counters of the rules.
    b.muRule.muRuleCount = b.meas.smallStepCount = b.direct.directCount = 0;
    b.lsys.pivotFloor = 1e-14;

    // 6. The augmented system needs its analysis unless it has no storage
    // of its own.
    b.lsys.aug.needsAnalysis = (ctx->inUse.linsolver != kLinsolverQr && b.lsys.augInKkt == 0) ? 1 : 0;

    // 7. Flags.
    // Feasible mode, once on, stays on for the rest of the solve.
    if (firstRun) b.modes.feasModeOn = 0;
    b.loop.stepAccepted = 0;
    b.loop.lambdaFromStep = b.loop.lambdaFromStepAux = 0;
    b.loop.lastOutcome = kOutcomeAccepted;
    b.loop.stepType = alg == kAlgDirect ? kStepDirect : kStepTrust;
    b.direct.directRetry = b.direct.correctorFlag = 0;
    b.loop.regCount = 0;
    b.lsys.kkt.pertH = b.direct.pertHPrev = 0.0;

    // 8. Feasibility requests and switches.
    const int32_t feas = ctx->inUse.bar_feasible;
    b.modes.feasWanted = (feas == kFeasibleStay || feas == kFeasibleGetStay || feas == kFeasibleKeep) ? 1 : 0;
    b.modes.getFeasWanted = (feas == kFeasibleGet || feas == kFeasibleGetStay) ? 1 : 0;
    b.modes.resumedAfterSwitch = (!firstRun && modeFeas) ? 1 : 0;
    b.modes.switchRequested = 0;
    if (firstRun) b.modes.objSwitchedOff = 0;

    // 9. Merit and step state.
    b.ls.penaltySaved = b.ls.penaltyParam;
    b.ls.socFlag = 0;
    b.it.dualStepNorm = 0.0;
    b.ls.meritFirstTrial = 1;
    b.loop.printFlag = 1;
    if (!(modeFeas || modeBack || b.modes.restartPending)) b.loop.newPointFlag = 0;
    b.loop.lastStepKind = kLastStepTrust;
    b.loop.iterOutcome = kOutcomeAccepted;
    b.tr.cgRestricted = alg == kAlgCg ? 1 : 0;

    // 10. Relaxation of the rows.
    b.modes.varBndRelax = 0.0;
    const int32_t relax = b.modes.relaxconsInUse;
    const double amount =
        std::max(kMachineEps, std::min(1e-10, 0.01 * std::min(ctx->opt.feastol, ctx->opt.feastolabs)));
    b.modes.relaxEqAmt = (relax == 1 || relax == 3) ? amount : 0.0;
    b.modes.relaxIneqAmt = ((relax == 2 || relax == 3) && b.modes.feasWanted == 0) ? amount : 0.0;

    // 11. Refinement, restart and watchdog counters. The watchdog's saves
    // are counted over the solve (at most ten), its state per run.
    if (firstRun) {
        b.loop.refineCount = b.modes.restartCount = b.wd.watchdogCount = 0;
        b.direct.dampingCount = 5;
        b.direct.extraFactorizations = 0;  // the profile's Hessian perturbations of the solve
    }
    b.wd.sinceWatchdog = b.wd.watchdogState = b.wd.watchdogBacktrack = 0;

    // 12. Inexact solves and the complementarity bookkeeping.
    b.loop.inexactSolve = ctx->opt.linsolver_inexact == kOptionOn ? 1 : 0;
    b.comp.compLambdaRef = 1e300;
    b.comp.compLambdaFloor = 1e-7;
}

}  // namespace quarix
