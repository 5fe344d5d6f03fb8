// Complementarity pairs (x_a, x_b) of the solver space, as the barrier and
// active-set methods measure them: the sum of the products, the violation,
// multiplier estimates and the complementarity error, and the update of the
// barrier's penalty parameter rho of the term rho * sum x_a x_b; and the
// violation of the model's pairs at a point of the user's variables.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "eval/eval_internal.h"

namespace quarix {

namespace {

constexpr double kEps = 0x1p-52;
constexpr double kMaxPenalty = 1e20;

int32_t pairCount(const QX_context* ctx) {
    if (ctx->pre.solverIndexComps1 == nullptr || ctx->pre.solverIndexComps2 == nullptr) return 0;
    return ctx->pre.numCompConsSolver;
}

}  // namespace

double complementarityResidual(const QX_context* ctx, const double* x) {
    const int32_t* a = ctx->pre.solverIndexComps1;
    const int32_t* b = ctx->pre.solverIndexComps2;
    double sum = 0.0;
    for (int32_t i = 0; i < pairCount(ctx); ++i) sum += x[a[i]] * x[b[i]];
    return sum;
}

double modelPairViolation(const QX_context* ctx, const double* x) {
    const QxEvalFields& e = ctx->eval;
    if (e.indexComps1 == nullptr || e.indexComps2 == nullptr) return 0.0;
    double v = 0.0;
    for (int32_t i = 0; i < e.numCompCons; ++i) v = std::max(v, std::min(x[e.indexComps1[i]], x[e.indexComps2[i]]));
    return v;
}

double complementarityViolation(QX_context* ctx, const double* x) {
    const int32_t* a = ctx->pre.solverIndexComps1;
    const int32_t* b = ctx->pre.solverIndexComps2;
    double v = 0.0;
    for (int32_t i = 0; i < pairCount(ctx); ++i) v = std::max(v, std::min(x[a[i]], x[b[i]]));
    return v;
}

double complementarityMultipliers(QX_context* ctx, const double* x, double* lambda, double* g) {
    const int32_t* ia = ctx->pre.solverIndexComps1;
    const int32_t* ib = ctx->pre.solverIndexComps2;
    const int32_t pairs = pairCount(ctx);
    const int32_t first = ctx->as.asNumRows - pairs;
    for (int32_t i = 0; i < pairs; ++i) {
        const int32_t a = ia[i], b = ib[i];
        const double xa = x[a], xb = x[b];
        double& mu = lambda[first + i];
        // The multiplier that zeroes the gradient entry of the variable
        // near 0; a tie keeps the old one.
        double t = mu;
        if (xa > xb && xa > kEps)
            t = -g[b] / xa;
        else if (xa < xb && xb > kEps)
            t = -g[a] / xb;
        mu = std::max(t, 0.0);
        g[a] += xb * mu;
        g[b] += xa * mu;
    }
    return absMaxElement(ctx, ctx->pre.numVarsSolver, g, 1);
}

double complementarityError(QX_context* ctx, const double* x, const double* lambda) {
    const int32_t* ia = ctx->pre.solverIndexComps1;
    const int32_t* ib = ctx->pre.solverIndexComps2;
    const int32_t pairs = pairCount(ctx);
    const int32_t first = ctx->as.asNumRows - pairs;
    double err = 0.0;
    for (int32_t i = 0; i < pairs; ++i) {
        const double product = x[ia[i]] * x[ib[i]];
        const double mu = lambda[first + i];
        err = std::max(err, std::min({std::fabs(mu * product), std::fabs(product), std::fabs(mu)}));
    }
    return err;
}

void updateComplementarityPenalty(QX_context* ctx, const double* x) {
    if (ctx->pre.presolvedObjType == -1) return;
    QxBarrierFields& bar = ctx->bar;
    const double s = complementarityResidual(ctx, x);
    bar.comp.compSum = s;
    // Violated beyond the barrier parameter, or feasible apart from the pairs
    // before any feasible point was found.
    const bool considered = bar.comp.compViolation > ctx->feasScale * bar.muRule.mu ||
                            (bar.meas.feasTol >= bar.comp.feasErrNoComp && bar.meas.everFeasible == 0);
    const bool increase =
        considered && bar.comp.complPenalty < kMaxPenalty && ctx->numIters > 0 &&
        (bar.comp.compForceIncrease == 1 || (ctx->numIters > 1 && s > 0.9 * std::fabs(bar.comp.compSumPrev)));
    if (!increase || (bar.comp.compForceIncrease == 0 && bar.comp.maxMultiplier > bar.comp.compLambdaRef)) {
        bar.comp.compStallCount += 1;
    } else {
        bar.comp.complPenalty = std::min(10.0 * bar.comp.complPenalty, kMaxPenalty);
        bar.comp.compStallCount = 0;
        bar.comp.compLambdaRef = std::max(bar.comp.maxMultiplier, bar.comp.compLambdaFloor);
    }
    bar.comp.compSumPrev = s;
}

}  // namespace quarix
