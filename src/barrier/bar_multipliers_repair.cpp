// Repairs and measures of a multiplier vector: the pair multipliers of the
// inequality and bound rows must stay positive for the barrier, so small
// or negative entries of an estimate are replaced by the primal-dual value
// mu/s, by zero, or moved toward mu/s; equality and fixed-variable
// multipliers are free and left alone.
#include <algorithm>
#include <cmath>

#include "barrier/bar_linsolver_internal.h"
#include "barrier/bar_multipliers.h"
#include "barrier/bar_cone.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier.h"
#include "context/context.h"

namespace quarix {

namespace {

constexpr double kTiny = 1e-15;
constexpr double kClampCeiling = 1e10;
constexpr double kRelativeThreshold = 1e-5;
constexpr double kMachineEps = 2.220446049250313e-16;  // 2^-52

}  // namespace

[[noreturn]] void multiplierConeUnavailable(QX_context* ctx, const char* what) {
    logPrintf(ctx, "ERROR: Internal error: %s of second-order cone multipliers is not available.\n", what);
    throwFatal(ctx, QX_RC_INTERNAL_ERROR);
}

void replaceNegByPrimal(QX_context* ctx, double mu, const double* x, double* v, double* work) {
    const QxBarrierFields& b = ctx->bar;
    const bool direct = ctx->inUse.algorithm == 1;
    std::copy(v, v + b.nRows, work);
    for (int32_t k = 0; k < b.nSlacks; ++k) {
        const int32_t row = slackRowIndex(b, k);
        const double p = mu / x[slackPrimalIndex(b, k)];
        const double threshold = direct ? std::max(kTiny, kRelativeThreshold * p) : kTiny;
        if (v[row] < threshold) work[row] = p;
        if (ctx->opt.debug == 1 && !(work[row] > 0.0))
            linsysDebugLine(ctx, "ERROR: non-positive lambda_positive[%d]=%e (replaceNegByPrimal)!\n", row,
                            work[row]);
    }
    // Cone blocks go to mu x^-1 when too close to their boundary, which
    // needs the cone algebra.
    if (b.coneCount > 0) multiplierConeUnavailable(ctx, "the repair");
    std::copy(work, work + b.nRows, v);
}

void replaceNegByZero(QX_context* ctx, double* v, double* u) {
    const QxBarrierFields& b = ctx->bar;
    if (u != v) std::copy(v, v + b.nRows, u);
    for (int32_t k = 0; k < b.nSlacks; ++k) {
        const int32_t row = slackRowIndex(b, k);
        if (v[row] < 0.0) u[row] = 0.0;
    }
    if (b.coneCount > 0) SOConeSetInfeasibleToZero(ctx, u + coneRowStart(b));
    if (u != v) std::copy(u, u + b.nRows, v);
}

void clampPositiveMultipliers(QX_context* ctx, double* v, double floorValue) {
    const QxBarrierFields& b = ctx->bar;
    for (int32_t k = 0; k < b.nSlacks; ++k) {
        double& l = v[slackRowIndex(b, k)];
        l = std::min(kClampCeiling, std::max(floorValue, l));
    }
}

double multiplierDeficit(QX_context* ctx, const double* v) {
    const QxBarrierFields& b = ctx->bar;
    double smallest = 0.0;
    for (int32_t k = 0; k < b.nSlacks; ++k) smallest = std::min(smallest, v[slackRowIndex(b, k)]);
    return -smallest;
}

void alphaLMultipliers(QX_context* ctx, double mu, double tau, const double* x, const double* estimate,
                       double* out, int32_t useTau) {
    const QxBarrierFields& b = ctx->bar;
    const double e = useTau != 0 ? tau : 1.0;
    const double f = useTau != 0 ? kMachineEps : 0.0;
    double alphaL = 1.0;
    for (int32_t k = 0; k < b.nSlacks; ++k) {
        const double p = mu / x[slackPrimalIndex(b, k)];
        const double y = estimate[slackRowIndex(b, k)];
        // A zero slack gives p = inf and no usable limit.
        if (y < p && std::isfinite(p)) alphaL = std::min(alphaL, -e * p / (y - p));
    }
    if (alphaL < 0.0) {
        if (ctx->opt.debug == 1 && ctx->opt.outlev >= 1) logPrintf(ctx, "ERROR: negative alphaL=%e\n", alphaL);
        alphaL = 0.0;
    }
    std::copy(estimate, estimate + b.nRows, out);
    if (alphaL < 1.0) {
        for (int32_t k = 0; k < b.nSlacks; ++k) {
            const int32_t row = slackRowIndex(b, k);
            const double p = mu / x[slackPrimalIndex(b, k)];
            out[row] = p + alphaL * (estimate[row] - p);
        }
    }
    for (int32_t k = 0; k < b.nSlacks; ++k) {
        double& l = out[slackRowIndex(b, k)];
        l = std::max(f, l);
    }
    if (b.coneCount > 0) multiplierConeUnavailable(ctx, "the interior shift");
}

double lambdaInfNorm(QX_context* ctx, const double* lambda) {
    const QxBarrierFields& b = ctx->bar;
    double largest = 0.0;
    for (int32_t i = 0; i < b.nRows; ++i) largest = std::max(largest, std::fabs(lambda[i]));
    return largest;
}

double minPairMultiplier(QX_context* ctx, const double* lambda) {
    const QxBarrierFields& b = ctx->bar;
    if (b.nRows < 1 || b.nSlacks < 1) return 0.0;
    double smallest = lambda[slackRowIndex(b, 0)];
    for (int32_t k = 1; k < b.nSlacks; ++k) smallest = std::min(smallest, lambda[slackRowIndex(b, k)]);
    return smallest;
}

}  // namespace quarix
