// The dense QR back end of the direct step (linsolver qr): the Jacobian is
// factored as A' P = Q R after every evaluation; the KKT system is solved by
// the null-space method on Y = Q(:, 0:k) and Z = Q(:, k:), with the reduced
// Hessian Z'WZ factored by Cholesky. W is the Hessian (sigma I with the
// limited-memory option) with lambda*s on the slacks, or the identity on
// the slacks for augmented-system values; no perturbation enters W.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "barrier/bar_ineqs_form.h"
#include "barrier/bar_linsys_layout.h"
#include "barrier/barrier_internal.h"
#include "kernels/kernels.h"
#include "kernels/sparse.h"
#include "params/option_values.h"

namespace quarix {

namespace {


// W v over the primal vector.
void applyW(QX_context* ctx, const double* v, double* out) {
    const QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    std::fill(out, out + b.form.nPrimal, 0.0);
    if (ctx->inUse.hessopt == kHessLbfgs) {
        for (int32_t i = 0; i < b.form.nVars; ++i) out[i] = b.hess.lbfgsSigma * v[i];
    } else {
        for (int64_t k = 0; k < pre.solverHessNnz; ++k) {
            const int32_t i = pre.solverHessIndex1[k], j = pre.solverHessIndex2[k];
            out[i] += pre.solverHessValues[k] * v[j];
            if (i != j) out[j] += pre.solverHessValues[k] * v[i];
        }
    }
    for (int32_t s = 0; s < b.form.nSlacks + b.cone.coneDim; ++s)
        out[b.form.nVars + s] = (b.lsys.kktHoldsAug ? 1.0 : b.lsys.multTimesSlack[s]) * v[b.form.nVars + s];
}

// R' u = t and R v = f with the leading k x k block of R.
void solveRTrans(const QxDenseQRFactors& f, int32_t k, double* u) {
    for (int32_t i = 0; i < k; ++i) {
        double s = u[i];
        for (int32_t j = 0; j < i; ++j) s -= f.a[j + static_cast<int64_t>(i) * f.lda] * u[j];
        u[i] = s / f.a[i + static_cast<int64_t>(i) * f.lda];
    }
}
void solveR(const QxDenseQRFactors& f, int32_t k, double* v) {
    for (int32_t i = k; i-- > 0;) {
        double s = v[i];
        for (int32_t j = i + 1; j < k; ++j) s -= f.a[i + static_cast<int64_t>(j) * f.lda] * v[j];
        v[i] = s / f.a[i + static_cast<int64_t>(i) * f.lda];
    }
}

void nullSpaceMessage(QX_context* ctx, int info) {
    if (info != 0 && linsysDebug(ctx) && ctx->opt.outlev >= 1) linsysDebugLine(ctx, "*** KKT null space error %d\n", info);
}

// Solves (Z'WZ) w = g with the current Cholesky factor.
void reducedSolve(QX_context* ctx, double* g) {
    const QxBarrierFields& b = ctx->bar;
    const int s = b.lsys.redHessDim;
    if (s <= 0) return;
    const int nrhs = 1;
    int info = 0;
    denseCholeskySolve(ctx, kBlasLower, &s, &nrhs, b.lsys.redHessChol, &s, g, &s, &info);
    nullSpaceMessage(ctx, info);
}

}  // namespace

void factorDenseJacobian(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (ctx->inUse.linsolver != kBackendDenseQR || b.form.nRows <= 0) return;
    const int m = b.form.nPrimal, n = b.form.nRows;
    QxDenseQRFactors& f = b.lsys.jacobianQR;
    const int64_t size = static_cast<int64_t>(m) * n;
    allocDoubleArray(ctx, &b.lsys.denseJac, std::max<int64_t>(size, 1));
    allocDoubleArray(ctx, &b.lsys.denseQrQ, std::max<int64_t>(static_cast<int64_t>(m) * m, 1));
    allocIntArray(ctx, &b.lsys.denseQrJpvt, std::max(n, 1));
    allocIntArray(ctx, &b.lsys.denseQrInvperm, std::max(n, 1));
    allocDoubleArray(ctx, &b.lsys.denseQrTau, std::max(std::min(m, n), 1));
    const int lwork = 64 * (m + n + 1) + 3 * n + 1;
    allocDoubleArray(ctx, &b.lsys.denseQrWork, lwork);
    b.lsys.denseQrWorkLen = std::max(b.lsys.denseQrWorkLen, lwork);
    f.q = b.lsys.denseQrQ;
    f.jpvt = b.lsys.denseQrJpvt;
    f.tau = b.lsys.denseQrTau;
    f.work = b.lsys.denseQrWork;
    f.lwork = b.lsys.denseQrWorkLen;
    // A' column-major is J row-major.
    std::fill(b.lsys.denseJac, b.lsys.denseJac + size, 0.0);
    for (int64_t e = 0; e < b.form.nnzJac; ++e)
        b.lsys.denseJac[b.form.jacCol[e] + static_cast<int64_t>(b.form.jacRow[e]) * m] += b.it.jacVal[e];
    double t = std::max(b.it.feasError, b.meas.optimalityError);
    if (b.muRule.mu > 0.0) t = std::min(t, b.muRule.mu);
    b.lsys.qrRankTol = std::min(1e-8, 1e-8 * t);
    f.rows = m;
    f.cols = n;
    f.lda = m;
    f.a = b.lsys.denseJac;
    int rank = 0;
    qrFactorJacobian(ctx, m, n, f.a, f.q, m, b.lsys.qrRankTol, f.jpvt, b.lsys.denseQrInvperm, f.tau, &rank, f.work, f.lwork);
    // The tolerance shrinks with mu and the errors, below the rounding noise
    // of R near the solution (and to 0 at an exactly feasible point): a
    // dependent row would then count as independent, with huge multipliers
    // and a null step. Diagonal entries within the rounding level of the
    // largest one do not count.
    if (rank > 0) {
        const double noise = std::max(m, n) * DBL_EPSILON * std::fabs(f.a[0]);
        while (rank > 0 && std::fabs(f.a[rank - 1 + static_cast<int64_t>(rank - 1) * m]) <= noise) --rank;
    }
    f.rank = rank;
    b.lsys.denseQrRank = rank;
}

void reducedHessian(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t np = b.form.nPrimal;
    const int32_t rank = b.form.nRows > 0 ? b.lsys.jacobianQR.rank : 0;
    const int32_t s = np - rank;
    b.lsys.redHessDim = std::max(s, 0);
    if (s <= 0) return;
    if (s > b.lsys.redHessCap) {
        b.lsys.redHessCap = std::min(s + s / 4, np);
        allocDoubleArray(ctx, &b.lsys.redHess, static_cast<int64_t>(b.lsys.redHessCap) * b.lsys.redHessCap);
        allocDoubleArray(ctx, &b.lsys.redHessChol, static_cast<int64_t>(b.lsys.redHessCap) * b.lsys.redHessCap);
    }
    double* out = b.lsys.redHess;
    if (b.form.nRows == 0) {
        std::fill(out, out + static_cast<int64_t>(np) * np, 0.0);
        if (ctx->inUse.hessopt == kHessLbfgs) {
            for (int32_t i = 0; i < np; ++i) out[i + static_cast<int64_t>(i) * np] = b.hess.lbfgsSigma;
        } else {
            for (int64_t k = 0; k < pre.solverHessNnz; ++k) {
                const int64_t i = pre.solverHessIndex1[k], j = pre.solverHessIndex2[k];
                out[i + j * np] += pre.solverHessValues[k];
                if (i != j) out[j + i * np] += pre.solverHessValues[k];
            }
        }
        return;
    }
    const QxDenseQRFactors& f = b.lsys.jacobianQR;
    if (f.q == nullptr || f.rows != np || f.cols != b.form.nRows)
        formUnavailable(ctx, "a reduced Hessian without a factored Jacobian");
    const double* Z = f.q + static_cast<int64_t>(rank) * np;
    std::vector<double> T(static_cast<size_t>(np) * s);
    for (int32_t c = 0; c < s; ++c) applyW(ctx, Z + static_cast<int64_t>(c) * np, T.data() + static_cast<size_t>(c) * np);
    const double one = 1.0, zero = 0.0;
    blasDgemm(ctx, kBlasTrans, kBlasNoTrans, &s, &s, &np, &one, Z, &np, T.data(), &np, &zero, out, &s);
}

int32_t factorReducedHessian(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int s = b.lsys.redHessDim;
    int info = 0;
    if (s > 0) {
        // The copy carries the direct step's Hessian shift; the reduced
        // Hessian itself stays unshifted for the next try.
        const int64_t size = static_cast<int64_t>(s) * s;
        std::copy(b.lsys.redHess, b.lsys.redHess + size, b.lsys.redHessChol);
        const double shift = b.lsys.kkt.pertH > 0.0 ? b.lsys.kkt.pertH : 0.0;
        if (shift > 0.0)
            for (int32_t i = 0; i < s; ++i) b.lsys.redHessChol[i + static_cast<int64_t>(i) * s] += shift;
        denseCholeskyFactor(ctx, kBlasLower, &s, b.lsys.redHessChol, &s, &info);
    }
    // The compact correction solves through this factor: only a good one.
    if (info == 0 && ctx->inUse.hessopt == kHessLbfgs) factorLbfgsCompactKkt(ctx);
    return info;
}

void kktNullSpaceSolve(QX_context* ctx, const double* rx, const double* rc, double* xOut, double* lambdaOut) {
    QxBarrierFields& b = ctx->bar;
    const int32_t np = b.form.nPrimal;
    std::vector<double> dx(static_cast<size_t>(np), 0.0);
    // 1. No rows: W dx = r_x with the factor of W itself.
    if (b.form.nRows == 0) {
        std::copy(rx, rx + np, dx.begin());
        reducedSolve(ctx, dx.data());
        std::copy(dx.begin(), dx.end(), xOut);
        return;
    }
    const QxDenseQRFactors& f = b.lsys.jacobianQR;
    if (f.a == nullptr || f.q == nullptr || f.rows != np || f.cols != b.form.nRows)
        formUnavailable(ctx, "a null-space solve without a factored Jacobian");
    const int32_t k = f.rank;
    const int32_t m = b.form.nRows;
    // 2. R' u = P' r_c (leading k rows).
    std::vector<double> u(static_cast<size_t>(std::max(np, m)), 0.0);
    for (int32_t i = 0; i < m; ++i) u[static_cast<size_t>(b.lsys.denseQrInvperm[i])] = rc[i];
    solveRTrans(f, k, u.data());
    std::fill(u.begin() + k, u.end(), 0.0);
    // 3. dx = Z w + Y u with (Z'WZ) w = Z'(r_x - W Y u).
    const double* Q = f.q;
    const double* Z = Q + static_cast<int64_t>(k) * np;
    const int s = np - k;
    const int one = 1;
    const double dOne = 1.0, dZero = 0.0;
    if (k > 0) blasDgemvColMajor(ctx, kBlasNoTrans, &np, &k, &dOne, Q, &np, u.data(), &one, &dZero, dx.data(), &one);
    std::vector<double> h(static_cast<size_t>(np));
    if (s >= 1) {
        applyW(ctx, dx.data(), h.data());
        for (int32_t i = 0; i < np; ++i) h[static_cast<size_t>(i)] = rx[i] - h[static_cast<size_t>(i)];
        std::vector<double> g(static_cast<size_t>(s), 0.0);
        blasDgemvColMajor(ctx, kBlasTrans, &np, &s, &dOne, Z, &np, h.data(), &one, &dZero, g.data(), &one);
        reducedSolve(ctx, g.data());
        blasDgemvColMajor(ctx, kBlasNoTrans, &np, &s, &dOne, Z, &np, g.data(), &one, &dOne, dx.data(), &one);
    }
    // 4. R v = Y'(W dx - r_x); the multiplier step in the original order.
    applyW(ctx, dx.data(), h.data());
    for (int32_t i = 0; i < np; ++i) h[static_cast<size_t>(i)] -= rx[i];
    std::vector<double> v(static_cast<size_t>(std::max(m, 1)), 0.0);
    if (k > 0) blasDgemvColMajor(ctx, kBlasTrans, &np, &k, &dOne, Q, &np, h.data(), &one, &dZero, v.data(), &one);
    solveR(f, k, v.data());
    for (int32_t i = 0; i < m; ++i) lambdaOut[f.jpvt[i] - 1] = v[static_cast<size_t>(i)];
    std::copy(dx.begin(), dx.end(), xOut);
}

void freeLinsysVariantArrays(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    freeEliminatedRows(ctx);
    // The factors' record only views our arrays; others may own theirs.
    QxDenseQRFactors& f = b.lsys.jacobianQR;
    if (b.lsys.denseJac != nullptr && f.a == b.lsys.denseJac) f = QxDenseQRFactors{};
    freeDoubleArray(&b.lsys.denseJac);
    freeDoubleArray(&b.lsys.denseQrQ);
    freeIntArray(&b.lsys.denseQrJpvt);
    freeDoubleArray(&b.lsys.denseQrTau);
    freeDoubleArray(&b.lsys.denseQrWork);
    b.lsys.denseQrWorkLen = 0;
    freeIntArray(&b.lsys.denseQrInvperm);
    freeDoubleArray(&b.lsys.redHess);
    freeDoubleArray(&b.lsys.redHessChol);
    b.lsys.redHessCap = 0;
    b.lsys.redHessDim = 0;
}

}  // namespace quarix
