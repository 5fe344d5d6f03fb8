// Counters, flags and outcomes the main loop starts a run with.
#include "barrier/bar_main.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

void initLoopState(QX_context* ctx, bool firstRun) {
    QxBarrierFields& b = ctx->bar;
    QxBarLoop& lp = b.loop;
    const bool modeFeas = b.modes.barrierMode == 4;
    const bool modeBack = b.modes.barrierMode == 5;
    lp.iterCount = lp.acceptedCount = 0;
    lp.stepRejected = lp.nRejections = 0;
    lp.stepAccepted = 0;
    lp.lambdaFromStep = lp.lambdaFromStepAux = 0;
    lp.lastOutcome = kOutcomeAccepted;
    lp.stepType = ctx->inUse.algorithm == kAlgDirect ? kStepDirect : kStepTrust;
    lp.regCount = 0;
    lp.printFlag = 1;
    // A run that continues a switch or a restart keeps its new-point flag.
    if (!(modeFeas || modeBack || b.modes.restartPending)) lp.newPointFlag = 0;
    lp.lastStepKind = kLastStepTrust;
    lp.iterOutcome = kOutcomeAccepted;
    // Refinements and accepted stall iterations are counted over the solve,
    // all stall iterations over the run (as the minor iteration count).
    if (firstRun) lp.refineCount = lp.stallAcceptedIters = 0;
    lp.stallAllIters = 0;
    lp.inexactSolve = ctx->opt.linsolver_inexact == kOptionOn ? 1 : 0;
}

}  // namespace quarix
