// The Cauchy step of the active-set iteration: a line search on the
// quadratic model along the LP step r or, when the LP was solved again in
// this iteration with a changed penalty, along the change r - s of the LP
// step from the previous Cauchy step s.
#include <algorithm>
#include <cmath>

#include "activeset/as_steps.h"
#include "context/context.h"
#include "context/timers.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kCauchySigma = 0.1;  // sufficient decrease of the model searches

void clearStep(QxAsWorkState& w) {
    std::fill(w.dCauchy, w.dCauchy + w.n, 0.0);
    w.cauchyNorm = 0.0;
    w.cauchyAlpha = 0.0;
}

// The multiple-LP case: s holds the previous Cauchy step, r the new LP step.
int multipleLpStep(QX_context* ctx, double m0, double rNorm) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = w.n;
    double* s = w.dCauchy;
    const double* r = w.dLP;
    double* dd = w.cauchyChange;
    double* trial = w.stepVar2;
    for (int32_t i = 0; i < n; ++i) dd[i] = r[i] - s[i];
    // Step to the 2-norm boundary along dd: the root of ||s + t dd||^2 = Delta^2.
    const double a = asDot(n, s, s), b = rNorm * rNorm, sr = asDot(n, s, r), d2 = w.delta * w.delta;
    if (b <= d2) {
        w.maxAlpha = 1.0;
    } else {
        const double c = b - 2.0 * sr + a;
        if (c <= 0.0 || d2 - a <= 0.0) {
            w.maxAlpha = 0.0;
        } else {
            const double e = sr - a;
            w.maxAlpha = (std::sqrt((d2 - a) * c + e * e) - e) / c;
        }
    }
    w.cauchyAlpha = 0.0;
    w.qd = w.qCauchy;
    if (w.maxAlpha > kAsEps) {
        w.modelSearchFresh = 1;
        if (slqpModelLineSearch(ctx, AsLineSearch{s, dd, w.maxAlpha, m0, kCauchySigma}, trial, &w.cauchyAlpha,
                                &w.qd) != 0)
            return 1;
    }
    // The plain LP direction from 0; its step bound is the full step.
    constexpr double plainBound = 1.0;
    w.modelSearchFresh = 1;
    if (slqpModelLineSearch(ctx, AsLineSearch{nullptr, r, plainBound, m0, kCauchySigma}, trial, &w.alphaCE,
                            &w.qCE) != 0)
        return 1;
    const bool print = ctx->opt.outlev > 0;
    if (w.qd < w.qCE && w.cauchyAlpha > 0.0) {
        w.qCauchy = w.qd;
        for (int32_t i = 0; i < n; ++i) s[i] += w.cauchyAlpha * dd[i];
        w.cauchyNorm = std::sqrt(asDot(n, s, s));
        if (print)
            logPrintf(ctx, "MultipleLPcnt=%d (ndeg=%d), qCauchy=%e, maxalpha=%e, alpha=%e\n", w.multipleLpCount,
                      w.nDeg, w.qCauchy, w.maxAlpha, w.cauchyAlpha);
        if (w.cauchyAlpha < kAsEps) w.lpRepeatRequest = 0;
    } else if (w.qCE < w.qCauchy - 1e-4) {
        w.qCauchy = w.qCE;
        for (int32_t i = 0; i < n; ++i) s[i] = w.alphaCE * r[i];
        w.cauchyNorm = w.alphaCE * rNorm;
        // The values follow the labels' order only in part; kept as they
        // are for the readers of these lines.
        if (print)
            logPrintf(ctx, "MultipleLPcnt=%d (ndeg=%d), qCauchy=%e, maxalpha=%e, alpha=%e (qd=%e/alphaCE=%e) ***\n",
                      w.multipleLpCount, w.nDeg, w.qCauchy, plainBound, w.alphaCE, w.qd, w.cauchyAlpha);
    } else {
        // The new LP brought nothing: no further LP solve.
        w.lpRepeatRequest = 0;
    }
    return 0;
}

}  // namespace

int slqpCauchyStep(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = w.n;
    if (w.linearProgram && !w.lpRepeat) {
        clearStep(w);
        w.qCauchy = w.qd = w.qCE = 0.0;
        return 0;
    }
    if (w.fullLinearization) {
        clearStep(w);
        w.qCauchy = w.qd = w.qCE = w.nu * w.violation;
        return 0;
    }
    const double rNorm = std::sqrt(asDot(n, w.dLP, w.dLP));
    if (w.modelCauchy) {
        // The parametric search chose the LP step by its model value: take
        // that step, cut to the 2-norm trust region as the search judged it,
        // in place of a search along it.
        const double alpha = std::min(1.0, std::max(0.0, w.cauchyRatio));
        for (int32_t i = 0; i < n; ++i) w.dCauchy[i] = alpha * w.dLP[i];
        AsModelValues mv{};
        if (slqpModelValue(ctx, w.dCauchy, &mv) != 0) return 1;
        w.cauchyNorm = alpha * rNorm;
        w.cauchyAlpha = alpha;
        w.qCauchy = w.qd = w.qCE = mv.quadratic;
        return 0;
    }
    if (ctx->inUse.algorithm == kAlgSqp && w.lineSearch) {
        // The whole QP step is taken.
        std::copy(w.dLP, w.dLP + n, w.dCauchy);
        w.cauchyNorm = rNorm;
        w.cauchyAlpha = 1.0;
        return 0;
    }
    const bool timed = ctx->opt.debug == kDebugProblem;
    if (timed) timerStart(ctx->timers, QX_WALL_LINESEARCH);
    // The model at the zero step is nu V(x).
    const double m0 = w.nu * slqpViolationL1(ctx, w.r);
    int rc = 0;
    if (w.multipleLpCount <= 1) {
        w.modelSearchFresh = 1;
        rc = slqpModelLineSearch(ctx, AsLineSearch{nullptr, w.dLP, 1.0, m0, kCauchySigma}, w.dCauchy, &w.cauchyAlpha,
                                 &w.qCauchy);
        if (rc == 0) w.cauchyNorm = w.cauchyAlpha * rNorm;
    } else {
        rc = multipleLpStep(ctx, m0, rNorm);
    }
    if (timed) timerStopAccumulate(ctx->timers, QX_WALL_LINESEARCH);
    return rc;
}

}  // namespace quarix
