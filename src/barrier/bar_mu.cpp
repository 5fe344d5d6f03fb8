// Barrier-parameter rules: the floor and the safeguard band, the fraction to
// the boundary, the adaptive rule, the predictor rule and
// the main-loop update for the monotone, adaptive and stall cases.
#include <algorithm>
#include <cmath>

#include "barrier/bar_cone.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "eval/vector_passes.h"

namespace quarix {

namespace {

constexpr double kMuLowest = 3e-16;
constexpr double kMuHighest = 1e16;
constexpr double kTauMin = 0.995;
constexpr double kConeTailToMu = 0.01;

// The new value may move at most by these factors from the reference p
// (the parameter before the update): down to min(1e-8 p, p^2), up to
// max(sqrt(p), 1e8 p), and always inside [3e-16, 1e16].
double safeguardBand(double p, double v) {
    const double lower = std::max(kMuLowest, std::min(1e-8 * p, p * p));
    const double upper = std::min(kMuHighest, std::max(std::sqrt(p), 1e8 * p));
    return std::min(std::max(v, lower), upper);
}

// End of every main-loop update: the candidate is floored into mu and the
// quantities that follow mu are refreshed.
void finishUpdate(QX_context* ctx, double candidate) {
    QxBarrierFields& b = ctx->bar;
    b.muRule.mu = std::max(muFloor(ctx, candidate), b.muRule.muMin);
    b.muRule.muTol = b.muRule.mu;
    b.muRule.muPow = std::pow(b.muRule.mu, 0.4);
    b.muRule.tau = fractionToBoundary(ctx, b.muRule.mu);
}

}  // namespace

double muFloor(QX_context* ctx, double candidate) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t hess = ctx->inUse.hessopt;
    // Quasi-Newton Hessians of complementarity problems (bfgs 2, sr1 3,
    // lbfgs 6) need the parameter to go all the way down.
    const bool qnMpec = ctx->pre.mpec != 0 && (hess == 2 || hess == 3 || hess == 6);
    double floor;
    if (ctx->inUse.bar_murule == kMuruleMonotone || b.muRule.tightenCount >= 2 || qnMpec) {
        floor = kMuLowest;
    } else {
        // Far from a solution (errors above 0.01) mu stays at 1e-8 or more;
        // closer in, the floor follows the error.
        const double e = std::max(b.meas.statErr, b.meas.rowResidualMax);
        floor = e > 0.01 ? 1e-8 : std::max(kMuLowest, std::min(1e-8, 1e-6 * e));
    }
    // Cone pairs: mu stays at least kConeTailToMu times the tail of x o z. The
    // direction aims at x o z = mu e through the scaling point of each
    // pair, whose condition grows like 1/mu; far below the tail that is
    // still to be removed the step is lost in rounding (seen: a step of
    // 2e-2 from a point 1e-6 away, then a rejected step) and the multipliers
    // reach their boundary before the point has turned to its solution.
    if (b.cone.coneCount > 0 && b.it.x != nullptr && b.it.lambda != nullptr)
        floor = std::max(floor, kConeTailToMu * coneTailDeviation(ctx, b.it.x, b.it.lambda));
    return std::max(candidate, floor);
}

double fractionToBoundary(QX_context* ctx, double v) {
    // tau -> 1 as mu -> 0, but no closer to 1 than the current errors allow.
    return std::max(kTauMin, std::min(1.0 - v, 1.0 - ctx->bar.meas.thetaMax));
}

void muLoqoRule(QX_context* ctx, const double* x, const double* lambda, double* muOut) {
    const QxBarrierFields& b = ctx->bar;
    double smallest = 0.0, largest = 0.0, average = 0.0;
    complementarityStats(ctx, x, lambda, &smallest, &largest, &average, nullptr);
    // xi in (0, 1] measures how far the products are from all being equal.
    const double xi = std::fabs(average) < 1e-15 ? 1.0 : smallest / average;
    const double sigma = std::fabs(xi) < 1e-15 ? 2.0 : std::min(2.0, 0.05 * (1.0 - xi) / xi);
    const double v = safeguardBand(b.muRule.muPrev, 0.1 * sigma * sigma * sigma * average);
    *muOut = std::max(muFloor(ctx, v), b.muRule.muMin);
}

double muPredictorRule(QX_context* ctx, double s0, const double* d, const double* dLambda, double* alphaPOut,
                       double* alphaDOut) {
    QxBarrierFields& b = ctx->bar;
    double alphaMin = 1.0, alphaP = 1.0, alphaD = 1.0;
    barrierStepLengths(ctx, b.it.x, d, b.it.lambda, dLambda, &alphaMin, 1.0, &alphaP, &alphaD, nullptr);

    // Affine trial point in xTrial / lambdaTrial. Slack steps are relative:
    // s moves to s + alphaP*s*d_s; a slack that overshoots stops at 0.
    // The variables and the rows off the slacks' pairs four a step
    // (formEntries: the trial arrays are neither the point nor the step).
    double* xt = b.it.xTrial;
    const double* x = b.it.x;
    formEntries(xt, b.form.nVars, [x, d, alphaP](int64_t i) { return x[i] + alphaP * d[i]; });
    double* lt = b.it.lambdaTrial;
    double s1 = 0.0;
    const int32_t terms = b.form.nSlacks + b.cone.coneCount;
    if (b.cone.coneCount == 0 && b.cone.coneDim == 0) {
        // Without cones one pass over the slacks takes each one's trial
        // entry, its row's trial multiplier with the zero of replaceNegByZero
        // and its product into the sum of complementarityStats, in that
        // sum's order; the rows between and after the slacks' rows take
        // their trial multipliers on their own.
        const double* const lambda = b.it.lambda;
        const auto rowTrials = [&](int32_t r0, int32_t r1) {
            const double* const l0 = lambda + r0;
            const double* const dl0 = dLambda + r0;
            formEntries(lt + r0, r1 - r0, [l0, dl0, alphaD](int64_t i) { return l0[i] + alphaD * dl0[i]; });
        };
        int32_t rowsDone = 0;
        double sum = 0.0;
        forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t rowShift) {
            rowTrials(rowsDone, rowShift + k0);
            // Four slacks a step (visitFourAStep), each in the order of k.
            visitFourAStep(k0, k1, [&](int64_t k) {
                const int64_t i = primalShift + k, r = rowShift + k;
                const double s = std::max(0.0, x[i] + alphaP * x[i] * d[i]);
                xt[i] = s;
                const double l = lambda[r] + alphaD * dLambda[r];
                const double lz = l < 0.0 ? 0.0 : l;
                lt[r] = lz;
                sum += std::max(s, 0.0) * std::max(lz, 0.0);
            });
            rowsDone = std::max(rowsDone, rowShift + k1);
        });
        rowTrials(rowsDone, b.form.nRows);
        if (terms > 0) s1 = std::max(sum, 0.0);
    } else {
        forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t) {
            for (int32_t i = primalShift + k0; i < primalShift + k1; ++i) xt[i] = std::max(0.0, x[i] + alphaP * x[i] * d[i]);
        });
        const int32_t cone0 = conePrimalStart(b);
        for (int32_t j = 0; j < b.cone.coneDim; ++j) xt[cone0 + j] = x[cone0 + j] + alphaP * d[cone0 + j];
        if (b.cone.coneCount > 0) SOConeSetInfeasibleToZero(ctx, xt + cone0);
        for (int32_t r = 0; r < b.form.nRows; ++r) lt[r] = b.it.lambda[r] + alphaD * dLambda[r];
        replaceNegByZero(ctx, lt, lt);
        s1 = complementarityStats(ctx, xt, lt, nullptr, nullptr, nullptr, nullptr);
    }
    double v = 0.0;
    if (s0 > 0.0 && terms > 0) {
        // Average complementarity times the cube of the affine reduction.
        const double ratio = s1 / s0;
        v = s0 * ratio * ratio * ratio / terms;
    }
    v = safeguardBand(b.muRule.muPrev, v);
    b.muRule.muDyn = std::max(muFloor(ctx, v), b.muRule.muMin);
    *alphaPOut = alphaP;
    *alphaDOut = alphaD;
    return b.muRule.muDyn;
}

void updateMu(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.loop.convexInitPt != 0) {
        initMuFromKktResidual(ctx);
        b.muRule.muPrev = b.muRule.mu;
        b.loop.convexInitPt = 0;
        return;
    }
    if (b.muRule.tightenCount >= 2 || b.loop.refineCount > 0) {
        // Forced tightening or refinement of a solution: as low as allowed.
        b.muRule.muPrev = b.muRule.mu;
        finishUpdate(ctx, kMuLowest);
        return;
    }
    const int32_t rule = ctx->inUse.bar_murule;
    if (rule == kMuruleMonotone || (b.meas.stallFlag != 0 && b.meas.stallCount > 1)) {
        // Fast decrease while iterCount <= 2 (the start point is usually
        // far from central), then by a factor of 5.
        b.muRule.muPrev = b.muRule.mu;
        finishUpdate(ctx, b.loop.iterCount > 2 ? 0.2 * b.muRule.mu : 0.01 * b.muRule.mu);
        return;
    }
    if (b.meas.stallFlag != 0 && b.meas.stallCount == 1) {
        // First stall: probe with a value just below the complementarity
        // actually reached; muPrev keeps the reference of the band.
        double smallest = 0.0, largest = 0.0, average = 0.0;
        complementarityStats(ctx, b.it.x, b.it.lambda, &smallest, &largest, &average, nullptr);
        finishUpdate(ctx, std::min(kMuHighest, std::max(kMuLowest, 0.8 * std::min(average, b.meas.compInfeas))));
        return;
    }
    if (rule == kMuruleAdaptive) {
        b.muRule.muPrev = b.muRule.mu;
        double candidate = b.muRule.mu;
        muLoqoRule(ctx, b.it.x, b.it.lambda, &candidate);
        finishUpdate(ctx, candidate);
        return;
    }
    // Rules 3 to 6 change mu inside the direct step.
    finishUpdate(ctx, b.muRule.mu);
}

}  // namespace quarix
