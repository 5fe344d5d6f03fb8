// Step lengths to the boundary of the second-order cones.
#include <algorithm>
#include <cmath>

#include "barrier/bar_cone.h"
#include "barrier/bar_cone_loop.h"

namespace quarix {

int32_t SOConeMaxSteplength(QX_context* ctx, const double* x, const double* dx, double* alpha) {
    const QxBarrierFields& b = ctx->bar;
    *alpha = 1.0;
    if (b.cone.coneCount == 0) return 0;
    const double tau = b.muRule.tau;
    ConeScratch root(ctx, b.cone.coneDim), scaled(ctx, b.cone.coneDim);
    double* u = root.get();
    double* t = scaled.get();
    // In the frame where x is e, x + a dx is interior exactly when
    // e + a t is, t = P(x^-1/2) dx: that is 1 + a (t0 - |t_tail|) > 0.
    SOConeSqrt(ctx, x, u, 1);
    forEachCone(b, [&](int32_t, int32_t s, int32_t n) { coneQuadRep(n, u + s, coneBlockDet(n, u + s), dx + s, t + s); });
    double a = 1.0;
    for (int32_t i = 0; i < b.cone.coneCount; ++i) {
        const int32_t s = b.cone.coneStart[i];
        const int32_t n = b.cone.coneStart[i + 1] - s;
        if (dx[s] < 0.0) a = std::min(a, -tau * x[s] / dx[s]);
        const double r = ownblas::dnrm2(n - 1, t + s + 1, 1) - t[s];
        if (r > 0.0) a = std::min(a, std::min(tau / r, 1.0));
    }
    *alpha = a;
    return 0;
}

int32_t SOConeSteplengthCenterCut(QX_context* ctx, const double* x, const double* dx, double* alphaP,
                                  const double* z, const double* dz, double* alphaD) {
    const QxBarrierFields& b = ctx->bar;
    if (b.cone.coneCount == 0) return 0;
    ConeScratch xtS(ctx, b.cone.coneDim), ztS(ctx, b.cone.coneDim), dxS(ctx, b.cone.coneCount), dzS(ctx, b.cone.coneCount);
    double* xt = xtS.get();
    double* zt = ztS.get();
    const double theta = (1.0 - std::min(*alphaP, *alphaD)) * 0.01 * b.muRule.mu;
    double f = 1.0;
    for (int pass = 0; pass < 2; ++pass) {
        ownblas::dcopy(b.cone.coneDim, x, 1, xt, 1);
        ownblas::daxpy(b.cone.coneDim, f * *alphaP, dx, 1, xt, 1);
        ownblas::dcopy(b.cone.coneDim, z, 1, zt, 1);
        ownblas::daxpy(b.cone.coneDim, f * *alphaD, dz, 1, zt, 1);
        SOConeDet(ctx, xt, dxS.get());
        SOConeDet(ctx, zt, dzS.get());
        bool bad = false;
        // sqrt of a negative product is NaN and compares false: such a
        // cone does not count as badly centred.
        for (int32_t i = 0; i < b.cone.coneCount && !bad; ++i) bad = std::sqrt(dxS.get()[i] * dzS.get()[i]) < theta;
        if (!bad) break;
        f *= 0.5;
    }
    *alphaP *= f;
    *alphaD *= f;
    return 0;
}

}  // namespace quarix
