// Merit of a trial point after its slacks are moved to the constraint
// values. When that merit falls short of the predicted reduction the trial
// is restored and reset once more with the rule that may also lower slacks
// (not for LPs and QPs, whose slacks the step already places well).
#include <algorithm>
#include <vector>

#include "barrier/bar_linesearch.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/barrier.h"
#include "context/context.h"

namespace quarix {

namespace {

// cTrialSq and cTrialSqNorm from cTrial.
void squareTrialResiduals(QxBarrierFields& b) {
    b.cTrialSqNorm = 0.0;
    for (int32_t r = 0; r < b.nRows; ++r) {
        b.cTrialSq[r] = b.cTrial[r] * b.cTrial[r];
        b.cTrialSqNorm += b.cTrialSq[r];
    }
}

}  // namespace

void trialMeritWithSlackReset(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.nSlacks == 0) {
        trialMerit(ctx);
        return;
    }
    const bool retryAllowed = ctx->pre.linearProgram == 0 && ctx->pre.quadraticProgram == 0;
    if (b.stepAccepted == 0) std::fill(b.slackStepFraction, b.slackStepFraction + b.nSlacks, 1.0);

    // The slack and cone part of the trial and the values before the slacks,
    // for the second pass.
    const int32_t first = b.nVars, count = b.nSlacks + b.coneDim;
    std::vector<double> keptSlacks, keptNoSlack;
    if (retryAllowed) {
        keptSlacks.assign(b.xTrial + first, b.xTrial + first + count);
        keptNoSlack.assign(b.cNoSlack, b.cNoSlack + b.nRows);
    }
    const double penaltyLower = b.penaltyLower, penaltyFactor = b.penaltyFactor;
    const double penaltyParam = b.penaltyParam, penaltyFloor = b.penaltyFloor;
    const double phiTrial = b.phiTrial;

    squareTrialResiduals(b);
    resetSlacks(ctx, b.xTrial, &b.phiTrial, b.cTrial, b.mu, 0);
    trialMerit(ctx);
    if ((b.pred > 0.0 && b.ared >= 1e-8 * b.pred) || !retryAllowed) return;

    // Second pass from the trial as the evaluation left it. The squared
    // residuals are taken again from the restored values, so that the merit
    // comparisons of the reset judge this very trial.
    b.phiTrial = phiTrial;
    std::copy(keptSlacks.begin(), keptSlacks.end(), b.xTrial + first);
    std::copy(b.cTrialKept, b.cTrialKept + b.nRows, b.cTrial);
    std::copy(keptNoSlack.begin(), keptNoSlack.end(), b.cNoSlack);
    b.penaltyLower = penaltyLower;
    b.penaltyFloor = penaltyFloor;
    b.penaltyParam = penaltyParam;
    b.penaltyFactor = penaltyFactor;
    squareTrialResiduals(b);
    resetSlacks(ctx, b.xTrial, &b.phiTrial, b.cTrial, b.mu, 1);
    trialMerit(ctx);
}

}  // namespace quarix
