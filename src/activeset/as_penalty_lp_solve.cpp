// The dispatcher of the penalty LP: chooses how much of the LP the engine
// must take in again, hands it to the engine of act_lpsolver, turns the
// answer into the step d_LP and counts the solve. An infeasible LP in
// elastic mode 2 (linear rows unpenalised) is retried in a larger box.
#include <algorithm>

#include "activeset/as_lp_engine.h"
#include "activeset/as_penalty_lp.h"
#include "context/context.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

constexpr double kResolveRadiusCap = 1e12;   // no larger box than this is tried
constexpr double kResolveGrowth = 1000.0;

}  // namespace

int32_t slqpLpBuildMode(const QX_context* ctx) {
    const QxAsWorkState& w = ctx->as.work;
    if (ctx->as.lp.needsReload) return kLpBuildAll;
    if (w.sqpFallback) return kLpBuildObjRowsMatrix;
    const int32_t X = w.lpSolvesSinceBuild, Y = w.lpParamCounter;
    if (X == 1) {
        if (!w.stepAccepted || Y > 1) return kLpBuildObjBounds;
        return kLpBuildObjRowsMatrix;
    }
    if (Y > 1) return kLpBuildObjBounds;
    if (X > 1) return kLpBuildObjOnly;
    return kLpBuildObjRowsMatrix;
}

namespace {

// The context's warm-start status arrays stand for the LP basis only when
// they describe this LP: no elastics, one entry per column and per row.
bool statusArraysApply(const QX_context* ctx) {
    const QxAsWorkState& w = ctx->as.work;
    const QxProblemData& p = ctx->prob;
    return w.lpElasticMode == kAsElasticNone && !w.sqpStep && p.varStatusFlags != nullptr &&
           p.conStatusFlags != nullptr && p.numVars == w.lpCols && p.numCons == w.nRows;
}

int32_t warmStartHook(QX_context* ctx, QxLpData* /*lp*/, void* /*user*/) { return slqpWarmStartLP(ctx); }

QxLpData lpView(QxAsWorkState& w) {
    QxLpData d{};
    d.numCols = w.lpCols;
    d.numRows = w.nRows;
    d.numERows = w.nEq;
    d.numStepCols = w.n;
    d.obj = w.lpObj;
    d.rowLower = w.lpRowLo;
    d.rowUpper = w.lpRowUp;
    d.colStarts = w.lpColStarts;
    d.colCounts = w.lpColCounts;
    d.rowIndex = w.lpRowIndex;
    d.colIndex = w.lpColIndex;
    d.values = w.lpValues;
    d.colLower = w.lpColLo;
    d.colUpper = w.lpColUp;
    d.numElements = w.lpColStarts[w.lpCols];  // the entries placed
    d.ranges = w.lpRanges;
    d.basis = w.lpBasis;
    d.x = w.lpX;
    d.duals = w.lpDuals;
    d.redCosts = w.lpRedCosts;
    return d;
}

void refreshObjective(QxAsWorkState& w) {
    const bool feas = w.lpObjectiveMode == kAsLpObjFeasibility;
    for (int32_t j = 0; j < w.n; ++j) w.lpObj[j] = feas ? 0.0 : w.g[j];
    std::fill(w.lpObj + w.n, w.lpObj + w.lpCols, feas ? 1.0 : w.nu);
}

void countSolve(QX_context* ctx, int32_t iterations) {
    QxAsWorkState& w = ctx->as.work;
    QxActiveSetFields& as = ctx->as;
    w.lpItersSinceBuild += iterations;
    ++w.lpDumpSolveCount;
    ++w.lpSolvesThisIter;
    ++as.numLPSolves;
    as.numLPIters += iterations;
    w.lpSolved = 1;
    if (w.lpSolvesSinceBuild > 1) {
        ++as.numExtraLPPenalty;
        as.numExtraLPItersPenalty += iterations;
    }
    if (w.lpParamCounter > 1) {
        ++as.numExtraLPCauchy;
        as.numExtraLPItersCauchy += iterations;
    }
}

}  // namespace

int slqpSolveLP(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    if (w.lpObj == nullptr || w.lpCols <= 0) {
        logPrintf(ctx, "ERROR: Penalty LP: solve before the LP was built.\n");
        ctx->returnCode = QX_RC_INTERNAL_ERROR;
        ctx->solveStatus = kSolveEnded;
        return -1;
    }
    int32_t mode = slqpLpBuildMode(ctx);
    const bool copyStatus = statusArraysApply(ctx);
    if (copyStatus) {
        std::copy(ctx->prob.varStatusFlags, ctx->prob.varStatusFlags + w.lpCols, w.lpBasis);
        std::copy(ctx->prob.conStatusFlags, ctx->prob.conStatusFlags + w.nRows, w.lpBasis + w.lpCols);
    }
    refreshObjective(w);
    if (w.sqpStep) {
        const int qp = slqpSolveQpStep(ctx);
        if (qp <= 0) return qp;
        mode = ctx->as.lp.needsReload ? kLpBuildAll : kLpBuildObjRowsMatrix;
        refreshObjective(w);
    }
    if (w.unconstrained) return 0;

    QxLpSolveContext env{};
    env.lpClass = w.linearProgram;
    env.crossover = w.crossover;
    // Node solves of the mixed-integer methods ask for tighter LP tolerances.
    env.mipSubSolve = ctx->isMipSubproblem != 0 ? 1 : 0;
    // A node LP of the mixed-integer search keeps its basis for the Gomory cuts.
    env.tableauRequest = ctx->mip.gomoryFlag;
    env.nodeContext = ctx->isMipSubproblem;
    env.warmStartLP = &warmStartHook;
    // A clone of the tree search stops its LPs through the hook it carries.
    env.lpSolveHook = ctx->lpHook;
    env.lpSolveUser = ctx->lpHookUserPtr;
    const int32_t engine = ctx->opt.act_lpsolver;
    for (;;) {
        QxLpData lp = lpView(w);
        if (ctx->opt.act_lpdumpmps != 0)
            slqpDumpLp(ctx, lp, ctx->numIters, w.lpDumpSolveCount, w.lpParamCounter);
        if (engine == kLpsolverInternal || engine == kLpsolverCplex || engine == kLpsolverXpress) {
            slqpSolveLp(ctx, env, mode, &lp);
        } else {
            lp.status = kLpError;  // no engine of that number: nothing solved
            lp.iterations = 0;
        }
        w.lpStatus = lp.status;
        w.lpObjValue = lp.objValue;
        w.lpIterations = lp.iterations;
        if (w.linearProgram)  // the engine returned x itself
            for (int32_t j = 0; j < w.n; ++j) w.lpX[j] -= w.x[j];
        std::copy(w.lpX, w.lpX + w.n, w.dLP);
        if (copyStatus) {
            std::copy(w.lpBasis, w.lpBasis + w.lpCols, ctx->prob.varStatusFlags);
            std::copy(w.lpBasis + w.lpCols, w.lpBasis + w.lpCols + w.nRows, ctx->prob.conStatusFlags);
        }
        countSolve(ctx, lp.iterations);
        const bool linearRows = w.nLinEq + w.nLinIneq >= 1;
        if (w.lpElasticMode == kAsElasticNonlinear && w.lpStatus == kLpInfeasible && linearRows &&
            w.deltaLP < kResolveRadiusCap) {
            w.deltaLP = std::max(1.0, kResolveGrowth * w.deltaLP);
            if (slqpSetLpColumnBounds(ctx, w.deltaLP, kAsElasticNonlinear) != 0) return -1;
            w.lpObjectiveMode = kAsLpObjPenalty;
            refreshObjective(w);
            mode = ctx->as.lp.needsReload ? kLpBuildAll : kLpBuildObjBounds;
            continue;
        }
        return 0;
    }
}

}  // namespace quarix
