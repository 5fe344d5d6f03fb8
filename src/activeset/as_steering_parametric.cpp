// The parametric search over the LP box radius Delta_LP: after the first LP
// of an iteration the radius is doubled while the model keeps decreasing
// (never beyond the trust radius Delta) or halved while it does not (never
// below 1e-6), with at most three more LPs (the counter Y runs to 5).
//
// Model values: m0 = nu V(x) at the zero step, m_pred the Cauchy model, and
// m(d) the quadratic model at the LP step; the LP step decreases enough when
// m(d) <= m0 - 0.1 max(0, m0 - m_pred).
#include <algorithm>
#include <cfloat>
#include <vector>

#include "activeset/as_penalty_lp.h"
#include "activeset/as_steps.h"
#include "context/context.h"

namespace quarix {

namespace {

constexpr double kDecreaseFraction = 0.1;

int modelAt(QX_context* ctx, const double* d, double* value) {
    AsModelValues mv{};
    if (slqpModelValue(ctx, d, &mv) != 0) return 1;
    *value = mv.quadratic;
    return 0;
}

bool decreases(const QX_context* ctx, double md) {
    const QxAsWorkState& w = ctx->as.work;
    const double m0 = w.nu * w.violation;
    return md <= m0 - kDecreaseFraction * std::max(0.0, m0 - w.qCauchy);
}

// A re-solve with the new radius starts from the penalty objective.
int prepareResolve(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    if (slqpSetLpColumnBounds(ctx, w.deltaLP, w.lpElasticMode) != 0) return -1;
    w.lpSteerState = kAsSteerNone;
    w.lpObjectiveMode = kAsLpObjPenalty;
    return 0;
}

}  // namespace

int slqpAdjustLpRadius(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    double md = 0.0;
    if (modelAt(ctx, w.dLP, &md) != 0) return 1;
    const bool ok = decreases(ctx, md);
    if ((ok && w.deltaLP >= w.delta) || (!ok && w.deltaLP <= w.paramMinRadius)) {
        w.paramContinue = 0;
        return 0;
    }
    w.paramUsed = 1;
    if (ok) {
        const double old = w.deltaLP;
        w.paramDirection = 1;
        w.deltaLP = std::min(2.0 * w.deltaLP, w.delta);
        w.paramRatio = w.deltaLP / old;
        slqpSaveLpSolution(ctx, w.lpXPrev, w.lpBasisPrev);
        w.paramPrevModel = md;
    } else {
        w.paramDirection = -1;
        w.deltaLP *= 0.5;
        w.paramRatio = 0.5;
        // Nothing saved to return to: any halved step is kept.
        w.paramPrevModel = DBL_MAX;
    }
    if (prepareResolve(ctx) != 0) return -1;
    ++w.lpParamCounter;
    w.lpSolvesSinceBuild = 0;
    return 0;
}

int slqpParametricSearch(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    w.paramBestModel = DBL_MAX;
    w.paramHaveBest = 0;
    double prevRatio = w.paramRatio, prevRadius = w.paramRatio > 0.0 ? w.deltaLP / w.paramRatio : w.deltaLP;
    bool first = true;
    while (w.paramEnabled && w.lpParamCounter > 1 && w.paramContinue) {
        // Bounds of the search, checked before every solve (the doubling
        // bound from the second solve on: the first solves the new box).
        if (w.lpParamCounter >= w.paramLimit) break;
        if (w.paramDirection < 0 && w.deltaLP <= w.paramMinRadius) break;
        if (!first && w.paramDirection > 0 && w.deltaLP >= w.delta) break;
        first = false;
        w.lpSolvesSinceBuild = 1;
        if (slqpSolveLP(ctx) != 0) return -1;
        if (slqpLpTimeLimit(ctx)) return 1;
        ++w.lpParamCounter;
        slqpRecordLpStep(ctx);
        double md = 0.0;
        if (modelAt(ctx, w.dLP, &md) != 0) return 1;
        if (!decreases(ctx, md) && w.paramDirection == -1) {
            w.deltaLP *= 0.5;
            w.paramRatio *= 0.5;
        } else if (w.paramPrevModel >= md) {
            if (w.paramDirection <= 0) break;
            if (w.delta >= w.lpStepNorm2) {
                slqpSaveLpSolution(ctx, w.lpXBest, w.lpBasisBest);
                w.paramBestModel = md;
                w.paramBestRatio = w.paramRatio;
                w.paramBestRadius = w.deltaLP;
                w.paramHaveBest = 1;
            }
            prevRatio = w.paramRatio;
            prevRadius = w.deltaLP;
            const double old = w.deltaLP;
            w.deltaLP = std::min(2.0 * w.deltaLP, w.delta);
            w.paramRatio = w.deltaLP / old;
            slqpSaveLpSolution(ctx, w.lpXPrev, w.lpBasisPrev);
            w.paramPrevModel = md;
        } else {
            // Worse than the step before: back to it.
            if (md > w.paramPrevModel) {
                slqpRestoreLpSolution(ctx, w.lpXPrev, w.lpBasisPrev);
                w.paramRatio = prevRatio;
                w.deltaLP = prevRadius;
                slqpRecordLpStep(ctx);
            }
            break;
        }
        if (prepareResolve(ctx) != 0) return -1;
    }
    w.paramContinue = 0;
    slqpRecordLpStep(ctx);
    if (w.cauchyRatio < 1.0 && w.paramHaveBest) {
        std::vector<double> cut(w.dLP, w.dLP + w.n);
        for (double& v : cut) v *= w.cauchyRatio;
        double mc = 0.0;
        if (modelAt(ctx, cut.data(), &mc) != 0) return 1;
        if (w.paramBestModel < mc) {
            slqpRestoreLpSolution(ctx, w.lpXBest, w.lpBasisBest);
            w.paramPrevModel = w.paramBestModel;
            w.paramRatio = w.paramBestRatio;
            w.deltaLP = w.paramBestRadius;
            slqpRecordLpStep(ctx);
        }
    }
    return 0;
}

}  // namespace quarix
