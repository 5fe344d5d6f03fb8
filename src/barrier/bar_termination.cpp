// Termination test of a barrier iteration: tolerances of the run, the
// measures of the current point, the relative-change counters and, in a
// fixed order, the stopping rules and their return codes. The time limits
// are tested last and override any earlier code.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "barrier/bar_linsys_layout.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/bar_optimality.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/measures.h"
#include "context/qxlUtils.h"
#include "eval/eval.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// Relative drop of the infeasibility below the best of a stall count that
// counts as progress.
constexpr double kInfeasProgress = 1e-3;


bool mipSubsolve(const QX_context* ctx) {
    const int32_t k = ctx->creatorKind;
    return ctx->isMipSubproblem || creatorIsMipSubsolve(k);
}

// Euclidean norm of J' c and the largest (||J_i||^2 + 1) |c_i|: from the
// sums the measurement formed at this point, or formed here.
void jtcMeasures(QX_context* ctx, const JtcSums& sums) {
    QxBarrierFields& b = ctx->bar;
    if (sums.formed) {
        b.meas.jtcNorm = std::sqrt(sums.squares);
        b.meas.jtcScale = sums.scale;
        return;
    }
    const int32_t nVars = b.form.nVars, nRows = b.form.nRows;
    const int64_t nnz = b.form.nnzJac;
    const double* c = b.it.c;
    // Without Jacobian entries J' c is zero: its norm needs no pass.
    double sq = 0.0;
    if (nnz > 0) {
        double* v = b.it.w7;
        const int32_t* col = b.form.jacCol;
        const int32_t* row = b.form.jacRow;
        const double* val = b.it.jacVal;
        // The list ends with one entry per slack column, in column order
        // from nVars: such a column's sum, 0 + v c, goes to the squares
        // directly, which take the columns in the same order.
        const int64_t slack0 = firstSlackEntry(b);
        for (int32_t j = 0; j < nVars; ++j) v[j] = 0.0;
        for (int64_t e = 0; e < slack0; ++e) v[col[e]] += val[e] * c[row[e]];
        for (int32_t j = 0; j < nVars; ++j) sq += v[j] * v[j];
        for (int64_t e = slack0; e < nnz; ++e) {
            const double s = 0.0 + val[e] * c[row[e]];
            sq += s * s;
        }
    }
    b.meas.jtcNorm = std::sqrt(sq);
    double scale = 0.0;
    const double* rowNormSq = b.it.jacRowNormSq;
    if (rowNormSq != nullptr) {
        for (int32_t i = 0; i < nRows; ++i) scale = std::max(scale, (rowNormSq[i] + 1.0) * std::fabs(c[i]));
    } else {
        // A missing row norm counts as zero, and 1 |c_i| is |c_i| exactly.
        for (int32_t i = 0; i < nRows; ++i) scale = std::max(scale, std::fabs(c[i]));
    }
    b.meas.jtcScale = scale;
}

bool smallSteps(const QxBarrierFields& b, double tol) {
    for (int32_t i = 0; i < b.form.nVars; ++i)
        if (!(std::fabs(b.it.d[i]) < tol * (std::fabs(b.it.x[i]) + 1.0))) return false;
    return true;
}

// The time limits of the solve; they replace any code set before.
int32_t timeTest(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QXL_timers* t = ctx->timers;
    if (t != nullptr && (timerElapsedCpu(t, QX_CPU_SOLVE) >= ctx->opt.maxtimecpu ||
                         timerElapsedWall(t, QX_WALL_SOLVE) >= ctx->opt.maxtime_real)) {
        ctx->returnCode = b.meas.iterFeasible ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS;
        b.meas.terminate = 1;
    }
    return ctx->returnCode;
}

int32_t stopWith(QX_context* ctx, int32_t code) {
    ctx->returnCode = code;
    ctx->bar.meas.terminate = 1;
    return timeTest(ctx);
}

}  // namespace

int32_t terminationTest(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxOptions& o = ctx->opt;
    const bool maximise = ctx->prob.objGoal == 1;
    const bool accepted = b.loop.iterOutcome == kOutcomeAccepted;
    const bool switchActive = b.modes.objSwitchedOff != 0;

    // 1. Objective in user space and the elastic cap.
    const double f = toUserObjective(ctx, b.it.fExt);
    const double capE = mipSubsolve(ctx) ? std::min(1e20, std::max(b.modes.elasticPenaltyCapInit, 1e10 * b.muRule.mu))
                                         : b.modes.elasticPenaltyCap;

    // 2. Scales and tolerances.
    b.meas.feasScale = std::max(1.0, b.it.startInfeasibility);
    if (b.meas.measuredCount == 0) b.meas.objGradMaxStart = b.it.objGradMax;
    if (b.form.nRows > 0)
        b.meas.optimalityScale = std::max(1.0, b.it.objGradMax);
    else
        b.meas.optimalityScale = std::max(1.0, std::min(std::fabs(b.it.fExt), b.meas.objGradMaxStart));
    b.meas.feasTol = std::min(b.meas.feasScale * o.feastol, o.feastolabs);
    b.meas.optimalityTol = std::min(b.meas.optimalityScale * o.opttol, o.opttolabs);
    const double optTol = b.meas.optimalityTol;

    // 3. The measurement (skipped after a rejected step).
    const bool runStart = b.meas.measuredCount == 0;
    const double prevFeasError = b.it.feasError;
    const bool wasFeasible = b.meas.iterFeasible != 0;
    // The J' c measures of step 6 come with the measurement's passes over
    // the rows and the Jacobian, which read the same c and J: nothing in
    // between writes either.
    const bool jtcWanted = accepted || b.loop.iterations == 1;
    JtcSums jtc;
    if (b.loop.iterations >= 1 && b.loop.iterOutcome == kOutcomeRejected && !b.meas.retryPending) {
        b.muRule.reinitMu = 0;
        b.muRule.decreaseMu = 0;
    } else {
        const int32_t codeBefore = ctx->returnCode;
        checkOptimality(ctx, b.it.w5, b.it.w6, b.it.rowWork[2], b.it.rowWork[3], b.it.kktWork[3], b.meas.feasTol, optTol,
                        jtcWanted ? &jtc : nullptr);
        b.meas.retryPending = 0;
        // A failure inside the measurement (a failed estimate) keeps its own
        // code; the time limit does not disguise it.
        if (ctx->returnCode < 0 && ctx->returnCode != codeBefore) {
            b.meas.terminate = 1;
            return ctx->returnCode;
        }
    }

    // 4. Optimal, or fstopval reached.
    if (b.meas.terminate) return ctx->returnCode;

    // 5. Nothing more to judge after an error or before any iteration.
    if (b.loop.iterOutcome == kOutcomeError || b.loop.iterations == 0 || runStart) {
        const double pUser = f;
        b.meas.prevUserObjective = pUser;
        return timeTest(ctx);
    }

    // 6. Infeasibility stall: accepted iterations at infeasible points that
    // bring the error no lower than a little below the best error since the
    // count began. Compared with the last iterate only, a run that creeps
    // along an infeasible stationary region (a little more than infeastol
    // of change at every step, or a slow rise) would never stall; it ran
    // into the iteration limit from some start points and not from others.
    if (jtcWanted) {
        jtcMeasures(ctx, jtc);
        const double anchor = b.meas.infeasStallCount > 0 ? b.meas.infeasStallAnchor : prevFeasError;
        const bool progress = b.it.feasError < (1.0 - std::max(o.infeastol, kInfeasProgress)) * anchor;
        if (!progress && !b.meas.iterFeasible && !wasFeasible) {
            b.meas.infeasStallAnchor = std::min(anchor, b.it.feasError);
            b.meas.infeasStallCount += 1;
        } else {
            b.meas.infeasStallCount = 0;
        }
    }

    // 7. Tiny step.
    const bool tiny = smallSteps(b, 1e-15);

    // 8. Relative-change counters.
    const double p = b.meas.prevUserObjective;
    b.meas.prevUserObjective = f;
    if (accepted && b.loop.iterations > 0) {
        b.meas.xtolCount = smallSteps(b, o.xtol) ? b.meas.xtolCount + 1 : 0;
        b.meas.ftolCount = (o.ftol * (std::fabs(f) + 1.0) > std::fabs(f - p) && b.meas.iterFeasible && wasFeasible)
                          ? b.meas.ftolCount + 1
                          : 0;
        const bool fdEst = (o.gradopt == kGradoptForward || o.gradopt == kGradoptUserForward) && o.findiff_terminate == kFindiffTerminateErrest;
        const double xtolFd = std::max(1e-10, o.xtol), ftolFd = std::max(1e-10, o.ftol);
        b.meas.xtolCountFd = (fdEst && smallSteps(b, xtolFd)) ? b.meas.xtolCountFd + 1 : 0;
        b.meas.ftolCountFd =
            (fdEst && ftolFd * (std::fabs(f) + 1.0) > std::fabs(f - p) && b.meas.iterFeasible && wasFeasible)
                ? b.meas.ftolCountFd + 1
                : 0;
    }

    // 9. A rejected step late enough in the run refreshes the estimate of
    // the objective's relative error.
    const bool fdGradient = o.gradopt == kGradoptForward || o.gradopt == kGradoptUserForward;
    const bool errorEstimation = fdGradient && o.findiff_terminate == kFindiffTerminateErrest;
    if (b.loop.iterOutcome == kOutcomeRejected && b.loop.iterations >= ctx->eval.noiseEstimateIter + 10 && o.findiff_estnoise > kEstnoiseNo &&
        (ctx->eval.objRelErrBound > kMachineEps || o.findiff_estnoise == kEstnoiseWithCurv)) {
        int evals = 0;
        estimateRelativeError(ctx, ctx->prob.x, &evals);
    }

    // 10. The finite-difference error test.
    if (b.meas.terminate) return ctx->returnCode;
    if (errorEstimation && !switchActive && b.meas.iterFeasible) {
        b.meas.fdErrorStop = terminateOnFDError(ctx, optTol, b.meas.compInfeas);
        if (b.meas.fdErrorStop != 0) {
            ctx->returnCode = 0;
            b.meas.terminate = 1;
            b.meas.fdTerminated = 1;
            return ctx->returnCode;
        }
    }

    // 11. Infeasibility.
    if (!b.meas.iterFeasible) {
        if (b.it.feasError > 1e-4 && switchActive && o.infeastol > b.meas.switchErr[2] && o.infeastol > b.meas.switchErr[3])
            return stopWith(ctx, QX_RC_INFEASIBLE);
        if (1e-6 * b.meas.jtcScale > b.meas.jtcNorm && b.it.normC > 1e-6 && b.it.normDVars < 1e-6 * (1.0 + b.it.normX)) {
            b.meas.infeasStationaryCount += 1;
            if (b.meas.infeasStationaryCount >= 2) return stopWith(ctx, QX_RC_INFEASIBLE);
            return timeTest(ctx);
        }
        if (b.meas.infeasStallCount >= o.infeastol_iters) return stopWith(ctx, QX_RC_INFEAS_NO_IMPROVE);
    }

    // 12. Unbounded objective.
    if (accepted && b.meas.iterFeasible && ((!maximise && f < -o.objrange) || (maximise && f > o.objrange)))
        return stopWith(ctx, QX_RC_UNBOUNDED);

    // 13. Limits.
    if (b.loop.iterations >= ctx->inUse.maxit)
        return stopWith(ctx, b.meas.iterFeasible ? QX_RC_ITER_LIMIT_FEAS : QX_RC_ITER_LIMIT_INFEAS);
    if (o.maxfevals > 0 && ctx->numFCevals >= o.maxfevals)
        return stopWith(ctx, b.meas.iterFeasible ? QX_RC_FEVAL_LIMIT_FEAS : QX_RC_FEVAL_LIMIT_INFEAS);

    // 14. Relative-change stops while the steps are not tiny.
    if (!tiny && b.it.normD >= kMachineEps) {
        if (accepted && b.loop.iterations > 0) {
            if (b.meas.xtolCount >= o.xtol_iters)
                return stopWith(ctx, b.meas.iterFeasible ? QX_RC_FEAS_XTOL : QX_RC_INFEAS_XTOL);
            if (b.meas.ftolCount >= o.ftol_iters) return stopWith(ctx, QX_RC_FEAS_FTOL);
        } else if (mipSubsolve(ctx) && b.meas.feasibleRun >= 100 && b.it.fExt > 0.9999 * b.meas.objHistoryMax) {
            return stopWith(ctx, QX_RC_FEAS_NO_IMPROVE);
        }
        return timeTest(ctx);
    }

    // 15. Tiny step.
    if (b.modes.hasElastic && b.meas.iterFeasible && !switchActive &&
        (b.modes.elasticPenalty < capE || b.modes.elasticObjWeight > kMachineEps)) {
        b.meas.elasticIncreaseRequest = 1;
        return timeTest(ctx);
    }
    if ((b.form.nSlacks > 0 || b.cone.coneCount > 0) && b.muRule.mu > b.muRule.muMin) {
        b.muRule.tightenCount += 1;
        ctx->inUse.bar_murule = kMuruleMonotone;
        b.muRule.mu = b.muRule.muPrev = std::max(3e-16, std::min({b.muRule.mu, 1e-8, 0.1 * b.muRule.muPrev}));
        ctx->returnCode = 0;
        if (!accepted) {
            b.loop.iterations += 1;
            if (b.loop.iterations >= ctx->inUse.maxit) {
                ctx->returnCode = b.meas.iterFeasible ? QX_RC_ITER_LIMIT_FEAS : QX_RC_ITER_LIMIT_INFEAS;
                b.meas.terminate = 1;
            }
        }
        b.loop.iterOutcome = b.loop.lastOutcome = kOutcomeTightened;
        b.it.normDVars = 0.0;
        b.muRule.reinitMu = 1;
        b.muRule.decreaseMu = 1;
        return timeTest(ctx);
    }
    if (b.loop.lastStepKind == kLastStepDirect) {
        b.loop.lastStepKind = kLastStepRestored;
        b.loop.iterOutcome = kOutcomeRetryTrust;
        ctx->returnCode = 0;
        b.meas.retryPending = 1;
        restoreReturnedPoint(ctx);
        return timeTest(ctx);
    }
    restoreReturnedPoint(ctx);
    int32_t code;
    if (b.meas.iterFeasible) {
        if (b.meas.optimalityError <= 100.0 * optTol)
            code = QX_RC_NEAR_OPT;
        else if (b.meas.xtolCount >= o.xtol_iters)
            code = QX_RC_FEAS_XTOL;
        else
            code = QX_RC_FEAS_NO_IMPROVE;
    } else {
        code = b.meas.xtolCount >= o.xtol_iters ? QX_RC_INFEAS_XTOL : QX_RC_INFEAS_NO_IMPROVE;
    }
    return stopWith(ctx, code);
}

}  // namespace quarix
