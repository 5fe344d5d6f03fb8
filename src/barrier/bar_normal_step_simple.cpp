// The plain dogleg normal step of the restricted trust-region iteration (the
// slack bounds are enforced afterwards on the total step by the
// fraction-to-the-boundary cut, also here).
#include <algorithm>
#include <cmath>
#include <limits>

#include "barrier/bar_trust_ops.h"
#include "barrier/bar_trust_steps.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "kernels/kernels.h"

namespace quarix {

namespace {

// Compared with the squared gradient norm, so the norm itself has to fall below 2^-256.
constexpr double kTinyGradSq = 7.458340731200207e-155;  // 2^-512
constexpr double kDegreesPerRadian = 57.296;

}  // namespace

// Picks a point on the path from zero over the Cauchy point vC to the Newton point vN, then checks
// it against the true residual. savedNewtonStep may be null; otherwise it has to survive between
// calls, because a rejected step reads it back. maxAngle is a running maximum in degrees and is
// only ever raised here.
void computeSimpleNormalStep(QX_context* ctx, double* maxAngle, double* v, double* vSqNorm, double* savedNewtonStep,
                             double* cred, const NormalStepWork& w, int32_t* code) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = b.form.nPrimal, m = b.form.nRows;
    double* g = w.g;
    double* vC = w.vC;
    double* vN = w.vN;
    *code = 0;
    if (ctx->opt.debug == kDebugProblem) {
        dsetValue(ctx, n, vC, 1, 0.0);
        dsetValue(ctx, n, vN, 1, 0.0);
        if (w.doglegPoint != nullptr) dsetValue(ctx, n, w.doglegPoint, 1, 0.0);
    }
    const double cNorm = blasDnrm2(ctx, m, b.it.c, 1);
    trJacTransTimes(ctx, b.it.c, g);
    const double G = blasDdot(ctx, n, g, 1, g, 1);

    // Also taken when c = 0. No direction reduces the residual to first order, so the outputs
    // describe a zero step.
    if (G < kTinyGradSq) {
        dsetValue(ctx, n, v, 1, 0.0);
        *cred = 0.0;
        *code = kNormalZeroGradient;
        b.tr.normalResidualNorm = cNorm;
        if (savedNewtonStep != nullptr) dsetValue(ctx, n, savedNewtonStep, 1, 0.0);
        *vSqNorm = 0.0;
        return;
    }

    trJacTimes(ctx, g, w.rows1);
    const double U = blasDdot(ctx, m, w.rows1, 1, w.rows1, 1);
    const double rN = 0.8 * b.tr.trustRadius;
    const double gNorm = std::sqrt(G);
    const double omegaMax = std::numeric_limits<double>::max();
    // The Cauchy length is G * gNorm / U, and the second test compares it with rN without
    // dividing. For G = 4, U = 8 and rN = 0.5 the length is 1, so the step is cut to 0.5. The
    // first test catches a G / U that would overflow, including U = 0; asking for U < 1 first
    // keeps its own product finite.
    if ((U < 1.0 && omegaMax * U < G) || rN * U <= G * gNorm) {
        // The Cauchy point lies outside the ball: its boundary point.
        const double scale = gNorm > 0.0 ? rN / gNorm : 0.0;
        for (int32_t i = 0; i < n; ++i) vC[i] = -scale * g[i];
        blasDcopy(ctx, n, vC, 1, v, 1);
        *code = kNormalCauchy;
        // No Newton step was computed on this path. If these zeros are read back later, N is 0 and
        // the Cauchy point is taken.
        if (savedNewtonStep != nullptr) dsetValue(ctx, n, savedNewtonStep, 1, 0.0);
    } else {
        const double P = U > 0.0 ? G / U : 0.0;
        for (int32_t i = 0; i < n; ++i) vC[i] = -P * g[i];
        // The Newton step depends on c and J but not on the trust radius, so after a rejection the
        // stored one still fits and saves a linear solve.
        if (b.loop.stepRejected == 1 && savedNewtonStep != nullptr) {
            blasDcopy(ctx, n, savedNewtonStep, 1, vN, 1);
        } else {
            trMinNormSolve(ctx, b.it.c, vN, w.zeroP, w.rows2, w.aug);
            // The solve gives J z = c; the sign change turns z into the step with J vN = -c.
            blasDscal(ctx, n, -1.0, vN, 1);
            if (savedNewtonStep != nullptr) blasDcopy(ctx, n, vN, 1, savedNewtonStep, 1);
        }
        const double SC = G * P * P;
        const double N = blasDdot(ctx, n, vN, 1, vN, 1);
        // The dogleg needs a Newton point farther out than the Cauchy point; otherwise there is no
        // outward segment to follow.
        if (SC >= N) {
            blasDcopy(ctx, n, vC, 1, v, 1);
            *code = kNormalCauchy;
        } else {
            // Rounding can push the cosine slightly above 1, where acos has no value, hence the
            // cap. The absolute value folds the angle into 0 to 90 degrees.
            const double cosTheta =
                (N <= 0.0 || SC <= 0.0) ? 1.0 : blasDdot(ctx, n, vN, 1, vC, 1) / std::sqrt(SC * N);
            *maxAngle = std::max(*maxAngle, kDegreesPerRadian * std::acos(std::min(std::fabs(cosTheta), 1.0)));
            const double nNorm = std::sqrt(N);
            // L is the factor that would shrink the Newton step into the ball. Within 1e-8 of 1
            // the full step is taken, so it may exceed rN by about that relative amount.
            const double L = nNorm > 0.0 ? std::min(1.0, rN / nNorm) : 1.0;
            if (std::fabs(L - 1.0) <= 1e-8) {
                blasDcopy(ctx, n, vN, 1, v, 1);
                *code = kNormalNewton;
            } else {
                double omega = 1.0;
                if (N > rN * rN) {
                    const double vNvC = blasDdot(ctx, n, vN, 1, vC, 1);
                    const double E = SC + N - 2.0 * vNvC;
                    // The two points coincide, or the Cauchy point is already on the sphere: stay
                    // at vC. This also avoids a division by zero.
                    if (E <= 0.0 || rN * rN - SC <= 0.0) {
                        omega = 0.0;
                    } else {
                        const double beta = vNvC - SC;
                        // Positive root of E omega^2 + 2 beta omega + SC - rN^2 = 0, where the
                        // segment meets the sphere. For vC = (1, 0), vN = (3, 0) and rN = 2: E =
                        // 4, beta = 2, omega = (4 - 2) / 4 = 0.5 and v = (2, 0).
                        omega = (std::sqrt((rN * rN - SC) * E + beta * beta) - beta) / E;
                    }
                }
                for (int32_t i = 0; i < n; ++i) v[i] = (1.0 - omega) * vC[i] + omega * vN[i];
                *code = kNormalDogleg;
                if (ctx->opt.debug == kDebugProblem && w.doglegPoint != nullptr) blasDcopy(ctx, n, v, 1, w.doglegPoint, 1);
            }
        }
    }

    // Predicted reduction, falling back to the Cauchy step and to no step.
    double rNorm = trResidualNorm(ctx, v, w.rows1);
    *cred = cNorm - rNorm;
    if (*cred <= 0.0) {
        blasDcopy(ctx, n, vC, 1, v, 1);
        rNorm = trResidualNorm(ctx, v, w.rows1);
        *cred = cNorm - rNorm;
        if (*cred <= 0.0) {
            *code = kNormalZeroStep;
            dsetValue(ctx, n, v, 1, 0.0);
            *cred = 0.0;
            // A zero step leaves the residual at c, so the stored norm must go back to cNorm to
            // match cred = 0.
            rNorm = cNorm;
        } else {
            *code = kNormalCauchyFallback;
        }
    }
    b.tr.normalResidualNorm = rNorm;
    *vSqNorm = blasDdot(ctx, n, v, 1, v, 1);
}

// Scales the total step and both its parts by one alpha, so that a sum d = dNormal + dTangential
// still holds. It runs after the normal step and refreshes the values that step reported.
void cutStepToBoundary(QX_context* ctx, double* alpha, double* d, double* dNormal, double* dTangential,
                       double* vSqNorm, double* cred, double* rowsWork) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = b.form.nPrimal;
    const double tau = b.muRule.tau;
    *alpha = 1.0;
    // The limit is -tau for each component from nVars on. With tau = 0.995 an entry of -1.99 gives
    // alpha = 0.5.
    for (int32_t i = b.form.nVars; i < n; ++i)
        if (d[i] < -tau) *alpha = std::min(*alpha, -tau / d[i]);
    // Nothing was cut, so vSqNorm, cred and the stored residual norm still describe dNormal and
    // are left alone.
    if (!(*alpha < 1.0)) return;
    blasDscal(ctx, n, *alpha, dNormal, 1);
    blasDscal(ctx, n, *alpha, dTangential, 1);
    blasDscal(ctx, n, *alpha, d, 1);
    // The residual norm ||c + J v|| does not scale with alpha, so it is evaluated again for the
    // shortened normal step.
    b.tr.normalResidualNorm = trResidualNorm(ctx, dNormal, rowsWork);
    *cred = blasDnrm2(ctx, b.form.nRows, b.it.c, 1) - b.tr.normalResidualNorm;
    *vSqNorm = blasDdot(ctx, n, dNormal, 1, dNormal, 1);
}

}  // namespace quarix
