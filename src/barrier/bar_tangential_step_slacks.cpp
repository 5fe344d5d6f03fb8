// The tangential step's protection of the slacks and the checks of the
// fallback from a rejected direct step (its constraint reduction and its
// multiplier step).
#include <algorithm>
#include <cmath>

#include "barrier/bar_tangential_step.h"
#include "barrier/bar_trust_ops.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "kernels/iterative.h"
#include "kernels/kernels.h"

namespace quarix {

namespace {

// Largest fraction in [0, 1] of u that keeps every slack of v + alpha u at
// or above -tau.
double slackFraction(const QxBarrierFields& b, const double* v, const double* u) {
    const double tau = b.muRule.tau;
    double alpha = 1.0;
    for (int32_t i = b.form.nPrimal - b.form.nSlacks; i < b.form.nPrimal; ++i)
        if (-tau > v[i] + u[i]) alpha = std::min(alpha, -(v[i] + tau) / u[i]);
    return alpha;
}

// q(u) = g'u + u'Hu/2 with g = gradModelN; false when the product failed.
bool modelValue(QX_context* ctx, const double* u, double* q) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = b.form.nPrimal;
    double* hu = b.tr.trPrimalWork[0];
    if (trHessTimes(ctx, u, hu) != 0) return false;
    *q = blasDdot(ctx, n, b.tr.gradModelN, 1, u, 1) + 0.5 * blasDdot(ctx, n, u, 1, hu, 1);
    return true;
}

}  // namespace

int32_t protectTangentialSlacks(QX_context* ctx, bool kktBased) {
    QxBarrierFields& b = ctx->bar;
    if (b.tr.cgRestricted != 0 || b.form.nSlacks <= 0 || b.tr.pcgStatus == kPcgUnusableResidual) return 0;
    const int32_t n = b.form.nPrimal;
    const double tau = b.muRule.tau;
    const double* v = b.tr.dNormal;
    double* t = b.tr.dTangential;
    double* pC = b.tr.firstCgIterate;
    b.tr.tangentialSlackCode = 0;

    if (!kktBased && (b.tr.cgIterations == 1 || b.tr.pcgStatus == kPcgResidualTooLarge)) {
        // One CG iteration (or the step reset to it): plainly scaled back.
        const double alpha = slackFraction(b, v, t);
        b.tr.tangentialCutT = alpha;
        if (alpha < 1.0) {
            blasDscal(ctx, n, alpha, t, 1);
            b.tr.tangentialSlackCode = 1;
        }
        return 0;
    }
    const double alphaT = slackFraction(b, v, t);
    b.tr.tangentialCutT = alphaT;
    if (!(alphaT < 1.0)) return 0;

    // Candidate: the cut first iterate, or the last point of the segment
    // from the first iterate toward t that keeps the slacks.
    double* cand = b.tr.trPrimalWork[7];
    int32_t candCode = 1;
    const double alphaC = slackFraction(b, v, pC);
    b.tr.tangentialCutFirst = alphaC;
    if (alphaC < 1.0) {
        blasDscal(ctx, n, alphaC, pC, 1);
        blasDcopy(ctx, n, pC, 1, cand, 1);
    } else {
        double omega = 1.0;
        for (int32_t i = n - b.form.nSlacks; i < n; ++i)
            if (-tau > v[i] + t[i]) omega = std::min(omega, (-tau - v[i] - pC[i]) / (t[i] - pC[i]));
        omega = std::max(0.0, omega);
        for (int32_t i = 0; i < n; ++i) cand[i] = pC[i] + omega * (t[i] - pC[i]);
        candCode = 3;
    }
    double qCand = 0.0, qT = 0.0;
    if (!modelValue(ctx, cand, &qCand)) return 1;
    b.tr.tangentialCandModel = qCand;
    blasDscal(ctx, n, alphaT, t, 1);
    if (!modelValue(ctx, t, &qT)) return 1;
    if (qT > qCand) {
        blasDcopy(ctx, n, cand, 1, t, 1);
        b.tr.tangentialSlackCode = candCode;
    } else {
        b.tr.tangentialSlackCode = 2;
    }
    return 0;
}

bool fallbackStepIncreasesResidual(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (!(b.lsys.kkt.reg > 1e-15)) return false;
    const int32_t n = b.form.nPrimal;
    double* d = b.tr.trPrimalWork[7];
    for (int32_t i = 0; i < n; ++i) d[i] = b.tr.dNormal[i] + b.tr.dTangential[i];
    const double r = trResidualNorm(ctx, d, b.tr.trRowWork[5]);
    const bool switchVariant = ctx->pre.mpec != 0 && ctx->pre.numCompConsSolver > 0 && b.modes.switchOn == 1 &&
                               b.modes.objSwitchedOff == 0 && b.comp.complGrad != nullptr;
    if (switchVariant) {
        const double e = blasDdot(ctx, n, b.comp.complGrad, 1, d, 1) + b.comp.complRaw;
        b.tr.cred = b.tr.complResidualNorm - std::sqrt(r * r + e * e);
    } else {
        b.tr.cred = b.it.normC - r;
    }
    return b.tr.cred < 0.0;
}

void cutMultiplierStep(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.tr.normalStepKept != 0) return;
    double* dl = b.it.dLambda;
    for (int32_t i = 0; i < b.form.nRows; ++i)
        if (!std::isfinite(dl[i])) {
            dl[i] = 0.0;
            if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "WARNING: dlambda[%d] undefined\n", i);
        }
    // No inequality or bound multiplier may lose more than the fraction tau
    // of its value.
    const double tau = b.muRule.tau;
    double L = 1.0;
    auto limit = [&](int32_t row) {
        if (row < b.form.nRows && dl[row] < 0.0) L = std::min(L, -tau * b.it.lambda[row] / dl[row]);
    };
    for (int32_t k = 0; k < std::min(b.form.nIneq, b.form.nSlacks); ++k) limit(b.form.nEq + k);
    for (int32_t k = 0; k < b.form.nSlacks - b.form.nIneq; ++k) limit(b.form.nCons + b.form.nFixed + k);
    if (L < 1.0) blasDscal(ctx, b.form.nRows, L, dl, 1);
}

}  // namespace quarix
