// The line search along a direct or trust-region step: trial points along
// the step, the merit test against the predicted reduction, one second-order
// correction, then halving, cubic interpolation or a weak Wolfe search. A
// trust-region step is evaluated once; its ratio is left for the radius
// update.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "barrier/bar_form.h"
#include "barrier/bar_linesearch.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/cut_hash.h"
#include "eval/vector_passes.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

constexpr int32_t kAcceptedTask = 12;

bool directStep(const QxBarrierFields& b) { return b.loop.stepType == kStepDirect; }

// Backtracks a direct step may make.
int32_t allowedBacktracks(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    if (!directStep(b)) return 0;
    int32_t m = ctx->opt.linesearch_maxtrials;
    const int32_t interval = ctx->inUse.bar_directinterval;
    if (interval >= 0 && b.direct.nNoDirect >= interval) m = std::max(m, 10);
    if (b.form.allConsLinear || ctx->pre.convexModel) m = std::max(m, 6);
    if (b.cone.coneCount > 0) m = std::max(m, 10);
    if (b.loop.refineCount > 0) m = std::max(m, 10);
    if (b.ls.correctorCount > 0) m = std::max(m, 3);
    return std::max(m, 0);
}

// Interpolation needs both points inside the bounds, which only problems
// without constraints (or with bounds alone) let us check cheaply.
bool trialInBounds(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    if (b.form.nRows == 0) return true;
    if (ctx->pre.numConsSolver > 0) return false;
    const int32_t n = ctx->pre.numVarsSolver;
    for (int32_t j = 0; j < n; ++j) {
        const double lo = ctx->pre.xLoBndsSolver[j], up = ctx->pre.xUpBndsSolver[j];
        if (b.it.x[j] < lo || b.it.x[j] > up || b.it.xTrial[j] < lo || b.it.xTrial[j] > up) return false;
    }
    return true;
}

bool evaluationLimitReached(const QX_context* ctx) {
    return ctx->opt.maxfevals > 0 && ctx->numFCevals >= ctx->opt.maxfevals;
}

// Forms the trial point x + alpha d (slacks relatively) and the trial
// multipliers, without a step array.
void formTrialPoint(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const double alpha = b.it.alpha;
    makeTrialPoint(ctx, b.form.nVars, b.form.nPrimal, b.it.x, alpha, b.it.d, b.it.xTrial);
    if (!(directStep(b) || b.loop.lambdaFromStep) || b.it.dLambda == nullptr) return;
    const double* lambda = b.it.lambda;
    const double* dLambda = b.it.dLambda;
    formEntries(b.it.lambdaTrial, b.form.nRows,
                [lambda, dLambda, alpha](int64_t r) { return lambda[r] + alpha * dLambda[r]; });
}

bool checkNeeded(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    return ctx->inUse.honorbnds == kHonorbndsAlways || b.modes.feasModeOn || b.modes.hasElastic ||
           (ctx->pre.mpec != 0 && ctx->pre.numCompConsSolver > 0);
}

// The bounds that must hold at the trial point, before it is evaluated.
bool trialKeepsBounds(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    checkTrialBounds(ctx, ctx->pre.numVarsSolver, b.form.firstRelaxVar, b.it.xTrial, b.form.barXLo, b.form.barXUp, 0.0, b.form.varBndType,
                     &b.modes.pointFeasible, &b.modes.pointInBounds);
    return b.modes.honoredBndsOk != 0;
}

// Feasibility of an evaluated trial while feasible mode is wanted: once
// the mode is on, a trial that leaves the inequalities is rejected.
bool trialStaysFeasible(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (!b.modes.feasWanted) return true;
    const QxPresolveFields& pre = ctx->pre;
    const double conTol = b.modes.feasModeOn ? 0.0 : ctx->opt.bar_feasmodetol;
    testPointFeasible(ctx, b.it.xTrial, pre.xLoBndsSolver, pre.xUpBndsSolver, pre.solverC, pre.cLoBndsSolver, 0.0, conTol,
                      pre.cUpBndsSolver, ctx->inUse.honorbnds, b.modes.feasModeOn, &b.modes.pointFeasible, &b.modes.pointInBounds);
    return !b.modes.feasModeOn || b.modes.pointFeasible;
}

// Evaluates the trial point: kTrialJudged when the trial has a merit value
// to judge, kTrialRejected when it is rejected without values,
// kTrialInfeasible when it was evaluated but left the region that feasible
// mode keeps (its residuals can still be corrected), -1 when the
// evaluation stopped the solve.
constexpr int32_t kTrialRejected = 0;
constexpr int32_t kTrialJudged = 1;
constexpr int32_t kTrialInfeasible = 2;

// Trial evaluations in a row that failed or gave values that are not
// finite: shorter steps and smaller trust regions have not found a point
// where the functions are defined, so the solve ends as an evaluation error.
constexpr int32_t kMaxFailedTrialEvals = 30;

int32_t evaluateTrial(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.ls.trialAcceptable = checkNeeded(ctx) ? (trialKeepsBounds(ctx) ? 1 : 0) : 1;
    if (!b.ls.trialAcceptable) return kTrialRejected;
    if (formfc(ctx, b.it.xTrial, &b.it.phiTrial, b.it.cTrial) != 0) return -1;
    if (ctx->eval.evalOk == 0 || !std::isfinite(b.it.phiTrial)) {
        if (++b.ls.failedTrialEvals < kMaxFailedTrialEvals) return kTrialRejected;
        logPrintf(ctx, "ERROR: The functions could not be evaluated at %d trial points in a row.\n",
                  kMaxFailedTrialEvals);
        ctx->returnCode = QX_RC_EVAL_ERR;
        return -1;
    }
    b.ls.failedTrialEvals = 0;
    return trialStaysFeasible(ctx) ? kTrialJudged : kTrialInfeasible;
}

// Merit test of an evaluated trial (trialState from evaluateTrial): sets
// ared, ratio and the small-step flag. Returns whether the merit values
// are defined.
bool meritTest(QX_context* ctx, int32_t trialState) {
    QxBarrierFields& b = ctx->bar;
    const bool overlong = b.it.normDVars >= std::max(1e20, ctx->opt.bndrange);
    bool defined = false;
    if (trialState == kTrialJudged) {
        // The residuals as the evaluation left them, for the second slack
        // reset (not for LPs and QPs) and for the second-order correction
        // (which linear constraints never take, see socDecide). An overlong
        // trial keeps them too: the correction restores them all the same.
        // A trial whose slacks are reset below keeps them in the reset's
        // first pass over them.
        const bool secondReset = ctx->pre.linearProgram == 0 && ctx->pre.quadraticProgram == 0;
        const bool keptByReset = !overlong && b.form.nSlacks > 0;
        if (b.form.nSlacks + b.cone.coneDim > 0 && (secondReset || b.form.allConsLinear == 0) && !keptByReset)
            std::copy(b.it.cTrial, b.it.cTrial + b.form.nRows, b.ls.cTrialKept);
    }
    if (trialState != kTrialJudged || overlong) {
        b.ls.ared = b.ls.ratio = -1.0;
    } else {
        trialMeritWithSlackReset(ctx);
        meritRatio(ctx);
        defined = std::isfinite(b.ls.meritTrial) && std::isfinite(b.ls.meritCur);
        if (!defined) b.ls.ared = b.ls.ratio = -1.0;
    }
    // Small-step rule: a tiny step at a nearly feasible point that does not
    // increase the merit much (the norm of x taken only when the tests
    // before it pass).
    const bool evalDefined = ctx->eval.evalOk != 0 && defined;
    if (b.ls.ratio < 1e-8 && evalDefined &&
        (b.it.feasError < 1e-4 || b.it.feasError < 1e-6 * (1.0 + b.meas.optimalityScale)) &&
        b.ls.meritTrial < b.ls.meritCur + 1e-4 * std::fabs(b.ls.meritCur) &&
        b.it.normDVars < 1e-4 * (1.0 + vectorNorm2(b.it.x, b.form.nVars)) && b.ls.tinyStepCount < 5) {
        ++b.ls.tinyStepCount;
        b.ls.tinyStepAccepted = 1;
    } else {
        b.ls.tinyStepAccepted = 0;
    }
    return defined;
}

bool acceptable(const QX_context* ctx, bool defined) {
    const QxBarrierFields& b = ctx->bar;
    if (b.ls.ratio >= 1e-8 || b.ls.tinyStepAccepted || b.wd.watchdogState == 1) return true;
    if (b.wd.watchdogState == 2 && defined && b.ls.meritTrial < b.ls.meritCur + 1e-4 * std::fabs(b.ls.meritCur)) return true;
    // Cone problems take any trial once the cone set-up lifts strict acceptance.
    if (b.cone.coneCount > 0 && b.cone.coneStrictAccept == 0) return true;
    return false;
}

void markAccepted(QxBarrierFields& b) {
    b.loop.barrierTask = kAcceptedTask;
    b.loop.iterOutcome = kOutcomeAccepted;
}

}  // namespace

int32_t barrierLineSearch(QX_context* ctx) {
    return ctx->inUse.linesearch == kLinesearchWeakWolfe ? wolfeLineSearch(ctx) : backtrackLineSearch(ctx);
}

int32_t backtrackLineSearch(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t maxBacktracks = allowedBacktracks(ctx);
    const int32_t passes = maxBacktracks + 1 + (b.wd.watchdogBacktrack ? 1 : 0);
    double slope0 = 0.0;
    // Merit values of the last trial and of the one before it, for the
    // interpolation; an undefined value falls back to halving.
    double lastMerit = 0.0, lastAlpha = 0.0, prevMerit = 0.0, prevAlpha = 0.0;
    bool lastDefined = false, prevDefined = false;
    bool socComputed = false;

    for (int32_t pass = 0; pass < passes; ++pass) {
        // 1. Predicted reduction; an ascent direction ends the search.
        double dVarsNorm = 0.0;
        predictedReduction(ctx, b.it.d, b.it.alpha, b.direct.alphaP, b.it.gradPhi, b.hess.hessD, b.it.c, b.loop.stepAccepted,
                           &dVarsNorm);
        if (!b.ls.meritFirstTrial) return 0;
        if (pass == 0) slope0 = b.ls.meritSlope0;

        // 2-4. Trial point and its evaluation.
        formTrialPoint(ctx);
        // Whether x and the trial as formed lie inside the bounds, for the
        // interpolation: taken only once a backtrack asks, or before a
        // correction moves the trial.
        int32_t inBounds = -1;
        const auto formedInBounds = [&] {
            if (inBounds < 0) inBounds = ctx->inUse.linesearch == kLinesearchInterpolate && trialInBounds(ctx) ? 1 : 0;
            return inBounds == 1;
        };
        b.it.normDVars = b.it.alpha * dVarsNorm;
        int32_t state = evaluateTrial(ctx);
        if (state < 0) return -1;

        for (int32_t attempt = 0; attempt < 2; ++attempt) {
            // 5-6. Merit test and small-step rule.
            const bool defined = meritTest(ctx, state);
            // 7. Watchdog.
            if (b.ls.ratio < 1e-8 && ctx->opt.bar_watchdog == kOptionOn && b.wd.watchdogState == 0 && defined &&
                !b.ls.tinyStepAccepted)
                b.wd.watchdogState = watchdogSave(ctx);
            // 8. Acceptance.
            if (acceptable(ctx, defined)) {
                if (ctx->inUse.bar_penaltyrule == kPenaltyruleFlex && b.ls.ratio >= 1e-8) flexPenaltyUpdate(ctx);
                if (socComputed && pass == 0 && b.it.dSaved != nullptr) std::copy(b.it.dSaved, b.it.dSaved + b.form.nPrimal, b.it.d);
                markAccepted(b);
                return 0;
            }
            prevMerit = lastMerit;
            prevAlpha = lastAlpha;
            prevDefined = lastDefined;
            lastMerit = b.ls.meritTrial;
            lastAlpha = b.it.alpha;
            lastDefined = defined;

            // 9. Evaluation limit.
            if (evaluationLimitReached(ctx)) return 0;

            // 10. One second-order correction per search.
            if (attempt > 0 || ctx->opt.soc == kSocNo || b.ls.socTried || b.wd.watchdogState != 0 || b.cone.coneCount > 0) break;
            b.ls.socTried = 1;
            // A trial that was not evaluated has no residual to correct. One
            // that feasible mode turned away for the curvature of an
            // inequality is what the correction is for; its residuals are
            // still as the evaluation left them (no slack reset ran).
            if (state == kTrialRejected) break;
            formedInBounds();
            socDecide(ctx);
            if (!b.ls.socReady) break;
            if (b.form.nSlacks > 0 && state == kTrialJudged) std::copy(b.ls.cTrialKept, b.ls.cTrialKept + b.form.nRows, b.it.cTrial);
            socStep(ctx);
            if (b.ls.socFailed) break;
            socComputed = true;
            if (formfc(ctx, b.it.xTrial, &b.it.phiTrial, b.it.cTrial) != 0) return -1;
            state = ctx->eval.evalOk != 0 && std::isfinite(b.it.phiTrial) ? kTrialJudged : kTrialRejected;
            if (state == kTrialJudged && !trialStaysFeasible(ctx)) state = kTrialInfeasible;
        }

        // 11. Backtrack.
        if (b.wd.watchdogState != 0) return 0;
        if (b.ls.meritFirstTrial && b.ls.lsTrials < maxBacktracks) {
            ++b.ls.lsTrials;
            if (b.ls.lsTrials == 1) {
                b.it.alpha = 0.5;
                if ((b.loop.stepType == kStepTrust || b.loop.stepType == kStepTrustRestricted) && b.it.normD > 0.0)
                    b.it.alpha = std::min(0.5, b.tr.trustRadius / b.it.normD);
            } else {
                b.it.alpha *= 0.5;
                if (ctx->inUse.linesearch == kLinesearchInterpolate && lastDefined && prevDefined && b.direct.alphaP > 0.0 &&
                    formedInBounds())
                    b.it.alpha = cubicInterpolationStep(slope0, b.ls.meritCur, lastMerit, b.direct.alphaP * lastAlpha, prevMerit,
                                                     b.direct.alphaP * prevAlpha) /
                              b.direct.alphaP;
            }
        } else if (b.wd.watchdogBacktrack && pass + 1 < passes) {
            b.it.alpha = std::min(b.it.alpha, 0.0);
        } else {
            return 0;
        }
    }
    return 0;
}

int32_t wolfeLineSearch(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.it.alpha = 1.0;
    double g0 = 0.0;
    for (int32_t j = 0; j < b.form.nPrimal; ++j) g0 += b.it.gradPhi[j] * b.it.d[j];
    const int32_t maxTrials = ctx->opt.linesearch_maxtrials;
    if (maxTrials < 0) return 0;
    double lo = 0.0, hi = DBL_MAX;
    std::vector<double> grad(b.form.nPrimal), jac(std::max<int64_t>(b.form.nnzJac, 1));

    // The last trial that passed the merit test: a later trial whose
    // evaluation failed or was not finite never replaces it.
    std::vector<double> keptX(b.form.nPrimal), keptLambda(std::max(b.form.nRows, 1)), keptC(std::max(b.form.nRows, 1));
    bool kept = false;
    double keptAlpha = 0.0, keptPhi = 0.0, keptFExt = 0.0, keptMerit = 0.0, keptRatio = 0.0;
    auto keepTrial = [&] {
        std::copy(b.it.xTrial, b.it.xTrial + b.form.nPrimal, keptX.begin());
        std::copy(b.it.lambdaTrial, b.it.lambdaTrial + b.form.nRows, keptLambda.begin());
        std::copy(b.it.cTrial, b.it.cTrial + b.form.nRows, keptC.begin());
        keptAlpha = b.it.alpha;
        keptPhi = b.it.phiTrial;
        keptFExt = b.it.fExtTrial;
        keptMerit = b.ls.meritTrial;
        keptRatio = b.ls.ratio;
        kept = true;
    };
    bool lastKept = false;

    for (int32_t pass = 0; pass <= maxTrials; ++pass) {
        double dVarsNorm = 0.0;
        predictedReduction(ctx, b.it.d, b.it.alpha, b.direct.alphaP, b.it.gradPhi, b.hess.hessD, b.it.c, b.loop.stepAccepted,
                           &dVarsNorm);
        if (!b.ls.meritFirstTrial) break;
        formTrialPoint(ctx);
        b.it.normDVars = b.it.alpha * dVarsNorm;
        const int32_t state = evaluateTrial(ctx);
        if (state < 0) return -1;
        const bool defined = meritTest(ctx, state);
        lastKept = false;
        if (defined && acceptable(ctx, defined)) {
            if (ctx->inUse.bar_penaltyrule == kPenaltyruleFlex && b.ls.ratio >= 1e-8) flexPenaltyUpdate(ctx);
            markAccepted(b);
            keepTrial();
            lastKept = true;
        }
        if (evaluationLimitReached(ctx) || b.ls.lsTrials >= maxTrials) break;
        ++b.ls.lsTrials;
        if (defined && b.ls.meritTrial - b.ls.meritCur < 1e-4 * g0 * b.it.alpha) {
            // Sufficient decrease: the curvature condition at the trial.
            double gMax = 0.0;
            const int32_t status = ctx->solveStatus;
            if (formga(ctx, b.it.xTrial, grad.data(), &gMax, b.form.nnzJac > 0 ? jac.data() : nullptr, nullptr) != 0) {
                // An undefined derivative at a trial is a step too long; any
                // other failure of the evaluation stops the solve.
                if (ctx->returnCode != QX_RC_EVAL_ERR) return -1;
                ctx->returnCode = 0;
                ctx->solveStatus = status;
                hi = b.it.alpha;
            } else {
                double g = 0.0;
                for (int32_t j = 0; j < b.form.nPrimal; ++j) g += grad[j] * b.it.d[j];
                if (g > 0.5 * g0) break;
                lo = b.it.alpha;
            }
        } else {
            hi = b.it.alpha;
        }
        b.it.alpha = hi == DBL_MAX ? 2.0 * lo : 0.5 * (lo + hi);
    }

    // Hand back the last acceptable trial when the search moved past it.
    if (kept && !lastKept) {
        std::copy(keptX.begin(), keptX.end(), b.it.xTrial);
        std::copy(keptLambda.begin(), keptLambda.begin() + b.form.nRows, b.it.lambdaTrial);
        std::copy(keptC.begin(), keptC.begin() + b.form.nRows, b.it.cTrial);
        b.it.alpha = keptAlpha;
        b.it.phiTrial = keptPhi;
        b.it.fExtTrial = keptFExt;
        b.ls.meritTrial = keptMerit;
        b.ls.ratio = keptRatio;
    }
    return 0;
}

}  // namespace quarix
