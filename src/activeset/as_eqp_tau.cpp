// tauEQP: the fraction of the EQP step d, taken from the base (Cauchy) step
// s, that keeps the variables outside the bound working set within their
// bounds, with the variables that block the step at once.
#include <algorithm>

#include "activeset/as_steps.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kBlockingTau = 100.0 * kAsEps;  // a fraction this small blocks

}  // namespace

double slqpTauEqp(QX_context* ctx, int32_t n, const double* s, const double* d, const double* x, const double* lo,
                  const double* up, const int32_t* boundFlag, int32_t* marks, int enabled) {
    std::fill(marks, marks + n, 0);
    if (!enabled) return 1.0;
    const double tol = ctx->as.work.tauTol;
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
    ctx->as.work.tauEqp = tau;
    return tau;
}

}  // namespace quarix
