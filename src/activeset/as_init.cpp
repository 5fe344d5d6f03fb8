// The start of an active-set solve: the mode of the run, the linear solver
// of its systems, the layout of the penalty LP and its engine handles, the
// workspace, the start values of the work state, the start point taken from
// the context (the solve set-up evaluated it there) and the first
// termination test.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/activeset.h"
#include "activeset/as_linalg.h"
#include "activeset/as_lp_engine.h"
#include "activeset/as_misqp.h"
#include "activeset/as_main.h"
#include "activeset/as_penalty_lp.h"
#include "activeset/as_steps.h"
#include "context/context.h"
#include "context/measures.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "context/timers.h"
#include "eval/eval_internal.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// Relaxation marks of the older branch and bound.
constexpr int32_t kRelaxFresh = 1;
constexpr int32_t kRelaxKeep = 2;
constexpr int32_t kMipMethodOlderBnb = 4;

template <class T>
void grow(QX_context* ctx, T** slot, int64_t count, void (*alloc)(QX_context*, T**, int64_t)) {
    alloc(ctx, slot, std::max<int64_t>(count, 1));
}

// Ends the initialisation: the code, status 5 and the timing report.
int endInit(QX_context* ctx, int32_t code) {
    ctx->returnCode = code;
    ctx->solveStatus = kSolveEnded;
    printActiveSetTimings(ctx);
    return 0;
}

bool qpPenaltyOff(const QX_context* ctx) {
    const int32_t q = ctx->opt.act_qppenalty;
    return ctx->inUse.algorithm == kAlgSqp && !ctx->as.work.misqp &&
           (q == 0 || (q == -1 && ctx->pre.numConsSolver >= 1000));
}

// The elastic rows of the penalty LP by mode: every row, or the rows of
// nonlinear constraints (and every range and complementarity row).
void countElasticRows(QX_context* ctx) {
    QxAsLoopState& L = ctx->as.loop;
    const QxAsWorkState& w = ctx->as.work;
    const int32_t* types = ctx->pre.cTypesSolver;
    L.elasticRowsEq = L.elasticRowsIneq = 0;
    if (L.elasticMode == kAsElasticNone) return;
    int32_t ranges = 0, nonlinEq = 0, nonlinIneq = 0, ineqCons = 0;
    for (int32_t j = 0; j < w.m; ++j) {
        const int32_t t = w.conType[j];
        const bool linear = types != nullptr && (types[j] == 1 || types[j] == -1);
        if (t == kAsConRange) ++ranges;
        if (t == kAsConEquality) nonlinEq += !linear;
        else if (t != 0) {
            ++ineqCons;
            nonlinIneq += !linear;
        }
    }
    if (L.elasticMode == kAsElasticAll) {
        L.elasticRowsEq = w.nEq;
        L.elasticRowsIneq = ineqCons + ranges + w.nCompRows;
    } else {
        L.elasticRowsEq = nonlinEq;
        L.elasticRowsIneq = nonlinIneq + ranges + w.nCompRows;
    }
}

void classifyConstraints(QX_context* ctx) {
    QxAsLoopState& L = ctx->as.loop;
    const int32_t* types = ctx->pre.cTypesSolver;
    const int32_t m = ctx->pre.numConsSolver;
    QxAsWorkState& w = ctx->as.work;
    int32_t linear = 0;
    w.nLinEq = w.nLinIneq = 0;
    for (int32_t j = 0; j < m; ++j) {
        if (types != nullptr && types[j] != 1 && types[j] != -1) continue;
        ++linear;
        if (w.conType[j] == kAsConEquality) ++w.nLinEq;
        else if (w.conType[j] != 0) w.nLinIneq += w.conType[j] == kAsConRange ? 2 : 1;
    }
    L.hasLinearCons = linear > 0;
    L.allLinear = linear == m;
    L.nonlinearCons = m - linear;
}

// The constraint named in the messages: its user index (the solver index
// when the presolve kept no map) and its name when the model has names.
void undefinedConstraint(QX_context* ctx, int32_t solverIndex) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    int32_t user = solverIndex;
    for (int32_t k = 0; pre.conMap != nullptr && k < p.numCons; ++k)
        if (pre.conMap[k] == solverIndex) {
            user = k;
            break;
        }
    if (p.cNames != nullptr && user < p.numCons && p.cNames[user] != nullptr)
        logPrintf(ctx, "\nERROR: Constraint %s is undefined at the initial point.\n", p.cNames[user]);
    else
        logPrintf(ctx, "\nERROR: Constraint c[%d] is undefined at the initial point.\n", user);
    logPrintf(ctx, "       Please choose an initial point where all functions are defined.\n");
}

double largestMagnitude(int32_t n, const double* v) {
    double m = 0.0;
    for (int32_t i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

// The crossover's start: the working set guessed from the barrier point and
// the LP radius that keeps the other items inactive. False when the solve
// ends at once.
bool crossoverStart(QX_context* ctx) {
    QxActiveSetFields& a = ctx->as;
    QxAsWorkState& w = a.work;
    QxAsLoopState& L = a.loop;
    const QxProblemData& p = ctx->prob;
    saveIterate(ctx, p.x, p.lambda, ctx->leastSquares ? nullptr : p.c, p.objGradValues,
                ctx->leastSquares ? nullptr : p.jacValues, L.startInfeasibility, DBL_MAX, p.objValue);
    slqpFillCrossoverItems(ctx);
    a.asTrustRadius = w.deltaLP;
    crossoverInit(ctx);
    double radius = 0.0, s = 0.0;
    crossoverMaxStep(ctx, &radius, &s);
    if (!slqpCrossoverRadius(ctx, s)) return false;
    if (!w.unconstrained && slqpWarmStartCrossover(ctx) < 0) return false;
    return true;
}

}  // namespace

bool slqpCrossoverRadius(QX_context* ctx, double s) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    const bool weakBarrier = creatorIsMipSubsolve(ctx->creatorKind) && ctx->drv.savedBarrierCode < -199;
    if (weakBarrier) {
        w.fixedWorkingSet = 0;
        w.deltaLP = std::max(s, 1e-5);
    } else {
        w.deltaLP = s;
        if (slqpCrossoverOverfull(ctx)) {
            w.fixedWorkingSet = 0;
            if (ctx->opt.bar_maxcrossit <= 1) {
                ctx->solveStatus = kSolveEnded;
                L.crossoverRestored = 1;
                ctx->returnCode = ctx->drv.savedBarrierCode;
                if (ctx->opt.outlev > 1) logPrintf(ctx, "Crossover mode unable to improve solution\n");
                return false;
            }
        } else {
            w.fixedWorkingSet = 1;
        }
    }
    w.delta = std::sqrt(static_cast<double>(std::max(w.n, 1))) * w.deltaLP / kAsLpRadiusFactor;
    return true;
}

int32_t slqpChooseLinsolver(QX_context* ctx, int32_t n) {
    int32_t& ls = ctx->inUse.linsolver;
    if (ls == kLinsolverMa86 || ls == kLinsolverMa97) ls = kLinsolverHybrid;
    return asLinsolverCode(ls, n);
}

bool slqpCrossoverOverfull(const QX_context* ctx) { return ctx->as.asWorkSize > ctx->as.asNumVars; }

void slqpAllocWorkspace(QX_context* ctx, int32_t n, int32_t m) {
    QxAsLoopState& L = ctx->as.loop;
    const int32_t rows = ctx->as.work.nRows;
    asReserveStepArrays(ctx);
    if (n > L.nCapacity || L.dN == nullptr) {
        for (double** v : {&L.dN, &L.eqpStep, &L.penGrad, &L.modelGrad, &L.scratch}) grow(ctx, v, n, allocDoubleArray);
        L.nCapacity = n;
    }
    if (rows > L.rowCapacity || L.rLin == nullptr) {
        for (double** v : {&L.rLin, &L.rowSigns}) grow(ctx, v, rows, allocDoubleArray);
        L.rowCapacity = rows;
    }
    if (m > L.mCapacity || L.c == nullptr) {
        grow(ctx, &L.c, m, allocDoubleArray);
        grow(ctx, &L.cTrial, m, allocDoubleArray);
        L.mCapacity = m;
    }
    const int32_t mUser = ctx->prob.numCons;
    if (mUser > L.mUserCapacity || L.cUser == nullptr) {
        grow(ctx, &L.cUser, mUser, allocDoubleArray);
        L.mUserCapacity = mUser;
    }
    const int64_t k = static_cast<int64_t>(n) + m;
    if (k > L.lambdaCapacity || L.lambda == nullptr) {
        for (double** v : {&L.lambda, &L.candA, &L.candB, &L.candC, &L.candRaw}) grow(ctx, v, k, allocDoubleArray);
        L.lambdaCapacity = k;
    }
    if (ctx->inUse.algorithm == kAlgSqp) asMarkMissingDiagonals(ctx);
    if (L.crossover) slqpReserveCrossoverItems(ctx);
}

void slqpReleaseLoopState(QX_context* ctx) {
    QxAsLoopState& L = ctx->as.loop;
    for (double** v : {&L.dN, &L.eqpStep, &L.rLin, &L.penGrad, &L.modelGrad, &L.c, &L.cTrial, &L.cUser, &L.lambda, &L.candA,
                       &L.candB, &L.candC, &L.candRaw, &L.scratch, &L.rowSigns})
        freeDoubleArray(v);
    L.nCapacity = L.rowCapacity = L.mCapacity = L.mUserCapacity = 0;
    L.lambdaCapacity = 0;
    slqpReleaseCrossoverItems(ctx);
    misqpRelease(ctx);
}

int slqpInitialize(QX_context* ctx) {
    QxActiveSetFields& a = ctx->as;
    QxAsWorkState& w = a.work;
    QxAsLoopState& L = a.loop;
    QxPresolveFields& pre = ctx->pre;
    const QxProblemData& p = ctx->prob;
    const QxOptions& o = ctx->opt;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;

    // 1.
    ctx->solveStatus = kSolveRunning;
    L.started = 1;
    if (!openActiveSetDebugLogs(ctx)) {
        ctx->solveStatus = kSolveEnded;
        return 0;
    }
    // 2. The mixed-integer SQP mode belongs to the SQP algorithm.
    w.misqp = ctx->as.misqpMark != 0 && ctx->inUse.algorithm == kAlgSqp ? 1 : 0;
    a.misqp.jumpToTrial = a.misqp.radiusReset = 0;
    L.crossover = ctx->drv.crossover != 0 ? 1 : 0;
    const int32_t linsolver = slqpChooseLinsolver(ctx, n);

    // 4.
    const bool keep = L.relaxationMark == kRelaxKeep && o.mip_method == kMipMethodOlderBnb && w.n == n &&
                      w.m == m && w.x != nullptr;
    if (!keep) {
        asSetupRows(ctx);
        w.unconstrained = pre.unconstrained;
        w.boundsOnly = pre.boundConstrained;
        w.crossover = L.crossover;
        L.qpPenalty = qpPenaltyOff(ctx) ? 0 : 1;
        if (pre.linearProgram || L.qpPenalty == 0) L.elasticMode = kAsElasticNone;
        else L.elasticMode = o.act_lppenalty == 2 ? kAsElasticNonlinear : kAsElasticAll;
        if (L.crossover) L.elasticMode = kAsElasticAll;
        countElasticRows(ctx);
        classifyConstraints(ctx);
        asInitLinsys(ctx, n, ctx->inUse.algorithm == kAlgSqp);
        ctx->as.linsys.linsolver = linsolver;
        // An unconstrained problem needs no LP engine, but its SQP steps
        // still lay out their QP in the LP arrays.
        if (w.unconstrained && ctx->inUse.algorithm == kAlgSqp && slqpInitLpState(ctx, L.elasticMode) < 0) return 0;
        if (!w.unconstrained) {
            if (slqpInitLpState(ctx, L.elasticMode) < 0) return 0;
            const int rc = lpEngineOpen(ctx);
            if (rc != 0) {
                if (asDebugOn(ctx) && o.outlev > 0 && o.act_lpsolver == kLpsolverInternal)
                    asDebugLine(ctx, "\nCould not create CLP model.\n");
                return endInit(ctx, QX_RC_LP_SOLVER_ERR);
            }
        }
        slqpAllocWorkspace(ctx, n, m);
    } else {
        w.crossover = L.crossover;
    }

    // 5. Constants and counters.
    w.nuCap = kAsPenaltyCap;
    w.penaltyDecreaseLimit = kAsPenaltyDecreaseLimit;
    w.penaltyRaiseRequest = w.largePenaltyCount = w.penaltyDecreaseCount = 0;
    w.tinyReductionCount = w.smallChangeCount = w.smallChange = 0;
    w.restartCount = w.restartFlag = w.itersSinceRestart = 0;
    w.modelSearchFresh = 0;
    w.tauTol = 1e-8;
    w.stepFraction = 0.8;
    w.sigmaLast = 0.0;
    w.terminate = 0;
    w.nu = w.nuIterStart = ctx->penaltyParameter;
    L.gradRepairAllowed = L.finalLpAllowed = 1;
    L.stationaryStart = L.crossoverRestored = 0;
    L.trialSteps = L.crossIters = L.crossTrials = 0;
    L.modelCauchySteps = L.linViolChecks = L.linViolCount = 0;
    L.xtolCount = L.ftolCount = L.fdXtolCount = L.fdFtolCount = 0;
    L.feasibleIters = 0;
    L.prevFeasible = w.feasible = 0;
    L.noiseIter = 0;
    L.lastPrinted = -1;
    L.multSource = kAsMultCurrent;
    std::fill(L.objHistory, L.objHistory + kAsObjHistory, 0.0);
    L.objHistoryMax = -DBL_MAX;

    // 6. Warm start across solves.
    if (L.relaxationMark != kRelaxKeep || o.act_lpsolver == kLpsolverCplex) L.relaxationMark = kRelaxFresh;
    a.lp.needsReload = 1;

    // 7.-9.
    std::copy(pre.xSolver, pre.xSolver + n, w.x);
    w.xNorm2 = asNorm2(n, w.x);
    if (!L.crossover) {
        w.dNorm2 = 0.0;
        L.feasError = L.optError = DBL_MAX;
    }
    L.optStationarity = L.optComplementarity = DBL_MAX;
    L.sqpEnabled = ctx->inUse.algorithm == kAlgSqp && !pre.linearProgram && ctx->creatorKind != kCreatorNestedQp;
    const double rootN = std::sqrt(static_cast<double>(std::max(n, 1)));
    w.delta = pre.linearProgram ? 1e100 : rootN * o.delta;
    w.lpRadiusFactor = kAsLpRadiusFactor;
    w.eqpScale = w.eqpFraction = 1.0;
    w.stepAccepted = 1;
    w.deltaI = w.prevDeltaI = std::floor(std::min(w.delta, 1e15));
    w.dIntNormInf = 0.0;
    w.fixedWorkingSet = w.trialPending = 0;
    w.sqpStep = w.sqpFallback = w.lineSearch = 0;
    w.lastStepKind = 1;
    w.stepKind = kAsStepNoEqp;
    w.alpha = 1.0;

    // 11.
    if (!w.unconstrained) {
        if (slqpClearLpBasis(ctx) < 0) return 0;
        w.deltaLP = kAsLpRadiusFactor * w.delta / rootN;
    }
    // 12.
    if (asDebugOn(ctx)) timerStopAccumulate(ctx->timers, QX_WALL_SETUP);

    // 13. The start point as the solve set-up left it.
    std::copy(pre.solverC, pre.solverC + m, L.c);
    if (p.c != nullptr && !ctx->leastSquares) std::copy(p.c, p.c + p.numCons, L.cUser);
    std::copy(pre.solverLambda, pre.solverLambda + n + m, L.lambda);
    w.objective = pre.solverObj;
    L.objUser = p.objValue;

    // 14.-16.
    w.pointDefined = 1;
    if (!std::isfinite(w.objective)) {
        w.pointDefined = 0;
        logPrintf(ctx, "ERROR: Objective function undefined at the initial point.\n");
        logPrintf(ctx, "       Please choose an initial point where the objective is defined.\n");
    }
    const int32_t bad =
        slqpConResiduals(ctx, m, w.nEq, pre.solverC, pre.cLoBndsSolver, pre.cUpBndsSolver, w.conType, w.r, w.x);
    if (bad >= 0) {
        w.pointDefined = 0;
        undefinedConstraint(ctx, bad);
    }
    if (!w.pointDefined) return endInit(ctx, QX_RC_EVAL_ERR);

    // 17. The start derivatives in active-set rows.
    const int rc = asRowsFromSolverDerivatives(ctx, w.x, w.g);
    if (rc != 0) return endInit(ctx, ctx->returnCode);
    L.gradMaxRef = L.gradMaxStart = largestMagnitude(n, w.g);

    // 18.
    if (!w.unconstrained && slqpBuildLpMatrixPattern(ctx) < 0) return 0;

    // 19.
    w.violation = slqpViolationL1(ctx, w.r);
    L.startViolationL1 = w.violation;
    double conViol = 0.0, varViol = 0.0;
    L.startInfeasibility = maxInfeasibility(ctx, p.numCons, p.numVars, ctx->leastSquares ? nullptr : p.c, p.cLoBnds,
                                            p.cUpBnds, p.x, p.xLoBnds, p.xUpBnds, &conViol, &varViol);
    // A crossover keeps the scale of the barrier run that it continues.
    L.feasScale = std::max(1.0, L.crossover ? ctx->feasScale : L.startInfeasibility);

    // 20.
    if (w.misqp) misqpInit(ctx, L.startInfeasibility);

    // 21.
    w.muNormRef = 0.0;
    if (o.outlev > 1 && !L.crossover && !w.misqp) printIterHeader(ctx, o.outlev, 0, w.objective, L.startInfeasibility);
    if (o.outlev > 1 && asDebugOn(ctx))
        printActiveSetSummaryHeader(ctx, &a.activeSetDebugState, ctx->numIters, w.objective,
                                    QxActiveSetStartValues{w.violation, w.nu});

    // 22.
    if (L.crossover) {
        if (!crossoverStart(ctx)) return ctx->solveStatus == kSolveEnded && L.crossoverRestored ? 1 : 0;
        return 1;
    }

    // 23.
    projectMultiplierSigns(ctx, m, pre.solverConBndType, pre.cLoBndsSolver, pre.cUpBndsSolver, pre.solverC, n,
                           pre.solverVarBndType, pre.xLoBndsSolver, pre.xUpBndsSolver, pre.xSolver, L.lambda);
    slqpTerminate(ctx, 1);
    if (w.terminate) {
        if (!pre.linearProgram) {
            logPrintf(ctx, "\nWARNING: The initial point is a stationary point and only the first order\n");
            logPrintf(ctx, "         optimality conditions have been verified.\n");
        }
        L.stationaryStart = 1;
        ctx->solveStatus = kSolveEnded;
    }
    return 1;
}

}  // namespace quarix
