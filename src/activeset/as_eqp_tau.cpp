// tauEQP: the fraction of the EQP step d, taken from the base (Cauchy) step
// s, that keeps the variables outside the bound working set within their
// bounds, with the variables that block the step at once; and the line
// search along the EQP step from the Cauchy step.
#include <algorithm>

#include "activeset/as_steps.h"
#include "context/context.h"
#include "context/timers.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kBlockingTau = 100.0 * kAsEps;  // a fraction this small blocks

}  // namespace

double slqpTauEqp(QX_context* ctx, int32_t n, const double* s, const double* d, const double* x, const double* lo,
                  const double* up, const int32_t* boundFlag, int32_t* marks, int enabled) {
    std::fill(marks, marks + n, 0);
    QxAsWorkState& w = ctx->as.work;
    w.eqpFraction = 1.0;
    if (!enabled) return 1.0;
    const double tol = w.tauTol;
    double tau = 1.0;
    for (int32_t i = 0; i < n; ++i) {
        if (boundFlag[i] != 0) continue;
        if (d[i] > 0.0) {
            const double room = up[i] - x[i] - s[i];
            if (room - d[i] < -tol) {
                const double ti = std::max(0.0, room / d[i]);
                tau = std::min(tau, ti);
                if (ti < kBlockingTau) marks[i] = 1;
            }
        } else if (d[i] < 0.0) {
            if (x[i] + s[i] + d[i] - lo[i] < -tol) {
                const double ti = std::max(0.0, (lo[i] - x[i] - s[i]) / d[i]);
                tau = std::min(tau, ti);
                if (ti < kBlockingTau) marks[i] = -1;
            }
        }
    }
    if (tau < 0.0) {
        tau = 0.0;
        if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "ERROR: Bad value for tauEQP\n");
    }
    w.eqpFraction = tau;
    return tau;
}

int slqpEqpLineSearch(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    constexpr double sigma = 0.1;
    w.lineSearchTrials = 0;
    w.alphaD = 0.0;
    const bool timed = ctx->opt.debug == kDebugProblem;
    if (timed) timerStart(ctx->timers, QX_WALL_LINESEARCH);
    // Accept a combined step only when it improves on the Cauchy model.
    const AsLineSearch ls{w.dCauchy, w.dEqp, w.eqpFraction, w.qCauchy, sigma};
    int rc;
    if (w.alpha < 1.0 && !w.secondSearch) {
        w.modelSearchFresh = 1;
        rc = slqpModelLineSearch(ctx, ls, w.d, &w.alphaD, &w.qd);
    } else {
        rc = slqpBoundedModelLineSearch(ctx, ls, ctx->pre.xLoBndsSolver, ctx->pre.xUpBndsSolver, w.d, &w.alphaD,
                                        &w.qd, &w.lineSearchTrials);
    }
    if (timed) {
        timerStopAccumulate(ctx->timers, QX_WALL_LINESEARCH);
        if (rc == 0 && w.qCauchy < w.qd) logPrintf(ctx, "Bad EQP line search. qCauchy=%g, qd=%g\n", w.qCauchy, w.qd);
    }
    return rc;
}

}  // namespace quarix
