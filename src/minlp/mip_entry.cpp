// The mixed-integer solve entry QXL_mip_solve. It checks the context, hands
// a model without integer variables to the continuous solve and, for the
// others, runs under the context lock: the set-up shared with the
// continuous solve, the start point, the derivative check, the evaluation at
// the start point, the presolve analysis, the tuner hand-off, the
// classification and the AUTO resolution; then the method's record is
// created, run once, reported and freed.
#include <algorithm>
#include <cfloat>

#include "context/context.h"
#include "context/measures.h"
#include "context/problem.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "context/threads.h"
#include "eval/eval.h"
#include "kernels/kernels.h"
#include "minlp/minlp.h"
#include "minlp/minlp_run_internal.h"
#include "minlp/mip_internal.h"
#include "params/option_values.h"
#include "params/params.h"
#include "presolve/presolve.h"
#include "quarix.h"

namespace quarix {

namespace {

// Marks the span in which the fatal exit unwinds to this entry.
class MipUnwindScope {
public:
    explicit MipUnwindScope(QX_context* ctx) : ctx_(ctx) { ++ctx_->unwindDepth; }
    ~MipUnwindScope() { --ctx_->unwindDepth; }
    MipUnwindScope(const MipUnwindScope&) = delete;
    MipUnwindScope& operator=(const MipUnwindScope&) = delete;
private:
    QX_context* ctx_;
};

// The caller's arguments, as the run hands them to its steps.
using MipArgs = RunArgs;

// Puts an option back as it was on every exit of a scope.
class OptionRestore {
public:
    explicit OptionRestore(int32_t* option) : option_(option), value_(*option) {}
    ~OptionRestore() { *option_ = value_; }
    OptionRestore(const OptionRestore&) = delete;
    OptionRestore& operator=(const OptionRestore&) = delete;
private:
    int32_t* option_;
    int32_t value_;
};

// Result of a step that means "go on" (return codes are <= 0).
constexpr int kContinue = 1;
// mip_intvar_strategy: complementarity reformulation of the integers.
constexpr int32_t kIntvarComplementarity = 2;

// Whether per-variable or option strategies turn the integers into
// something else; a least-squares model keeps its integers as they are.
bool intvarStrategyApplies(QX_context* ctx) {
    QxOptions& o = ctx->opt;
    const QxMinlpFields& m = ctx->mip;
    // Strategies set through the legacy call or the public interface.
    const int32_t perVariable =
        m.numRelaxStrategies + m.numCompStrategies + ctx->api.numRelaxStrategies + ctx->api.numMpecStrategies;
    const bool applies =
        perVariable > 0 || o.mip_intvar_strategy == 1 || o.mip_intvar_strategy == kIntvarComplementarity;
    if (!applies) return false;
    if (ctx->leastSquares && o.mip_intvar_strategy == kIntvarComplementarity) {
        logPrintf(ctx, "WARNING: Option mip_intvar_strategy=%d is not valid when solving a least-squares model.\n",
                  o.mip_intvar_strategy);
        logPrintf(ctx, "         This option setting will be ignored.\n");
        o.mip_intvar_strategy = 0;
        return false;
    }
    return true;
}

bool misqpStart(const QxOptions& o) { return o.mip_method == kMipMethodMisqp || o.mip_relaxable == kMipRelaxableNone; }

// An exit before the method: the code, status 5, and the solving flag
// cleared (the caller's lock guard releases the mutex).
int endEarly(QX_context* ctx, int code) {
    ctx->returnCode = code;
    ctx->solveStatus = kSolveEnded;
    ctx->solving = 0;
    return code;
}

// Counters, timers, scalings of the integers, gap tolerances and results.
void beginSolve(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    QxMinlpFields& m = ctx->mip;
    ctx->numIters = ctx->numFCevals = ctx->numGAevals = ctx->numHevals = ctx->numHVevals = 0;
    ctx->numMinorIters = ctx->numCGiters = 0;
    m.mipNumNodes = m.mipNumSolves = 0;
    m.mipNumLpSolves = m.mipNumLpIters = m.mipNumEvals = 0;
    if (QXL_timers* t = ctx->timers; t != nullptr) {
        std::fill(t->cpuTotal, t->cpuTotal + QXL_NUM_CPU_TIMERS, 0.0f);
        std::fill(t->wallTotal, t->wallTotal + QXL_NUM_WALL_TIMERS, 0.0f);
        cpuTimerStart(t, QX_CPU_MIP);
        timerStart(t, QX_WALL_MIP);
    }
    // An integer variable is branched on in its own units.
    for (int j = 0; j < p.numVars; ++j) {
        if (!mipIsIntegerVar(ctx, j)) continue;
        if (p.xScaleFactors != nullptr) p.xScaleFactors[j] = 1.0;
        if (p.xScaleCenters != nullptr) p.xScaleCenters[j] = 0.0;
    }
    m.gapTolAbs = ctx->opt.opttolabs;
    m.gapTolRel = ctx->opt.opttol;
    m.mipAbsGap = m.mipRelGap = m.mipIncumbentObj = DBL_MAX;
}

void setUpServices(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    checkHonorBndsOption(ctx);
    resetFiniteDiffAccuracy(ctx);
    copyVarBounds(ctx, p.xLoBnds, p.xUpBnds);
    initThreading(ctx, &ctx->threadsReady);
    loadBlasLibrary(ctx, &ctx->opt.blasoption, ctx->opt.blasoptionlib, &ctx->blasLoaded, &ctx->blasTable);
}

// The start point: computed when none was given, else moved into the
// bounds; the mixed-integer SQP method also wants integral integers.
void prepareStartPoint(QX_context* ctx, const MipArgs& a) {
    QxProblemData& p = ctx->prob;
    if (ctx->noInitialPoint == 1) {
        logPrintf(ctx, "No start point provided -- Quarix computing one.\n");
        logPrintf(ctx, "\n");
        perturbInitialPoint(ctx, &ctx->randState, 1, 0, 1, p.xLoBnds, p.xUpBnds, p.x);
        if (a.x != nullptr && a.x != p.x) std::copy(p.x, p.x + p.numVars, a.x);
    } else if (ctx->inUse.honorbnds != kHonorbndsNo) {
        MINLPshiftStartPoint(ctx, p.x);
    }
    if (misqpStart(ctx->opt)) MISQPshiftStartPoint(ctx, p.x);
}

int runDerivativeCheck(QX_context* ctx) {
    const QxOptions& o = ctx->opt;
    if (o.derivcheck == kDerivcheckNone) return kContinue;
    if (legacyDerivCheckWanted(ctx, LegacyPairs::kFuncGradOnly)) {
        const double* point = ctx->noInitialPoint == 1 ? nullptr : ctx->prob.x;
        const int rc = derivativeCheckAtSolveStart(ctx, point, ctx->prob.lambda, ctx->creatorUserPtr);
        return rc == 0 ? kContinue : endEarly(ctx, rc);
    }
    if (o.derivcheck_terminate == kDerivcheckStopAlways) {
        logPrintf(ctx, "EXIT: Derivative check finished.\n");
        return endEarly(ctx, QX_RC_DERIV_CHECK_TERMINATE);
    }
    return kContinue;
}

// The evaluation at the start point that the mixed-integer SQP method
// needs; an evaluation limit ends the solve, other failures only switch
// the presolve off.
int evaluateStartPoint(QX_context* ctx) {
    if (!misqpStart(ctx->opt)) return kContinue;
    ctx->solveProgress1 = 0;
    int32_t status = 0;
    const int rc = callbackEvalFCGAatX0(ctx, &status, 1);
    ctx->solveProgress1 = 3;
    if (rc >= 0) return kContinue;
    if (ctx->returnCode == QX_RC_FEVAL_LIMIT_INFEAS || ctx->returnCode == QX_RC_FEVAL_LIMIT_FEAS)
        return endEarly(ctx, ctx->returnCode);
    logPrintf(ctx, "WARNING: Evaluation error in Quarix presolver.\n");
    logPrintf(ctx, "         No presolve will be applied.\n");
    ctx->opt.presolve = kOptionOff;
    // The failed evaluation does not end the solve.
    ctx->returnCode = 0;
    if (ctx->solveStatus == kSolveEnded) ctx->solveStatus = kSolveReady;
    return kContinue;
}

// The presolve analysis; the methods other than the mixed-integer SQP
// method presolve their own subproblems.
int analyse(QX_context* ctx, MipModelClass& k) {
    QxProblemData& p = ctx->prob;
    QxOptions& o = ctx->opt;
    allocIterateStore(ctx, p.numVars, p.numCons, p.jacNnz);
    int rc;
    {
        // Only the mixed-integer SQP method keeps the presolve on.
        OptionRestore keep(&o.presolve);
        if (o.mip_method != kMipMethodMisqp) o.presolve = kOptionOff;
        rc = presolveAnalyze(ctx);
    }
    if (ctx->pre.convexModel == 1) k.convex = 1;
    if (rc != 1) return endEarly(ctx, rc);
    return kContinue;
}

void publishToCaller(QX_context* ctx, const MipArgs& a) {
    const QxProblemData& p = ctx->prob;
    if (a.obj != nullptr) *a.obj = p.objValue;
    if (a.x != nullptr && a.x != p.x) std::copy(p.x, p.x + p.numVars, a.x);
    if (a.lambda != nullptr && a.lambda != p.lambda) std::copy(p.lambda, p.lambda + p.numVars + p.numCons, a.lambda);
}

int tunerHandOff(QX_context* ctx, const MipArgs& a) {
    if (ctx->suppressReports == 0 && ctx->opt.outlev > 0) printOptionValues(ctx);
    const int rc = mipTunerHandOff(ctx);
    ctx->returnCode = rc;
    publishToCaller(ctx, a);
    ctx->solving = 0;
    return rc;
}

// The code of the run as the solve reports it; hands the incumbent back
// after a search that ended without success.
int mapResult(QX_context* ctx, MINLPsolver* s, int rc, const MipArgs& a) {
    QxProblemData& p = ctx->prob;
    const int32_t method = ctx->opt.mip_method;
    if (method == kMipMethodMisqp && (rc == 0 || rc == QX_RC_NEAR_OPT) && !ctx->bar.meas.fstopvalReached)
        rc = s->incumbentFound ? QX_RC_MIP_EXH_FEAS : QX_RC_MIP_EXH_INFEAS;
    ctx->returnCode = rc;
    ctx->solveStatus = kSolveEnded;
    if (rc == QX_RC_OPEN_FILE_ERR || rc == QX_RC_OUT_OF_MEMORY) ctx->errorState = 1;
    if (rc != 0 && method != kMipMethodMisqp && a.obj != nullptr && a.x != nullptr && a.lambda != nullptr &&
        MINLPgetIncumbent(s, a.obj, a.x, a.lambda, p.c) == 1) {
        p.objValue = *a.obj;
        if (a.x != p.x) std::copy(a.x, a.x + p.numVars, p.x);
        if (a.lambda != p.lambda) std::copy(a.lambda, a.lambda + p.numVars + p.numCons, p.lambda);
    }
    return rc;
}

// Creates the method's record, runs it once and frees it.
int runMethod(QX_context* ctx, const MipModelClass& k, const MipArgs& a) {
    QxProblemData& p = ctx->prob;
    QxOptions& o = ctx->opt;
    QxMinlpFields& m = ctx->mip;
    m.gomoryFlag = (o.mip_gomory == kMipCutRoot || o.mip_gomory == kMipCutTree) ? 1 : 0;
    m.liftProjectFlag = o.mip_liftproject == kMipCutRoot ? 1 : 0;
    if (o.mip_method == kMipMethodMisqp && o.mip_multistart == kOptionOn) o.ms_enable = kOptionOn;

    m.solver = MINLPcreate(ctx, k.linear, k.convex);
    const bool residuals = ctx->leastSquares && p.numRsds > 0;
    double* values = residuals ? p.r : p.c;
    double* jacobian = residuals ? p.rsdJacValues : p.jacValues;
    int rc = MINLPrun(m.solver, p.x, p.lambda, a.evalStatus, &p.objValue, values, p.objGradValues, jacobian,
                      p.hessValues, nullptr, a.userParams);
    publishToCaller(ctx, a);
    MINLPaddFinalHistory(ctx, m.solver);
    rc = mapResult(ctx, m.solver, rc, a);
    if (o.mip_method != kMipMethodBb) printFinalStats(ctx, rc, a.x, a.lambda, p.c, a.obj);
    ctx->solving = 0;
    MINLPfree(ctx, &m.solver);
    if (o.debug == kDebugExecution) ctx->checksum = contextChecksum(ctx);
    return rc;
}

// Steps of the solve between the lock and the unlock.
int solveLocked(QX_context* ctx, const MipArgs& a) {
    ctx->solving = 1;
    if (ctx->opt.outlev > 0) printBanner(ctx);
    beginSolve(ctx);
    MipModelClass k = MINLPclassifyModel(ctx);
    setUpServices(ctx);
    prepareStartPoint(ctx, a);
    int rc = runDerivativeCheck(ctx);
    if (rc == kContinue) rc = evaluateStartPoint(ctx);
    if (rc == kContinue) rc = analyse(ctx, k);
    if (rc != kContinue) return rc;
    MINLPwarnNonconvex(ctx);
    if (ctx->opt.tuner == kOptionOn) return tunerHandOff(ctx, a);
    MINLPresolveAutoOptions(ctx, k.linear, k.convex);
    return runMethod(ctx, k, a);
}

}  // namespace

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QXL_mip_solve(QX_context* qc, double* x, double* lambda, int evalStatus, double* obj,
                                    double* c, double* objGrad, double* jac, double* hess, double* hessVector,
                                    void* userParams) {
    if (checkContext(qc, 0, "QXL_mip_solve") != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState || !qc->problemLoaded) return QX_RC_ILLEGAL_CALL;
    return qxGuard(qc, [&] {
        if (intvarStrategyApplies(qc)) return MINLPsolveModifiedModel(qc, x, lambda, obj, userParams);
        if (qc->mip.hasIntVars == 0 && !mipAnyIntegerVar(qc)) {
            qc->isMip = 0;
            return QXL_solve(qc, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams);
        }
        if (qc->isMip == 0) return QX_RC_ILLEGAL_CALL;
        // A finished solve stays as it ended until the caller restarts it.
        if (qc->solveStatus == kSolveEnded) return static_cast<int>(kSolveEnded);
        if (qc->solveStatus != kSolveReady) return QX_RC_ILLEGAL_CALL;

        const MipArgs args{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams};
        ContextLock lock(&qc->contextMutex);
        bool ended = false;
        int rc;
        {
            MipUnwindScope unwind(qc);
            rc = qxGuard(qc, [&] {
                const int code = solveLocked(qc, args);
                ended = true;
                return code;
            });
        }
        if (!ended) {
            // The fatal exit: its code is the solve's; the run's record goes.
            if (obj != nullptr) *obj = qc->prob.objValue;
            qc->returnCode = rc;
            MINLPfree(qc, &qc->mip.solver);
        }
        qc->solving = 0;
        return rc;
    });
}
