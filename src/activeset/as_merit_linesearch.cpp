// Line searches on the merit model M(step) = g'step + step'H step/2 +
// nu V(r + J step): the backtracking search of the Cauchy step, the bounded
// search (with extrapolation) of the EQP step, and the step-length rule of
// the SQP backtracking on the merit function itself.
#include <algorithm>
#include <cmath>

#include "activeset/as_linalg.h"
#include "activeset/as_steps.h"
#include "context/context.h"
#include "context/cut_hash.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

constexpr double kAlphaMin = 2e-16;

double violationAlong(const QxAsWorkState& w, const double* l, const double* dl, double alpha) {
    double v = 0.0;
    for (int32_t i = 0; i < w.nEq; ++i) v += std::fabs(l[i] + alpha * dl[i]);
    for (int32_t i = w.nEq; i < w.nEq + w.nIneq; ++i) v += std::max(0.0, -(l[i] + alpha * dl[i]));
    return v;
}

// step = b + alpha e, each component clipped into [l - x - b, u - x - b].
void boundedStep(int32_t n, const double* b, const double* e, double alpha, const double* x, const double* lo,
                 const double* up, double* step) {
    for (int32_t i = 0; i < n; ++i) {
        const double bi = b != nullptr ? b[i] : 0.0;
        step[i] = bi + std::min(std::max(alpha * e[i], lo[i] - x[i] - bi), up[i] - x[i] - bi);
    }
}

}  // namespace

int slqpModelLineSearch(QX_context* ctx, const AsLineSearch& ls, double* step, double* alpha, double* model) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = w.n, rows = w.nEq + w.nIneq;
    const AsRowJacobian J{w.nRows, w.nnzJ, w.jValues, w.jRows, w.jVars};
    double* hv = w.stepVar1;
    double* lv = w.stepRow1;
    double* jq = w.stepRow2;
    // Once per step computation: C = v'Hv/2 + g'v and s1 = q'(g + Hv).
    if (w.modelSearchFresh) {
        double c = 0.0, s1 = asDot(n, ls.dir, w.g);
        if (ls.base != nullptr) {
            if (slqpHessVecProduct(ctx, EVALHV, n, w.mu, ls.base, w.x, hv) != 0) return 1;
            c = 0.5 * asDot(n, ls.base, hv) + asDot(n, w.g, ls.base);
            s1 += asDot(n, ls.dir, hv);
        }
        w.modelBaseValue = c;
        w.modelBaseSlope = s1;
    }
    if (slqpHessVecProduct(ctx, EVALHV, n, w.mu, ls.dir, w.x, hv) != 0) return 1;
    const double s2 = 0.5 * asDot(n, ls.dir, hv);
    if (ls.base != nullptr) {
        slqpJacVec(ctx, J, ls.base, lv);
        for (int32_t i = 0; i < rows; ++i) lv[i] += w.r[i];
    } else {
        std::copy(w.r, w.r + rows, lv);
    }
    slqpJacVec(ctx, J, ls.dir, jq);
    const double gq = asDot(n, w.g, ls.dir), gv = ls.base != nullptr ? asDot(n, w.g, ls.base) : 0.0;
    double a = ls.alpha0, m = 0.0;
    for (bool first = true;; first = false) {
        const double viol = violationAlong(w, lv, jq, a);
        m = (s2 * a + w.modelBaseSlope) * a + w.modelBaseValue + w.nu * viol;
        const double gStep = gv + a * gq;
        if (first) w.modelLinearRef = gStep + w.nu * viol;
        if (m <= ls.m0 - ls.sigma * std::max(0.0, -gStep)) break;
        a *= 0.5;
        if (a < kAlphaMin) {
            a = 0.0;
            m = ls.m0;
            break;
        }
    }
    for (int32_t i = 0; i < n; ++i) step[i] = (ls.base != nullptr ? ls.base[i] : 0.0) + a * ls.dir[i];
    *alpha = a;
    *model = m;
    w.modelSearchFresh = 0;
    return 0;
}

int slqpBoundedModelLineSearch(QX_context* ctx, const AsLineSearch& ls, const double* lo, const double* up,
                               double* step, double* alpha, double* model, int32_t* trials) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = w.n;
    constexpr int32_t maxTrials = 30;
    AsModelValues mv{};
    double gStep = 0.0;
    // The model of the trial step at a.
    auto trial = [&](double a) -> int {
        boundedStep(n, ls.base, ls.dir, a, w.x, lo, up, step);
        if (slqpModelValue(ctx, step, &mv) != 0) return 1;
        gStep = asDot(n, w.g, step);
        ++*trials;
        return 0;
    };
    auto target = [&]() { return ls.m0 - ls.sigma * std::max(0.0, -gStep); };
    *trials = 0;
    // Never a step beyond the full one.
    double a = std::min(ls.alpha0, 1.0);
    if (trial(a) != 0) return 1;
    w.modelLinearRef = mv.linear;
    if (mv.quadratic <= target() && w.eqpFraction < 1.0) {
        // Extrapolation: double alpha up to 1 while the model improves and
        // the linearised violation does not grow.
        double bestA = a, bestM = mv.quadratic, bestV = mv.violation;
        bool lastGood = true;
        while (a < 1.0 && *trials < maxTrials) {
            a = std::max(std::min(2.0 * a, 1.0), 1e-8);
            if (trial(a) != 0) return 1;
            lastGood = mv.quadratic <= bestM && mv.violation <= std::max(1e-8, bestV);
            if (!lastGood) break;
            bestA = a;
            bestM = mv.quadratic;
            bestV = mv.violation;
        }
        if (!lastGood) {
            a = bestA;
            boundedStep(n, ls.base, ls.dir, a, w.x, lo, up, step);
        }
        *alpha = a;
        *model = bestM;
        return 0;
    }
    while (mv.quadratic > target() && a >= kAlphaMin) {
        a *= 0.5;
        if (a < kAlphaMin) break;
        if (trial(a) != 0) return 1;
    }
    if (a < kAlphaMin) {
        a = 0.0;
        boundedStep(n, ls.base, ls.dir, 0.0, w.x, lo, up, step);
        mv.quadratic = ls.m0;
    }
    *alpha = a;
    *model = mv.quadratic;
    return 0;
}

double slqpLineSearchStep(const AsStepLengthInput& in, int32_t* trials, double alpha, double* alphaPrevOut) {
    ++*trials;
    *alphaPrevOut = alpha;
    if (*trials == 1) {
        // After a step that was not an SQP step the full step may lie far
        // outside the radius the iteration trusts.
        const double factor = (in.lastStepKind != 2 && in.dNorm > 0.0) ? std::min(0.5, in.delta / in.dNorm) : 0.5;
        return factor * alpha;
    }
    if (in.linesearch == kLinesearchInterpolate)
        return cubicInterpolationStep(in.slope0, in.phi0, in.phi1, alpha, in.phi2, in.alphaPrev);
    return 0.5 * alpha;
}

}  // namespace quarix
