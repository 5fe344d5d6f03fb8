// Step sizes of the finite differences. With eps the relative error of the
// objective and kappa the curvature factor, the relative step is
//   forward: sqrt(eps / kappa),   central: eps^0.333333,
// unless findiff_relstepsize or the record's per-variable value gives one,
// and it scales with |x_j| above 1. A forward step of a variable whose
// bounds must be honoured is turned or shortened to stay inside them;
// central steps are never adjusted.
#include <algorithm>
#include <cmath>

#include "api/model.h"
#include "context/context.h"
#include "context/qxlUtils.h"
#include "eval/eval_internal.h"
#include "kernels/kernels.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kFixedTol = 4.440892098500626e-16;  // 2^-51

// The step after the bound rules of a variable that honours its bounds (lo,
// up the bounds the solve started with). The positive direction is tried
// first in both phases.
double honourBounds(double h, double xj, double lo, double up, int cls) {
    if (cls == 4) {
        if (relCloseCount(lo, up, kFixedTol) != 0) return h;  // fixed: nothing to honour
        cls = 3;
    }
    // Upper bound.
    if ((cls == 2 || cls == 3) && h > 0.0 && xj + h > up) {
        if (cls == 2 || xj - h >= lo) {
            h = -h;
        } else {
            h = std::min(h, up - lo);
            while (h > 0.0) {
                if (xj + h <= up) break;
                if (xj - h >= lo) {
                    h = -h;
                    break;
                }
                h *= 0.5;
            }
        }
    }
    // Lower bound.
    if ((cls == 1 || cls == 3) && h < 0.0 && xj + h < lo) {
        if (cls == 1 || xj - h <= up) {
            h = -h;
        } else {
            h = std::max(h, lo - up);
            while (h < 0.0) {
                if (xj - h <= up) {
                    h = -h;
                    break;
                }
                if (xj + h >= lo) break;
                h *= 0.5;
            }
        }
    }
    return h;
}

}  // namespace

double fdStepSize(QX_context* ctx, const QX_callback* cb, int j, const double* x, int direction, int forward) {
    const double relStep = ctx->opt.findiff_relstepsize;
    // A context that never started a solve has neither value set yet.
    const double eps = ctx->eval.objRelErrBound > 0.0 ? ctx->eval.objRelErrBound : kMachineEps;
    const double kappa = ctx->eval.curvatureFactor > 0.0 ? ctx->eval.curvatureFactor : 1.0;
    double h;
    if (relStep != 0.0)
        h = relStep;
    else
        h = forward != 0 ? std::sqrt(eps / kappa) : std::pow(eps, 0.333333);
    if (cb != nullptr && cb->xRelStepSizes != nullptr && cb->xRelStepSizes[j] != 0.0) h = cb->xRelStepSizes[j];
    const double xj = x[j];
    if (std::fabs(xj) > 1.0) h *= std::fabs(xj);
    if (forward == 0) return direction == 1 ? h : -h;

    const QxProblemData& p = ctx->prob;
    if (p.honorBnds == nullptr || p.honorBnds[j] != kHonorbndsAlways || p.varBndType == nullptr) return h;
    const double* lo = p.origXLoBnds != nullptr ? p.origXLoBnds : p.xLoBnds;
    const double* up = p.origXUpBnds != nullptr ? p.origXUpBnds : p.xUpBnds;
    if (lo == nullptr || up == nullptr) return h;
    return honourBounds(h, xj, lo[j], up[j], p.varBndType[j]);
}

void fdStepFromNorm(QX_context* ctx, int n, const double* x, const double* v, double* xOut, double* hOut) {
    const double h = 1e-7 * (1.0 + blasDnrm2(ctx, n, x, 1));
    *hOut = h;
    for (int i = 0; i < n; ++i) xOut[i] = x[i] + h * v[i];
}

}  // namespace quarix
