// Start values of the barrier parameter: at barrier initialisation, from the
// constraint violation at the start of a feasibility run, and from the KKT
// residual once a convex start point has been computed.
#include <algorithm>
#include <cmath>

#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "kernels/kernels.h"
#include "kernels/sparse.h"

namespace quarix {

namespace {

constexpr double kMuLowest = 3e-16;
constexpr double kMuHighest = 1e16;
constexpr int32_t kModeFeasibilityRun = 4;  // switch to the feasibility problem
constexpr int32_t kModeSwitchBack = 5;      // back from it

}  // namespace

void initMuRuleState(QX_context* ctx) {
    QxBarMuRule& r = ctx->bar.muRule;
    r.muMin = 3e-16;
    r.muRuleCount = 0;
    r.tau = 0.995;
}

void initBarrierParameter(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.form.nSlacks + b.cone.coneCount == 0) {
        // Nothing to keep apart from a boundary: no barrier term at all, and
        // the subproblem is solved to the final tolerances.
        b.muRule.mu = 0.0;
        b.muRule.muTol = std::min(ctx->opt.feastol, ctx->opt.opttol);
        b.muRule.muPrev = 0.0;
        b.muRule.muPow = 0.0;
        return;
    }
    double mu = ctx->inUse.bar_initmu;
    if (b.cone.restartNoCones != 0) {
        // A restarted run continues from the parameter saved by the switch.
        if (b.modes.barrierMode == kModeSwitchBack) {
            mu = b.modes.muSavedSwitch;
        } else if (b.modes.barrierMode == kModeFeasibilityRun && b.modes.switchCount > 0) {
            mu = b.modes.muSavedRestore;
        }
    }
    b.muRule.mu = mu;
    b.muRule.muTol = mu;
    b.muRule.muPrev = mu;
    b.muRule.muPow = std::pow(mu, 0.4);
}

void initMuFromInfeasibility(QX_context* ctx, double* out1, double* out2) {
    QxBarrierFields& b = ctx->bar;
    const double v = std::max(b.modes.muSavedSwitch, absMaxElement(ctx, b.form.nRows, b.it.c, 1));
    b.muRule.mu = std::min(kMuHighest, std::max(kMuLowest, muFloor(ctx, v)));
    *out1 = b.muRule.mu;
    *out2 = b.muRule.mu;
    b.muRule.muPow = std::pow(b.muRule.mu, 0.4);
}

void initMuFromKktResidual(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (ctx->inUse.bar_initpt == kInitptConvex) {
        // r = [objective gradient; 0] - J'lambda. The slack columns of J hold
        // -s, so the slack entries of r are the products s*lambda.
        double* r = b.it.w1;
        cooTransTimesVec(ctx, 0, b.form.nPrimal, b.form.nRows, b.form.nnzJac, b.it.jacVal, b.form.jacRow, b.form.jacCol, b.it.lambda, r);
        for (int32_t i = 0; i < b.form.nPrimal; ++i) r[i] = (i < b.form.nVars ? b.it.gradPhi[i] : 0.0) - r[i];
        const double g = absMaxElement(ctx, b.form.nVars, r, 1);
        double sum = 0.0;
        for (int32_t k = 0; k < b.form.nSlacks; ++k) sum += std::fabs(r[slackPrimalIndex(b, k)]);
        const int32_t cone0 = conePrimalStart(b);
        for (int32_t k = 0; k < b.cone.coneCount; ++k) {
            const int32_t start = cone0 + b.cone.coneStart[k];
            const int32_t size = b.cone.coneStart[k + 1] - b.cone.coneStart[k];
            sum += std::fabs(blasDdot(ctx, size, r + start, 1, b.it.x + start, 1));
        }
        const int32_t terms = b.form.nSlacks + b.cone.coneCount;
        const double average = terms > 0 ? sum / terms : 0.0;
        b.muRule.mu = std::max(g, average);
    }
    b.muRule.mu = std::max(muFloor(ctx, b.muRule.mu), b.muRule.muMin);
    b.muRule.muTol = 0.1 * b.muRule.mu;
}

}  // namespace quarix
