// The debug files' view of the current iteration: the values of their
// columns, gathered from the step records before each row is written. The
// objective, infeasibility, optimality measures and step norm are those of
// the iteration log.
#include <algorithm>
#include <cmath>

#include "barrier/bar_main.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Res tag codes of the rows: 1 and 4 accepted, 2 rejected, others error.
// A restored point retried with a trust-region step is a rejection.
int32_t debugStepStatus(int32_t outcome) { return outcome == kOutcomeRetryTrust ? kOutcomeRejected : outcome; }

// Step-mode codes of the rows: 1 a step with normal and tangential parts,
// 2 a direct step.
constexpr int32_t kDebugTrustStep = 1;
constexpr int32_t kDebugDirectStep = 2;

}  // namespace

void fillBarrierDebugState(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxBarrierDebugState& s = b.dbg.barrierDebugState;
    const bool trustStep = b.loop.lastStepKind != kLastStepDirect;
    s.stepStatus = debugStepStatus(b.loop.iterOutcome);
    s.stepMode = trustStep ? kDebugTrustStep : kDebugDirectStep;
    s.normalStepType = b.tr.normalStepCode;
    s.cgExitCode = b.tr.pcgStatus;
    s.socComputed = b.ls.socTried;
    s.flagStar = 0;
    s.flagF = b.meas.iterFeasible;
    s.flagW = b.wd.watchdogState != 0 ? 1 : 0;

    // Summary: the iteration log's objective and infeasibility; the
    // optimality error split into stationarity and complementarity.
    const double* x = b.it.x;
    const double* lambda = b.it.lambda;
    s.objective = b.meas.reportedObj;
    s.primFeas = b.it.feasError;
    s.dualFeas = b.meas.dualInfeas;
    s.comp = b.meas.compInfeas;
    averageComplementarity(ctx, x, lambda, 0, &s.minComp, &s.maxComp, &s.aveComp);
    s.maxLambda = lambdaInfNorm(ctx, lambda);
    s.minLambdaG = minPairMultiplier(ctx, lambda);
    s.minSlack = minSlack(ctx, x + b.form.nVars);
    s.maxSlack = maxSlack(ctx, x + b.form.nVars);
    s.cgIters = b.loop.cgItersLast;
    s.mu = b.muRule.mu;
    s.theta = b.hess.lbfgsSigma;

    // Step.
    s.delta = b.tr.trustRadius;
    s.stepNorm = b.it.normDVars;
    s.vNorm = trustStep ? std::sqrt(std::max(b.tr.normalSqNorm, 0.0)) : 0.0;
    // Not kept by the steps: the tangential part's and the correction's
    // norms show as 0.
    s.zuNorm = 0.0;
    s.socNorm = 0.0;
    s.alphaS = trustStep ? 1.0 : b.direct.alphaP;
    s.alphaLS = b.it.alpha;
    s.numBacktracks = std::max(b.ls.lsTrials - 1, 0);
    s.numCorrections = b.loop.correctorsLast;
    s.pertH = b.lsys.kkt.pertH;
    s.regKKT = b.lsys.kkt.reg;
    s.regAUG = b.lsys.aug.reg;

    // Barrier subproblem: the barrier form's objective and errors, the
    // elastic weights and the merit function's penalty and reductions.
    s.barObjective = b.it.phi;
    s.barPrimFeas = b.meas.rowResidualMax;
    s.barDualFeas = b.meas.statErr;
    s.barComp = b.meas.compErr;
    s.piObj = b.modes.elasticObjWeight;
    s.piCon = b.modes.elasticPenalty;
    s.nuLow = b.ls.penaltyLower;
    s.nu = b.ls.penaltyParam;
    s.aRed = b.ls.ared;
    s.pRed = b.ls.pred;
    s.pcRed = b.ls.predC;
    // Not kept by the merit function: the constraint part of the actual
    // reduction and the penalty error show as 0.
    s.acRed = 0.0;
    s.penErr = 0.0;

    // Normal subproblem: the norms of the normal step's parts are not kept
    // (0); the predicted reduction and the residual norms are.
    s.vCNorm = s.vINorm = s.vNNorm = 0.0;
    s.cred = b.tr.cred;
    s.cNorm = b.it.normC;
    s.cAvNorm = b.tr.normalResidualNorm;
}

}  // namespace quarix
