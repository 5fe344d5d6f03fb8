// Merit of a trial point after its slacks are moved to the constraint
// values. When that merit falls short of the predicted reduction the trial
// is restored and reset once more with the rule that may also lower slacks
// (not for LPs and QPs, whose slacks the step already places well).
#include <algorithm>

#include "barrier/bar_alloc.h"
#include "barrier/bar_linesearch.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "eval/vector_passes.h"

namespace quarix {

namespace {

// cTrialSq and cTrialSqNorm from the residuals c, which the same pass copies
// into copyTo unless it is null; only the copy when the reset that follows
// compares no merits (which alone read the squares).
void squareTrialResiduals(QxBarrierFields& b, const double* c, double* copyTo, bool squaresRead) {
    if (!squaresRead) {
        if (copyTo != nullptr) std::copy(c, c + b.form.nRows, copyTo);
        return;
    }
    // The sum in a local: a store into cTrialSq could otherwise be the
    // field's own, and the compiler would store and load it every row.
    // The rows four a step, the sum still in row order.
    double* sq = b.ls.cTrialSq;
    double sum = 0.0;
    if (copyTo == nullptr) {
        visitFourAStep(0, b.form.nRows, [&](int64_t r) {
            const double square = c[r] * c[r];
            sq[r] = square;
            sum += square;
        });
    } else {
        visitFourAStep(0, b.form.nRows, [&](int64_t r) {
            const double v = c[r];
            copyTo[r] = v;
            const double square = v * v;
            sq[r] = square;
            sum += square;
        });
    }
    b.ls.cTrialSqNorm = sum;
}

}  // namespace

void trialMeritWithSlackReset(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.form.nSlacks == 0) {
        trialMerit(ctx);
        return;
    }
    const bool retryAllowed = ctx->pre.linearProgram == 0 && ctx->pre.quadraticProgram == 0;
    if (b.loop.stepAccepted == 0) formEntries(b.direct.slackStepFraction, b.form.nSlacks, [](int64_t) { return 1.0; });

    // The slack and cone part of the trial, for the second pass. The values
    // before the slacks need no copy: the reset rewrites only those of the
    // exact bound rows, with the difference the evaluation of this trial
    // just stored there (it moves no variable that has a bound row). The
    // copy's buffer lasts the run, so a trial allocates nothing.
    const int32_t first = b.form.nVars, count = b.form.nSlacks + b.cone.coneDim;
    double* keptSlacks = nullptr;
    if (retryAllowed) {
        keptSlacks = barGrowDoubles(ctx, &b.ls.keptSlacks, &b.ls.keptSlacksLength, count);
        std::copy(b.it.xTrial + first, b.it.xTrial + first + count, keptSlacks);
    }
    const double penaltyLower = b.ls.penaltyLower, penaltyFactor = b.ls.penaltyFactor;
    const double penaltyParam = b.ls.penaltyParam, penaltyFloor = b.ls.penaltyFloor;
    const double phiTrial = b.it.phiTrial;

    // The residuals as the evaluation left them are kept in the pass that
    // squares them, for the second pass and for the second-order correction
    // (which linear constraints never take); the merit test leaves this copy
    // to the reset.
    squareTrialResiduals(b, b.it.cTrial, retryAllowed || b.form.allConsLinear == 0 ? b.ls.cTrialKept : nullptr,
                         resetComparesMerits(ctx, 0));
    resetSlacks(ctx, b.it.xTrial, &b.it.phiTrial, b.it.cTrial, b.muRule.mu, 0);
    trialMerit(ctx);
    if ((b.ls.pred > 0.0 && b.ls.ared >= 1e-8 * b.ls.pred) || !retryAllowed) return;

    // Second pass from the trial as the evaluation left it. The squared
    // residuals are taken again from the restored values, so that the merit
    // comparisons of the reset judge this very trial.
    b.it.phiTrial = phiTrial;
    std::copy(keptSlacks, keptSlacks + count, b.it.xTrial + first);
    b.ls.penaltyLower = penaltyLower;
    b.ls.penaltyFloor = penaltyFloor;
    b.ls.penaltyParam = penaltyParam;
    b.ls.penaltyFactor = penaltyFactor;
    squareTrialResiduals(b, b.ls.cTrialKept, b.it.cTrial, resetComparesMerits(ctx, 1));
    resetSlacks(ctx, b.it.xTrial, &b.it.phiTrial, b.it.cTrial, b.muRule.mu, 1);
    trialMerit(ctx);
}

}  // namespace quarix
