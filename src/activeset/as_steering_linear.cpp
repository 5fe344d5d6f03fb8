// Two switches of the LP phase between iterations: once the linear
// constraints hold, their rows lose their elastics (elastic mode 2) and the
// engine's copy of the LP loses those columns; and after each step, whether
// the next iteration keeps its working set without an LP.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "activeset/as_lp_libs.h"
#include "activeset/as_penalty_lp.h"
#include "context/context.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "lpcuts/lpcuts_clp_flat.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

FILE* summaryFile(QX_context* ctx) {
    QxActiveSetDebugLogs* logs = ctx->as.activeSetDebugLogs;
    return logs == nullptr ? nullptr : logs->files[0];
}

int engineFailed(QX_context* ctx) {
    ctx->returnCode = QX_RC_LP_SOLVER_ERR;
    ctx->solveStatus = kSolveEnded;
    return -1;
}

bool debugOutput(const QX_context* ctx) { return ctx->opt.debug == kDebugProblem && ctx->opt.outlev > 0; }

}  // namespace

int slqpStopPenalizingLinear(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    // The elastic columns of linear rows in the layout the engine holds.
    std::vector<int32_t> dropped;
    for (int32_t i = 0; i < w.nRows; ++i) {
        const int32_t col = w.lpRowElastic != nullptr ? w.lpRowElastic[i] : -1;
        if (col < 0 || slqpRowConstraint(ctx, i) < 0 || !slqpRowIsLinear(ctx, i)) continue;
        dropped.push_back(col);
        if (i < w.nEq) dropped.push_back(col + w.lpPairs);
    }
    const int32_t colsBefore = w.lpCols;
    w.lpElasticMode = kAsElasticNonlinear;
    if (ctx->opt.debug == kDebugProblem) {
        if (FILE* f = summaryFile(ctx)) std::fputs("Switch to no longer penalize linear constraints!\n", f);
    }
    if (slqpBuildLpMatrixPattern(ctx) != 0) return -1;
    QxActiveSetLp& lp = ctx->as.lp;
    if (lp.needsReload) return 0;
    switch (ctx->opt.act_lpsolver) {
        case kLpsolverCplex: {
            if (lp.cplex == nullptr || lp.cplexLp == nullptr) {
                if (ctx->opt.outlev > 0) std::fputs("Failed to create CPLEX model.\n", stderr);
                return engineFailed(ctx);
            }
            std::vector<int> flags(static_cast<size_t>(colsBefore), 0);
            for (int32_t col : dropped) flags[col] = 1;
            if (lp.cplex->fn.delsetcols(lp.cplexEnv, lp.cplexLp, flags.data()) != 0) {
                if (debugOutput(ctx)) std::fputs("Failed to delete columns in CPLEX model.\n", stderr);
                return engineFailed(ctx);
            }
            break;
        }
        case kLpsolverXpress: {
            if (lp.xpress == nullptr || lp.xprsProb == nullptr) {
                if (ctx->opt.outlev > 0) std::fputs("Failed to create XPRESS model.\n", stderr);
                return engineFailed(ctx);
            }
            if (lp.xpress->fn.delcols(lp.xprsProb, static_cast<int>(dropped.size()), dropped.data()) != 0) {
                if (debugOutput(ctx)) std::fputs("Failed to delete columns in XPRESS model.\n", stderr);
                return engineFailed(ctx);
            }
            break;
        }
        default:
            lp.needsReload = 1;
            Clp_deleteModel(lp.clpLp);
            lp.clpLp = Clp_newModel();
            if (lp.clpLp == nullptr) {
                if (debugOutput(ctx)) {
                    if (FILE* f = summaryFile(ctx)) std::fputs("\nCould not create CLP model.\n", f);
                }
                return engineFailed(ctx);
            }
            return 0;
    }
    // The empty G columns that mode 2 keeps for linear ranges were deleted
    // with the rest: the engine then holds fewer columns than the layout,
    // and only a full load brings the two in line again.
    if (colsBefore - static_cast<int32_t>(dropped.size()) != w.lpCols) lp.needsReload = 1;
    return 0;
}

int slqpDecideLpSkip(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    w.fixedWorkingSet = 0;
    if (w.lastLpX != nullptr) std::copy(w.x, w.x + w.n, w.lastLpX);
    // A crossover with at most one iteration keeps the working set it
    // started from and solves no LP.
    if (w.crossover && ctx->opt.bar_maxcrossit <= 1) w.fixedWorkingSet = 1;
    return 0;
}

}  // namespace quarix
