// Start values of the barrier parameter: at barrier initialisation, from the
// constraint violation at the start of a feasibility run, and from the KKT
// residual once a convex start point has been computed.
#include <algorithm>
#include <cmath>

#include "barrier/bar_pairs.h"
#include "barrier/barrier.h"
#include "context/context.h"
#include "kernels/kernels.h"
#include "kernels/sparse.h"

namespace quarix {

namespace {

constexpr double kMuLowest = 3e-16;
constexpr double kMuHighest = 1e16;
constexpr int32_t kInitPtConvex = 1;
constexpr int32_t kModeFeasibilityRun = 4;  // switch to the feasibility problem
constexpr int32_t kModeSwitchBack = 5;      // back from it

}  // namespace

void initBarrierParameter(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.nSlacks + b.coneCount == 0) {
        // Nothing to keep apart from a boundary: no barrier term at all, and
        // the subproblem is solved to the final tolerances.
        b.mu = 0.0;
        b.muTol = std::min(ctx->opt.feastol, ctx->opt.opttol);
        b.muPrev = 0.0;
        b.muPow = 0.0;
        return;
    }
    double mu = ctx->inUse.bar_initmu;
    if (b.restartNoCones != 0) {
        // A restarted run continues from the parameter saved by the switch.
        if (b.barrierMode == kModeSwitchBack) {
            mu = b.muSavedSwitch;
        } else if (b.barrierMode == kModeFeasibilityRun && b.switchCount > 0) {
            mu = b.muSavedRestore;
        }
    }
    b.mu = mu;
    b.muTol = mu;
    b.muPrev = mu;
    b.muPow = std::pow(mu, 0.4);
}

void initMuFromInfeasibility(QX_context* ctx, double* out1, double* out2) {
    QxBarrierFields& b = ctx->bar;
    const double v = std::max(b.muSavedSwitch, absMaxElement(ctx, b.nRows, b.c, 1));
    b.mu = std::min(kMuHighest, std::max(kMuLowest, muFloor(ctx, v)));
    *out1 = b.mu;
    *out2 = b.mu;
    b.muPow = std::pow(b.mu, 0.4);
}

void initMuFromKktResidual(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (ctx->inUse.bar_initpt == kInitPtConvex) {
        // r = [objective gradient; 0] - J'lambda. The slack columns of J hold
        // -s, so the slack entries of r are the products s*lambda.
        double* r = b.w1;
        cooTransTimesVec(ctx, 0, b.nPrimal, b.nRows, b.nnzJac, b.jacVal, b.jacRow, b.jacCol, b.lambda, r);
        for (int32_t i = 0; i < b.nPrimal; ++i) r[i] = (i < b.nVars ? b.gradPhi[i] : 0.0) - r[i];
        const double g = absMaxElement(ctx, b.nVars, r, 1);
        double sum = 0.0;
        for (int32_t k = 0; k < b.nSlacks; ++k) sum += std::fabs(r[slackPrimalIndex(b, k)]);
        const int32_t cone0 = conePrimalStart(b);
        for (int32_t k = 0; k < b.coneCount; ++k) {
            const int32_t start = cone0 + b.coneStart[k];
            const int32_t size = b.coneStart[k + 1] - b.coneStart[k];
            sum += std::fabs(blasDdot(ctx, size, r + start, 1, b.x + start, 1));
        }
        const int32_t terms = b.nSlacks + b.coneCount;
        const double average = terms > 0 ? sum / terms : 0.0;
        b.mu = std::max(g, average);
    }
    b.mu = std::max(muFloor(ctx, b.mu), b.muMin);
    b.muTol = 0.1 * b.mu;
}

}  // namespace quarix
