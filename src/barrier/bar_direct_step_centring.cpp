// Search over the centring parameter of the direct step: golden-section
// probes of the direction dPred + sigma dCen, rated by the quality of the
// trial point (or by the step length alone after a rejected corrector).
#include <algorithm>
#include <cmath>
#include <limits>

#include "barrier/bar_cone.h"
#include "barrier/bar_direct_step.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"

namespace quarix {

namespace {

// On a unit bracket the probes sit at 0.382 and 0.618. Cut it at 0.618 and the old left point lies
// at 0.382 / 0.618, about 0.618 of what is left, so it serves as the new right point.
constexpr double kGoldRight = 0.618;
constexpr double kGoldLeft = 0.382;
constexpr int32_t kLastProbe = 25;

struct Probe {
    double sigma = 0.0;
    double quality = std::numeric_limits<double>::infinity();
    double alphaP = 0.0;
    double alphaD = 0.0;
};

}  // namespace

// Besides its outputs this overwrites xTrial and lambdaTrial. The residuals are not evaluated at
// the trial point but taken to shrink linearly, so a full step of 1 counts as removing them.
double barrierQualityFunction(QX_context* ctx, int32_t stepOnly, double* pinf, double* dinf, double* compl_,
                              double alphaP, double alphaD, double* centrality) {
    QxBarrierFields& b = ctx->bar;
    // Leaves the output arguments and the trial buffers untouched; steps of 0.7 and 0.9 rate 0.3.
    if (stepOnly) return 1.0 - std::min(alphaP, alphaD);
    *pinf = (1.0 - alphaP) * b.it.feasError;
    *dinf = (1.0 - alphaD) * b.meas.statErr;
    double* xt = b.it.xTrial;
    for (int32_t j = 0; j < b.form.nPrimal; ++j) xt[j] = b.it.x[j] + alphaP * b.it.d[j];
    // The slacks lie in two runs with the cone entries between them, so those from nIneq on are
    // shifted by coneDim.
    for (int32_t k = 0; k < b.form.nSlacks; ++k) {
        // Slack steps are relative: s + alpha s d, never below 0.
        const int32_t i = k < b.form.nIneq ? b.form.nVars + k : b.form.nVars + b.cone.coneDim + k;
        xt[i] = std::max(0.0, b.it.x[i] + alphaP * b.it.x[i] * b.it.d[i]);
    }
    // Cone blocks that left their cone count from its boundary, as
    // negative slacks count from zero.
    if (b.cone.coneCount > 0) SOConeSetInfeasibleToZero(ctx, xt + b.form.nVars + b.form.nIneq);
    double* lt = b.it.lambdaTrial;
    for (int32_t r = 0; r < b.form.nRows; ++r) lt[r] = b.it.lambda[r] + alphaD * b.it.dLambda[r];
    double smallest = 0.0, largest = 0.0, average = 0.0;
    complementarityStats(ctx, xt, lt, &smallest, &largest, &average, nullptr);
    *compl_ = average;
    *centrality = average > 0.0 ? smallest / average : 1.0;
    // A scale that is not positive is replaced by 1, which keeps the divisions below defined.
    const double sp = b.meas.feasScale > 0.0 ? b.meas.feasScale : 1.0;
    const double sd = b.meas.optimalityScale > 0.0 ? b.meas.optimalityScale : 1.0;
    // Scaled terms of 0.1, 0.2 and 0.3 rate 0.01 + 0.04 + 0.09 = 0.14.
    return (*pinf / sp) * (*pinf / sp) + (*dinf / sd) * (*dinf / sd) + (average / sd) * (average / sd);
}

void directSigmaSearch(QX_context* ctx, const double* dPred, const double* dLambdaPred, const double* dCen,
                       const double* dLambdaCen, int32_t fallback) {
    QxBarrierFields& b = ctx->bar;
    const int32_t np = b.form.nPrimal, nr = b.form.nRows;
    // The smallest normal double stands in for an average that is not positive, since avg is a
    // divisor below.
    const double avg = b.direct.avgCompl > 0.0 ? b.direct.avgCompl : std::numeric_limits<double>::min();
    const double prevMin = b.direct.sigmaMinPrev > 0.0 ? b.direct.sigmaMinPrev : 3e-16;
    // The lower end is kept within [1e-8, 0.1]: a floor of 1e-9 with avg 0.01 gives 1e-7.
    double sMin = std::min(std::max(std::max(muFloor(ctx, prevMin), b.muRule.muMin) / avg, 1e-8), 0.1);
    double sMax;
    if (fallback) {
        // After a rejected corrector sigma may not raise the target above the current muDyn: muDyn
        // 0.02 with avg 0.1 gives an upper end of 0.2 and a lower end of at most 0.02.
        const double r = std::min(b.muRule.muDyn / avg, 1.0);
        sMin = std::min(sMin, 0.1 * r);
        sMax = std::min(r, 1000.0);
    } else {
        sMax = std::min(1e16 / avg, 1000.0);
    }
    sMin = std::min(sMin, 1.0);

    // Starts from dPred each time, so probes do not accumulate; dPred and dCen must not share
    // storage with b.it.d.
    auto form = [&](double sigma) {
        for (int32_t j = 0; j < np; ++j) b.it.d[j] = dPred[j] + sigma * dCen[j];
        for (int32_t i = 0; i < nr; ++i) b.it.dLambda[i] = dLambdaPred[i] + sigma * dLambdaCen[i];
        zeroFixedHonoured(ctx, b.it.d);
    };
    auto probe = [&](int32_t e, double sigma) {
        if (e >= kLastProbe + 1) {
            sigma = sMin;
            directDebug(ctx, "Trying min_sigma...\n");
        }
        form(sigma);
        // Overwrites the recorded step lengths, hence the copies kept in the probe.
        directStepLengths(ctx, b.it.d, b.it.dLambda, b.muRule.tau);
        Probe p;
        p.sigma = sigma;
        p.alphaP = b.direct.alphaP;
        p.alphaD = b.direct.alphaD;
        double pinf = 0.0, dinf = 0.0, compl_ = 0.0, cen = 0.0;
        p.quality = barrierQualityFunction(ctx, fallback, &pinf, &dinf, &compl_, p.alphaP, p.alphaD, &cen);
        return p;
    };

    Probe one, near, left, right, best;
    best.quality = std::numeric_limits<double>::max();
    double lo = 0.0, hi = 0.0;
    // Steps 1 and 2 rate sigma 1 and 0.99 only to choose the side of 1 to search; the fallback has
    // its range already and starts at step 3.
    int32_t e = fallback ? 3 : 1;
    for (;;) {
        if (e == 1) {
            one = probe(e, 1.0);
            best = one;
        } else if (e == 2) {
            near = probe(e, 0.99);
            if (near.quality < best.quality) best = near;
        } else if (e == 3) {
            if (fallback) {
                lo = std::min(sMin, sMax);
                hi = sMax;
            } else if (one.quality <= near.quality) {
                lo = 1.0;
                hi = std::max(sMax, sMin);
            } else {
                lo = sMin;
                hi = 0.99;
            }
            right = probe(e, lo + kGoldRight * (hi - lo));
            best = right;
        } else if (e == 4) {
            left = probe(e, lo + kGoldLeft * (hi - lo));
            best = left.quality <= right.quality ? left : right;
        } else {
            // Each pass costs one new probe: on [0, 1] with the left point better, hi becomes
            // 0.618, the old left point becomes the right one and the new left is probed near
            // 0.236.
            if (left.quality <= right.quality) {
                hi = right.sigma;
                right = left;
                left = probe(e, lo + kGoldLeft * (hi - lo));
            } else {
                lo = left.sigma;
                left = right;
                right = probe(e, lo + kGoldRight * (hi - lo));
            }
            best = left.quality <= right.quality ? left : right;
        }
        // Before step 12 the search ends once the bracket is within 1% of its upper end. From step
        // 12 on the width no longer matters: a positive quality carries it on to step 25.
        const bool wide = hi - lo > 0.01 * hi && e < 12;
        const bool improving = best.quality > 0.0 && e >= 12 && e < kLastProbe;
        if (e >= 3 && !wide && !improving) break;
        ++e;
    }

    // Feeds muFloor at the next search.
    b.direct.sigmaMinPrev = sMin;
    b.direct.alphaP = best.alphaP;
    b.direct.alphaD = best.alphaD;
    // Turns the ratio back into a barrier parameter: sigma 0.2 with avg 0.05 gives 0.01. The tau
    // that follows is derived from it, while the step lengths above were found with the earlier
    // tau.
    b.muRule.muDyn = best.sigma * avg;
    b.muRule.tau = fractionToBoundary(ctx, b.muRule.muDyn);
    b.direct.alphaMin = std::min(b.direct.alphaP, b.direct.alphaD);
    // The last probe need not be the best one, so the direction is rebuilt.
    form(best.sigma);
}

}  // namespace quarix
