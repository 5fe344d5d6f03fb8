// The normal step of the trust-region iteration: a dogleg step between the
// Cauchy point and the minimum-norm Newton point of min ||c + J v|| inside
// the ball ||v|| <= 0.8 trustRadius, with every slack component kept above
// -tau/2. When some rows must keep their linearised values the steepest-
// descent direction is steered so that it leaves them unchanged; the
// complementarity-row form appends the aggregated complementarity row.
#include <algorithm>
#include <cmath>

#include "barrier/bar_trust_ops.h"
#include "barrier/bar_trust_steps.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/qxlUtils.h"
#include "kernels/kernels.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kDegreesPerRadian = 57.296;
constexpr double kTinySigma = 1e-9;

bool hasComplementarity(const QX_context* ctx) { return ctx->pre.mpec != 0 && ctx->pre.numCompConsSolver > 0; }

// The steered residual gradient is needed whenever some rows must keep their
// linearised values.
bool projectedForm(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    return (b.modes.feasWanted && b.modes.feasModeOn && b.form.nEq + b.form.nFixed > 0) ||
           (ctx->inUse.honorbnds == kHonorbndsAlways && b.form.nCons > 0) ||
           b.modes.hasElastic || hasComplementarity(ctx);
}

// Largest t in [0, 1] with t v_i >= -h on every slack component.
double slackCut(const QxBarrierFields& b, const double* v, double h) {
    double t = 1.0;
    for (int32_t i = b.form.nPrimal - b.form.nSlacks; i < b.form.nPrimal; ++i)
        if (v[i] < -h) t = std::min(t, -h / v[i]);
    return std::max(t, 0.0);
}

// A near-zero Schur complement of the bordered solve is moved away from 0
// by the constraint regularisation.
double shiftSigma(const QxBarrierFields& b, double sigma) {
    const double kappa = b.lsys.kktConRegularization > 0.0 ? b.lsys.kktConRegularization : 1e-8;
    if (sigma >= 0.0 && sigma < kTinySigma) return sigma + kappa;
    if (sigma < 0.0 && -sigma < kTinySigma) return sigma - kappa;
    return sigma;
}

class NormalStep {
public:
    NormalStep(QX_context* ctx, double* v, const NormalStepWork& w, int32_t complRow)
        : ctx_(ctx), b_(ctx->bar), w_(w), v_(v), compl_(complRow == 1), n_(ctx->bar.form.nPrimal) {}

    // ||c + J v|| (with the complementarity row: its residual too).
    double residualNorm(const double* v) {
        const double r = trResidualNorm(ctx_, v, w_.rows2);
        if (!compl_) return r;
        const double e = blasDdot(ctx_, n_, b_.comp.complGrad, 1, v, 1) + b_.comp.complRaw;
        return std::sqrt(r * r + e * e);
    }

    void zero() { dsetValue(ctx_, n_, v_, 1, 0.0); }

    QX_context* ctx_;
    QxBarrierFields& b_;
    const NormalStepWork& w_;
    double* v_;
    bool compl_;
    int32_t n_;
};

}  // namespace

void computeNormalStep(QX_context* ctx, double* maxAngle, double* v, double* vSqNorm, double* savedNewtonStep,
                       double* cred, const NormalStepWork& w, int32_t* code, int32_t complRow) {
    QxBarrierFields& b = ctx->bar;
    NormalStep s(ctx, v, w, complRow);
    const bool compl_ = s.compl_;
    const int32_t n = b.form.nPrimal, m = b.form.nRows;
    const double* a = compl_ ? b.comp.complGrad : nullptr;
    const double cv = compl_ ? b.comp.complRaw : 0.0;
    const double rN = 0.8 * b.tr.trustRadius;
    const double h = 0.5 * b.muRule.tau;
    *code = 0;
    const double cNorm = blasDnrm2(ctx, m, b.it.c, 1);
    const double W = cNorm * cNorm + cv * cv;
    const double rootW = std::sqrt(W);
    if (compl_) b.tr.complResidualNorm = rootW;
    double& residualOut = compl_ ? b.tr.complNormalResidualNorm : b.tr.normalResidualNorm;

    // 2. Residual gradient g, with Q = ||[J; a]'[c; cv]||^2 and K = ||[J; a] g||^2.
    double Q = 0.0, K = 0.0;
    double* g = w.g;
    double* z2 = w.z2;
    double sigma = 0.0;
    if (compl_ || projectedForm(ctx)) {
        double* wr = w.rows1;
        maskedResidualRhs(ctx, b.form.nCons, n, m, b.it.c, wr, w.u, b.it.jacVal, b.form.jacRow, b.form.jacCol, b.form.nnzJac, b.form.nEq, b.form.nFixed,
                          b.modes.feasWanted, b.modes.feasModeOn);
        // z: the minimum-norm solution of J z = w; g := -z has J g = M J J'c.
        trMinNormSolve(ctx, wr, g, w.zeroP, w.rows2, w.aug);
        K = blasDdot(ctx, m, wr, 1, wr, 1);
        if (compl_) {
            blasDaxpy(ctx, n, cv, a, 1, w.u, 1);
            const double t1 = blasDdot(ctx, n, a, 1, w.u, 1);
            // Border the solve with the complementarity row: z2 spans what
            // the row adds to the range of J', and the multiple of z2 gives
            // the row its entry t1 of [J; a][J; a]'[c; cv] in a'g.
            trNullProject(ctx, a, z2, w.rows2, w.rows1, w.aug);
            sigma = shiftSigma(b, -blasDdot(ctx, n, a, 1, z2, 1));
            const double theta = (blasDdot(ctx, n, a, 1, g, 1) + t1) / sigma;
            blasDaxpy(ctx, n, theta, z2, 1, g, 1);
            K += t1 * t1;
        }
        blasDscal(ctx, n, -1.0, g, 1);
        Q = blasDdot(ctx, n, w.u, 1, w.u, 1);
    } else {
        trJacTransTimes(ctx, b.it.c, g);
        Q = blasDdot(ctx, n, g, 1, g, 1);
        trJacTimes(ctx, g, w.rows2);
        K = blasDdot(ctx, m, w.rows2, 1, w.rows2, 1);
    }
    const double gNorm = blasDnrm2(ctx, n, g, 1);

    // 3. A vanishing residual gradient: no step.
    if (gNorm < kMachineEps) {
        s.zero();
        *vSqNorm = 0.0;
        *cred = 0.0;
        *code = kNormalZeroGradient;
        residualOut = rootW;
        if (!compl_ && savedNewtonStep != nullptr) dsetValue(ctx, n, savedNewtonStep, 1, 0.0);
        return;
    }

    // 5. Cauchy step.
    double P = 0.0, SC = 0.0;
    bool atBoundary = false;
    if (gNorm * Q > rN * K) {
        P = gNorm > 0.0 ? rN / gNorm : 0.0;
        SC = rN * rN;
        atBoundary = true;
    } else {
        P = K > 0.0 ? Q / K : 0.0;
        SC = gNorm * gNorm * P * P;
    }
    double* vC = w.vC;
    blasDcopy(ctx, n, g, 1, vC, 1);
    blasDscal(ctx, n, -P, vC, 1);

    // 6. Minimum-norm Newton step of J vN = -c (and a'vN = -cv), kept while
    // the iterate stays after a rejection.
    double* vN = w.vN;
    const bool reuse = b.loop.stepRejected == 1 && (ctx->inUse.algorithm == kAlgCg || b.loop.nRejections > 0);
    if (!reuse) {
        trMinNormSolve(ctx, b.it.c, vN, w.zeroP, w.rows2, w.aug);
        if (compl_) {
            // The same bordered solve as for g (z2 is the projection of a).
            const double theta = (blasDdot(ctx, n, a, 1, vN, 1) - cv) / sigma;
            blasDaxpy(ctx, n, theta, z2, 1, vN, 1);
        }
        blasDscal(ctx, n, -1.0, vN, 1);
        if (!compl_ && savedNewtonStep != nullptr) blasDcopy(ctx, n, vN, 1, savedNewtonStep, 1);
    } else if (!compl_ && savedNewtonStep != nullptr) {
        blasDcopy(ctx, n, savedNewtonStep, 1, vN, 1);
    }
    const double N = blasDdot(ctx, n, vN, 1, vN, 1);

    double lambda = 0.0, A = W, R = 0.0;
    bool cauchyCut = false;
    bool newton = false;
    if (SC > N) {
        // 7. The Newton point is nearer than the Cauchy point.
        atBoundary = true;
        cauchyCut = true;
    } else {
        // 8. Angle, and the Newton step truncated by the slacks and the ball.
        const double cosTheta = (N <= 0.0 || SC <= 0.0) ? 1.0 : blasDdot(ctx, n, vN, 1, vC, 1) / std::sqrt(SC * N);
        *maxAngle = std::max(*maxAngle, kDegreesPerRadian * std::acos(std::min(std::fabs(cosTheta), 1.0)));
        lambda = 1.0;
        for (int32_t i = n - b.form.nSlacks; i < n; ++i)
            if (vN[i] < -h) lambda = std::min(lambda, -h / vN[i]);
        lambda = std::max(lambda, 0.0);
        const double nNorm = std::sqrt(N);
        if (nNorm > 0.0) lambda = std::min(lambda, rN / nNorm);
        A = W * (1.0 - lambda) * (1.0 - lambda);
        if (relCloseCount(lambda, 1.0, 1e-15) != 0) {
            blasDcopy(ctx, n, vN, 1, v, 1);
            *vSqNorm = N;
            *code = kNormalNewton;
            newton = true;
        } else if (atBoundary) {
            cauchyCut = true;
        } else {
            // 9. Dogleg weight: vC + omega (vN - vC) on the sphere of radius rN.
            double omega = 1.0;
            if (rN * rN < N) {
                const double vNvC = blasDdot(ctx, n, vN, 1, vC, 1);
                const double E = SC + N - 2.0 * vNvC;
                if (E <= 0.0 || rN * rN - SC <= 0.0) {
                    omega = 0.0;
                } else {
                    const double beta = vNvC - SC;
                    omega = (std::sqrt((rN * rN - SC) * E + beta * beta) - beta) / E;
                }
            }
            if (ctx->opt.debug == kDebugProblem && w.doglegPoint != nullptr)
                for (int32_t i = 0; i < n; ++i) w.doglegPoint[i] = (1.0 - omega) * vC[i] + omega * vN[i];
            // 10. Slack cut of the dogleg segment.
            double* p = w.u;
            for (int32_t i = 0; i < n; ++i) p[i] = vN[i] - vC[i];
            double nu = omega, lo = 0.0;
            bool segmentUsable = true;
            for (int32_t i = n - b.form.nSlacks; i < n; ++i) {
                if (vC[i] >= -h) {
                    if (p[i] < 0.0) nu = std::min(nu, -(vC[i] + h) / p[i]);
                } else if (p[i] <= 0.0) {
                    segmentUsable = false;  // the segment cannot recover this slack
                    break;
                } else {
                    lo = std::max(lo, -(vC[i] + h) / p[i]);
                }
            }
            if (!segmentUsable || lo > nu) {
                cauchyCut = true;
            } else {
                *code = omega > nu ? kNormalDoglegCut : kNormalDogleg;
                for (int32_t i = 0; i < n; ++i) v[i] = vC[i] + nu * p[i];
                R = (W - P * Q) * (1.0 - nu) * (1.0 - nu);
            }
        }
    }
    if (!newton) {
        if (cauchyCut) {
            // 11. The Cauchy step cut by the slacks.
            const double t = slackCut(b, vC, h);
            *code = t < 1.0 ? kNormalCauchyCut : kNormalCauchy;
            for (int32_t i = 0; i < n; ++i) v[i] = t * vC[i];
            R = W - 2.0 * t * P * Q + K * (P * t) * (P * t);
        }
        // 12. The truncated Newton step when it leaves less residual.
        if (R > A) {
            for (int32_t i = 0; i < n; ++i) v[i] = lambda * vN[i];
            *code = kNormalNewtonTruncated;
        }
        *vSqNorm = blasDdot(ctx, n, v, 1, v, 1);
    }

    // 13. Predicted reduction.
    double rNorm = s.residualNorm(v);
    *cred = rootW - rNorm;
    if (*cred > 0.0) {
        residualOut = rNorm;
        return;
    }
    // 14. Fallback to the cut Cauchy step, then to no step.
    *code = kNormalCauchyFallback;
    bool zeroStep = atBoundary;
    if (!zeroStep) {
        const double t = slackCut(b, vC, h);
        for (int32_t i = 0; i < n; ++i) v[i] = t * vC[i];
        *vSqNorm = blasDdot(ctx, n, v, 1, v, 1);
        rNorm = s.residualNorm(v);
        *cred = rootW - rNorm;
        zeroStep = *cred <= 0.0;
    }
    if (zeroStep) {
        s.zero();
        *vSqNorm = 0.0;
        *cred = 0.0;
        *code = kNormalZeroStep;
        rNorm = rootW;
    }
    residualOut = rNorm;
}

}  // namespace quarix
