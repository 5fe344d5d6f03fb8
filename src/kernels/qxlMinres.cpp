// MINRES (Paige and Saunders) for a symmetric, possibly indefinite system
// (A - shift I) x = b, optionally with a symmetric positive definite
// preconditioner M. A and M^-1 are the caller's operators.
//
// istop: -1 b is an eigenvector (beta vanished on the first pass), 0 b = 0,
// 1 and 2 residual small relative to ||A|| ||x|| (rtol, eps), 3 ||A|| ||x|| eps
// reached ||b||, 4 A ill-conditioned, 5 iteration limit, 6 A not symmetric
// (checkA) or the Lanczos norm went negative, 7 M^-1 not symmetric (checkA),
// 8 b'M^-1 b < 0 (M indefinite).
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "kernels/iterative.h"
#include "kernels/kernels.h"

namespace quarix {

namespace {

// The unit roundoff of the published method, kept as it stands there.
constexpr double kEps = 2.22e-16;
constexpr double kEpsCubeRoot = 6.055776481222015e-6;

// The symmetry test of an operator: s = u'u and t = v'Op u should agree
// when u = Op v.
bool notSymmetric(double s, double t) { return std::fabs(s - t) > (s + kEps) * kEpsCubeRoot; }

}  // namespace

int minresSolve(QX_context* ctx, int n, const KernelOperator& A, const KernelOperator* precond, double shift,
                int checkA, int itnlim, double rtol, const double* b, double* x, const MinresWork& work,
                MinresResult* res) {
    double* r1 = work.r1;
    double* r2 = work.r2;
    double* v = work.v;
    double* w = work.w;
    double* w1 = work.w1;
    double* w2 = work.w2;
    double* y = work.y;
    auto aprod = [&](const double* in, double* out) { A.apply(ctx, A.data, in, out); };
    auto msolve = [&](const double* in, double* out) { precond->apply(ctx, precond->data, in, out); };

    res->Anorm = res->Acond = res->rnorm = res->ynorm = 0.0;
    res->istop = 0;
    res->itn = 0;
    dsetValue(ctx, n, x, 1, 0.0);
    blasDcopy(ctx, n, b, 1, y, 1);
    blasDcopy(ctx, n, b, 1, r1, 1);
    if (precond != nullptr) msolve(b, y);

    double beta1 = blasDdot(ctx, n, b, 1, y, 1);
    if (beta1 < 0.0) {
        res->istop = 8;
        return 0;
    }
    if (beta1 == 0.0) return 0;

    if (checkA != 0 && precond != nullptr) {
        msolve(y, r2);
        if (notSymmetric(blasDdot(ctx, n, y, 1, y, 1), blasDdot(ctx, n, r1, 1, r2, 1))) {
            res->istop = 7;
            return 0;
        }
    }
    if (checkA != 0) {
        aprod(y, w);
        aprod(w, r2);
        if (notSymmetric(blasDdot(ctx, n, w, 1, w, 1), blasDdot(ctx, n, y, 1, r2, 1))) {
            res->istop = 6;
            return 0;
        }
    }

    dsetValue(ctx, n, w, 1, 0.0);
    dsetValue(ctx, n, w2, 1, 0.0);
    blasDcopy(ctx, n, r1, 1, r2, 1);
    beta1 = std::sqrt(beta1);

    double oldb = 0.0, beta = beta1, dbar = 0.0, epsln = 0.0, phibar = beta1;
    double rhs1 = beta1, rhs2 = 0.0, tnorm2 = 0.0, ynorm2 = 0.0;
    double cs = -1.0, sn = 0.0, gmax = 0.0, gmin = 0.0;

    for (;;) {
        res->itn += 1;
        if (res->istop != 0) return 0;

        // Lanczos step.
        const double s = 1.0 / beta;
        blasDcopy(ctx, n, y, 1, v, 1);
        blasDscal(ctx, n, s, v, 1);
        aprod(v, y);
        blasDaxpy(ctx, n, -shift, v, 1, y, 1);
        if (res->itn >= 2) blasDaxpy(ctx, n, -beta / oldb, r1, 1, y, 1);
        const double alfa = blasDdot(ctx, n, v, 1, y, 1);
        blasDaxpy(ctx, n, -alfa / beta, r2, 1, y, 1);
        blasDcopy(ctx, n, r2, 1, r1, 1);
        blasDcopy(ctx, n, y, 1, r2, 1);
        if (precond != nullptr) msolve(r2, y);
        oldb = beta;
        const double beta2 = blasDdot(ctx, n, r2, 1, y, 1);
        if (beta2 < 0.0) {
            res->istop = 6;
            return 0;
        }
        beta = std::sqrt(beta2);
        tnorm2 += alfa * alfa + oldb * oldb + beta * beta;
        if (res->itn == 1) {
            if (beta / beta1 <= 10.0 * kEps) res->istop = -1;
            gmax = gmin = std::fabs(alfa);
        }

        // Plane rotation: the QR factorisation of the tridiagonal matrix.
        const double oldeps = epsln;
        const double delta = cs * dbar + sn * alfa;
        const double gbar = sn * dbar - cs * alfa;
        epsln = sn * beta;
        dbar = -cs * beta;
        const double gamma = std::max(std::sqrt(gbar * gbar + beta * beta), kEps);
        cs = gbar / gamma;
        sn = beta / gamma;
        const double phi = cs * phibar;
        phibar = sn * phibar;

        // w := (v - oldeps w1 - delta w2) / gamma; x := x + phi w.
        const double denom = 1.0 / gamma;
        blasDcopy(ctx, n, w2, 1, w1, 1);
        blasDcopy(ctx, n, w, 1, w2, 1);
        blasDcopy(ctx, n, v, 1, w, 1);
        blasDaxpy(ctx, n, -oldeps, w1, 1, w, 1);
        blasDaxpy(ctx, n, -delta, w2, 1, w, 1);
        blasDscal(ctx, n, denom, w, 1);
        blasDaxpy(ctx, n, phi, w, 1, x, 1);

        gmax = std::max(gmax, gamma);
        gmin = std::min(gmin, gamma);
        const double zeta = rhs1 / gamma;
        ynorm2 += zeta * zeta;
        rhs1 = rhs2 - delta * zeta;
        rhs2 = -epsln * zeta;

        res->Anorm = std::sqrt(tnorm2);
        res->ynorm = std::sqrt(ynorm2);
        const double epsx = res->Anorm * res->ynorm * kEps;
        const double epsr = res->Anorm * res->ynorm * rtol;
        res->rnorm = phibar;
        res->Acond = gmax / gmin;

        if (res->istop == 0) {
            if (res->itn >= itnlim) res->istop = 5;
            if (res->Acond >= 0.1 / kEps) res->istop = 4;
            if (epsx >= beta1) res->istop = 3;
            if (res->rnorm <= epsx) res->istop = 2;
            if (res->rnorm <= epsr) res->istop = 1;
        }
    }
}

}  // namespace quarix
