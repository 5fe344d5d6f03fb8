// The cone part of a corrector right-hand side. In the scaling of the
// current point (W = P(w^1/2), so that W^-1 z = W lambda = v) the
// linearised complementarity reads v o (W^-1 dz + W dlambda) = t e - r, r a
// second-order or trial product; in the rows of the cone entries, where
// the KKT matrix holds P(w^-1) dz + dlambda, that becomes
// t z^-1 - W^-1 L(v)^-1 r with L(v) the Jordan multiplication by v.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/bar_cone.h"
#include "barrier/bar_cone_loop.h"
#include "barrier/bar_direct_step.h"
#include "barrier/bar_pairs.h"

namespace quarix {

namespace {

// out = L(v)^-1 u per cone: the arrow matrix of v solved in closed form.
void solveArrow(QX_context* ctx, const double* v, const double* u, double* out) {
    forEachCone(ctx->bar, [&](int32_t, int32_t s, int32_t n) {
        const double* vk = v + s;
        const double* uk = u + s;
        const double det = coneBlockDet(n, vk);
        const double x0 = (vk[0] * uk[0] - ownblas::ddot(n - 1, vk + 1, 1, uk + 1, 1)) / det;
        out[s] = x0;
        for (int32_t j = 1; j < n; ++j) out[s + j] = (uk[j] - x0 * vk[j]) / vk[0];
    });
}

}  // namespace

void coneCorrectorRhs(QX_context* ctx, bool higherOrder, bool products, int32_t muRule, double mu, double alphaP,
                      double alphaD, const double* x, const double* lambda, const double* d, const double* dLambda,
                      double* rhs, int32_t* stop) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t G = b.cone.coneDim, K = b.cone.coneCount;
    if (K == 0) return;
    const int32_t p0 = conePrimalStart(b), r0 = coneRowStart(b);
    const double* z = x + p0;
    const double* lam = lambda + r0;
    const double* dz = d + p0;
    const double* dl = dLambda + r0;
    double* out = rhs + p0;
    std::fill(out, out + G, 0.0);
    if (muRule == kDirRuleAdaptive) return;  // as the slacks: nothing to correct

    std::vector<double> zInv(G), v(G), a(G), c(G), prod(G), corr(G);
    SOConeInv(ctx, z, zInv.data());
    std::vector<double> target(K, mu);
    std::vector<char> keep(K, 1);
    double factor = 0.0;  // multiple of the scaled-back product
    const bool pulled = higherOrder && muRule != kDirRuleProbing && muRule != kDirRuleQuality;
    if (pulled) {
        // The product at the enlarged step lengths; only cones whose
        // complementarity leaves [0.1 mu, 10 mu] are pulled back.
        const double gP = std::min(1.0, 1.5 * alphaP + 0.3);
        const double gD = std::min(1.0, 1.5 * alphaD + 0.3);
        std::vector<double> zt(G), lt(G), detZ(K), detL(K);
        for (int32_t j = 0; j < G; ++j) {
            zt[j] = z[j] + gP * dz[j];
            lt[j] = lam[j] + gD * dl[j];
        }
        SOConeDet(ctx, zt.data(), detZ.data());
        SOConeDet(ctx, lt.data(), detL.data());
        for (int32_t k = 0; k < K; ++k) {
            // Without products, as for the slacks, a cone counts as 0.
            const double p = products && detZ[k] > 0.0 && detL[k] > 0.0 ? std::sqrt(detZ[k] * detL[k]) : 0.0;
            if (p <= 0.1 * mu) target[k] = 0.1 * mu;
            else if (p >= 10.0 * mu) target[k] = 10.0 * mu;
            else keep[k] = 0;
            if (keep[k]) *stop = 0;
        }
        SOConeMultiplyToP(ctx, zt.data(), a.data());
        SOConeMultiplyToPInv(ctx, lt.data(), c.data());
        factor = products ? -1.0 : 0.0;
    } else if (products && (muRule == kDirRuleMonotone || muRule == kDirRuleDampMpc || muRule == kDirRuleFullMpc)) {
        SOConeMultiplyToP(ctx, dz, a.data());
        SOConeMultiplyToPInv(ctx, dl, c.data());
        factor = muRule == kDirRuleFullMpc ? -1.0 : -alphaP * alphaD;
    }
    if (factor != 0.0) {
        SOConeMultiplyToP(ctx, z, v.data());
        SOConeProduct(ctx, a.data(), c.data(), prod.data());
        std::vector<double> arrow(G);
        solveArrow(ctx, v.data(), prod.data(), arrow.data());
        SOConeMultiplyToP(ctx, arrow.data(), corr.data());
    }
    forEachCone(b, [&](int32_t k, int32_t s, int32_t n) {
        if (!keep[k]) return;
        for (int32_t j = s; j < s + n; ++j) out[j] = target[k] * zInv[j] + factor * corr[j];
    });
}

}  // namespace quarix
