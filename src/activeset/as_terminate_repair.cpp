// The termination step of an iteration: the test, the repairs that look for
// better multipliers before an approximate result is reported (a rebuilt
// working set, or one final LP), the restore of the best point after a
// failed stop, and the crossover's return to the barrier result when it
// could not improve it. With it, the moves of the current point between the
// work state and the context's user-space and solver-space fields.
#include <algorithm>
#include <cfloat>

#include "activeset/as_linalg.h"
#include "activeset/as_main.h"
#include "activeset/as_penalty_lp.h"
#include "activeset/as_steps.h"
#include "context/context.h"
#include "context/measures.h"
#include "context/solve_status.h"
#include "context/timers.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

bool approximateCode(int32_t rc) {
    return rc == QX_RC_NEAR_OPT || rc == QX_RC_FEAS_XTOL || rc == QX_RC_FEAS_NO_IMPROVE;
}

// A stop counts as an accepted iteration at the same point.
void countAsAccepted(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    if (w.stepAccepted) return;
    w.stepAccepted = 1;
    w.dNorm2 = 0.0;
    if (w.misqp) w.dIntNormInf = 0.0;
    ++ctx->numIters;
    if (ctx->as.loop.crossover) ++ctx->as.loop.crossIters;
}

// Least-squares multipliers of the rebuilt working set; false when the
// working set could not be rebuilt.
bool gradientRepair(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLinsys& ls = ctx->as.linsys;
    asDebugLine(ctx, "Trying updating gradients to get right multipliers...\n");
    int64_t count = 0;
    if (slqpActiveJacobian(ctx, &count) < 0) return false;
    ls.nnzW = count;
    slqpAugAssemble(ctx, 0);
    slqpAugFactor(ctx, 0);
    const bool timed = asDebugOn(ctx);
    if (timed) timerStart(ctx->timers, QX_WALL_LSQ_MULTIPLIERS);
    double maxAbs = 0.0;
    const AsLsInput in{w.n, w.nRows, w.nEq, w.nIneq, ctx->opt.opttol, w.workingRow, w.boundFlag, w.g};
    slqpLsMultipliers(ctx, in, w.mu, &maxAbs);
    if (timed) timerStopAccumulate(ctx->timers, QX_WALL_LSQ_MULTIPLIERS);
    slqpConvertMultipliers(ctx, ctx->as.loop.lambda, nullptr);
    return true;
}

// Multipliers of the multiplier LP at the current point.
bool finalLpRepair(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    asDebugLine(ctx, "Trying final LP solve to get right multipliers...\n");
    if (slqpSolveMultiplierLP(ctx, w.mu) < 0) return false;
    slqpConvertMultipliers(ctx, ctx->as.loop.lambda, nullptr);
    return true;
}

// The crossover could not improve the barrier result: it is restored.
void restoreBarrierResult(QX_context* ctx) {
    QxAsLoopState& L = ctx->as.loop;
    const int32_t barrierCode = ctx->drv.savedBarrierCode;
    if (creatorIsMipSubsolve(ctx->creatorKind) && barrierCode <= -200 && L.feasError < 1e-6) {
        ctx->returnCode = QX_RC_FEAS_NO_IMPROVE;
    } else {
        slqpRestoreBestPoint(ctx);
        ctx->returnCode = barrierCode;
    }
    L.crossoverRestored = 1;
}

}  // namespace

void slqpSaveBestPoint(QX_context* ctx) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    const QxAsWorkState& w = ctx->as.work;
    const QxAsLoopState& L = ctx->as.loop;
    slqpStoreResults(ctx);
    const int32_t status = ctx->solveStatus;
    ctx->solveStatus = kSolveRunning;
    fromSolverSpace(ctx, pre.record);
    toSolverSpace(ctx, pre.record);
    ctx->solveStatus = status;
    saveIterate(ctx, p.x, p.lambda, ctx->leastSquares ? nullptr : p.c, p.objGradValues,
                ctx->leastSquares ? nullptr : p.jacValues, L.feasError, L.optError, p.objValue);
    (void)w;
}

void slqpStoreResults(QX_context* ctx) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    const QxAsWorkState& w = ctx->as.work;
    const QxAsLoopState& L = ctx->as.loop;
    std::copy(w.x, w.x + w.n, pre.xSolver);
    std::copy(L.c, L.c + w.m, pre.solverC);
    std::copy(L.lambda, L.lambda + w.n + w.m, pre.solverLambda);
    pre.solverObj = w.objective;
    if (p.c != nullptr && !ctx->leastSquares) std::copy(L.cUser, L.cUser + p.numCons, p.c);
    p.objValue = L.objUser;
    ctx->absFeasError = L.feasError < DBL_MAX ? L.feasError : ctx->absFeasError;
    ctx->absOptError = L.optError < DBL_MAX ? L.optError : ctx->absOptError;
    ctx->feasScale = L.feasScale;
    ctx->optimalityScale = L.optScale;
}

void slqpRestoreBestPoint(QX_context* ctx) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    double s1 = DBL_MAX, s2 = DBL_MAX, s3 = p.objValue;
    restoreIterate(ctx, &s1, &s2, &s3, p.x, p.lambda, ctx->leastSquares ? nullptr : p.c, p.objGradValues,
                   ctx->leastSquares ? nullptr : p.jacValues);
    p.objValue = s3;
    // Into solver space with the derivatives.
    const int32_t status = ctx->solveStatus;
    ctx->solveStatus = kSolveRunning;
    toSolverSpace(ctx, pre.record);
    ctx->solveStatus = status;
    std::copy(pre.xSolver, pre.xSolver + w.n, w.x);
    std::copy(pre.solverC, pre.solverC + w.m, L.c);
    std::copy(pre.solverLambda, pre.solverLambda + w.n + w.m, L.lambda);
    if (p.c != nullptr && !ctx->leastSquares) std::copy(p.c, p.c + p.numCons, L.cUser);
    L.objUser = p.objValue;
    w.objective = pre.solverObj;
    slqpConResiduals(ctx, w.m, w.nEq, pre.solverC, pre.cLoBndsSolver, pre.cUpBndsSolver, w.conType, w.r, w.x);
    w.violation = slqpViolationL1(ctx, w.r);
    w.xNorm2 = asNorm2(w.n, w.x);
    asRowsFromSolverDerivatives(ctx, w.x, w.g);
    if (s1 < DBL_MAX) L.feasError = s1;
    if (s2 < DBL_MAX) L.optError = s2;
}

void slqpTerminateAndRepair(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    const QxPresolveFields& pre = ctx->pre;
    for (int pass = 1;; ++pass) {
        slqpTerminate(ctx, pass);
        const int32_t rc = ctx->returnCode;
        if (w.terminate) {
            ctx->solveStatus = kSolveEnded;
            if (!(rc >= 0 || w.stepAccepted || w.misqp || L.crossover)) slqpRestoreBestPoint(ctx);
            countAsAccepted(ctx);
            return;
        }
        if (rc < 0) {
            ctx->solveStatus = kSolveEnded;
            if (!w.stepAccepted && !w.misqp && !L.crossover) slqpRestoreBestPoint(ctx);
            if (w.misqp) return;
        } else if (ctx->solveStatus != kSolveEnded) {
            return;
        }
        // Repairs of an approximate result.
        const bool repairable = !w.misqp && approximateCode(ctx->returnCode) && !w.unconstrained &&
                                !pre.linearProgram && !ctx->isMipSubproblem && !creatorIsMipSubsolve(ctx->creatorKind);
        if (repairable && L.gradRepairAllowed) {
            L.gradRepairAllowed = 0;
            if (gradientRepair(ctx)) continue;
        }
        const bool finalLpOk = !(L.crossover && ctx->opt.bar_maxcrossit <= 1);
        if (repairable && L.finalLpAllowed && finalLpOk) {
            L.finalLpAllowed = 0;
            if (finalLpRepair(ctx)) continue;
        }
        if (L.crossover && !L.crossoverRestored) restoreBarrierResult(ctx);
        return;
    }
}

}  // namespace quarix
