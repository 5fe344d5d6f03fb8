// The restart test of the main loop: whether the run should end and start
// again on the same context. Restarts come from a stop on infeasibility, a
// stalled spread of the iterate, the iteration limit per restart and the
// fixing heuristic of complementarity problems.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/bar_modes.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

constexpr double kInfeasLevel = 1e-4;
constexpr double kSpreadLevel = 1e-4;
constexpr int32_t kStallRestart = 5;

bool userModelHasRows(const QX_context* ctx) { return ctx->prob.numCons > 0 || ctx->eval.numCompCons > 0; }

bool infeasibleCode(int32_t rc) {
    return rc == QX_RC_INFEASIBLE || rc == QX_RC_INFEAS_XTOL || rc == QX_RC_INFEAS_NO_IMPROVE;
}

// Fixes one variable of every complementarity pair at 0: the first when its
// value is strictly the smaller, else the second.
void fixComplementarityPairs(QX_context* ctx) {
    QxPresolveFields& pre = ctx->pre;
    QxBarrierFields& b = ctx->bar;
    std::vector<char> fixed(static_cast<size_t>(std::max(pre.numVarsSolver, 1)), 0);
    for (int32_t k = 0; k < pre.numCompConsSolver; ++k) {
        const int32_t i1 = pre.solverIndexComps1[k], i2 = pre.solverIndexComps2[k];
        if (i1 < 0 || i2 < 0) continue;
        const int32_t v = pre.xSolver[i1] < pre.xSolver[i2] ? i1 : i2;
        pre.xLoBndsSolver[v] = pre.xUpBndsSolver[v] = 0.0;
        pre.xSolver[v] = 0.0;
        if (b.it.x != nullptr) b.it.x[v] = 0.0;
        if (pre.solverHonorBnds != nullptr) pre.solverHonorBnds[v] = kHonorbndsAlways;
        if (b.form.varHonorBnds != nullptr) b.form.varHonorBnds[v] = 1;
        fixed[static_cast<size_t>(v)] = 1;
    }
    // The run ends by restoring its best point, which the next run starts
    // from: the fixed variables must be 0 there too (a leftover 1e-12 with
    // both bounds at 0 lets the complementarity penalty grow without end).
    QxIterateStore& best = ctx->savedIterate;
    for (int32_t j = 0; pre.varMap != nullptr && best.x != nullptr && j < std::min(ctx->prob.numVars, best.n); ++j) {
        const int32_t v = pre.varMap[j];
        if (v >= 0 && v < pre.numVarsSolver && fixed[static_cast<size_t>(v)]) best.x[j] = 0.0;
    }
    b.modes.warmStartForced = 1;
    classifyVarBounds(ctx);
    // The class array may have moved; the barrier reads it through a view.
    b.form.varBndType = pre.solverVarBndType;
}

// The spread of the iterate: 1 / (infeasibility relative to the optimality
// scale) and the smallest complementarity product relative to the average.
// Tiny spreads with a clearly infeasible point mean the iterate is stuck
// near the boundary.
bool spreadStalled(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const double infeas = std::max(b.it.feasError, ctx->absFeasError);
    const double scale = ctx->optimalityScale > 0.0 ? ctx->optimalityScale : b.muRule.mu;
    const double q = scale != 0.0 ? infeas / scale : 0.0;
    const double r1 = q > 0.0 ? 1.0 / q : 1.0;
    double smallest = 0.0, largest = 0.0, average = 0.0;
    complementarityStats(ctx, b.it.x, b.it.lambda, &smallest, &largest, &average, nullptr);
    const double r2 = average > 0.0 ? smallest / average : 1.0;
    const double scaledInfeas = ctx->absFeasError / std::max(1.0, ctx->feasScale);
    return std::max(r1, r2) < kSpreadLevel && infeas > kInfeasLevel &&
           std::max(b.it.feasError, scaledInfeas) > kInfeasLevel;
}

int32_t restart(QX_context* ctx, bool mpecFixing) {
    QxBarrierFields& b = ctx->bar;
    // The stop that asked for the restart is withdrawn.
    ctx->returnCode = 0;
    b.meas.terminate = 0;
    b.cone.restartNoCones = 1;
    if (mpecFixing) b.modes.barrierMode = kBarModeMpecRestart;
    b.modes.restartPending = 1;
    ++b.modes.restartCount;
    b.modes.restartIterBase = ctx->numIters;
    b.modes.restartStallCount = 0;
    if (ctx->opt.outlev > 1 && ctx->opt.debug == kDebugProblem && !mpecFixing)
        logPrintf(ctx, "Performing restart %d of %d...\n", b.modes.restartCount, ctx->inUse.restarts);
    return 1;
}

}  // namespace

int32_t restartTest(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // 1. The effective limit.
    if (b.modes.restartCount >= ctx->inUse.restarts) return 0;

    // 2-3. Stops on infeasibility that a restart may cure.
    bool infeasibleStop = infeasibleCode(ctx->returnCode) && b.it.feasError > kInfeasLevel && userModelHasRows(ctx) &&
                          ctx->pre.convexModel == 0;
    if (b.modes.objSwitchedOff && b.modes.mode3IterCount > 99 && b.modes.switchStatCount > 4 && b.it.feasError > kInfeasLevel &&
        ctx->prob.numCons > 0)
        infeasibleStop = true;

    // 4. Complementarity fixing, once per solve on a nearly feasible point.
    if (ctx->opt.bar_mpec_heuristic == kOptionOn && ctx->numIters > 10 && b.modes.restartCount == 0 && b.it.feasError < kInfeasLevel &&
        ctx->pre.numCompConsSolver > 0) {
        fixComplementarityPairs(ctx);
        return restart(ctx, true);
    }

    // 5. The stall rule, judged after accepted iterations only.
    if (b.cone.restartNoCones == 0 && ctx->opt.restarts > 0 && !infeasibleStop) {
        if (b.loop.iterOutcome == kOutcomeAccepted && ctx->numIters >= 1) {
            if (b.form.nSlacks + b.cone.coneCount == 0) {
                b.modes.restartStallCount = 0;
            } else if (spreadStalled(ctx)) {
                if (++b.modes.restartStallCount >= kStallRestart) return restart(ctx, false);
            } else {
                b.modes.restartStallCount = 0;
            }
        }
    }

    // 6. An infeasible stop restarts.
    if (infeasibleStop) return restart(ctx, false);

    // 7. The iteration limit per restart.
    const int32_t since = ctx->numIters - b.modes.restartIterBase;
    if (ctx->opt.restarts_maxit > 0 && since >= ctx->opt.restarts_maxit) return restart(ctx, false);
    return 0;
}

}  // namespace quarix
