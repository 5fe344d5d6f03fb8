// The per-solve set-up of a single solve: resolved copies of the options the
// algorithms read, AUTO resolution, honour-bounds flags, quasi-Newton
// storage and the start point moved into its bounds.
#include <algorithm>
#include <cfloat>

#include "api/model.h"
#include "context/context.h"
#include "context/creator_kind.h"
#include "context/measures.h"
#include "context/reports.h"
#include "driver/driver_internal.h"
#include "driver/solve_state.h"
#include "eval/eval.h"
#include "params/option_values.h"
#include "params/params.h"

namespace quarix {

namespace {

// Clears what an earlier solve left behind. The optimality error starts at the largest double, so
// an error not yet measured cannot pass for a small one. evalAtX and absFeasError are left alone
// on purpose of use: placeStartPoint compares a shifted point with the incoming feasibility error,
// and evalAtX still tells which evaluations belong to the current x.
void resetPerSolveState(QX_context* ctx) {
    QxDriverFields& d = ctx->drv;
    ctx->returnCode = 0;
    d.satisfactory = d.crossover = d.restartRequest = d.algorithmStarted = 0;
    ctx->creatorStopFlag = 0;
    ctx->bar.modes.barrierMode = 1;
    ctx->absOptError = DBL_MAX;
    ctx->optimalityScale = 1.0;
    ctx->numIters = ctx->numMinorIters = ctx->numCGiters = 0;
    ctx->bar.loop.iterCount = 0;
    if (ctx->opt.debug == kDebugProblem && ctx->timers != nullptr) timerStart(ctx->timers, QX_WALL_SETUP);
}

// The model facts the option consistency fixes read.
OptionModelFacts optionModelFacts(const QX_context* ctx) {
    const QX_model* m = ctx->model;
    if (m == nullptr) return {0, 0, 0, 0};
    return {1, m->numL2norms, m->userGradients != 0 ? 1 : 0, (m->fdKinds & 2) != 0 ? 1 : 0};
}

// Only reads ctx->opt and writes to inUse, where setupSolve later replaces AUTO values and settles
// conflicts. It has to run before those steps, since it would overwrite their results with the raw
// options.
void fillResolvedCopies(QX_context* ctx, const SolverSpaceCounts& k) {
    const QxOptions& o = ctx->opt;
    QxValuesInUse& u = ctx->inUse;
    u.algorithm = o.algorithm;
    // The public solve chose the Hessian option; a legacy context takes the
    // option itself.
    if (u.hessopt == kHessAuto) u.hessopt = o.hessopt;
    u.maxit = o.maxit;
    u.bar_murule = o.bar_murule;
    u.bar_initpt = o.bar_initpt;
    u.bar_feasible = o.bar_feasible;
    u.bar_penaltyrule = o.bar_penaltyrule;
    u.bar_penaltycons = o.bar_penaltycons;
    u.linsolver = o.linsolver;
    u.bar_switchrule = o.bar_switchrule;
    u.act_qpalg = o.act_qpalg;
    u.linesearch = o.linesearch;
    u.bar_maxcorrectors = o.bar_maxcorrectors;
    u.bar_directinterval = o.bar_directinterval;
    u.initpenalty = o.initpenalty;
    ctx->penaltyParameter = o.initpenalty;
    u.bar_initmu = o.bar_initmu;
    u.bar_slackboundpush = o.bar_slackboundpush;
    u.bar_linsys = o.bar_linsys;
    u.restarts = o.restarts;
    u.ncvx_qcqp_init = o.ncvx_qcqp_init;
    // A penalty on equalities has no object without an equality row, nor has one on all rows
    // without rows. Both fall back to none.
    if (u.bar_penaltycons == kPenaltyconsEqualities && k.numEq == 0) u.bar_penaltycons = kPenaltyconsNone;
    if (u.bar_penaltycons == kPenaltyconsAll && k.mS == 0) u.bar_penaltycons = kPenaltyconsNone;
}

void announceShift(QX_context* ctx, int count, const char* what) {
    if (count == 1) logPrintf(ctx, "Quarix shifted start point %s (1 variable).\n", what);
    else logPrintf(ctx, "Quarix shifted start point %s (%d variables).\n", what, count);
}

void clearHonourFlags(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    if (p.honorBnds != nullptr) std::fill(p.honorBnds, p.honorBnds + p.numVars, 0);
}

// The start point against its bounds (step 17 of the set-up).
void placeStartPoint(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    QxDriverFields& d = ctx->drv;
    const QxOptions& o = ctx->opt;
    const int n = p.numVars;
    // Both presolved arrays must be present, otherwise both sides come from the problem's own
    // bounds; lo and up are never taken from different sources.
    const bool presolveOn = o.presolve != kOptionOff && pre.presolveXLoBnds != nullptr && pre.presolveXUpBnds != nullptr;
    const double* lo = presolveOn ? pre.presolveXLoBnds : p.xLoBnds;
    const double* up = presolveOn ? pre.presolveXUpBnds : p.xUpBnds;
    bool inside = true;
    // Tested against the problem's own bounds even when the presolved ones do the moving. The
    // result only chooses the wording of the last message: a point already within its bounds is
    // reported as moved further inside.
    for (int j = 0; j < n && inside; ++j) inside = p.x[j] >= p.xLoBnds[j] && p.x[j] <= p.xUpBnds[j];
    const bool repeat = ctx->suppressReports != 0;
    const int alg = ctx->inUse.algorithm;
    // The active-set methods may start on a bound, so x is only projected, with no push-off. With
    // bounds 0 and 5, a value of -1 becomes 0 and 3 stays as it is.
    if (alg == kAlgActive || alg == kAlgSqp) {
        int clamps = 0;
        for (int j = 0; j < n; ++j) {
            const double v = std::max(lo[j], std::min(up[j], p.x[j]));
            if (v != p.x[j]) {
                p.x[j] = v;
                ++clamps;
            }
        }
        if (clamps > 0) {
            // The stored values belong to the old point. Level 0 makes evaluateStartWithRetries
            // ask for function values again.
            d.evalAtX = 0;
            if (!repeat) announceShift(ctx, clamps, presolveOn ? "to satisfy presolved bounds" : "to satisfy bounds");
        }
        return;
    }
    const int h = ctx->inUse.honorbnds;
    const bool autoHonour = o.honorbnds == kHonorbndsAuto;
    // For the barrier methods, AUTO alone leaves a feasible start untouched. An in-use setting of
    // always or initial point, or a model with the mpec flag, moves it even when it is feasible.
    if (!((autoHonour && !d.feasible) || h == kHonorbndsAlways || h == kHonorbndsInitpt || pre.mpec)) return;
    const double oldInfeas = ctx->absFeasError;
    int moved = shiftStartPointIntoBounds(ctx, n, p.x, lo, up, p.honorBnds);
    if (moved == 0) return;
    d.evalAtX = 0;
    // The shifted point kept after its evaluation has just been measured.
    bool measured = false;
    // Only here is the shift a trial that can be taken back. With complementarity pairs or bounds
    // that must always be honoured, the moved point stays whatever it does to the feasibility
    // error.
    if (autoHonour && !pre.mpec && h != kHonorbndsAlways) {
        double* values = ctx->leastSquares ? p.r : p.c;
        const int rc = callbackForFC(ctx, p.x, &p.objValue, values, ctx->creatorUserPtr);
        measureCurrentPoint(ctx);
        // The shift is undone when the evaluation fails or the error grows too much. From 0.5 the
        // allowance is 0.001, so 0.5004 is kept and 0.502 is rejected; from 200 the allowance is
        // 0.2.
        if (rc != 0 || ctx->absFeasError - oldInfeas >= 0.001 * std::max(1.0, oldInfeas)) {
            double s1 = 0.0, s2 = 0.0;
            restoreIterate(ctx, &s1, &s2, &p.objValue, p.x, p.lambda, ctx->leastSquares ? nullptr : p.c,
                           p.objGradValues, ctx->leastSquares ? nullptr : p.jacValues);
            // A count of zero suppresses the message below. evalAtX stays at 0 here, so the point
            // put back is evaluated afresh later.
            moved = 0;
        } else {
            d.evalAtX = 1;
            measured = true;
        }
    }
    if (!measured) measureCurrentPoint(ctx);
    // Saves the point settled on above, whether shifted or put back, so the saved iterate agrees
    // with the start the solve really uses.
    saveIterate(ctx, p.x, p.lambda, ctx->leastSquares ? nullptr : p.c, p.objGradValues,
                ctx->leastSquares ? nullptr : p.jacValues, ctx->absFeasError, ctx->absOptError, p.objValue);
    if (moved == 0 || repeat) return;
    if (presolveOn)
        announceShift(ctx, moved, inside ? "further inside presolved bounds" : "to satisfy presolved bounds");
    else
        announceShift(ctx, moved, inside ? "further inside bounds" : "to satisfy bounds");
}

}  // namespace

// setupSolve calls this once the Hessian option is final, and runAlgorithm calls it again after a
// barrier restart has freed the workspace. In restart mode 2 only the quasiNewton flag is
// refreshed; sizes and arrays stay as they are. Sizes are at least 1, so an empty solver space
// still gets valid requests.
void allocateQuasiNewtonStorage(QX_context* ctx) {
    QxDriverFields& d = ctx->drv;
    const int h = ctx->inUse.hessopt;
    d.quasiNewton = (h == kHessBfgs || h == kHessSr1 || h == kHessLbfgs) ? 1 : 0;
    if (ctx->restartMode == 2) return;
    const int32_t nS = std::max(ctx->pre.numVarsSolver, 1);
    const int32_t lm = std::max(ctx->opt.lmsize, 1);
    d.qnHistoryWidth = h == kHessLbfgs ? nS : 1;
    d.qnMatrixOrder = h == kHessLbfgs ? 2 * lm : 1;
    if (!d.quasiNewton) return;
    allocDoubleArray(ctx, &ctx->bar.hess.prevObjGrad, nS);
    allocDoubleArray(ctx, &ctx->endSolve.solveWork1, nS);
    allocDoubleArray(ctx, &ctx->endSolve.solveWork2, nS);
    allocDoubleArray(ctx, &ctx->bar.hess.prevJacValues, std::max<int64_t>(ctx->pre.solverJacNnz, 1));
    if (h == kHessLbfgs) {
        allocDoubleArray(ctx, &ctx->endSolve.lbfgsS, static_cast<int64_t>(lm) * nS);
        allocDoubleArray(ctx, &ctx->endSolve.lbfgsY, static_cast<int64_t>(lm) * nS);
        // This matrix has order 2 * lmsize: a history of 10 gives 20 by 20, or 400 entries, while
        // the two arrays above hold 10 vectors of nS entries each. The 4LL keeps the product in 64
        // bits.
        allocDoubleArray(ctx, &ctx->endSolve.lbfgsU, 4LL * lm * lm);
    }
}

namespace {

void allocateFiniteDifferenceErrorArrays(QX_context* ctx) {
    const QxOptions& o = ctx->opt;
    // These arrays are needed only when forward differences are combined with the stop test based
    // on an error estimate; otherwise nothing is allocated and the flag is not set here.
    if (!((o.gradopt == kGradoptForward || o.gradopt == kGradoptUserForward) && o.findiff_terminate == kFindiffTerminateErrest)) return;
    const int64_t n = std::max(ctx->prob.numVars, 1), m = std::max(ctx->prob.numCons, 1);
    const int64_t records = ctx->model != nullptr ? std::max(ctx->model->numCallbacks, 1) : 1;
    QxEndOfSolveArrays& e = ctx->endSolve;
    allocDoubleArray(ctx, &e.fdPoint, n);
    allocDoubleArray(ctx, &e.fdLambda, m);
    if (o.gradopt == kGradoptForward) {
        // Room for n + 1 entries per callback record here and n in the next array: 3 variables and
        // 2 records give 8 and 6. The sum is formed in 64 bits.
        allocDoubleArray(ctx, &e.fdLagValues, (n + 1) * records);
        allocDoubleArray(ctx, &e.fdStepValues, n * records);
    }
    allocDoubleArray(ctx, &e.fdErrBound, n);
    ctx->eval.fdErrEnabled = 1;
}

}  // namespace

// The order of the steps matters. Options are copied and checked, AUTO values are resolved, then
// combinations that depend on the final algorithm are corrected. Honour flags follow, and last
// come storage and the start point, which read all of these. Conflicts are settled by changing a
// value rather than by failing, so the result is 0.
int setupSolve(QX_context* ctx) {
    QxOptions& o = ctx->opt;
    QxValuesInUse& u = ctx->inUse;
    QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const bool repeat = ctx->suppressReports != 0;
    resetPerSolveState(ctx);
    // Kept once per solve: a later set-up of the same solve sees the
    // resolved values.
    if (ctx->drv.optionsAsSetSaved == 0 && ctx->creatorKind == kCreatorUser) {
        // Both options are overwritten in ctx->opt itself further down, so the user's settings
        // have to be taken before that.
        ctx->drv.optionsAsSetSaved = 1;
        ctx->drv.conicEnableAsSet = o.bar_conic_enable;
        ctx->drv.xtolItersAsSet = o.xtol_iters;
    }

    checkOptionValues(ctx);
    if (!repeat && o.outlev > 0) printOptionValues(ctx);
    // The option checks and resolutions below change no solver-space size
    // or bound: one pass over the rows serves them all.
    const SolverSpaceCounts k = solverSpaceCounts(ctx);
    fillResolvedCopies(ctx, k);
    checkAlgorithmOptions(ctx, optionModelFacts(ctx));
    if (!repeat) printProblemClass(ctx, k);

    // Linear functions have zero second derivatives, so the exact Hessian has no entries. Changing
    // the option here, ahead of allocateQuasiNewtonStorage, also avoids storage that would serve
    // no purpose.
    if (pre.linearProgram && u.hessopt != kHessExact) {
        u.hessopt = kHessExact;
        pre.solverHessNnz = 0;
        if (!repeat) logPrintf(ctx, "Quarix changing hessopt to exact (because the problem is an LP).\n");
    }

    // The resolver gets addresses, so it can write its choices in place. All of them point into
    // inUse except xtol_iters, which is changed in the options themselves; its resolved value is
    // therefore recorded right after the call.
    const AutoOptions autos{&u.algorithm,     &u.bar_murule,        &u.bar_initpt,        &u.bar_penaltyrule,
                            &u.bar_penaltycons, &u.maxit,           &u.linsolver,         &u.bar_switchrule,
                            &u.act_qpalg,     &u.linesearch,        &o.xtol_iters,        &u.bar_initmu,
                            &u.bar_maxcorrectors, &u.bar_directinterval, &u.bar_slackboundpush};
    resolveAutoOptions(ctx, autos, k);
    ctx->drv.xtolItersResolved = o.xtol_iters;

    // Comes after the AUTO resolution so that it also overrides a rule chosen there.
    if (u.bar_murule != kMuruleMonotone && !k.hasInequalities) u.bar_murule = kMuruleMonotone;
    if (u.algorithm == kAlgCg && u.bar_murule > kMuruleAdaptive) {
        const int was = u.bar_murule;
        u.bar_murule = kMuruleMonotone;
        if (!repeat) {
            logPrintf(ctx, "WARNING: Option bar_murule=%d not valid for Interior/CG algorithm.\n", was);
            logPrintf(ctx, "         Switching to bar_murule=%d.\n", 1);
        }
    }
    // The test needs the resolved algorithm: an AUTO algorithm that became Interior/Direct keeps
    // this linesearch on an unconstrained model.
    if (u.linesearch == kLinesearchWeakWolfe) {
        if (!pre.unconstrained) {
            logPrintf(ctx, "WARNING:  The weak Wolfe linesearch option is currently only available for\n");
            logPrintf(ctx, "          unconstrained models. Changing 'linesearch' from %d to AUTO.\n", o.linesearch);
            u.linesearch = kLinesearchAuto;
        } else if (u.algorithm != kAlgDirect) {
            logPrintf(ctx, "WARNING:  The weak Wolfe linesearch option is currently only available for\n");
            logPrintf(ctx, "          the Interior/Direct algorithm. Changing 'linesearch' from %d to AUTO.\n",
                      o.linesearch);
            u.linesearch = kLinesearchAuto;
        }
    }
    const int l2norms = ctx->model != nullptr ? ctx->model->numL2norms : 0;
    // AUTO takes the conic treatment only with L2 norms and the Interior/Direct algorithm, so a
    // value resolved here cannot trigger the warning that follows; only one that was already set
    // can.
    if (o.bar_conic_enable == kConicAuto) o.bar_conic_enable = (l2norms > 0 && u.algorithm == kAlgDirect) ? kConicSoc : kConicNone;
    if (o.bar_conic_enable == kConicSoc && u.algorithm != kAlgDirect) {
        if (!repeat)
            logPrintf(ctx,
                      "WARNING: Option bar_conic_enable=1 not valid for algorithm=%d.\n"
                      "         Switching to bar_conic_enable=0.\n",
                      u.algorithm);
        o.bar_conic_enable = kConicNone;
    }
    // Warm start replaces only what the user left open, which is why the tests read the options
    // and not the copies in use. The first barrier parameter is the start infeasibility held
    // between 1e-6 and 0.1: 0.003 stays, 5 becomes 0.1 and 0 becomes 1e-6. The slack push then
    // follows that parameter, again up to 0.1.
    if (o.strat_warm_start == kOptionOn && (u.algorithm == kAlgDirect || u.algorithm == kAlgCg)) {
        if (o.bar_initpt == kInitptAuto) u.bar_initpt = kInitptNearBound;
        if (o.bar_initmu <= 0.0) u.bar_initmu = std::min(0.1, std::max(1e-6, ctx->drv.startInfeasibility));
        if (o.bar_slackboundpush <= 0.0) u.bar_slackboundpush = std::min(0.1, u.bar_initmu);
        if (o.honorbnds == kHonorbndsAuto && u.honorbnds != kHonorbndsAlways) u.honorbnds = kHonorbndsNo;
    }
    // Applies to subproblems below the root only. The flags of the single variables are cleared
    // too, because they are what shiftStartPointIntoBounds reads.
    if ((u.algorithm == kAlgDirect || u.algorithm == kAlgCg) && u.bar_penaltycons == kPenaltyconsViolatedAtStart && u.honorbnds != kHonorbndsNo &&
        ctx->isMipSubproblem && !ctx->drv.rootSubproblem) {
        u.honorbnds = kHonorbndsNo;
        clearHonourFlags(ctx);
        if (!repeat)
            logPrintf(ctx, "Quarix changing honorbnds to %d (because bar_penaltycons=%d in MIP subproblem).\n", 0,
                      u.bar_penaltycons);
    }
    // Without fixed variables, finite bounds or penalised constraints there is nothing to honour.
    if (u.honorbnds != kHonorbndsNo && k.numFixed == 0 && k.numFiniteBounds == 0 && u.bar_penaltycons == kPenaltyconsNone) {
        u.honorbnds = kHonorbndsNo;
        clearHonourFlags(ctx);
    }
    // What is still AUTO now depends on the start: a feasible one needs no honouring, an
    // infeasible one is moved inside at the start only.
    if (u.honorbnds == kHonorbndsAuto) u.honorbnds = ctx->drv.feasible ? kHonorbndsNo : kHonorbndsInitpt;
    // Only entries still at AUTO inherit the general setting; a choice made for a single variable
    // survives.
    if (p.honorBnds != nullptr)
        for (int j = 0; j < p.numVars; ++j)
            if (p.honorBnds[j] == kHonorbndsAuto) p.honorBnds[j] = u.honorbnds;
    // Runs after the clearing and filling above, so variables in a complementarity pair keep their
    // bounds honoured whatever the general setting became.
    if (ctx->eval.compPartner != nullptr && p.honorBnds != nullptr)
        for (int j = 0; j < p.numVars; ++j)
            if (ctx->eval.compPartner[j] >= 0) p.honorBnds[j] = kHonorbndsAlways;
    // Reported once honorbnds is resolved too, so that every line shows a
    // concrete value.
    printAutoChanges(ctx);

    if (o.cg_precond != kPrecondNone && u.algorithm != kAlgDirect && u.algorithm != kAlgCg) {
        if (!repeat) {
            logPrintf(ctx, "WARNING: Preconditioner only available for Interior-Point algorithms.\n");
            logPrintf(ctx, "         Turning off preconditioner (precond=0).\n");
        }
        o.cg_precond = kPrecondNone;
    }
    if (o.newpoint == kNewpointSaveOne || o.newpoint == kNewpointSaveAll) writeNewpointFile(ctx);
    // Needs the final hessopt, which the LP case above may have changed.
    allocateQuasiNewtonStorage(ctx);
    // An auxiliary relaxation of the quadratic structure gives the start
    // point; the auxiliary solve itself must not recurse.
    if (ctx->creatorKind != kCreatorStartPoint && u.ncvx_qcqp_init > kNcvxInitNone &&
        computeBilinearStartPoint(ctx, p.x) != 0) {
        ctx->drv.evalAtX = 0;
        if (o.outlev > 0) logPrintf(ctx, "Quarix set start point with the strategy specified by ncvx_qcqp_init.\n");
    }
    // Comes after the auxiliary start point, so that point is moved into its bounds as well, and
    // after the honour flags, which decide which variables may move.
    placeStartPoint(ctx);

    // Variables the presolve removed with a status from 1 to 3 take their presolved lower bound.
    // Doing this after placeStartPoint gives these values the last word. The message counts all
    // such variables, including those already at their value.
    if (o.presolve != kOptionOff && pre.varStatus != nullptr && pre.varRemoved != nullptr && pre.presolveXLoBnds != nullptr) {
        int fixed = 0;
        for (int j = 0; j < p.numVars; ++j) {
            const int s = pre.varStatus[j];
            if (pre.varRemoved[j] != 1 || s < 1 || s > 3) continue;
            ++fixed;
            if (p.x[j] != pre.presolveXLoBnds[j]) {
                p.x[j] = pre.presolveXLoBnds[j];
                ctx->drv.evalAtX = 0;
            }
        }
        if (fixed > 0 && !repeat) {
            if (fixed == 1) logPrintf(ctx, "Quarix fixing 1 variable eliminated from the presolve.\n");
            else logPrintf(ctx, "Quarix fixing %d variables eliminated from the presolve.\n", fixed);
        }
    }
    // The preconditioner's memory parameter of the algorithms that use it.
    if (u.algorithm == kAlgDirect || u.algorithm == kAlgCg || u.algorithm == kAlgActive) u.cg_pmem = o.cg_pmem;
    // Sized by the user's variables and constraints, not by the reduced solver space.
    allocateFiniteDifferenceErrorArrays(ctx);
    return 0;
}

}  // namespace quarix
