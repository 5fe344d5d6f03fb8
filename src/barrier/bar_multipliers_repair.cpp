// Repairs and measures of a multiplier vector: the pair multipliers of the
// inequality and bound rows must stay positive for the barrier, so small
// or negative entries of an estimate are replaced by the primal-dual value
// mu/s, by zero, or moved toward mu/s; equality and fixed-variable
// multipliers are free and left alone.
#include <algorithm>
#include <cmath>

#include "barrier/bar_linsolver_internal.h"
#include "barrier/bar_cone.h"
#include "barrier/bar_cone_loop.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/qxlUtils.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Absolute floor below which a pair multiplier counts as not positive. It also bounds the cone
// margin from below when mu is tiny.
constexpr double kTiny = 1e-15;
constexpr double kClampCeiling = 1e10;
constexpr double kRelativeThreshold = 1e-5;

}  // namespace

// The tests read v while the new values go to work, and the copy at the end leaves the repaired
// vector in both. Rows outside the slack runs and the cone block pass through unchanged. x must
// have nonzero slack entries for mu / x to be finite.
void replaceNegByPrimal(QX_context* ctx, double mu, const double* x, double* v, double* work) {
    const QxBarrierFields& b = ctx->bar;
    const bool direct = ctx->inUse.algorithm == kAlgDirect;
    std::copy(v, v + b.form.nRows, work);
    forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t rowShift) {
        for (int32_t k = k0; k < k1; ++k) {
            const int32_t row = rowShift + k;
            const double p = mu / x[primalShift + k];
            // The direct algorithm also replaces positive entries that are tiny against the
            // central value. With mu = 0.1 and a slack of 0.01, p is 10 and the threshold 1e-4, so
            // a multiplier of 5e-5 becomes 10 while 2e-4 stays. The other algorithms replace only
            // what lies below kTiny.
            const double threshold = direct ? std::max(kTiny, kRelativeThreshold * p) : kTiny;
            if (v[row] < threshold) work[row] = p;
            if (ctx->opt.debug == kDebugProblem && !(work[row] > 0.0))
                linsysDebugLine(ctx, "ERROR: non-positive lambda_positive[%d]=%e (replaceNegByPrimal)!\n", row,
                                work[row]);
        }
    });
    // A cone block too close to its boundary (det(v) det(x) < mu^2) goes to
    // the central value mu x^-1; then every block keeps a margin of mu.
    if (b.cone.coneCount > 0) {
        // The cone block has its own offset in each vector: x is indexed by primal variable, v and
        // work by row.
        const double* xc = x + conePrimalStart(b);
        double* uc = work + coneRowStart(b);
        ConeScratch detVS(ctx, b.cone.coneCount), detXS(ctx, b.cone.coneCount);
        double* detV = detVS.get();
        double* detX = detXS.get();
        SOConeDet(ctx, v + coneRowStart(b), detV);
        SOConeDet(ctx, xc, detX);
        for (int32_t k = 0; k < b.cone.coneCount; ++k) {
            if (!(detV[k] < mu * mu / detX[k])) continue;
            const int32_t s = b.cone.coneStart[k], e = b.cone.coneStart[k + 1];
            // The inverse of a cone vector is its head and negated tail divided by det(x). For x =
            // (2, 1), det(x) = 3, so mu = 0.3 gives f = 0.1 and the block (0.2, -0.1).
            const double f = mu / detX[k];
            uc[s] = f * xc[s];
            for (int32_t j = s + 1; j < e; ++j) uc[j] = -f * xc[j];
        }
        SOConeShiftByMargin(ctx, uc, std::max(kTiny, mu));
    }
    std::copy(work, work + b.form.nRows, v);
}

// u may be the same array as v. If it is not, it serves as the work vector, and both hold the
// result at the end. Zero is an allowed result here, so a caller that needs strictly positive
// multipliers has to raise them afterwards.
void replaceNegByZero(QX_context* ctx, double* v, double* u) {
    const QxBarrierFields& b = ctx->bar;
    if (u != v) std::copy(v, v + b.form.nRows, u);
    forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t, int32_t rowShift) {
        for (int32_t row = rowShift + k0; row < rowShift + k1; ++row)
            if (v[row] < 0.0) u[row] = 0.0;
    });
    if (b.cone.coneCount > 0) SOConeSetInfeasibleToZero(ctx, u + coneRowStart(b));
    if (u != v) std::copy(u, u + b.form.nRows, v);
}

// Forces each pair multiplier into [floorValue, kClampCeiling]; the ceiling wins if floorValue is
// larger. Because floorValue is the first argument of std::max, a NaN entry comes out as
// floorValue.
void clampPositiveMultipliers(QX_context* ctx, double* v, double floorValue) {
    const QxBarrierFields& b = ctx->bar;
    forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t, int32_t rowShift) {
        for (int32_t row = rowShift + k0; row < rowShift + k1; ++row) v[row] = std::min(kClampCeiling, std::max(floorValue, v[row]));
    });
}

// Size of the most negative pair multiplier. The search starts at 0, so entries 2 and -0.5 give
// 0.5, and a vector with no negative entry gives zero.
double multiplierDeficit(QX_context* ctx, const double* v) {
    const QxBarrierFields& b = ctx->bar;
    double smallest = 0.0;
    forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t, int32_t rowShift) {
        for (int32_t row = rowShift + k0; row < rowShift + k1; ++row) smallest = std::min(smallest, v[row]);
    });
    return -smallest;
}

// Moves the pair multipliers from the central values p = mu/s toward the estimate by one common
// fraction alphaL, the largest in [0, 1] that keeps each limited row at or above (1 - e) p. With
// tau = 0.9, p = 1 and an estimate of -2, alphaL is 0.9 / 3 = 0.3 and the row becomes 1 - 0.3 * 3
// = 0.1. Without useTau, e = 1 lets a row go down to zero.
void alphaLMultipliers(QX_context* ctx, double mu, double tau, const double* x, const double* estimate,
                       double* out, int32_t useTau) {
    const QxBarrierFields& b = ctx->bar;
    const double e = useTau != 0 ? tau : 1.0;
    const double f = useTau != 0 ? kMachineEps : 0.0;
    double alphaL = 1.0;
    forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t rowShift) {
        for (int32_t k = k0; k < k1; ++k) {
            const double p = mu / x[primalShift + k];
            const double y = estimate[rowShift + k];
            // A zero slack gives p = inf and no usable limit.
            if (y < p && std::isfinite(p)) alphaL = std::min(alphaL, -e * p / (y - p));
        }
    });
    // A negative p, from a negative slack, makes the ratio negative. Taking 0 puts the rows at p,
    // and the floor below then lifts the negative ones to f.
    if (alphaL < 0.0) {
        if (ctx->opt.debug == kDebugProblem && ctx->opt.outlev >= 1) logPrintf(ctx, "ERROR: negative alphaL=%e\n", alphaL);
        alphaL = 0.0;
    }
    std::copy(estimate, estimate + b.form.nRows, out);
    // With alphaL = 1 the copied estimate stands as it is, without rounding from a needless blend.
    if (alphaL < 1.0) {
        forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t rowShift) {
            for (int32_t k = k0; k < k1; ++k) {
                const int32_t row = rowShift + k;
                const double p = mu / x[primalShift + k];
                out[row] = p + alphaL * (estimate[row] - p);
            }
        });
    }
    forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t, int32_t rowShift) {
        for (int32_t row = rowShift + k0; row < rowShift + k1; ++row) out[row] = std::max(f, out[row]);
    });
    if (b.cone.coneCount > 0) SOConeShiftByMargin(ctx, out + coneRowStart(b), std::max(mu, f));
}

// Covers all rows, including the free equality and fixed-variable multipliers, so it takes
// absolute values. It is 0 when there are no rows.
double lambdaInfNorm(QX_context* ctx, const double* lambda) {
    const QxBarrierFields& b = ctx->bar;
    double largest = 0.0;
    for (int32_t i = 0; i < b.form.nRows; ++i) largest = std::max(largest, std::fabs(lambda[i]));
    return largest;
}

double minPairMultiplier(QX_context* ctx, const double* lambda) {
    const QxBarrierFields& b = ctx->bar;
    if (b.form.nRows < 1 || b.form.nSlacks < 1) return 0.0;
    // Starting from the first entry instead of 0 lets a positive minimum show, which
    // multiplierDeficit cannot report. The early return keeps this read valid when there are no
    // slacks.
    double smallest = lambda[slackRowIndex(b, 0)];
    for (int32_t k = 1; k < b.form.nSlacks; ++k) smallest = std::min(smallest, lambda[slackRowIndex(b, k)]);
    return smallest;
}

}  // namespace quarix
