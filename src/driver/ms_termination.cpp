// The multistart's final check: the first stop rule that holds ends the run
// and the best result goes into the context (return code, objective, point,
// multipliers, values, gradient, error measures, statistics).
#include "api/model.h"
#include "context/context.h"
#include "driver/ms_state.h"
#include "driver/subsolve_team.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// kNone lets the run go on; each other value is one way of ending it. Priority comes from the
// order of the tests in firstRuleThatHolds, not from the order here, and a new value also needs
// its text in ruleMessage.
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

// The first test that holds wins, so when several rules hold together the earlier one picks the
// message. With ms_terminate at kMsTerminateOptimal, ms_maxsolves at 10 and the tenth solve
// optimal, the answer is kOptimal, not kMaxSolves, as long as the failure limit is not reached.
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

// The best result becomes the context's.
void finish(QX_context* ctx, MultiStartState* st) {
    copyBestIntoContext(ctx, *st);
    // The evaluations at the drawn start points count too.
    const bool callbacks = ctx->model != nullptr && ctx->model->numCallbacks > 0;
    // One evaluation is added per started solve, so 20 starts add 20; a model without callbacks
    // adds none.
    if (callbacks) ctx->numFCevals += st->solvesStarted;
    if (ctx->timers != nullptr) ctx->timers->wallTotal[QX_WALL_EVAL_TOTAL] = st->subsolveEvalTime + st->startPointEvalTime;
}

}  // namespace

bool msTimeLimitPassed(QX_context* ctx) {
    const QxOptions& o = ctx->opt;
    return subsolveTimeLimitPassed(ctx, {QX_CPU_MULTISTART, QX_WALL_MULTISTART, o.ms_maxtime_cpu, o.ms_maxtime_real});
}

// Returns 1 once the run has ended and the best result is in the context, 0 while it goes on.
int msCheckTermination(QX_context* ctx, MultiStartState* st) {
    // Test mode: two completed solves end the run, without a message.
    if (ctx->opt.opt999_flag == 1) {
        if (st->solvesCompleted < 2) return 0;
        finish(ctx, st);
        return 1;
    }
    const StopRule rule = firstRuleThatHolds(ctx, st);
    if (rule == StopRule::kNone) return 0;
    // This has to come before finish, which hands the best result over. A best status of 0
    // survives the time limit; any other becomes one of the two time-limit codes, depending on
    // multistartFeasible.
    if (rule == StopRule::kTimeLimit && st->bestStatus != 0)
        st->bestStatus = ctx->drv.multistartFeasible != 0 ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS;
    if (ctx->opt.outlev > 1) logPrintf(ctx, "%s", ruleMessage(rule));
    finish(ctx, st);
    return 1;
}

}  // namespace quarix
