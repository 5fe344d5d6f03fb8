// The rules by which the mixed-integer SQP mode changes the active-set loop:
// rounded trial points, the incumbent offered after every iteration, the
// restarts from the incumbent when the iterates drift away from it, one
// quasi-Newton rescale and a few trust-region resets before a stop is
// accepted, and the incumbent restored at the end with the codes mapped.
#include <algorithm>
#include <cmath>

#include "activeset/activeset.h"
#include "activeset/as_linalg.h"
#include "activeset/as_main.h"
#include "activeset/as_misqp.h"
#include "activeset/as_steps.h"
#include "context/context.h"
#include "context/solve_status.h"
#include "params/option_values.h"
#include "presolve/presolve.h"
#include "quarix.h"

namespace quarix {

namespace {

constexpr int32_t kStatusRestart = 1;
constexpr double kWorseMargin = 1e-4;
constexpr double kResetGain = 0.01;

double margin(double factor, double fu) { return factor * (std::fabs(fu) + 1.0); }

// The dense quasi-Newton matrix scaled to the gradient reference; 1 when it
// changed.
int rescale(QX_context* ctx) {
    return slqpScaleQuasiNewton(ctx, ctx->as.work.n, ctx->pre.solverHessValues, ctx->as.loop.gradMaxRef);
}

void clearStop(QX_context* ctx) {
    ctx->returnCode = 0;
    ctx->as.work.terminate = 0;
}

// A stop that the incumbent may still improve on: a restart from it, one
// rescale of the quasi-Newton matrix, or a reset of the trust region.
bool postponeStop(QX_context* ctx, double fu, bool feasible) {
    QxAsWorkState& w = ctx->as.work;
    QxAsMisqpState& s = ctx->as.misqp;
    if (s.worse && w.restartCount < kMisqpMaxRestarts) {
        clearStop(ctx);
        ctx->solveStatus = kStatusRestart;
        w.restartFlag = 1;
        ++w.restartCount;
        return true;
    }
    if (hessoptQuasiNewton(ctx->inUse.hessopt) && s.rescaleCount < kMisqpMaxRescales && rescale(ctx)) {
        clearStop(ctx);
        s.rescaled = 1;
        ++s.rescaleCount;
        return true;
    }
    if (ctx->returnCode >= 0 || s.resetCount >= kMisqpMaxResets) return false;
    // After the first reset only a clear gain on the last reset's objective
    // earns another.
    const double gain = ctx->prob.objGoal == QX_OBJGOAL_MAXIMIZE ? fu - s.resetReference : s.resetReference - fu;
    if (s.resetCount > 0 && !(feasible && gain > margin(kResetGain, fu))) return false;
    if (misqpHaveIncumbent(ctx)) s.resetReference = s.bestObjective;
    rescale(ctx);
    clearStop(ctx);
    s.radiusReset = 1;
    ++s.resetCount;
    slqpResetTrustRegion(ctx);
    return true;
}

int32_t mapLimitCode(int32_t rc) {
    switch (rc) {
        case QX_RC_ITER_LIMIT_INFEAS: return QX_RC_ITER_LIMIT_FEAS;
        case QX_RC_TIME_LIMIT_INFEAS: return QX_RC_TIME_LIMIT_FEAS;
        case QX_RC_FEVAL_LIMIT_INFEAS: return QX_RC_FEVAL_LIMIT_FEAS;
        default: return rc;
    }
}

// The incumbent made the current point, with the message when the point
// left behind was infeasible or clearly worse.
void restoreIncumbent(QX_context* ctx, double fu, bool feasible) {
    if (misqpClearlyWorse(ctx, fu, feasible)) logPrintf(ctx, "MISQP restoring best incumbent point.\n");
    slqpRestoreBestPoint(ctx);
}

}  // namespace

bool misqpClearlyWorse(const QX_context* ctx, double fu, bool feasible) {
    return !feasible || misqpExcess(ctx, fu) > margin(kWorseMargin, fu);
}

int32_t misqpFinalCode(int32_t rc) {
    if (rc == QX_RC_INFEAS_XTOL) return QX_RC_FEAS_XTOL;
    if (rc == QX_RC_INFEAS_NO_IMPROVE) return QX_RC_FEAS_NO_IMPROVE;
    if (rc == QX_RC_MIP_EXH_INFEAS || rc == QX_RC_MIP_SOLVE_LIMIT_INFEAS || rc == QX_RC_MIP_NODE_LIMIT_INFEAS ||
        (rc >= -299 && rc <= -200))
        return QX_RC_MIP_EXH_FEAS;
    return mapLimitCode(rc);
}

void misqpRoundPoint(QX_context* ctx, double* x) {
    const QxPresolveFields& pre = ctx->pre;
    misqpProjectRoundIntegers(ctx, 1, ctx->as.work.n, pre.solverVarTypes, pre.xLoBndsSolver, pre.xUpBndsSolver, x);
}

bool misqpOfferCurrentPoint(QX_context* ctx) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    slqpStoreResults(ctx);
    const int32_t status = ctx->solveStatus;
    ctx->solveStatus = kSolveRunning;
    fromSolverSpace(ctx, pre.record);
    misqpUpdateIncumbent(ctx, p.x, p.c, p.objValue);
    toSolverSpace(ctx, pre.record);
    ctx->solveStatus = status;
    misqpPrintIterLine(ctx);
    if (ctx->opt.mip_terminate != 1 || !misqpHaveIncumbent(ctx)) return false;
    ctx->returnCode = QX_RC_MIP_TERM_FEAS;
    ctx->solveStatus = kSolveEnded;
    return true;
}

bool misqpStart(QX_context* ctx) {
    const QxPresolveFields& pre = ctx->pre;
    QxAsWorkState& w = ctx->as.work;
    // The mixed-integer entry hands over an integral start point; one that
    // rounding still moves has no values of its own yet and is not offered.
    if (misqpProjectRoundIntegers(ctx, 1, w.n, pre.solverVarTypes, pre.xLoBndsSolver, pre.xUpBndsSolver, w.x) != 0) {
        misqpPrintIterLine(ctx);
        return false;
    }
    return misqpOfferCurrentPoint(ctx);
}

void misqpBeforeTests(QX_context* ctx, double fu, bool feasible) {
    QxAsWorkState& w = ctx->as.work;
    QxAsMisqpState& s = ctx->as.misqp;
    if (w.restartFlag) {
        slqpSaveBestPoint(ctx);
        w.restartFlag = 0;
    }
    s.worse = 0;
    if (ctx->opt.mip_relaxable != kMipRelaxableNone || !misqpHaveIncumbent(ctx)) return;
    s.worse = misqpClearlyWorse(ctx, fu, feasible) ? 1 : 0;
}

void misqpAfterTests(QX_context* ctx, double fu, bool feasible) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t rc = ctx->returnCode;
    if ((rc >= -300 && rc <= -1) || w.terminate) {
        postponeStop(ctx, fu, feasible);
        return;
    }
    if (rc >= -300 || !misqpHaveIncumbent(ctx)) return;
    if (misqpClearlyWorse(ctx, fu, feasible)) {
        restoreIncumbent(ctx, fu, feasible);
        w.feasible = 1;
        ctx->returnCode = mapLimitCode(rc);
    }
}

bool misqpRestartFromIncumbent(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsMisqpState& s = ctx->as.misqp;
    if (!w.restartFlag) {
        s.rescaled = 0;
        return false;
    }
    rescale(ctx);
    std::copy(s.bestXSolver, s.bestXSolver + w.n, w.xTrial);
    for (int32_t i = 0; i < w.n; ++i) w.d[i] = w.xTrial[i] - w.x[i];
    w.dNorm2 = asNorm2(w.n, w.d);
    w.dNormInf = asNormInf(w.n, w.d);
    w.dIntNormInf = misqpIntegerStepNorm(ctx, w.d);
    w.trialPending = 1;
    slqpResetTrustRegion(ctx);
    s.jumpToTrial = 1;
    return true;
}

void misqpFinish(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    if (!misqpHaveIncumbent(ctx)) return;
    const double fu = toUserObjective(ctx, w.objective);
    restoreIncumbent(ctx, fu, w.feasible != 0);
    w.feasible = 1;
    slqpStoreResults(ctx);
    ctx->returnCode = misqpFinalCode(ctx->returnCode);
}

}  // namespace quarix
