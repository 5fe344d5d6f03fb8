// The continuous solve entry QXL_solve and QXL_restart. The entry checks and
// locks the context, prepares the problem (least-squares set-up, bound
// checks, threads, BLAS back end, start point, derivative check, evaluation
// at the start point, presolve) and hands it to one driver; it ends with the
// final report, the end of the solving state and the unlock.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "context/context.h"
#include "context/measures.h"
#include "context/problem.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "context/test_seams.h"
#include "context/threads.h"
#include "driver/driver_internal.h"
#include "driver/ma_run.h"
#include "driver/ms_state.h"
#include "driver/solve_state.h"
#include "driver/tuner_run.h"
#include "eval/eval.h"
#include "kernels/kernels.h"
#include "params/option_values.h"
#include "params/params.h"
#include "presolve/presolve.h"
#include "quarix.h"

namespace quarix {

namespace {

// Marks the span in which the fatal exit unwinds to this entry.
class EntryUnwindScope {
public:
    explicit EntryUnwindScope(QX_context* ctx) : ctx_(ctx) { ++ctx_->unwindDepth; }
    ~EntryUnwindScope() { --ctx_->unwindDepth; }
    EntryUnwindScope(const EntryUnwindScope&) = delete;
    EntryUnwindScope& operator=(const EntryUnwindScope&) = delete;
private:
    QX_context* ctx_;
};

struct EntryArgs {
    double* x;
    double* lambda;
    double* obj;
};

// The end of a solve that stopped early: status 5 and the code.
int endEarly(QX_context* ctx, int code) {
    ctx->solveStatus = kSolveEnded;
    ctx->returnCode = code;
    return code;
}

void writeObjective(QX_context* ctx, const EntryArgs& a) {
    if (a.obj != nullptr) *a.obj = ctx->prob.objValue;
}

void warnZeroTolerances(QX_context* ctx) {
    const QxOptions& o = ctx->opt;
    const struct {
        double value;
        const char* line;
    } tests[] = {
        {o.feastol, "         Setting feastol=0, enforces a zero feasibility error tolerance.\n\n"},
        {o.feastolabs, "         Setting feastol_abs=0, enforces a zero feasibility error tolerance.\n\n"},
        {o.opttol, "         Setting opttol=0, enforces a zero optimality error tolerance.\n\n"},
        {o.opttolabs, "         Setting opttol_abs=0, enforces a zero optimality error tolerance.\n\n"},
    };
    for (const auto& t : tests) {
        if (t.value != 0.0) continue;
        logPrintf(ctx, "WARNING: Quarix termination test changed in version 9.0.\n");
        logPrintf(ctx, "%s", t.line);
    }
}

// The derivative check and its two exits; 0 to go on.
int runDerivativeCheck(QX_context* ctx) {
    if (ctx->opt.derivcheck == kDerivcheckNone) return 0;
    if (legacyDerivCheckWanted(ctx, LegacyPairs::kAllFive))
        return derivativeCheckAtSolveStart(ctx, ctx->prob.x, ctx->prob.lambda, ctx->creatorUserPtr);
    if (ctx->opt.derivcheck_terminate == kDerivcheckStopAlways) {
        logPrintf(ctx, "EXIT: Derivative check finished.\n");
        ctx->returnCode = QX_RC_DERIV_CHECK_TERMINATE;
        return QX_RC_DERIV_CHECK_TERMINATE;
    }
    return 0;
}

double* values(QX_context* ctx) { return ctx->leastSquares ? ctx->prob.r : ctx->prob.c; }

// Makes the iterate store and saves the current point in it.
void startIterateStore(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    allocAndSaveIterate(ctx, p.numVars, p.numCons, p.jacNnz, p.x, p.lambda, ctx->leastSquares ? nullptr : p.c,
                        p.objGradValues, ctx->leastSquares ? nullptr : p.jacValues, ctx->absFeasError,
                        ctx->absOptError, p.objValue);
}

// The final report of the entry with the optimality error the solve left.
void finalReport(QX_context* ctx, int writeCsv, int printStatistics) {
    QxProblemData& p = ctx->prob;
    const double optScale = ctx->optimalityScale > 0.0 ? ctx->optimalityScale : 1.0;
    const double feasScale = ctx->feasScale > 0.0 ? ctx->feasScale : 1.0;
    printFinalSummary(ctx, writeCsv, ctx->returnCode, p.numVars, p.numCons, p.x, p.objValue, ctx->absFeasError,
                      feasScale, ctx->absOptError, optScale, p.c, p.lambda, printStatistics);
}

void printDriverHeader(QX_context* ctx) {
    if (ctx->suppressReports == 0 && ctx->opt.outlev > 0) {
        printOptionValues(ctx);
        printProblemClass(ctx);
    }
    printProblemCharacteristics(ctx);
}

// A driver of sub-solves left its best result in the context; the caller's
// arrays receive it as from a single solve. The report has no CSV row; the
// tuner prints its own summary instead.
int handBackDriverResult(QX_context* ctx, const EntryArgs& a, bool report) {
    QxProblemData& p = ctx->prob;
    if (a.x != nullptr && a.x != p.x) std::copy(p.x, p.x + p.numVars, a.x);
    if (a.lambda != nullptr && a.lambda != p.lambda) std::copy(p.lambda, p.lambda + p.numVars + p.numCons, a.lambda);
    writeObjective(ctx, a);
    if (ctx->timers != nullptr) {
        timerStopAccumulate(ctx->timers, QX_WALL_SOLVE);
        cpuTimerStopAccumulate(ctx->timers, QX_CPU_SOLVE);
    }
    if (report) finalReport(ctx, 0, 1);
    return ctx->returnCode;
}

// Result of a preparation step that means "go on" (return codes are <= 0).
constexpr int kContinue = 1;

// Release of the last solve, least-squares set-up, banner, counters.
int beginSolve(QX_context* ctx) {
    if (ctx->restartMode == 1 && ctx->solving == 0) freeLinearSolverData(ctx);
    ctx->solving = 1;
    ctx->returnCode = 0;
    if (ctx->leastSquares) {
        int32_t byProducts = 0;
        const int rc = setupGaussNewtonHessian(ctx, &byProducts);
        // The CG steps use Gauss-Newton products and no matrix.
        ctx->eval.gnByProducts = byProducts;
        if (rc == 1) reportOutOfMemory(ctx);
        if (rc != 0) return endEarly(ctx, QX_RC_INTERNAL_ERROR);
    }
    if (ctx->opt.outlev > 0 && !ctx->isMip && !ctx->isMipSubproblem) printBanner(ctx);
    ctx->numIters = ctx->numFCevals = ctx->numGAevals = ctx->numHevals = ctx->numHVevals = 0;
    ctx->numMinorIters = ctx->numCGiters = 0;
    ctx->drv.algorithmRuns = 0;
    // What an earlier solve stopped on must not colour this one's report.
    ctx->drv.satisfactory = 0;
    ctx->bar.meas.fstopvalReached = 0;
    ctx->bar.meas.finalPointFeasible = 0;
    return kContinue;
}

// Bounds, tolerances, honour-bounds option, saved bounds, threads and BLAS.
int checkProblem(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    QxOptions& o = ctx->opt;
    if (!checkBoundRange(ctx, p.xLoBnds, p.xUpBnds, p.cLoBnds, p.cUpBnds)) {
        // A node subproblem with such bounds is only infeasible; the tree
        // search goes on with other nodes.
        int code = ctx->returnCode;
        if (ctx->isMipSubproblem) code = QX_RC_INFEASIBLE;
        else ctx->errorState = 1;
        return endEarly(ctx, code);
    }
    warnZeroTolerances(ctx);
    checkHonorBndsOption(ctx);
    ctx->bar.meas.fdTerminated = 0;
    resetFiniteDiffAccuracy(ctx);
    if (!(ctx->restartMode == 2 && p.origXLoBnds != nullptr && p.origXUpBnds != nullptr))
        copyVarBounds(ctx, p.xLoBnds, p.xUpBnds);
    initThreading(ctx, &ctx->threadsReady);
    loadBlasLibrary(ctx, &o.blasoption, o.blasoptionlib, &ctx->blasLoaded, &ctx->blasTable);
    return kContinue;
}

// Start point (made or projected), derivative check, evaluation there and
// the stop tests.
int prepareStartPoint(QX_context* ctx, const EntryArgs& a) {
    QxProblemData& p = ctx->prob;
    const QxOptions& o = ctx->opt;
    QxDriverFields& d = ctx->drv;
    if (ctx->noInitialPoint == 1 && !ctx->isMip) {
        if (o.outlev > 1) {
            logPrintf(ctx, "No start point provided -- Quarix computing one.\n");
            logPrintf(ctx, "\n");
        }
        const int kind = (o.bar_initpt == kInitptConvex || o.bar_initpt == kInitptNearBound) ? 1 : 3;
        perturbInitialPoint(ctx, &ctx->randState, 1, 0, kind, p.origXLoBnds, p.origXUpBnds, p.x);
    }
    if (p.honorBnds != nullptr)
        for (int j = 0; j < p.numVars; ++j)
            if (p.honorBnds[j] == kHonorbndsAlways) p.x[j] = std::max(p.xLoBnds[j], std::min(p.xUpBnds[j], p.x[j]));

    const int check = runDerivativeCheck(ctx);
    if (check != 0) return endEarly(ctx, check);

    d.evalAtX = 0;
    d.startEvalCode = callbackForFC(ctx, p.x, &p.objValue, values(ctx), ctx->creatorUserPtr);
    if (d.startEvalCode == 0) d.evalAtX = 1;
    d.startObjective = p.objValue;
    measureCurrentPoint(ctx);
    writeObjective(ctx, a);
    if (checkStartPointStop(ctx)) return ctx->returnCode;
    d.startInfeasibility = ctx->absFeasError;
    return kContinue;
}

// The presolve: settings, its evaluation, the analysis and what it decides.
int runPresolve(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    QxOptions& o = ctx->opt;
    QxDriverFields& d = ctx->drv;
    resolvePresolveSettings(ctx);
    const bool pairsWithLinear = ctx->eval.numCompCons > 0 && p.numLinearCons > 0;
    if (!ctx->isMip && ((o.presolve != kOptionOff && d.presolveLevel > kPresolveLevel1) || pairsWithLinear)) {
        ctx->solveProgress1 = 2;
        int32_t status = 0;
        if (callbackEvalFCGAatX0(ctx, &status, 1) == 0) {
            d.evalAtX = 3;
        } else if (ctx->returnCode == QX_RC_FEVAL_LIMIT_INFEAS || ctx->returnCode == QX_RC_FEVAL_LIMIT_FEAS) {
            return endEarly(ctx, ctx->returnCode);
        } else {
            logPrintf(ctx, "WARNING: Evaluation error in Quarix presolver.\n");
            logPrintf(ctx, "         No presolve will be applied.\n");
            o.presolve = kOptionOff;
            ctx->inUse.honorbnds = kHonorbndsAlways;
            // The solve goes on without the presolve: the failed evaluation
            // does not end it.
            ctx->returnCode = 0;
            if (ctx->solveStatus == kSolveEnded) ctx->solveStatus = kSolveReady;
        }
        ctx->solveProgress1 = 4;
    }

    startIterateStore(ctx);

    if (o.debug == kDebugProblem && ctx->timers != nullptr) timerStart(ctx->timers, QX_WALL_PRESOLVE);
    const int presolved = presolveAnalyze(ctx);
    if (o.debug == kDebugProblem && ctx->timers != nullptr) timerStopAccumulate(ctx->timers, QX_WALL_PRESOLVE);
    if (presolved != 1) {
        endEarly(ctx, presolved);
        measureCurrentPoint(ctx);
        ctx->absOptError = DBL_MAX;
        ctx->optimalityScale = 1.0;
        if (o.out_csvinfo != kOptionOff) {
            openCsvFile(ctx);
            writeCsvHeader(ctx);
        }
        if (!ctx->isMip) {
            const bool csvRow = !(o.tuner == kOptionOn || o.algorithm == kAlgMulti || (o.ms_enable == kOptionOn && !ctx->isMultistartSub));
            finalReport(ctx, csvRow ? 1 : 0, 1);
        }
        if (o.out_csvinfo != kOptionOff) closeCsvFile(ctx);
        return presolved;
    }
    const QxPresolveFields& pre = ctx->pre;
    if (pre.varStatus != nullptr && pre.presolveXLoBnds != nullptr && p.honorBnds != nullptr)
        for (int j = 0; j < p.numVars; ++j)
            if ((pre.varStatus[j] == 1 || pre.varStatus[j] == 2) && p.honorBnds[j] == kHonorbndsAlways)
                p.x[j] = std::max(pre.presolveXLoBnds[j], std::min(pre.presolveXUpBnds[j], p.x[j]));
    ctx->solveProgress1 = 5;
    ctx->presolveCompleted = 1;
    return kContinue;
}

// Hands the prepared context to one driver.
int dispatch(QX_context* ctx, const EntryArgs& a) {
    QxOptions& o = ctx->opt;
    if (o.tuner == kOptionOn) {
        printDriverHeader(ctx);
        tunerSolve(ctx, ctx->drv.startObjective);
        return handBackDriverResult(ctx, a, false);
    }
    if (o.algorithm == kAlgMulti) {
        ctx->inUse.algorithm = kAlgMulti;
        printDriverHeader(ctx);
        if (o.ms_enable == kOptionOn) {
            logPrintf(ctx, "WARNING: Option mutistart not valid when algorithm=%d (multi algorithms).\n", 5);
            logPrintf(ctx, "         Turning off multistart.\n");
            o.ms_enable = kOptionOff;
        }
        multiAlgSolve(ctx, ctx->drv.startObjective);
        return handBackDriverResult(ctx, a, true);
    }
    if (o.ms_enable == kOptionOn && !ctx->isMultistartSub) {
        printDriverHeader(ctx);
        parallelMultiStart(ctx, ctx->drv.startObjective);
        return handBackDriverResult(ctx, a, true);
    }

    const int single = solveSingle(ctx, a.x, a.lambda, a.obj);
    ctx->solveStatus = kSolveEnded;
    if (single < 0) ctx->errorState = 1;
    writeObjective(ctx, a);
    if (ctx->timers != nullptr) {
        timerStopAccumulate(ctx->timers, QX_WALL_SOLVE);
        cpuTimerStopAccumulate(ctx->timers, QX_CPU_SOLVE);
    }
    if (!ctx->isMip) finalReport(ctx, 1, ctx->drv.algorithmStarted);
    return ctx->returnCode;
}

// The steps of the entry between the lock and the unlock; returns the code.
int prepareAndSolve(QX_context* ctx, const EntryArgs& a) {
    int rc = beginSolve(ctx);
    if (rc == kContinue) rc = checkProblem(ctx);
    if (rc == kContinue) rc = prepareStartPoint(ctx, a);
    if (rc == kContinue) rc = runPresolve(ctx);
    if (rc != kContinue) return rc;
    if (ctx->noInitialPoint == 1 && !ctx->isMip && computedStartPoint(ctx, a.x, a.obj)) return ctx->returnCode;
    ctx->solveProgress1 = 7;
    ctx->solveStatus = kSolveReady;
    if (ctx->opt.out_csvinfo != kOptionOff) {
        openCsvFile(ctx);
        writeCsvHeader(ctx);
    }
    return dispatch(ctx, a);
}

}  // namespace

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QXL_solve(QX_context* qc, double* x, double* lambda, int evalStatus, double* obj, double* c,
                                double* objGrad, double* jac, double* hess, double* hessVector, void* userParams) {
    // The arguments below are for the drivers of sub-solves, which join
    // with their own issues; the single solve does not read them.
    (void)evalStatus;
    (void)c;
    (void)objGrad;
    (void)jac;
    (void)hess;
    (void)hessVector;
    (void)userParams;
    if (checkContext(qc, 0, "QXL_solve") != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState || !qc->problemLoaded || qc->solveStatus != kSolveReady) {
        qc->returnCode = QX_RC_ILLEGAL_CALL;
        return QX_RC_ILLEGAL_CALL;
    }
    ContextLock lock(&qc->contextMutex);
    // Test seam of the public solve's own tests: the hook stands in for the
    // whole continuous solve (see QxTestSeams).
    if (auto hook = seamsOf(qc).standInHook; hook != nullptr) {
        return qxGuard(qc, [&] {
            qc->solving = 1;
            ++qc->drv.standInSolves;
            hook(qc, 0);
            qc->returnCode = qc->drv.standInResult;
            if (obj != nullptr) *obj = qc->prob.objValue;
            qc->solving = 0;
            return qc->returnCode;
        });
    }
    const EntryArgs args{x, lambda, obj};
    int rc;
    {
        EntryUnwindScope unwind(qc);
        rc = qxGuard(qc, [&] { return prepareAndSolve(qc, args); });
    }
    // Also the fatal exit's code is the solve's.
    qc->returnCode = rc;
    // An AUTO the caller left is AUTO again for the next solve; a value the
    // caller set and the solve switched off stays switched off.
    if (qc->drv.optionsAsSetSaved != 0) {
        if (qc->drv.conicEnableAsSet == -1) qc->opt.bar_conic_enable = kConicAuto;
        if (qc->drv.xtolItersAsSet == 0) qc->opt.xtol_iters = 0;
        qc->drv.optionsAsSetSaved = 0;
    }
    if (obj != nullptr) *obj = qc->prob.objValue;
    qc->solving = 0;
    if (qc->opt.debug == kDebugExecution) qc->checksum = contextChecksum(qc);
    return rc;
}

extern "C" QX_API int QXL_restart(QX_context* qc, const double* x, const double* lambda) {
    if (checkContext(qc, 0, "QXL_restart") != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState || !qc->problemLoaded) return QX_RC_ILLEGAL_CALL;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        openLogFile(qc);
        if (qc->opt.debug == kDebugExecution) logPrintf(qc, "--- Debug: entered QXL_restart, status=%d\n", qc->solveStatus);
        QxProblemData& p = qc->prob;
        if (x != nullptr) {
            qc->noInitialPoint = 0;
            std::copy(x, x + p.numVars, p.x);
        } else {
            qc->noInitialPoint = 1;
        }
        const int64_t nm = static_cast<int64_t>(p.numVars) + p.numCons;
        if (p.lambda != nullptr) {
            if (lambda != nullptr) std::copy(lambda, lambda + nm, p.lambda);
            else std::fill(p.lambda, p.lambda + nm, 0.0);
        }
        qc->solving = 0;
        // The solver space of the last solve (its presolved bounds and
        // scaling) is built again from the problem as it is now.
        qc->pre.presolveDone = 0;
        qc->pre.scalingDone = 0;
        qc->suppressReports = 0;
        qc->solveProgress1 = 0;
        qc->presolveCompleted = 0;
        qc->solveProgress2 = 0;
        qc->solveStatus = kSolveReady;
        qc->restartMode = 1;
        return 0;
    });
}
