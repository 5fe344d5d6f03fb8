// The termination test of the active-set method: the feasibility and
// optimality errors of the current point with the best of its multiplier
// candidates, the step and objective-change counters, and in a fixed order
// the rules that end the solve and their return codes.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/as_linalg.h"
#include "activeset/as_lp_engine.h"
#include "activeset/as_misqp.h"
#include "activeset/as_main.h"
#include "activeset/as_steps.h"
#include "context/context.h"
#include "context/measures.h"
#include "context/timers.h"
#include "eval/eval.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// The infinity norm: 0 for n = 0, and a NaN entry leaves the running maximum as it is, because the
// comparison inside std::max is then false.
double largestMagnitude(int32_t n, const double* v) {
    double m = 0.0;
    for (int32_t i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

// Either mark is enough, the flag or the creator kind. The answer changes several rules below:
// which LP statuses end a linear program, the looser feasibility of step 5, the multipliers of a
// feasibility problem, and the stop after many feasible iterations.
bool mipSubsolve(const QX_context* ctx) { return ctx->isMipSubproblem || creatorIsMipSubsolve(ctx->creatorKind); }

// The solver-space point of the measures is the current one (an evaluation
// at a rejected trial point leaves its own values there).
void currentPointToSolver(QX_context* ctx) {
    // Must run before any measure is taken, since the feasibility and optimality errors read
    // xSolver and solverC. It is needed after a rejected step too, because the multipliers are
    // measured again on every call.
    QxPresolveFields& pre = ctx->pre;
    const QxAsWorkState& w = ctx->as.work;
    std::copy(w.x, w.x + w.n, pre.xSolver);
    std::copy(ctx->as.loop.c, ctx->as.loop.c + w.m, pre.solverC);
}

// Feasibility errors of the current point (after an accepted step the
// context's user-space point and values are the current ones).
void measureFeasibility(QX_context* ctx) {
    QxAsLoopState& L = ctx->as.loop;
    const QxPresolveFields& pre = ctx->pre;
    const QxProblemData& p = ctx->prob;
    double conViol = 0.0, varViol = 0.0;
    const double* c = ctx->leastSquares ? nullptr : p.c;
    L.feasError = maxInfeasibility(ctx, p.numCons, p.numVars, c, p.cLoBnds, p.cUpBnds, p.x, p.xLoBnds, p.xUpBnds,
                                   &conViol, &varViol);
    // With a presolve record the same point is measured twice, against the user's bounds and
    // against the solver's, because the optimality test wants both errors within tolerance.
    // Without a record the two problems share one error.
    if (pre.record != nullptr)
        L.feasErrorSolver = maxInfeasibility(ctx, pre.numConsSolver, pre.numVarsSolver, pre.solverC, pre.cLoBndsSolver,
                                             pre.cUpBndsSolver, pre.xSolver, pre.xLoBndsSolver, pre.xUpBndsSolver,
                                             &conViol, &varViol);
    else
        L.feasErrorSolver = L.feasError;
    // Complementarity is not part of the bound violations, so it is merged in by maximum: a bound
    // error of 1e-9 with a complementarity violation of 1e-3 gives 1e-3 in both errors.
    if (pre.mpec != 0 && pre.numCompConsSolver > 0) {
        const double v = complementarityViolation(ctx, pre.xSolver);
        L.feasError = std::max(L.feasError, v);
        L.feasErrorSolver = std::max(L.feasErrorSolver, v);
    }
}

// The multipliers of the current point: the current ones, then those of
// the penalty LP and those of the working set when they measure better.
void chooseMultipliers(QX_context* ctx) {
    QxAsLoopState& L = ctx->as.loop;
    // A multiplier vector holds one entry per variable and one per constraint; the sum is formed
    // in 64 bits so that it cannot overflow.
    const int64_t k = static_cast<int64_t>(ctx->pre.numVarsSolver) + ctx->pre.numConsSolver;
    double st = 0.0, co = 0.0;
    std::copy(L.lambda, L.lambda + k, L.candA);
    double best = slqpOptimalityError(ctx, L.candA, &st, &co);
    double bestSt = st, bestCo = co;
    const double* taken = L.candA;
    L.multSource = kAsMultCurrent;
    // Before the first trial step there is no penalty LP or working set to take multipliers from,
    // so the current ones stand alone.
    if (L.trialSteps > 0) {
        slqpConvertMultipliers(ctx, L.candB, L.candC);
        const double errLp = slqpOptimalityError(ctx, L.candC, &st, &co);
        // The comparison is strict, so a tie keeps the earlier candidate: with errors 1e-5
        // (current), 1e-6 (LP) and 1e-6 (working set) the LP multipliers are taken.
        if (errLp < best) {
            best = errLp, bestSt = st, bestCo = co;
            taken = L.candC;
            L.multSource = kAsMultPenaltyLp;
        }
        const double errWs = slqpOptimalityError(ctx, L.candB, &st, &co);
        if (errWs < best) {
            best = errWs, bestSt = st, bestCo = co;
            taken = L.candB;
            L.multSource = kAsMultLeastSquares;
        }
    }
    // The winner becomes the current vector, so that lambda and the three errors stored below
    // belong together and the next call starts from the best found so far.
    if (taken != L.lambda) std::copy(taken, taken + k, L.lambda);
    L.optError = best;
    L.optStationarity = bestSt;
    L.optComplementarity = bestCo;
}

void advanceHistory(QX_context* ctx) {
    QxAsLoopState& L = ctx->as.loop;
    // Taken before the shift, so the maximum covers the stored earlier objectives but not the one
    // added below.
    L.objHistoryMax = ctx->numIters > kAsObjHistory ? largestMagnitude(kAsObjHistory, L.objHistory) : -DBL_MAX;
    // Runs from the oldest slot down, so that each value is moved before it is overwritten.
    // Afterwards slot 0 holds the current objective and slot 1 the one before, which the
    // objective-change counter reads.
    for (int32_t i = kAsObjHistory - 1; i > 0; --i) L.objHistory[i] = L.objHistory[i - 1];
    L.objHistory[0] = ctx->as.work.objective;
}

// Tests each component against its own size: with tol 1e-12, a component at x = 99 may move by
// less than 1e-10 and one at x = 0 by less than 1e-12. The negated comparison makes a NaN step
// count as not small.
bool smallSteps(const QxAsWorkState& w, double tol) {
    for (int32_t i = 0; i < w.n; ++i)
        if (!(std::fabs(w.d[i]) < tol * (std::fabs(w.x[i]) + 1.0))) return false;
    return true;
}

// Infeasible-stationary point: the LP cannot reduce the linearised
// violation, or a tiny step with nu at its cap.
bool infeasibleStationary(QX_context* ctx) {
    // Besides its answer this may set penaltyRaiseRequest, which holds back the small-step and
    // no-improvement rules in the same call.
    QxAsWorkState& w = ctx->as.work;
    const QxAsLoopState& L = ctx->as.loop;
    const double infeastol = ctx->opt.infeastol;
    const bool lpOptimal = w.lpStatus == kLpOptimal;
    bool stationary = false;
    if (!w.linFeasibleLP) {
        const double rows = std::max(w.nRows, 1);
        const double v0 = w.thetaK, drop = w.deltaTheta;
        // The drop is judged relative to the violation and the LP radius: with v0 = 2, infeastol =
        // 1e-8 and deltaLP = 0.5 it must be below 1e-8. Only an LP solved to optimality counts,
        // since one that stopped early does not show that no better step exists.
        if (v0 >= 1e-8 * rows && drop < std::max(1.0, v0) * infeastol * w.deltaLP && drop < 0.01 && lpOptimal)
            stationary = true;
    }
    if (w.dNorm2 < 1e-10 * (1.0 + w.xNorm2) && !w.fixedWorkingSet) {
        // While nu is below its cap, a tiny step may only mean that the penalty is too weak, so a
        // raise is requested first. At the cap, with ||x|| = 9 and infeastol = 1e-8, the step must
        // be shorter than 1e-9 and the violation still at least 1e-4.
        if (w.nu < w.nuCap) w.penaltyRaiseRequest = 1;
        else if (lpOptimal && w.dNorm2 < 0.01 * (1.0 + w.xNorm2) * infeastol && L.feasError >= 1e-4)
            stationary = true;
    }
    return stationary;
}

bool timeUp(QX_context* ctx) {
    QXL_timers* t = ctx->timers;
    // Without timers there is no time limit; otherwise whichever of the CPU and wall limits is
    // reached first ends the solve.
    return t != nullptr && (timerElapsedCpu(t, QX_CPU_SOLVE) >= ctx->opt.maxtimecpu ||
                            timerElapsedWall(t, QX_WALL_SOLVE) >= ctx->opt.maxtime_real);
}

int32_t byFeasibility(bool feasible, int32_t withPoint, int32_t without) { return feasible ? withPoint : without; }

// The limits that hold in every mode: iterations, evaluations, time.
bool limitRule(QX_context* ctx, bool feasible, bool iterations, bool evaluations, bool time) {
    // The three flags let a caller place the limits at different points of its own order. The
    // first limit reached sets the code and the rest are not looked at.
    const QxOptions& o = ctx->opt;
    const QxAsLoopState& L = ctx->as.loop;
    const int32_t maxit = ctx->inUse.maxit;
    // A negative maxit means no limit, while 0 stops at the first test. A crossover also has its
    // own iteration count, which reports through the same codes.
    if (iterations && ((maxit >= 0 && ctx->numIters >= maxit) || (L.crossover && L.crossIters >= o.bar_maxcrossit))) {
        ctx->returnCode = byFeasibility(feasible, QX_RC_ITER_LIMIT_FEAS, QX_RC_ITER_LIMIT_INFEAS);
        return true;
    }
    if (evaluations && o.maxfevals > 0 && ctx->numFCevals >= o.maxfevals) {
        ctx->returnCode = byFeasibility(feasible, QX_RC_FEVAL_LIMIT_FEAS, QX_RC_FEVAL_LIMIT_INFEAS);
        return true;
    }
    if (time && timeUp(ctx)) {
        ctx->returnCode = byFeasibility(feasible, QX_RC_TIME_LIMIT_FEAS, QX_RC_TIME_LIMIT_INFEAS);
        return true;
    }
    return false;
}

// The codes of a linear program from the status of its last LP.
void linearProgramRules(QX_context* ctx, double fu, bool feasible) {
    const QxAsWorkState& w = ctx->as.work;
    const QxAsLoopState& L = ctx->as.loop;
    const double objrange = ctx->opt.objrange;
    const bool maximise = ctx->prob.objGoal == 1;
    const int32_t status = w.lpStatus;
    const bool ray = ctx->as.lp.lpUnbounded != 0;
    // Before a trial step the LP status says nothing about this point, so only the limits apply.
    // After one, every path below sets a code, so the solve of a linear program does not go on.
    if (L.trialSteps == 0) {
        limitRule(ctx, feasible, true, true, true);
        return;
    }
    if (mipSubsolve(ctx)) {
        if (status == kLpLimit) {
            ctx->returnCode = byFeasibility(feasible, QX_RC_ITER_LIMIT_FEAS, QX_RC_ITER_LIMIT_INFEAS);
            return;
        }
        if (status == kLpError) {
            ctx->returnCode = QX_RC_LP_SOLVER_ERR;
            return;
        }
    }
    // The objective is in the user's sense, hence the two signs: it must pass -objrange when
    // minimising and +objrange when maximising. An unbounded ray from the LP is enough by itself,
    // even at an infeasible point.
    if ((feasible && ((!maximise && fu < -objrange) || (maximise && fu > objrange))) || ray) {
        ctx->returnCode = QX_RC_UNBOUNDED;
        return;
    }
    if (!feasible) {
        ctx->returnCode = status == kLpUnbounded || status == kLpInfeasible ? QX_RC_INFEASIBLE : QX_RC_INFEAS_NO_IMPROVE;
        return;
    }
    // The fixed 1e-6 is asked for on top of the feasible flag, because the scaled tolerance behind
    // that flag can be looser.
    if (status == kLpUnbounded && L.feasError < 1e-6) ctx->returnCode = QX_RC_UNBOUNDED;
    else ctx->returnCode = QX_RC_FEAS_NO_IMPROVE;
}

// Rules a to i of a nonlinear problem; the first that fires sets the code.
void nonlinearRules(QX_context* ctx, double fu, bool feasible, bool stationary) {
    const QxAsWorkState& w = ctx->as.work;
    const QxAsLoopState& L = ctx->as.loop;
    const QxOptions& o = ctx->opt;
    // The order of the rules decides the reported code when several hold at once. If none fires,
    // the return code is left alone.
    const bool trials = L.trialSteps > 0, accepted = w.stepAccepted != 0;
    const bool maximise = ctx->prob.objGoal == 1;
    if (trials && stationary) {
        ctx->returnCode = QX_RC_INFEASIBLE;
        return;
    }
    if (trials && accepted && feasible && ((!maximise && fu < -o.objrange) || (maximise && fu > o.objrange))) {
        ctx->returnCode = QX_RC_UNBOUNDED;
        return;
    }
    if (limitRule(ctx, feasible, true, true, false)) return;
    // Small steps do not end the solve while a penalty raise is pending, as a larger nu can make
    // the next steps longer, nor while the working set is fixed.
    if (trials && o.xtol_iters > 0 && L.xtolCount >= o.xtol_iters && !w.penaltyRaiseRequest && !w.fixedWorkingSet) {
        ctx->returnCode = byFeasibility(feasible, QX_RC_FEAS_XTOL, QX_RC_INFEAS_XTOL);
        return;
    }
    // The feasible code needs no choice here: the counter goes back to 0 at a counted step unless
    // both its start and its end are feasible.
    if (accepted && o.ftol_iters > 0 && L.ftolCount >= o.ftol_iters) {
        ctx->returnCode = QX_RC_FEAS_FTOL;
        return;
    }
    if (trials && (w.delta < kAsEps || w.dNorm2 < kAsEps) && !w.penaltyRaiseRequest) {
        ctx->returnCode = byFeasibility(feasible, QX_RC_FEAS_NO_IMPROVE, QX_RC_INFEAS_NO_IMPROVE);
        return;
    }
    // feasibleIters counts accepted feasible points in a row, so one infeasible point starts the
    // wait of 100 again.
    if (mipSubsolve(ctx) && L.feasibleIters >= 100 && w.objective > 0.9999 * L.objHistoryMax) {
        ctx->returnCode = QX_RC_FEAS_NO_IMPROVE;
        return;
    }
    // Time comes last, so that a more specific reason found in the same test is reported instead.
    limitRule(ctx, feasible, false, false, true);
}

}  // namespace

double slqpOptimalityError(QX_context* ctx, double* mult, double* stationarity, double* complementarity) {
    QxPresolveFields& pre = ctx->pre;
    QxAsLoopState& L = ctx->as.loop;
    // Reads the point and constraint values from the solver-space fields, so these must be up to
    // date. The scratch array is handed over for work, and callers should not keep values in it.
    return optimalityError(ctx, 0, pre.numVarsSolver, pre.numConsSolver, pre.solverJacNnz, mult, pre.solverJac,
                           pre.solverJacVars, pre.solverJacCons, pre.solverObjGrad, pre.solverConBndType,
                           pre.cLoBndsSolver, pre.cUpBndsSolver, pre.solverVarBndType, pre.xLoBndsSolver,
                           pre.xUpBndsSolver, pre.xSolver, pre.solverC, L.scratch, stationarity, complementarity);
}

void slqpConvertMultipliers(QX_context* ctx, double* lambda, double* estimate) {
    QxAsWorkState& w = ctx->as.work;
    const QxPresolveFields& pre = ctx->pre;
    QxAsLoopState& L = ctx->as.loop;
    const int32_t n = w.n, m = w.m;
    // The raw multipliers are not kept.
    double* raw = L.candRaw;
    // A null output is redirected to a candidate array, so a call that passes only lambda still
    // overwrites candC.
    double* lam = lambda != nullptr ? lambda : L.candB;
    double* est = estimate != nullptr ? estimate : L.candC;
    std::fill(lam, lam + n + m, 0.0);
    std::fill(est, est + n + m, 0.0);
    // Without LP duals, zeros stand in for them: scratch for the reduced costs and rLin for the
    // row duals.
    const bool haveLp = w.lpDuals != nullptr && w.lpRedCosts != nullptr && !w.unconstrained;
    std::fill(L.scratch, L.scratch + n, 0.0);
    const AsToUserInput in{n,
                           m,
                           1,
                           w.nu,
                           w.x,
                           pre.xLoBndsSolver,
                           pre.xUpBndsSolver,
                           w.firstRow,
                           w.conType,
                           w.rowStatus,
                           w.boundFlag,
                           pre.solverVarBndType,
                           w.mu,
                           w.nRows,
                           haveLp ? w.lpDuals : L.rLin,
                           haveLp ? w.lpRedCosts : L.scratch};
    if (!haveLp) std::fill(L.rLin, L.rLin + w.nRows, 0.0);
    slqpMultipliersToUser(ctx, in, lam, raw, est);
}

void slqpTerminate(QX_context* ctx, int pass) {
    // A pass above 1 repeats the test at the same point after a multiplier repair. The outcome is
    // told in two ways: terminate with code 0 for success, or a nonzero return code with terminate
    // unset, which lets the caller try a repair first.
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    const QxPresolveFields& pre = ctx->pre;
    const QxProblemData& p = ctx->prob;
    const QxOptions& o = ctx->opt;
    const bool accepted = w.stepAccepted != 0;

    // 1.
    w.penaltyRaiseRequest = 0;
    // Converted to the user's objective, because objrange, fstopval and the maximise sign are all
    // stated in those terms.
    const double fu = toUserObjective(ctx, w.objective);
    currentPointToSolver(ctx);

    // 2.-3.
    if (w.unconstrained) {
        // The scale stays at least 1 and grows only as far as both values do: |f| = 50 with a
        // starting gradient of 200 gives 50, and |f| = 0.3 gives 1.
        L.optScale = std::max(1.0, std::min(std::fabs(w.objective), L.gradMaxStart));
        if (accepted) {
            L.feasError = L.feasErrorSolver = 0.0;
            L.optError = L.optStationarity = largestMagnitude(w.n, w.g);
            L.optComplementarity = 0.0;
        }
    } else {
        if (accepted) {
            L.optScale = std::max(1.0, L.gradMaxRef);
            measureFeasibility(ctx);
        }
        // Also runs after a rejected step: the point has not moved, but the trial's LP and working
        // set may offer better multipliers for it.
        chooseMultipliers(ctx);
    }
    // 4.
    if (accepted) advanceHistory(ctx);

    // 5.
    const double tauF = std::min(L.feasScale * o.feastol, o.feastolabs);
    // The scaled tolerance is capped by the absolute one: with opttol 1e-6 and opttolabs 1e-3, a
    // scale of 100 gives 1e-4, and a scale of 1e4 gives 1e-3 instead of 1e-2.
    const double tauO = std::min(L.optScale * o.opttol, o.opttolabs);
    // Saved before the flag is rewritten, because the objective-change counter needs both ends of
    // the step feasible.
    L.prevFeasible = w.feasible;
    if (accepted) {
        w.feasible = w.unconstrained ? 1
                                     : isPointFeasible(ctx, p.numCons, p.numVars, ctx->leastSquares ? nullptr : p.c,
                                                       p.cLoBnds, p.cUpBnds, L.feasError, tauF, p.x, p.xLoBnds,
                                                       p.xUpBnds);
        L.feasibleIters = w.feasible ? L.feasibleIters + 1 : 0;
    }
    if (mipSubsolve(ctx) && pre.linearProgram && w.lpStatus == kLpOptimal && L.feasError < 1e-4) w.feasible = 1;
    const bool feasible = w.feasible != 0;
    if (feasible) ctx->drv.feasibleFound = 1;

    // 6. Feasibility problems.
    if (p.objType == -1 && pre.objTypeSolver == -1 && feasible && ctx->creatorKind != kCreatorNestedQp &&
        !mipSubsolve(ctx)) {
        // With no objective, zero multipliers are already stationary, so a feasible point passes
        // the optimality test below at once.
        std::fill(L.lambda, L.lambda + w.n + w.m, 0.0);
        L.optError = L.optStationarity = L.optComplementarity = 0.0;
        L.multSource = kAsMultNoObjective;
    }

    // 7.
    if (w.misqp) misqpBeforeTests(ctx, fu, feasible);

    // 8.
    const bool stationary = !feasible && L.trialSteps > 0 && !w.unconstrained && infeasibleStationary(ctx);

    // 9.
    if (accepted && ctx->numIters > 0 && pass == 1) {
        // One step that is not small resets the count, so only consecutive small steps add up. The
        // pass check keeps a repeated test from counting the same step twice.
        L.xtolCount = smallSteps(w, o.xtol) ? L.xtolCount + 1 : 0;
        const double fPrev = toUserObjective(ctx, L.objHistory[1]);
        L.ftolCount =
            std::fabs(fu - fPrev) < o.ftol * (std::fabs(fu) + 1.0) && feasible && L.prevFeasible ? L.ftolCount + 1 : 0;
    }

    // 10.
    const bool maximise = p.objGoal == 1;
    // An fstopval as large in magnitude as objrange switches the goal off: with both at 1e20 the
    // first comparison is false.
    const bool goal = feasible && o.objrange > std::fabs(o.fstopval) &&
                      ((!maximise && fu <= o.fstopval) || (maximise && fu >= o.fstopval));

    // 11.-14.
    const bool solverFeasible = L.feasErrorSolver <= tauF || pre.record == nullptr;
    if (feasible && solverFeasible && L.optError < tauO) {
        w.terminate = 1;
        ctx->returnCode = 0;
    } else if (goal) {
        // The code is 0 as for an optimal point; this mark is what tells the two apart.
        ctx->drv.satisfactory = 1;
        w.terminate = 1;
        ctx->returnCode = 0;
    } else if (pre.linearProgram && w.lpSolved) {
        linearProgramRules(ctx, fu, feasible);
    } else if (pre.linearProgram) {
        limitRule(ctx, feasible, true, true, true);
    } else {
        nonlinearRules(ctx, fu, feasible, stationary);
    }

    // 15. Finite-difference gradients: the noise of the objective.
    const bool fdGradient = o.gradopt == kGradoptForward || o.gradopt == kGradoptUserForward;
    if (fdGradient && o.findiff_terminate == kFindiffTerminateErrest) {
        if (accepted && pass == 1) {
            // The tolerance is at least 1e-10 here, even when xtol is smaller.
            L.fdXtolCount = smallSteps(w, std::max(1e-10, o.xtol)) ? L.fdXtolCount + 1 : 0;
        } else if (!accepted && ctx->numIters >= L.noiseIter + 10 && o.findiff_estnoise > kEstnoiseNo &&
                   (ctx->eval.objRelErrBound > kAsEps || o.findiff_estnoise == kEstnoiseWithCurv)) {
            int evals = 0;
            estimateRelativeError(ctx, p.x, &evals);
            // Remembered so that at least 10 iterations pass before the noise is estimated again.
            L.noiseIter = ctx->numIters;
        }
        if (!w.terminate && feasible && L.trialSteps > 0 && terminateOnFDError(ctx, tauO, L.optComplementarity) != 0) {
            ctx->returnCode = 0;
            w.terminate = 1;
        }
    }

    // 16.
    if ((ctx->returnCode == QX_RC_FEAS_XTOL || ctx->returnCode == QX_RC_FEAS_NO_IMPROVE) && L.optError < 100.0 * tauO)
        ctx->returnCode = QX_RC_NEAR_OPT;

    // 17.
    if (w.misqp) misqpAfterTests(ctx, fu, feasible);
}

}  // namespace quarix
