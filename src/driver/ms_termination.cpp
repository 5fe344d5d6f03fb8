// The multistart's final check: the first stop rule that holds ends the run
// and the best result goes into the context (return code, objective, point,
// multipliers, values, gradient, error measures, statistics).
#include <algorithm>

#include "api/model.h"
#include "context/context.h"
#include "driver/ms_state.h"
#include "params/option_values.h"

namespace quarix {

namespace {

enum class StopRule {
    kNone,
    kEvaluationErrors,
    kFirstSolve,
    kOptimal,
    kFeasible,
    kMaxSolves,
    kTimeLimit,
    kUserCallback
};

StopRule firstRuleThatHolds(QX_context* ctx, const MultiStartState* st) {
    const QxOptions& o = ctx->opt;
    if (st->failuresAtStop >= st->maxFailures) return StopRule::kEvaluationErrors;
    if (o.ms_terminate == kMsTerminateAny && st->solvesCompleted >= 1) return StopRule::kFirstSolve;
    if (o.ms_terminate == kMsTerminateOptimal && st->optimalFound) return StopRule::kOptimal;
    if (o.ms_terminate == kMsTerminateFeasible && st->feasibleFound) return StopRule::kFeasible;
    if (st->solvesCompleted >= o.ms_maxsolves) return StopRule::kMaxSolves;
    if (msTimeLimitPassed(ctx)) return StopRule::kTimeLimit;
    if (ctx->returnCode == QX_RC_USER_TERMINATION) return StopRule::kUserCallback;
    return StopRule::kNone;
}

const char* ruleMessage(StopRule rule) {
    switch (rule) {
        case StopRule::kEvaluationErrors: return "Multistart stopping, too many evaluation errors.\n";
        case StopRule::kFirstSolve: return "Multistart stopping after first completed solve.\n";
        case StopRule::kOptimal: return "Multistart stopping, found local optimal solution.\n";
        case StopRule::kFeasible: return "Multistart stopping, found feasible solution estimate.\n";
        case StopRule::kMaxSolves: return "Multistart stopping, reached ms_maxsolves limit.\n";
        case StopRule::kTimeLimit: return "Multistart stopping, reached time limit.\n";
        case StopRule::kUserCallback: return "Multistart stopping, user callback termination.\n";
        case StopRule::kNone: break;
    }
    return "";
}

void copyVector(const double* from, double* to, int32_t n) {
    if (from != nullptr && to != nullptr && n > 0) std::copy(from, from + n, to);
}

// The best result becomes the context's.
void finish(QX_context* ctx, MultiStartState* st) {
    QxProblemData& p = ctx->prob;
    const MsSizes s = msSizes(ctx);
    ctx->returnCode = st->bestStatus;
    p.objValue = st->bestObjective;
    copyVector(st->bestPoint, p.x, s.numVars);
    copyVector(st->bestMultipliers, p.lambda, s.numMultipliers);
    copyVector(st->bestValues, s.leastSquares ? p.r : p.c, s.numValues);
    copyVector(st->bestObjGrad, p.objGradValues, s.numVars);
    ctx->absFeasError = st->bestFeasError;
    ctx->feasScale = st->bestFeasScale;
    ctx->absOptError = st->bestOptError;
    ctx->optimalityScale = st->bestOptScale;
    ctx->numIters = st->iterations;
    ctx->numMinorIters = st->minorIterations;
    ctx->numCGiters = st->cgIterations;
    const bool callbacks = ctx->model != nullptr && ctx->model->numCallbacks > 0;
    ctx->numFCevals = st->fcEvals + (callbacks ? st->solvesStarted : 0);
    ctx->numGAevals = st->gaEvals;
    ctx->numHevals = st->hEvals;
    ctx->numHVevals = st->hvEvals;
    if (ctx->timers != nullptr) ctx->timers->wallTotal[QX_WALL_EVAL_TOTAL] = st->subsolveEvalTime + st->startPointEvalTime;
}

}  // namespace

bool msTimeLimitPassed(QX_context* ctx) {
    QXL_timers* t = ctx->timers;
    if (t == nullptr) return false;
    return timerElapsedCpu(t, QX_CPU_MULTISTART) >= ctx->opt.ms_maxtime_cpu ||
           timerElapsedWall(t, QX_WALL_MULTISTART) >= ctx->opt.ms_maxtime_real;
}

int msCheckTermination(QX_context* ctx, MultiStartState* st) {
    // Test mode: two completed solves end the run, without a message.
    if (ctx->opt.opt999_flag == 1) {
        if (st->solvesCompleted < 2) return 0;
        finish(ctx, st);
        return 1;
    }
    const StopRule rule = firstRuleThatHolds(ctx, st);
    if (rule == StopRule::kNone) return 0;
    if (rule == StopRule::kTimeLimit && st->bestStatus != 0)
        st->bestStatus = ctx->drv.multistartFeasible != 0 ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS;
    if (ctx->opt.outlev > 1) logPrintf(ctx, "%s", ruleMessage(rule));
    finish(ctx, st);
    return 1;
}

}  // namespace quarix
