// MINRES (Paige and Saunders) for a symmetric, possibly indefinite system
// (A - shift I) x = b, without preconditioning. A is a symmetric coordinate
// matrix (one triangle, zero-based).
//
// istop: -1 b is an eigenvector (beta vanished on the first pass), 0 b = 0,
// 1 and 2 residual small relative to ||A|| ||x|| (rtol, eps), 3 ||A|| ||x|| eps
// reached ||b||, 4 A ill-conditioned, 5 iteration limit, 6 A not symmetric
// (checkA) or the Lanczos norm went negative, 8 b'b < 0.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "kernels/iterative.h"
#include "kernels/kernels.h"
#include "kernels/sparse.h"

namespace quarix {

namespace {

// The unit roundoff of the published method, kept as it stands there.
constexpr double kEps = 2.22e-16;
constexpr double kEpsCubeRoot = 6.055776481222015e-6;

}  // namespace

int minresSolve(const int* nPtr, const double* b, double* r1, double* r2, double* v, double* w, double* w1,
                double* w2, double* x, double* y, const int64_t* nnz, const double* values, const int32_t* rowIdx,
                const int32_t* colIdx, const void* /*unused1*/, const void* /*unused2*/, const void* /*unused3*/,
                const void* /*unused4*/, const int* checkA, const int* precon, const double* shiftPtr,
                const void* /*unused5*/, const int* itnlim, const double* rtolPtr, int* istop, int* itn,
                double* Anorm, double* Acond, double* rnorm, double* ynorm, QX_context* ctx) {
    const int n = *nPtr;
    const double shift = *shiftPtr;
    const double rtol = *rtolPtr;
    auto aprod = [&](const double* in, double* out) {
        cooSymTimesVec(ctx, 0, n, *nnz, values, rowIdx, colIdx, in, out);
    };

    *Anorm = *Acond = *rnorm = *ynorm = 0.0;
    *istop = 0;
    *itn = 0;
    dsetValue(ctx, n, x, 1, 0.0);
    blasDcopy(ctx, n, b, 1, y, 1);
    blasDcopy(ctx, n, b, 1, r1, 1);

    if (*precon != 0) {
        // No preconditioned variant exists; the caller gets a failure, not an
        // end of its process.
        logPrintf(ctx, "MINRES Preconditioner not implemented yet!\n");
        return -1;
    }

    double beta1 = blasDdot(ctx, n, b, 1, y, 1);
    if (beta1 < 0.0) {
        *istop = 8;
        return 0;
    }
    if (beta1 == 0.0) return 0;

    if (*checkA != 0) {
        aprod(y, w);
        aprod(w, r2);
        const double s = blasDdot(ctx, n, w, 1, w, 1);
        const double t = blasDdot(ctx, n, y, 1, r2, 1);
        if (std::fabs(s - t) > (s + kEps) * kEpsCubeRoot) {
            *istop = 6;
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
        *itn += 1;
        if (*istop != 0) return 0;

        // Lanczos step.
        const double s = 1.0 / beta;
        blasDcopy(ctx, n, y, 1, v, 1);
        blasDscal(ctx, n, s, v, 1);
        aprod(v, y);
        blasDaxpy(ctx, n, -shift, v, 1, y, 1);
        if (*itn >= 2) blasDaxpy(ctx, n, -beta / oldb, r1, 1, y, 1);
        const double alfa = blasDdot(ctx, n, v, 1, y, 1);
        blasDaxpy(ctx, n, -alfa / beta, r2, 1, y, 1);
        blasDcopy(ctx, n, r2, 1, r1, 1);
        blasDcopy(ctx, n, y, 1, r2, 1);
        oldb = beta;
        const double beta2 = blasDdot(ctx, n, r2, 1, y, 1);
        if (beta2 < 0.0) {
            *istop = 6;
            return 0;
        }
        beta = std::sqrt(beta2);
        tnorm2 += alfa * alfa + oldb * oldb + beta * beta;
        if (*itn == 1) {
            if (beta / beta1 <= 10.0 * kEps) *istop = -1;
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

        *Anorm = std::sqrt(tnorm2);
        *ynorm = std::sqrt(ynorm2);
        const double epsx = *Anorm * *ynorm * kEps;
        const double epsr = *Anorm * *ynorm * rtol;
        *rnorm = phibar;
        *Acond = gmax / gmin;

        if (*istop == 0) {
            if (*itn >= *itnlim) *istop = 5;
            if (*Acond >= 0.1 / kEps) *istop = 4;
            if (epsx >= beta1) *istop = 3;
            if (*rnorm <= epsx) *istop = 2;
            if (*rnorm <= epsr) *istop = 1;
        }
    }
}

}  // namespace quarix
