// The active-set main loop: each iteration builds a trial step (the penalty
// LP, the Cauchy and EQP steps), evaluates the trial point, accepts or
// rejects it by the ratio of actual to predicted reduction of the l1 merit
// function (with one second-order correction), updates the radii and the
// penalty, runs the termination step, reports the new point and decides on
// restarts. Every exit passes through slqpFinish.
#include <algorithm>
#include <cmath>

#include "activeset/activeset.h"
#include "activeset/as_linalg.h"
#include "activeset/as_main.h"
#include "activeset/as_misqp.h"
#include "activeset/as_penalty_lp.h"
#include "activeset/as_steps.h"
#include "context/context.h"
#include "context/solve_status.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

constexpr double kAcceptRatio = 1e-8;
constexpr double kNullStep = 4.440892098500626e-16;

constexpr double kAbandonPredicted = -1e-8;
constexpr double kZeroStep = 1e-16;

// kRestart: the SQP step is given up before its evaluation and the
// iteration starts again (as an LP + EQP step).
enum class Trial { kAccepted, kRejected, kRestart, kEnd };

// Evaluates x_t (step 14): 0, or 1 when the solve ends.
int evaluateTrial(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    if (w.misqp) misqpRoundPoint(ctx, w.xTrial);
    const int rc = slqpEvalFC(ctx, w.xTrial, &w.objectiveTrial, w.rTrial);
    slqpResumeStatus(ctx);
    if (rc != 0) return 1;
    std::copy(ctx->pre.solverC, ctx->pre.solverC + w.m, L.cTrial);
    if (w.pointDefined) {
        slqpMeritTrial(ctx, w.d);
    } else {
        w.ratio = -1.0;
        w.actual = -1.0;
        w.smallChange = 0;
    }
    return 0;
}

void formTrialPoint(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    for (int32_t i = 0; i < w.n; ++i) w.xTrial[i] = w.x[i] + w.d[i];
    if (ctx->inUse.honorbnds != kHonorbndsAlways) return;
    const double* lo = ctx->pre.xLoBndsSolver;
    const double* up = ctx->pre.xUpBndsSolver;
    for (int32_t i = 0; i < w.n; ++i) w.xTrial[i] = std::min(std::max(w.xTrial[i], lo[i]), up[i]);
}

bool acceptable(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    const QxAsLoopState& L = ctx->as.loop;
    if (!w.pointDefined) return false;
    if (w.ratio < kAcceptRatio) {
        const AsSmallChangeInput in{L.feasError, L.optError, L.optScale};
        slqpSmallChangeRule(ctx, in);
    }
    const bool misqpRestart = w.misqp && (w.restartFlag || ctx->as.misqp.radiusReset);
    return w.ratio >= kAcceptRatio || misqpRestart || w.smallChange || w.dNorm2 < kNullStep ||
           (ctx->pre.linearProgram && !w.fixedWorkingSet) || (L.crossover && ctx->opt.bar_maxcrossit <= 1);
}

// The second-order correction for the residuals at x_t, once per step:
// true when x_t moved and must be evaluated again.
bool secondOrderCorrection(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    const QxPresolveFields& pre = ctx->pre;
    if (!L.socAllowed || L.socUsed || !w.pointDefined || !(w.actual < 0.0) || w.objectiveTrial > w.objective)
        return false;
    L.socUsed = 1;
    const AsProjectionInput in{w.n, w.nRows, w.rTrial, w.workingRow, w.boundFlag, w.xTrial, pre.xLoBndsSolver,
                               pre.xUpBndsSolver};
    if (slqpCorrectionStep(ctx, in, L.scratch, w.socStep) != 0) return false;
    if (ctx->inUse.honorbnds == kHonorbndsAlways)
        for (int32_t i = 0; i < w.n; ++i) {
            const double t = w.xTrial[i] + w.socStep[i];
            if (t > pre.xUpBndsSolver[i]) w.socStep[i] = pre.xUpBndsSolver[i] - w.xTrial[i];
            else if (t < pre.xLoBndsSolver[i]) w.socStep[i] = pre.xLoBndsSolver[i] - w.xTrial[i];
        }
    for (int32_t i = 0; i < w.n; ++i) w.xTrial[i] += w.socStep[i];
    w.stepKind = kAsStepSoc;
    return true;
}

// The evaluation limit at a rejected step ends the solve at the current point.
bool evaluationLimit(QX_context* ctx) {
    const int32_t limit = ctx->opt.maxfevals;
    if (limit <= 0 || ctx->numFCevals < limit) return false;
    ctx->returnCode = ctx->as.work.feasible ? QX_RC_FEVAL_LIMIT_FEAS : QX_RC_FEVAL_LIMIT_INFEAS;
    ctx->solveStatus = kSolveEnded;
    slqpStoreResults(ctx);
    return true;
}

// Step 13: the predicted reduction (of the QP step alone at the first trial
// of an SQP step); false when the solve ends. An SQP step that predicts an
// increase is given up (*abandon).
bool predictReduction(QX_context* ctx, bool* abandon) {
    QxAsWorkState& w = ctx->as.work;
    const QxAsLoopState& L = ctx->as.loop;
    const double* d = w.sqpStep && w.lineSearchTrials == 0 ? w.dLP : w.d;
    *abandon = false;
    if (slqpPredictedReduction(ctx, d, &w.predicted, &w.linFeasible) != 0) return false;
    if (w.predicted < kAbandonPredicted && w.sqpStep && (!L.crossover || ctx->opt.bar_maxcrossit > 1)) {
        w.stepAccepted = 0;
        w.nu = w.nuIterStart;
        *abandon = true;
    }
    return true;
}

// d = alpha times the LP or QP step, with its norms and kind.
void takeScaledQpStep(QxAsWorkState& w, double alpha, int32_t kind) {
    for (int32_t i = 0; i < w.n; ++i) w.d[i] = alpha * w.dLP[i];
    w.dNorm2 = asNorm2(w.n, w.d);
    w.dNormInf = asNormInf(w.n, w.d);
    w.stepKind = kind;
}

// Steps 14 to 16.
Trial tryStep(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    L.socUsed = 0;
    if (!L.trialFormed) formTrialPoint(ctx);
    for (;;) {
        if (evaluateTrial(ctx) != 0) return Trial::kEnd;
        if (acceptable(ctx)) {
            ctx->returnCode = 0;
            const int rc = slqpEvalGA(ctx, w.xTrial, w.g);
            slqpResumeStatus(ctx);
            if (rc != 0) return Trial::kEnd;
            slqpAcceptStep(ctx, L.c, L.cTrial);
            const QxProblemData& p = ctx->prob;
            if (p.c != nullptr && !ctx->leastSquares) std::copy(p.c, p.c + p.numCons, L.cUser);
            L.objUser = p.objValue;
            double gMax = 0.0;
            for (int32_t i = 0; i < w.n; ++i) gMax = std::max(gMax, std::fabs(w.g[i]));
            L.gradMaxRef = gMax;
            return Trial::kAccepted;
        }
        if (evaluationLimit(ctx)) return Trial::kEnd;
        if (slqpRetryWithoutEqp(ctx)) {
            formTrialPoint(ctx);
            continue;
        }
        if (secondOrderCorrection(ctx)) continue;
        if (slqpBacktrackSqpStep(ctx)) {
            bool abandon = false;
            if (!predictReduction(ctx, &abandon)) return Trial::kEnd;
            if (abandon) return Trial::kRestart;
            formTrialPoint(ctx);
            continue;
        }
        w.stepAccepted = 0;
        w.trialPending = 0;
        w.nu = w.nuIterStart;
        if (w.sqpStep && !w.misqp) return Trial::kRestart;
        w.lineSearch = 0;
        return Trial::kRejected;
    }
}

void updateRadii(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    w.prevDelta = w.delta;
    w.prevDeltaLP = w.deltaLP;
    w.prevDeltaI = w.deltaI;
    const AsRadiusInput in{w.stepAccepted, w.fixedWorkingSet, w.ratio,     w.dNorm2,     w.dNormInf, w.cauchyNorm,
                           w.prevDeltaLP,  w.prevDelta,       w.alpha,     w.dIntNormInf, w.prevDeltaI};
    slqpUpdateTrustRegion(ctx, in, &w.deltaLP, &w.delta, &w.deltaI);
}

void countIteration(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    if (w.stepAccepted) {
        ++ctx->numIters;
        ++w.itersSinceRestart;
        if (L.crossover) ++L.crossIters;
        ctx->as.misqp.radiusReset = 0;
    }
    ++L.trialSteps;
    ++ctx->numMinorIters;
    if (L.crossover) ++L.crossTrials;
    if (!ctx->pre.linearProgram && !w.unconstrained) slqpConvertMultipliers(ctx, L.lambda, nullptr);
}

AsRestartFacts restartFacts(const QX_context* ctx) {
    const QxAsWorkState& w = ctx->as.work;
    const QxAsLoopState& L = ctx->as.loop;
    return AsRestartFacts{L.feasError, L.nonlinearCons, ctx->pre.convexModel, w.linFeasibleLP, w.deltaTheta, w.thetaK};
}

void updatePenalty(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    if (slqpUpdatePenalty(ctx)) {
        w.delta = 1.0;
        w.deltaLP = w.lpRadiusFactor / std::sqrt(static_cast<double>(std::max(w.n, 1)));
        w.penaltyRaiseRequest = 0;
    }
}

// Step 22: false when the loop ends.
bool restartOrPenalty(QX_context* ctx) {
    const AsRestartFacts facts = restartFacts(ctx);
    if (slqpRestartOnInfeasibility(ctx, facts)) return true;
    if (ctx->solveStatus == kSolveEnded) return false;
    updatePenalty(ctx);
    slqpConditionalRestart(ctx, facts);
    return true;
}

// The end of an iteration in the mixed-integer SQP mode: a restart from the
// incumbent evaluates it next (*jump), else the penalty update alone.
// False when the loop ends.
bool misqpIterationEnd(QX_context* ctx, bool* jump) {
    *jump = false;
    if (ctx->solveStatus == kSolveEnded) return false;
    if (misqpRestartFromIncumbent(ctx)) {
        *jump = true;
        return true;
    }
    updatePenalty(ctx);
    return true;
}

// Steps 1 to 13; kRejected when the mixed-integer mode gives up its step
// before the evaluation (a new SQP step would be the same one).
enum class Built { kTrial, kRejected, kAgain, kEnd };

Built buildStep(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    // 1.-2. An LP + EQP step.
    w.nuIterStart = w.nu;
    w.secondSearch = 0;
    L.finalLpAllowed = 1;
    slqpResumeStatus(ctx);
    if (slqpComputeStep(ctx) != 0) return Built::kEnd;
    // 13.
    if (L.trialFormed) return Built::kTrial;
    bool abandon = false;
    if (!predictReduction(ctx, &abandon)) return Built::kEnd;
    if (!abandon) return Built::kTrial;
    if (!w.misqp) return Built::kAgain;
    w.trialPending = 0;
    w.lineSearch = 0;
    return Built::kRejected;
}

}  // namespace

// Rule b of a rejected SQP step: the QP step without its EQP part.
bool slqpRetryWithoutEqp(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    if (!w.sqpStep || !w.eqpPart || !(asNorm2(w.n, w.dLP) > kZeroStep)) return false;
    w.eqpPart = 0;
    w.eqpScale = 0.0;
    takeScaledQpStep(w, 1.0, kAsStepSqpWithoutEqp);
    if (w.misqp) w.dIntNormInf = misqpIntegerStepNorm(ctx, w.d);
    return true;
}

// Rule d: backtracking along the QP step while the line search may go on.
bool slqpBacktrackSqpStep(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    if (ctx->inUse.algorithm != kAlgSqp || w.misqp || !w.lineSearch ||
        w.lineSearchTrials >= ctx->opt.linesearch_maxtrials)
        return false;
    const AsStepLengthInput in{ctx->opt.linesearch, w.lastStepKind, w.delta, asNorm2(w.n, w.dLP), w.meritAtX,
                               w.meritSlope, w.meritTrialLast, w.meritTrialPrev, L.lsAlphaPrev};
    w.alpha = slqpLineSearchStep(in, &w.lineSearchTrials, w.alpha, &L.lsAlphaPrev);
    takeScaledQpStep(w, w.alpha, kAsStepLineSearch);
    return true;
}

void slqpResumeStatus(QX_context* ctx) {
    if (ctx->solveStatus != kSolveEnded) ctx->solveStatus = kSolveRunning;
}

void slqpMain(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    const bool ready = slqpInitialize(ctx) != 0;
    if (ready && w.misqp && ctx->solveStatus != kSolveEnded && misqpStart(ctx)) {
        slqpFinish(ctx);
        return;
    }
    if (ready) {
        QxAsMisqpState& mi = ctx->as.misqp;
        while (ctx->solveStatus != kSolveEnded) {
            Built built = Built::kTrial;
            if (mi.jumpToTrial) {
                // The restart point is evaluated as it is.
                mi.jumpToTrial = 0;
                L.trialFormed = 1;
                slqpResumeStatus(ctx);
            } else {
                built = buildStep(ctx);
                if (built == Built::kEnd) break;
                if (built == Built::kAgain) continue;
            }
            // 14.-16.
            const Trial t = built == Built::kRejected ? Trial::kRejected : tryStep(ctx);
            if (t == Trial::kEnd) break;
            if (t == Trial::kRestart) continue;
            // 17.-19.
            updateRadii(ctx);
            countIteration(ctx);
            slqpTerminateAndRepair(ctx);
            // 20.-21.
            slqpReportIteration(ctx);
            if (w.stepAccepted && (ctx->opt.newpoint != kNewpointNone || ctx->newptCallback != nullptr)) {
                const int32_t status = ctx->solveStatus;
                ctx->solveStatus = kSolveNewPoint;
                const int stop = slqpNewPoint(ctx);
                if (stop) break;
                ctx->solveStatus = status;
            }
            // 22.-23.
            if (w.misqp) {
                bool jump = false;
                if (!misqpIterationEnd(ctx, &jump)) break;
                if (jump) continue;
            } else if (!restartOrPenalty(ctx)) {
                break;
            }
            // 24.
            if (!w.unconstrained && slqpDecideLpSkip(ctx) < 0) break;
        }
        slqpLeaveLoop(ctx);
    }
    slqpFinish(ctx);
}

}  // namespace quarix
