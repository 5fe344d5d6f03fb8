// Projections onto the linearised working set that accompany the Cauchy
// step: the minimum-norm step, the correction step of a trial point's
// residuals, and the combination of a base step with a scaled step inside
// the variable bounds.
#include <algorithm>
#include <cmath>

#include "activeset/as_linalg.h"
#include "activeset/as_steps.h"
#include "context/context.h"
#include "kernels/kernels.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

void scale(int32_t n, double f, double* a) {
    for (int32_t i = 0; i < n; ++i) a[i] *= f;
}

// The constraint part of the projection's right-hand side: -r_k for each
// working row in row order, then (lo - x) for an active lower bound and
// (x - up) for an active upper bound. Returns the entries written.
int32_t workingRhs(const AsProjectionInput& in, double* c) {
    int32_t k = 0;
    for (int32_t i = 0; i < in.rows; ++i)
        if (in.workingRow[i]) c[k++] = -in.r[i];
    for (int32_t j = 0; j < in.n; ++j) {
        if (in.boundFlag[j] < 0) c[k++] = in.lo[j] - in.x[j];
        else if (in.boundFlag[j] > 0) c[k++] = in.x[j] - in.up[j];
    }
    return k;
}

// p := the minimum-norm solution of A p = c with the QR factors of A'.
void qrMinNorm(QX_context* ctx, int32_t n, const double* c, double* p) {
    const QxAsLinsys& ls = ctx->as.linsys;
    const QxAsDenseQr& qr = ls.qr;
    std::fill(p, p + n, 0.0);
    if (ls.mW > 0 && qr.rank > 0) qrLeastSquaresSolve(ctx, n, ls.mW, qr.rank, qr.a, qr.q, n, qr.invperm, c, p);
}

// The largest fraction of p (at most 1) that keeps x + tau p in the bounds;
// a bound already crossed or met in the direction of p gives 0.
double boundFraction(int32_t n, const double* p, const double* x, const double* lo, const double* up) {
    double tau = 1.0;
    for (int32_t j = 0; j < n; ++j) {
        if (p[j] > 0.0) tau = std::min(tau, std::max(0.0, (up[j] - x[j]) / p[j]));
        else if (p[j] < 0.0) tau = std::min(tau, std::max(0.0, (lo[j] - x[j]) / p[j]));
    }
    return tau;
}

bool hasIntegerVariables(const QX_context* ctx, int32_t n) {
    const int32_t* types = ctx->pre.solverVarTypes;
    if (ctx->as.work.misqp == 0 || types == nullptr) return false;
    for (int32_t j = 0; j < n; ++j)
        if (types[j] != 0) return true;
    return false;
}

}  // namespace

double slqpMinNormStep(QX_context* ctx, const AsProjectionInput& in, double fraction, double radius, double* p,
                       double* pNorm, int cutToBounds) {
    QxAsLinsys& ls = ctx->as.linsys;
    const int32_t n = in.n;
    double* v = ctx->as.work.eqpRhs;
    std::fill(v, v + n, 0.0);
    workingRhs(in, v + n);
    if (ls.linsolver == kLinsolverQr) {
        qrMinNorm(ctx, n, v + n, p);
    } else {
        slqpAugSolve(ctx, v, 0, 0);
        std::copy(v, v + n, p);
    }
    *pNorm = asNorm2(n, p);
    if (*pNorm > 0.0 && fraction * radius / *pNorm < 1.0) {
        scale(n, fraction * radius / *pNorm, p);
        *pNorm = asNorm2(n, p);
    }
    double tau = 1.0;
    if (cutToBounds) {
        for (int32_t j = 0; j < n; ++j) {
            if (p[j] > 0.0) tau = std::min(tau, (in.up[j] - in.x[j]) / p[j]);
            else if (p[j] < 0.0) tau = std::min(tau, (in.lo[j] - in.x[j]) / p[j]);
        }
        if (tau >= 0.0 && tau < 1.0) {
            scale(n, tau, p);
            *pNorm = asNorm2(n, p);
        }
    }
    return tau;
}

int slqpCorrectionStep(QX_context* ctx, const AsProjectionInput& in, double* work, double* p) {
    QxAsLinsys& ls = ctx->as.linsys;
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = in.n;
    // Mixed-integer SQP: the integer variables stay where they are.
    const bool reduced = hasIntegerVariables(ctx, n) && ls.linsolver != kLinsolverQr;
    if (reduced) {
        slqpAugAssemble(ctx, 1);
        slqpAugFactor(ctx, 1);
    }
    const int32_t nv = reduced ? ls.augVars : n;
    double* v = w.eqpRhs;
    std::fill(v, v + nv, 0.0);
    workingRhs(in, v + nv);
    int rc = 0;
    if (ls.linsolver == kLinsolverQr) {
        qrMinNorm(ctx, n, v + nv, p);
    } else if (w.lineSearch && w.secondOrder && !reduced) {
        // The KKT system with the model gradient H d + g.
        if (slqpHessVecProduct(ctx, EVALHV, n, w.mu, w.d, w.x, work) != 0) {
            rc = 1;
        } else {
            for (int32_t j = 0; j < n; ++j) v[j] = -(work[j] + w.g[j]);
            slqpKktSolve(ctx, v, 0, 0);
            std::copy(v, v + n, p);
        }
    } else {
        slqpAugSolve(ctx, v, 0, 0);
        if (reduced) {
            for (int32_t j = 0; j < n; ++j) p[j] = ls.reducedRow[j] > 0 ? v[ls.reducedRow[j] - 1] : 0.0;
        } else {
            std::copy(v, v + n, p);
        }
    }
    if (rc == 0) scale(n, boundFraction(n, p, in.x, in.lo, in.up), p);
    if (reduced) {
        slqpAugAssemble(ctx, 0);
        slqpAugFactor(ctx, 0);
    }
    return rc;
}

void slqpCombineSteps(int32_t n, const double* base, const double* s, double* t, const double* d, double alpha,
                      const double* x, const double* lo, const double* up, int plain) {
    if (plain) {
        for (int32_t i = 0; i < n; ++i) t[i] = alpha * (s[i] + d[i]);
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        t[i] = base[i] + std::max(lo[i] - x[i] - base[i], std::min(alpha * d[i], up[i] - x[i] - base[i]));
}

}  // namespace quarix
