// Termination test of a barrier iteration: tolerances of the run, the
// measures of the current point, the relative-change counters and, in a
// fixed order, the stopping rules and their return codes. The time limits
// are tested last and override any earlier code.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "barrier/bar_loop_calls.h"
#include "barrier/bar_optimality.h"
#include "barrier/barrier.h"
#include "context/context.h"
#include "context/measures.h"
#include "eval/eval.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// Relative drop of the infeasibility below the best of a stall count that
// counts as progress.
constexpr double kInfeasProgress = 1e-3;

constexpr double kMachEps = 2.220446049250313e-16;

bool mipSubsolve(const QX_context* ctx) {
    const int32_t k = ctx->creatorKind;
    return ctx->isMipSubproblem || k == 1 || k == 8 || k == 9;
}

// Euclidean norm of J' c and the largest (||J_i||^2 + 1) |c_i|.
void jtcMeasures(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    double* v = b.w7;
    for (int32_t j = 0; j < b.nPrimal; ++j) v[j] = 0.0;
    for (int64_t e = 0; e < b.nnzJac; ++e) v[b.jacCol[e]] += b.jacVal[e] * b.c[b.jacRow[e]];
    double sq = 0.0;
    for (int32_t j = 0; j < b.nPrimal; ++j) sq += v[j] * v[j];
    b.jtcNorm = std::sqrt(sq);
    double scale = 0.0;
    for (int32_t i = 0; i < b.nRows; ++i) {
        const double rn = b.jacRowNormSq != nullptr ? b.jacRowNormSq[i] : 0.0;
        scale = std::max(scale, (rn + 1.0) * std::fabs(b.c[i]));
    }
    b.jtcScale = scale;
}

bool smallSteps(const QxBarrierFields& b, double tol) {
    for (int32_t i = 0; i < b.nVars; ++i)
        if (!(std::fabs(b.d[i]) < tol * (std::fabs(b.x[i]) + 1.0))) return false;
    return true;
}

// The time limits of the solve; they replace any code set before.
int32_t timeTest(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QXL_timers* t = ctx->timers;
    if (t != nullptr && (timerElapsedCpu(t, QX_CPU_SOLVE) >= ctx->opt.maxtimecpu ||
                         timerElapsedWall(t, QX_WALL_SOLVE) >= ctx->opt.maxtime_real)) {
        ctx->returnCode = b.iterFeasible ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS;
        b.terminate = 1;
    }
    return ctx->returnCode;
}

int32_t stopWith(QX_context* ctx, int32_t code) {
    ctx->returnCode = code;
    ctx->bar.terminate = 1;
    return timeTest(ctx);
}

}  // namespace

int32_t terminationTest(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxOptions& o = ctx->opt;
    const bool maximise = ctx->prob.objGoal == 1;
    const bool accepted = b.iterOutcome == 1;
    const bool switchActive = b.objSwitchedOff != 0;

    // 1. Objective in user space and the elastic cap.
    const double f = toUserObjective(ctx, b.fExt);
    const double capE = mipSubsolve(ctx) ? std::min(1e20, std::max(b.elasticPenaltyCapInit, 1e10 * b.mu))
                                         : b.elasticPenaltyCap;

    // 2. Scales and tolerances.
    b.feasScale = std::max(1.0, b.startInfeasibility);
    if (b.measuredCount == 0) b.objGradMaxStart = b.objGradMax;
    if (b.nRows > 0)
        b.optimalityScale = std::max(1.0, b.objGradMax);
    else
        b.optimalityScale = std::max(1.0, std::min(std::fabs(b.fExt), b.objGradMaxStart));
    b.feasTol = std::min(b.feasScale * o.feastol, o.feastolabs);
    b.optimalityTol = std::min(b.optimalityScale * o.opttol, o.opttolabs);
    const double optTol = b.optimalityTol;

    // 3. The measurement (skipped after a rejected step).
    const bool runStart = b.measuredCount == 0;
    const double prevFeasError = b.feasError;
    const bool wasFeasible = b.iterFeasible != 0;
    if (b.iterations >= 1 && b.iterOutcome == 2 && !b.retryPending) {
        b.reinitMu = 0;
        b.decreaseMu = 0;
    } else {
        const int32_t codeBefore = ctx->returnCode;
        checkOptimality(ctx, b.w5, b.w6, b.rowWork[2], b.rowWork[3], b.kktWork[3], b.feasTol, optTol);
        b.retryPending = 0;
        // A failure inside the measurement (a failed estimate) keeps its own
        // code; the time limit does not disguise it.
        if (ctx->returnCode < 0 && ctx->returnCode != codeBefore) {
            b.terminate = 1;
            return ctx->returnCode;
        }
    }

    // 4. Optimal, or fstopval reached.
    if (b.terminate) return ctx->returnCode;

    // 5. Nothing more to judge after an error or before any iteration.
    if (b.iterOutcome == 3 || b.iterations == 0 || runStart) {
        const double pUser = f;
        b.prevUserObjective = pUser;
        return timeTest(ctx);
    }

    // 6. Infeasibility stall: accepted iterations at infeasible points that
    // bring the error no lower than a little below the best error since the
    // count began. Compared with the last iterate only, a run that creeps
    // along an infeasible stationary region (a little more than infeastol
    // of change at every step, or a slow rise) would never stall; it ran
    // into the iteration limit from some start points and not from others.
    if (accepted || b.iterations == 1) {
        jtcMeasures(ctx);
        const double anchor = b.infeasStallCount > 0 ? b.infeasStallAnchor : prevFeasError;
        const bool progress = b.feasError < (1.0 - std::max(o.infeastol, kInfeasProgress)) * anchor;
        if (!progress && !b.iterFeasible && !wasFeasible) {
            b.infeasStallAnchor = std::min(anchor, b.feasError);
            b.infeasStallCount += 1;
        } else {
            b.infeasStallCount = 0;
        }
    }

    // 7. Tiny step.
    const bool tiny = smallSteps(b, 1e-15);

    // 8. Relative-change counters.
    const double p = b.prevUserObjective;
    b.prevUserObjective = f;
    if (accepted && b.iterations > 0) {
        b.xtolCount = smallSteps(b, o.xtol) ? b.xtolCount + 1 : 0;
        b.ftolCount = (o.ftol * (std::fabs(f) + 1.0) > std::fabs(f - p) && b.iterFeasible && wasFeasible)
                          ? b.ftolCount + 1
                          : 0;
        const bool fdEst = (o.gradopt == 2 || o.gradopt == 4) && o.findiff_terminate == 1;
        const double xtolFd = std::max(1e-10, o.xtol), ftolFd = std::max(1e-10, o.ftol);
        b.xtolCountFd = (fdEst && smallSteps(b, xtolFd)) ? b.xtolCountFd + 1 : 0;
        b.ftolCountFd =
            (fdEst && ftolFd * (std::fabs(f) + 1.0) > std::fabs(f - p) && b.iterFeasible && wasFeasible)
                ? b.ftolCountFd + 1
                : 0;
    }

    // 9. A rejected step late enough in the run refreshes the estimate of
    // the objective's relative error.
    const bool fdGradient = o.gradopt == 2 || o.gradopt == 4;
    const bool errorEstimation = fdGradient && o.findiff_terminate == 1;
    if (b.iterOutcome == 2 && b.iterations >= ctx->eval.noiseEstimateIter + 10 && o.findiff_estnoise > 0 &&
        (ctx->eval.objRelErrBound > kMachEps || o.findiff_estnoise == 2)) {
        int evals = 0;
        estimateRelativeError(ctx, ctx->prob.x, &evals);
    }

    // 10. The finite-difference error test.
    if (b.terminate) return ctx->returnCode;
    if (errorEstimation && !switchActive && b.iterFeasible) {
        b.fdErrorStop = terminateOnFDError(ctx, optTol, b.compInfeas);
        if (b.fdErrorStop != 0) {
            ctx->returnCode = 0;
            b.terminate = 1;
            b.fdTerminated = 1;
            return ctx->returnCode;
        }
    }

    // 11. Infeasibility.
    if (!b.iterFeasible) {
        if (b.feasError > 1e-4 && switchActive && o.infeastol > b.switchErr[2] && o.infeastol > b.switchErr[3])
            return stopWith(ctx, QX_RC_INFEASIBLE);
        if (1e-6 * b.jtcScale > b.jtcNorm && b.normC > 1e-6 && b.normDVars < 1e-6 * (1.0 + b.normX)) {
            b.infeasStationaryCount += 1;
            if (b.infeasStationaryCount >= 2) return stopWith(ctx, QX_RC_INFEASIBLE);
            return timeTest(ctx);
        }
        if (b.infeasStallCount >= o.infeastol_iters) return stopWith(ctx, QX_RC_INFEAS_NO_IMPROVE);
    }

    // 12. Unbounded objective.
    if (accepted && b.iterFeasible && ((!maximise && f < -o.objrange) || (maximise && f > o.objrange)))
        return stopWith(ctx, QX_RC_UNBOUNDED);

    // 13. Limits.
    if (b.iterations >= ctx->inUse.maxit)
        return stopWith(ctx, b.iterFeasible ? QX_RC_ITER_LIMIT_FEAS : QX_RC_ITER_LIMIT_INFEAS);
    if (o.maxfevals > 0 && ctx->numFCevals >= o.maxfevals)
        return stopWith(ctx, b.iterFeasible ? QX_RC_FEVAL_LIMIT_FEAS : QX_RC_FEVAL_LIMIT_INFEAS);

    // 14. Relative-change stops while the steps are not tiny.
    if (!tiny && b.normD >= kMachEps) {
        if (accepted && b.iterations > 0) {
            if (b.xtolCount >= o.xtol_iters)
                return stopWith(ctx, b.iterFeasible ? QX_RC_FEAS_XTOL : QX_RC_INFEAS_XTOL);
            if (b.ftolCount >= o.ftol_iters) return stopWith(ctx, QX_RC_FEAS_FTOL);
        } else if (mipSubsolve(ctx) && b.feasibleRun >= 100 && b.fExt > 0.9999 * b.objHistoryMax) {
            return stopWith(ctx, QX_RC_FEAS_NO_IMPROVE);
        }
        return timeTest(ctx);
    }

    // 15. Tiny step.
    if (b.hasElastic && b.iterFeasible && !switchActive &&
        (b.elasticPenalty < capE || b.elasticObjWeight > kMachEps)) {
        b.elasticIncreaseRequest = 1;
        return timeTest(ctx);
    }
    if ((b.nSlacks > 0 || b.coneCount > 0) && b.mu > b.muMin) {
        b.tightenCount += 1;
        ctx->inUse.bar_murule = 1;
        b.mu = b.muPrev = std::max(3e-16, std::min({b.mu, 1e-8, 0.1 * b.muPrev}));
        ctx->returnCode = 0;
        if (!accepted) {
            b.iterations += 1;
            if (b.iterations >= ctx->inUse.maxit) {
                ctx->returnCode = b.iterFeasible ? QX_RC_ITER_LIMIT_FEAS : QX_RC_ITER_LIMIT_INFEAS;
                b.terminate = 1;
            }
        }
        b.iterOutcome = b.lastOutcome = 4;
        b.normDVars = 0.0;
        b.reinitMu = 1;
        b.decreaseMu = 1;
        return timeTest(ctx);
    }
    if (b.lastStepKind == 2) {
        b.lastStepKind = 5;
        b.iterOutcome = 5;
        ctx->returnCode = 0;
        b.retryPending = 1;
        restoreReturnedPoint(ctx);
        return timeTest(ctx);
    }
    restoreReturnedPoint(ctx);
    int32_t code;
    if (b.iterFeasible) {
        if (b.optimalityError <= 100.0 * optTol)
            code = QX_RC_NEAR_OPT;
        else if (b.xtolCount >= o.xtol_iters)
            code = QX_RC_FEAS_XTOL;
        else
            code = QX_RC_FEAS_NO_IMPROVE;
    } else {
        code = b.xtolCount >= o.xtol_iters ? QX_RC_INFEAS_XTOL : QX_RC_INFEAS_NO_IMPROVE;
    }
    return stopWith(ctx, code);
}

}  // namespace quarix
