// The three trust regions of the active-set iteration after a trial step:
// the 2-norm radius Delta of the EQP step, the box radius Delta_LP of the
// penalty LP and, in the mixed-integer SQP mode, the integer radius
// Delta_I; and their reset from the option delta.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/as_steps.h"
#include "context/context.h"

namespace quarix {

namespace {

double capped(double v) { return std::min(v, DBL_MAX); }

}  // namespace

void slqpUpdateTrustRegion(QX_context* ctx, const AsRadiusInput& in, double* deltaLP, double* delta,
                           double* deltaI) {
    const QxAsWorkState& w = ctx->as.work;
    const bool misqp = w.misqp != 0;
    const double s = misqp ? in.dNormInf : in.dNorm2;
    if (!in.accepted) {
        *delta = 0.5 * std::min(in.prevDelta, s);
        if (misqp) *deltaI = std::floor(0.5 * std::min(in.prevDeltaI, in.dIntNormInf));
    } else if (w.sqpStep && !misqp) {
        // A full SQP step was good enough: trust twice its length.
        *delta = capped(2.0 * s);
    } else {
        if (in.rho >= 0.9) {
            if (7.0 * s > in.prevDelta) *delta = 7.0 * s;
            if (misqp && 7.0 * in.dIntNormInf > in.prevDeltaI) *deltaI = 7.0 * in.dIntNormInf;
        } else if (in.rho >= 0.3) {
            if (2.0 * s > in.prevDelta) *delta = 2.0 * s;
            if (misqp && 2.0 * in.dIntNormInf > in.prevDeltaI) *deltaI = 2.0 * in.dIntNormInf;
        }
        *delta = capped(*delta);
        // The integer radius stays a whole number of at least one.
        if (misqp) *deltaI = capped(std::max(1.0, std::floor(*deltaI)));
    }
    // The LP box never shrinks below a tenth of its last size per step.
    const double t = 0.1 * in.prevDeltaLP;
    if (!in.accepted) {
        *deltaLP = std::max(std::min(in.prevDeltaLP, 0.5 * in.dNormInf), t);
    } else {
        const double u = std::max(1.2 * std::max(in.dNormInf, in.cauchyNorm), t);
        if (in.alpha < 1.0 && !in.fixedWorkingSet)
            *deltaLP = std::min(u, in.prevDeltaLP);
        else
            *deltaLP = std::min(u, 7.0 * in.prevDeltaLP);
    }
}

void slqpResetTrustRegion(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    // At least one variable, so that Delta_LP stays defined.
    const double rootN = std::sqrt(static_cast<double>(std::max(w.n, 1)));
    w.delta = rootN * ctx->opt.delta;
    w.deltaI = w.prevDeltaI = std::floor(w.delta);
    w.deltaLP = w.lpRadiusFactor * w.delta / rootN;
}

}  // namespace quarix
