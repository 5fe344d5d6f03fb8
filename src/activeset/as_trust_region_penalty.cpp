// The penalty parameter nu of the l1 merit function at the end of an
// iteration, and the restarts of the active-set method (on infeasibility,
// on a stalled penalty LP, every restarts_maxit iterations).
#include <algorithm>
#include <cmath>

#include "activeset/as_steps.h"
#include "context/context.h"
#include "quarix.h"

namespace quarix {

namespace {

constexpr int32_t kLargePenaltyTrigger = 5;
// Solve status after an active-set restart.
constexpr int32_t kSolveStatusRestart = 1;

bool restartsLeft(const QX_context* ctx) { return ctx->as.work.restartCount < ctx->inUse.restarts; }

}  // namespace

int slqpUpdatePenalty(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    const bool request = w.penaltyRaiseRequest != 0;
    bool change;
    if (!w.stepAccepted) {
        change = request || w.largePenaltyCount >= kLargePenaltyTrigger;
    } else if (!w.feasible) {
        // Away from feasibility a large nu is still needed.
        w.largePenaltyCount = 0;
        change = request;
    } else {
        change = request || w.largePenaltyCount >= kLargePenaltyTrigger;
    }
    if (!change) return 0;
    double value;
    if (request) {
        value = 10.0 * w.nu;
    } else {
        // nu far above the multipliers: bring it down to just above them.
        value = 1.2 * (1e-8 + w.muNormRef);
        ++w.penaltyDecreaseCount;
    }
    w.largePenaltyCount = 0;
    w.nu = std::min(value, w.nuCap);
    return 1;
}

void slqpRestart(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    w.restartFlag = 1;
    ++w.restartCount;
    if (ctx->opt.outlev > 1 && ctx->opt.debug == 1)
        logPrintf(ctx, "Performing restart %d of %d...\n", w.restartCount, ctx->inUse.restarts);
    w.itersSinceRestart = 0;
    w.nu = w.nuIterStart = ctx->inUse.initpenalty;
    const double rootN = std::sqrt(static_cast<double>(std::max(w.n, 1)));
    w.delta = rootN * ctx->opt.delta;
    w.deltaLP = w.lpRadiusFactor * w.delta / rootN;
    // The decrease count is kept: a restart does not reopen the decreases.
    w.penaltyRaiseRequest = 0;
    w.largePenaltyCount = 0;
}

bool slqpRestartOnInfeasibility(QX_context* ctx, const AsRestartFacts& f) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t rc = ctx->returnCode;
    const bool infeasibleEnd = rc == QX_RC_INFEASIBLE || rc == QX_RC_INFEAS_XTOL || rc == QX_RC_INFEAS_NO_IMPROVE;
    if (w.crossover || !restartsLeft(ctx) || !infeasibleEnd || f.feasError <= 1e-4 || f.nonlinearCons <= 0 ||
        f.convexMark == 1)
        return false;
    ctx->returnCode = 0;
    w.terminate = 0;
    ctx->solveStatus = kSolveStatusRestart;
    slqpRestart(ctx);
    return true;
}

bool slqpConditionalRestart(QX_context* ctx, const AsRestartFacts& f) {
    QxAsWorkState& w = ctx->as.work;
    if (w.misqp || w.crossover || !w.stepAccepted || !restartsLeft(ctx)) return false;
    bool restart;
    if (!w.feasible && !f.lpLinFeasible && f.feasError > 0.1 && f.nonlinearCons > 0) {
        // The penalty LP no longer reduces the linearised violation.
        restart = f.lpViolationDrop < 1e-5 * (1.0 + f.lpViolationStart) || w.deltaLP < 1e-5;
    } else {
        restart = ctx->opt.restarts_maxit > 0 && w.itersSinceRestart >= ctx->opt.restarts_maxit;
    }
    if (restart) slqpRestart(ctx);
    return restart;
}

}  // namespace quarix
