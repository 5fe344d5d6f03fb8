// The tests the main loop asks before switching to the feasibility problem
// and before switching back, and the linearised residual of the switch rows
// that the second one reads.
#include <cmath>
#include <vector>

#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/bar_modes.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kTiny = 1e-8;

bool hasPairs(const QX_context* ctx) { return ctx->pre.mpec != 0 && ctx->pre.numCompConsSolver > 0; }

// Sum of x1 * x2 over the complementarity pairs.
double complementarityAt(const QX_context* ctx, const double* x) {
    const QxPresolveFields& pre = ctx->pre;
    double s = 0.0;
    for (int32_t k = 0; k < pre.numCompConsSolver; ++k) {
        const int32_t i1 = pre.solverIndexComps1[k], i2 = pre.solverIndexComps2[k];
        if (i1 >= 0 && i2 >= 0) s += x[i1] * x[i2];
    }
    return s;
}

// Sum over the pairs of complGrad . d (the linearised change of the
// complementarity value).
double complementaritySlope(const QX_context* ctx, const double* d) {
    const QxPresolveFields& pre = ctx->pre;
    const double* g = ctx->bar.comp.complGrad;
    if (g == nullptr) return 0.0;
    double s = 0.0;
    for (int32_t k = 0; k < pre.numCompConsSolver; ++k) {
        const int32_t i1 = pre.solverIndexComps1[k], i2 = pre.solverIndexComps2[k];
        if (i1 >= 0 && i2 >= 0) s += d[i1] * g[i1] + d[i2] * g[i2];
    }
    return s;
}

// ||c + J d|| over every row of the barrier form.
double linearisedResidual(const QxBarrierFields& b, const double* d) {
    std::vector<double> r(b.it.c, b.it.c + b.form.nRows);
    for (int64_t e = 0; e < b.form.nnzJac; ++e) r[b.form.jacRow[e]] += b.it.jacVal[e] * d[b.form.jacCol[e]];
    return vectorNorm2(r.data(), b.form.nRows);
}

}  // namespace

void switchRowsLinResidual(QX_context* ctx, const double* d, double* out) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    const int32_t len = b.modes.nSwitchRows;
    *out = 0.0;
    if (len <= 0 || b.modes.switchWork == nullptr) return;
    // 1. J_sw d: the problem's own rows against the problem's own columns
    // (no elastic columns).
    std::vector<double> t(len, 0.0);
    const int32_t l1 = b.form.nIneqCons + b.form.nVarBnds + b.form.nEq + b.form.nFixed + b.cone.nNormAux;
    const int32_t quadRow0 = b.form.nRows - b.cone.nNormQuad, quadCol0 = b.form.nPrimal - b.cone.nNormQuad;
    const int32_t colEnd = b.form.nIneqCons + b.form.nVarBnds + b.form.nVars;
    for (int64_t e = 0; e < b.form.nnzJac; ++e) {
        const int32_t r = b.form.jacRow[e], j = b.form.jacCol[e];
        const bool rowIn = (r >= 0 && r < l1) || r >= quadRow0;
        const bool colIn = j < n || (j >= b.form.firstRelaxVar && j < colEnd) || j >= quadCol0;
        if (!rowIn || !colIn) continue;
        const int32_t at = r < l1 ? r : r - b.form.nElastic;
        if (at >= 0 && at < len) t[at] += b.it.jacVal[e] * d[j];
    }
    // 2. Plus the residuals themselves.
    for (int32_t r = 0; r < len; ++r) t[r] += b.modes.switchWork[r];
    *out = vectorNorm2(t.data(), len);
    // 3. The complementarity value along d, from the value that goes with
    // the switch residuals.
    if (hasPairs(ctx)) b.comp.complLinValue = complementaritySlope(ctx, d) + b.comp.complSwValue;
}

int32_t testSwitchBack(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.modes.barrierMode != kBarModeFeasibility) return 0;
    // 1. Residual now and along the last step.
    double a = b.modes.switchWork != nullptr ? vectorNorm2(b.modes.switchWork, b.modes.nSwitchRows) : 0.0;
    b.modes.swResidualNorm = a;
    double lin = b.modes.swLinResidualNorm;
    if (hasPairs(ctx)) {
        a = std::hypot(a, b.comp.complSwValue);
        lin = std::hypot(lin, b.comp.complLinValue);
    }
    // 2. The step promises a tenfold reduction and the error fell tenfold.
    int32_t result = (lin <= 0.1 * a && b.it.feasError <= 0.1 * b.modes.feasErrorAtSwitch) ? 1 : 0;
    // 3. A feasible point (or as good as one) ends the phase at once.
    if (b.meas.iterFeasible || a <= kTiny || b.it.feasError <= kTiny || b.it.feasError <= 0.1 * b.modes.bestFeasError) {
        result = 1;
    } else if (result == 0 && b.modes.mode3IterCount > 1) {
        // 4. A stalled feasibility phase with the barrier parameter still
        // large and the objective far from the extended one: restart mu.
        if (a >= 0.999999 * b.modes.swResidualPrev && b.it.feasError >= 0.999999 * b.modes.prevFeasError) {
            ++b.modes.mode3Stall;
            const double f = ctx->pre.solverObj;
            if (b.modes.mode3Stall >= 5 && b.muRule.mu > std::max(1e-12, b.muRule.muMin) && std::fabs(f - b.it.fExt) > std::fabs(b.it.fExt)) {
                b.modes.mode3Stalled = 1;
                b.muRule.reinitMu = 1;
            }
        } else {
            b.modes.mode3Stall = 0;
        }
    }
    b.modes.swResidualPrev = a;
    return result;
}

int32_t testSwitchToFeasibility(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.modes.barrierMode == kBarModeFeasibility || b.modes.switchCount >= 10) return 0;
    // 1. Never in the first iterations.
    if (ctx->numIters <= 3) return 0;
    const bool pairs = hasPairs(ctx);

    // 2. Linearised infeasibility of a direct step.
    if (b.loop.stepAccepted) {
        if (ctx->inUse.bar_switchrule == kSwitchruleModerate) {
            if (b.loop.iterOutcome == kOutcomeAccepted) b.modes.switchCounter = 0;
            return 0;
        }
        const double lin = linearisedResidual(b, b.it.d);
        b.tr.normalResidualNorm = lin;
        if (pairs) {
            b.comp.complValue = complementarityAt(ctx, b.it.x);
            const double g = complementaritySlope(ctx, b.it.d) + b.comp.complValue;
            b.tr.complNormalResidualNorm = std::sqrt(g * g + lin * lin);
            b.tr.complResidualNorm = std::hypot(b.it.normC, b.comp.complValue);
        }
    }

    // 3. Infeasibility at the iterate, promised by the step, at the trial.
    double A = b.it.normC, P = b.tr.normalResidualNorm, T = b.ls.normCTrial;
    if (pairs) {
        A = b.tr.complResidualNorm;
        P = b.tr.complNormalResidualNorm;
        T = std::hypot(b.ls.normCTrial, b.comp.complRawTrial);
    }
    b.modes.aredInfeas = b.it.normC - b.ls.normCTrial;

    // 4. Nothing to switch to.
    if (!b.modes.switchOn || ctx->pre.numConsSolver == 0) {
        b.modes.switchCounter = 0;
        return 0;
    }

    // 5. Count the stalled iterations of the optimality phase.
    int32_t result = 0;
    if (b.form.nElastic == 0) {
        const bool infeasible = (!b.meas.iterFeasible && b.it.feasError > kTiny) || b.it.feasError > 1e-4;
        const bool stalled = infeasible && P >= 0.9 * A && T > kTiny &&
                             (T > 0.99 * A || (b.loop.iterOutcome == kOutcomeRejected && b.modes.aredInfeas < 0.0));
        if (stalled && b.modes.mode2IterCount >= 3) {
            ++b.modes.switchCounter;
            result = b.modes.switchCounter >= b.modes.switchLevel ? 1 : 0;
        } else {
            b.modes.switchCounter = 0;
        }
    } else {
        b.modes.switchCounter = 0;
    }

    // 6. Sub-solves of the mixed-integer methods give up on feasibility
    // after 100 iterations.
    if (b.form.nElastic == 0 && !b.meas.iterFeasible && b.modes.switchCount == 0 && ctx->isMipSubproblem && ctx->numIters >= 100)
        result = 1;
    return result;
}

}  // namespace quarix
