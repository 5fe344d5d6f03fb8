// The ends of an active-set iteration and of the loop: the iteration log,
// the best iterate, the new-point report, the results handed to the
// context and the finish that every exit passes.
#include <algorithm>
#include <cmath>

#include "activeset/as_linalg.h"
#include "activeset/as_main.h"
#include "activeset/as_misqp.h"
#include "activeset/as_steps.h"
#include "context/context.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "eval/eval.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

void printLine(QX_context* ctx) {
    // Only accepted steps get the accepted line kind; in this file such a line can come from a
    // rejected step only through slqpLeaveLoop.
    const QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    // The counters are cut at 0 before the cast, since a negative count would turn into a huge
    // unsigned number.
    const unsigned counts[2] = {static_cast<unsigned>(std::max(ctx->numIters, 0)),
                                static_cast<unsigned>(std::max(ctx->numFCevals, 0))};
    const int kind = w.stepAccepted ? kIterLineAccepted : 2;
    printIterLine(ctx, ctx->opt.outlev, counts, 0, kind, w.objective, L.feasError, L.optError, w.dNorm2);
    // slqpLeaveLoop compares this with numIters so that the closing line is not printed twice.
    L.lastPrinted = ctx->numIters;
}

// True at iterations 0, 10, 20 and so on: 30 leaves a remainder of 0, 31 leaves 1.
bool tenth(const QX_context* ctx) { return std::fabs(std::fmod(static_cast<double>(ctx->numIters), 10.0)) < 1e-15; }

void fillDebugState(QX_context* ctx) {
    const QxAsWorkState& w = ctx->as.work;
    const QxAsLoopState& L = ctx->as.loop;
    QxActiveSetDebugState& s = ctx->as.activeSetDebugState;
    s.stepAccepted = w.stepAccepted;
    s.slqpVariant = 1;
    s.feasibleFlag = w.feasible;
    s.stepType = w.stepKind;
    s.objective = w.objective;
    s.primFeas = L.feasError;
    s.dualFeas = L.optStationarity;
    s.comp = L.optComplementarity;
    s.ared = w.actual;
    s.pred = w.predicted;
    s.dNorm = w.dNorm2;
    s.nu = w.nu;
    s.deltaLP = w.deltaLP;
    s.delta = w.delta;
    // The norm is taken of the EQP step as eqpPhase left it; with a fixed working set that vector
    // is already scaled by its bound fraction.
    s.dEQPNorm = asNorm2(w.n, L.eqpStep);
    s.alphaEQP = w.eqpScale;
    s.tauEQP = w.eqpFraction;
}

}  // namespace

void slqpReportIteration(QX_context* ctx) {
    const QxAsWorkState& w = ctx->as.work;
    const QxAsLoopState& L = ctx->as.loop;
    const int32_t outlev = ctx->opt.outlev;
    // The mixed-integer mode keeps its own best point and prints its own line.
    if (w.misqp) misqpOfferCurrentPoint(ctx);
    else if (w.stepAccepted && (outlev > 2 || (outlev == 2 && tenth(ctx)))) printLine(ctx);
    if (asDebugOn(ctx)) {
        fillDebugState(ctx);
        printActiveSetIterDebug(ctx, &ctx->as.activeSetDebugState);
    }
    // A rejected step leaves the current point where it was, so there is nothing new to save. The
    // crossover is left out because its fallback is the barrier's result, not its own iterates.
    if (w.stepAccepted && !L.crossover && !w.misqp) slqpSaveBestPoint(ctx);
}

int slqpNewPoint(QX_context* ctx) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    slqpStoreResults(ctx);
    // The status is kept here because it is overwritten before the way back to solver space;
    // without a stop it is put back unchanged.
    const int32_t status = ctx->solveStatus;
    fromSolverSpace(ctx, pre.record);
    int stop = 0;
    const int32_t newpoint = ctx->opt.newpoint;
    if (newpoint == kNewpointUser || ctx->newptCallback != nullptr) {
        // A stop or a failure of the callback ends the solve whatever
        // newpoint asks for: its code is already in the context.
        if (callNewpointCallback(ctx, p.x, p.lambda) == 0) stop = 1;
    }
    // The file is written while the context still holds the user-space point, so this must come
    // before toSolverSpace.
    if (!stop && (newpoint == kNewpointSaveOne || newpoint == kNewpointSaveAll)) writeNewpointFile(ctx);
    ctx->solveStatus = kSolveRunning;
    // The mapping back also runs after a stop, because the caller expects solver space on either
    // return.
    toSolverSpace(ctx, pre.record);
    ctx->solveStatus = stop ? static_cast<int32_t>(kSolveEnded) : status;
    return stop;
}

void slqpLeaveLoop(QX_context* ctx) {
    const QxAsLoopState& L = ctx->as.loop;
    const QxOptions& o = ctx->opt;
    // At outlev 2 only accepted iterations divisible by ten are logged. A solve that ends at
    // iteration 37 after a line at 30 gets its last line here.
    if (ctx->numIters > 0 && o.outlev == 2 && L.lastPrinted != ctx->numIters && ctx->solveStatus == kSolveEnded &&
        !ctx->as.work.misqp)
        printLine(ctx);
    if (L.crossoverRestored) {
        if (o.outlev > 1 && L.trialSteps > 0) {
            if (L.crossIters >= o.bar_maxcrossit)
                logPrintf(ctx, "Crossover mode unable to improve solution within %d iteration%s", o.bar_maxcrossit,
                          o.bar_maxcrossit > 1 ? "s.\n" : ".\n");
            else
                logPrintf(ctx, "Crossover mode unable to improve solution.\n");
        }
        // Returning before slqpStoreResults keeps the restored barrier result from being
        // overwritten by the crossover's point.
        return;
    }
    slqpStoreResults(ctx);
}

void slqpFinish(QX_context* ctx) {
    if (ctx->as.work.misqp) misqpFinish(ctx);
    printActiveSetTimings(ctx);
    ctx->solveStatus = kSolveEnded;
}

}  // namespace quarix
