// Barrier initialisation: one run of the interior-point methods starts here.
// It lays out the barrier form of the solver-space problem, allocates the
// work state, builds the maps and the Jacobian structure, fills the start
// point with its slacks and forms the values and derivatives there from
// what the solve driver already evaluated.
#include <algorithm>
#include <cmath>
#include <vector>

#include "api/model.h"
#include "barrier/bar_cone.h"
#include "barrier/bar_cone_reform.h"
#include "barrier/bar_form.h"
#include "barrier/bar_modes.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_ineqs_form.h"
#include "barrier/bar_precond.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/qxlUtils.h"
#include "context/solve_status.h"
#include "eval/eval.h"
#include "params/option_values.h"
#include "context/measures.h"
#include "context/norm_pass.h"
#include "context/reports.h"

namespace quarix {

namespace {

// The user's constraint behind a solver row (the lower row for the upper
// half of a split ranged constraint), or -1.
int32_t userConstraint(const QX_context* ctx, int32_t row) {
    const QxPresolveFields& pre = ctx->pre;
    if (pre.splitPartner != nullptr && row >= pre.splitRowStart && pre.splitPartner[row] >= 0)
        row = pre.splitPartner[row];
    for (int32_t k = 0; pre.conMap != nullptr && k < ctx->prob.numCons; ++k)
        if (pre.conMap[k] == row) return k;
    return -1;
}

// 0, or -1 after the messages of an objective or a constraint that is not
// finite at the start point.
int undefinedStart(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    auto fail = [&] {
        ctx->eval.evalOk = 0;
        ctx->returnCode = QX_RC_EVAL_ERR;
        ctx->solveStatus = kSolveEnded;
        if (!b.cone.restartNoCones) printBarrierTimings(ctx);
        return -1;
    };
    if (!std::isfinite(pre.solverObj)) {
        logPrintf(ctx, "ERROR: Objective function undefined at the initial point.\n");
        logPrintf(ctx, "       Please choose an initial point where the objective is defined.\n");
        return fail();
    }
    for (int32_t i = 0; i < pre.numConsSolver; ++i) {
        if (std::isfinite(pre.solverC[i])) continue;
        const int32_t k = userConstraint(ctx, i);
        const char* name = (k >= 0 && ctx->prob.cNames != nullptr) ? ctx->prob.cNames[k] : nullptr;
        if (name != nullptr) logPrintf(ctx, "\nERROR: Constraint %s is undefined at the initial point.\n", name);
        else logPrintf(ctx, "\nERROR: Constraint c[%d] is undefined at the initial point.\n", k >= 0 ? k : i);
        logPrintf(ctx, "       Please choose an initial point where all functions are defined.\n");
        return fail();
    }
    return 0;
}

// Switch set-up of the run (the rules themselves belong to the mode
// switches).
void setupSwitching(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t rule = ctx->inUse.bar_switchrule;
    if (rule == kSwitchruleModerate || rule == kSwitchruleAggressive) {
        b.modes.switchOn = 1;
        b.modes.elasticPenaltyCap = 1.0;
        b.modes.elasticPenaltyCapInit = 1.0;
        const bool easy = ctx->inUse.algorithm == kAlgDirect && (ctx->pre.convexModel != 0 || b.form.allConsLinear != 0);
        b.modes.switchLevel = easy ? 3 : (rule == 2 ? 2 : 1);
    } else {
        b.modes.switchOn = 0;
        b.modes.elasticPenaltyCap = 1e6;
        b.modes.elasticPenaltyCapInit = 1000.0;
        b.modes.switchLevel = 1000000;
    }
}

// Weights of the objective and of the elastic variables, and the
// complementarity penalty.
void setupElasticWeights(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const bool mpec = pre.mpec != 0;
    b.modes.elasticPenalty = b.modes.switchOn ? 1.0 : 10.0;
    b.modes.elasticObjWeight = 1.0;
    bool weightsDone = false;
    if (ctx->opt.bar_initpi_mpec > 0.0 && b.modes.barrierMode == 1) {
        b.comp.complPenalty = ctx->opt.bar_initpi_mpec;
        weightsDone = true;
    } else if (b.modes.barrierMode == 1) {
        b.comp.complPenalty = 10.0;
    }
    if (weightsDone || !(mpec || b.modes.hasElastic)) return;

    double gmax = 0.0;
    for (int32_t j = 0; j < pre.numVarsSolver; ++j) gmax = std::max(gmax, std::fabs(pre.solverObjGrad[j]));
    double v = std::min(1e10, std::max(b.modes.elasticPenalty, 5.0 * gmax));
    const double cap = b.modes.elasticPenaltyCap;
    if (b.modes.switchOn && b.modes.barrierMode == 4) {
        v = cap;
        if (b.modes.objSwitchedOff) {
            b.modes.elasticObjWeight = kMachineEps;
            if (ctx->opt.bar_switchobj != kSwitchobjNone) v = 1000.0;
        } else {
            b.modes.elasticObjWeight = 1e-8;
        }
    }
    if (!mpec && v > cap) {
        b.modes.elasticPenalty = cap;
        b.modes.elasticObjWeight = std::max(kMachineEps, cap / v);
        v = cap;
    } else {
        b.modes.elasticPenalty = v;
    }
    b.comp.complPenalty = std::max(b.comp.complPenalty, v);
}

// The slacks and extra variables of the start point.
void startingSlacks(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    // A push that is not positive would leave slacks at 0 or below.
    const double push = std::max(ctx->inUse.bar_slackboundpush, b.it.slackFloor);
    initElasticVars(ctx, b.it.x);
    zeroRelaxationVars(ctx, b.it.x);
    if (b.cone.coneCount > 0 && !b.cone.restartNoCones) initSOConeConsStuff(ctx);
    // The auxiliary variables of rewritten norms before the slacks that
    // read them.
    if (b.cone.nNormAux > 0) coneVarMaps(ctx, b.cone.restartNoCones ? 0 : 1);
    initSlacks(ctx, pre.solverC, pre.cLoBndsSolver, pre.cUpBndsSolver, b.form.conBndType, b.form.boundVarIdx, push,
               b.form.boundSign, b.form.boundVal, b.it.x);
    // The cone blocks of x moved off e: their scaling point follows.
    if (b.cone.coneCount > 0) SOConeScalingPoint(ctx);
    if (!b.cone.restartNoCones) b.modes.relaxEqAtStart = b.form.nRelaxEq;
    // The runs after a switch and a switch back carry over what the
    // previous runs left.
    if (b.cone.restartNoCones && b.modes.barrierMode == kBarModeSwitchRequested) initFeasibilityRun(ctx);
    else if (b.cone.restartNoCones && b.modes.barrierMode == kBarModeBackRequested) initSwitchBackRun(ctx);
}

// Cone identification for the direct algorithm with exact Hessians on a
// first run; in every other case the L2-norm records are rewritten as
// quadratics. The dense QR null-space solve has no cone blocks, so with it
// the records are rewritten too. 0, or the -507 / -204 of the
// identification or the rewrite.
int32_t setupCones(QX_context* ctx, bool firstRun) {
    QxBarrierFields& b = ctx->bar;
    const bool identify =
        firstRun && ctx->inUse.algorithm == kAlgDirect && ctx->inUse.hessopt == kHessExact && ctx->inUse.linsolver != kLinsolverQr;
    int32_t rc = 0;
    if (identify) {
        b.cone.socpModel = 0;
        rc = identifySOCones(ctx);
        if (rc == QX_RC_BAD_CONSTRAINT || rc == QX_RC_INFEAS_CON_BOUNDS) return rc;
        rc = 0;
        if (b.cone.numConesIdentified > 0) {
            const int32_t obj = ctx->pre.objTypeSolver;
            bool conic = obj == -1 || obj == 1;
            for (int32_t i = 0; conic && i < ctx->pre.numConsSolver; ++i)
                conic = b.form.conFnType[i] == 1 || b.form.conFnType[i] == 3;
            b.cone.socpModel = conic ? 1 : 0;
            if (conic) {
                ctx->pre.convexModel = 1;
                if (ctx->opt.outlev >= 1) logPrintf(ctx, "The problem is identified as a SOCP.\n");
            }
        }
        return 0;
    }
    freeConeTemp(ctx, nullptr, 0);
    if (ctx->model != nullptr && ctx->model->numL2norms > 0) rc = reformulateConesAsQuadratics(ctx);
    return rc == QX_RC_BAD_CONSTRAINT || rc == QX_RC_INFEAS_CON_BOUNDS ? rc : 0;
}

// 14-16. The arrays of the run.
void allocRunArrays(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    initHessianState(ctx);
    const int64_t ds = b.hess.denseSize;
    allocBarrierArrays(ctx, ds * ds, ds * (static_cast<int64_t>(b.form.nPrimal) + b.form.nRows));
    allocPreconditioner(ctx);
    markMissingHessianDiagonals(ctx);
    // 11. The pairs' product terms in the Hessian block, before the KKT
    // structure counts its rows.
    if (ctx->pre.mpec != 0) mapComplementarityHessianEntries(ctx);
}

// 20-21. Maps and bounds, the barrier parameter and the structure of the
// Jacobian.
void layOutBarrierForm(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    const int32_t alg = ctx->inUse.algorithm;
    setupBarrierBounds(ctx, pre.xLoBndsSolver, pre.xUpBndsSolver, pre.cLoBndsSolver, pre.cUpBndsSolver, b.form.fixedVarIdx,
                       b.form.fixedVal, b.form.boundVarIdx, b.form.boundVal, b.form.boundSign, b.form.rowUpperOnly, b.form.conToRow, b.form.conBndType,
                       b.form.rowLo, b.form.rowUp, b.form.barXLo, b.form.barXUp);
    initBarrierParameter(ctx);
    jacobianStructure(ctx, b.form.jacRow, b.form.jacCol, b.form.jacColCount, b.form.jacColStart);
    // The equality column counts only exist for the Cholesky preconditioner.
    if (b.form.nnzEq > 0 && ctx->opt.cg_precond == kPrecondChol && algorithmBarrier(alg) && !b.modes.objSwitchedOff) {
        allocEqualityColumnArrays(ctx);
        equalityColumnCounts(ctx, b.form.jacRow, b.form.jacCol, b.form.eqColCount, b.form.eqColStart);
    }
    // Form ineqs chooses its eliminated rows from this run's Jacobian.
    if (b.lsys.kkt.form == 3 || b.lsys.aug.form == 3) elimRowsPattern(ctx);
    else freeEliminatedRows(ctx);
}

// 22. Structures and solver controls of the linear systems.
void setupLinearSystems(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t alg = ctx->inUse.algorithm;
    if (ctx->inUse.linsolver != kLinsolverQr) {
        if (!b.lsys.augInKkt) {
            allocAugStructure(ctx);
            initAugSolverControls(ctx);
        }
        if (alg == kAlgDirect) {
            allocKKTStructure(ctx);
            initKKTSolverControls(ctx);
            b.lsys.kkt.needsAnalysis = 1;
        }
    }
}

// 23-24. The start point as the driver evaluated it: 0, or -1 when a value
// is not finite there.
int loadStartPoint(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;
    b.meas.reportedObj = pre.solverObj;
    std::copy(pre.xSolver, pre.xSolver + n, b.it.x);
    std::copy(pre.solverLambda, pre.solverLambda + n + m, b.meas.multStart);
    std::copy(pre.solverC, pre.solverC + m, b.meas.resultC);
    return undefinedStart(ctx);
}

// 26. Start infeasibility and the iteration-log header.
void startInfeasibility(QX_context* ctx, bool firstRun) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const QxProblemData& p = ctx->prob;
    if (firstRun) {
        double conViol = 0.0, varViol = 0.0;
        b.it.feasError = maxInfeasibility(ctx, p.numCons, p.numVars, p.c, p.cLoBnds, p.cUpBnds, p.x, p.xLoBnds,
                                       p.xUpBnds, &conViol, &varViol);
        b.it.startInfeasibility = b.it.feasError;
        if (ctx->opt.outlev >= 2) printIterHeader(ctx, ctx->opt.outlev, 0, b.meas.reportedObj, b.it.feasError);
        // The set-up time runs from the solve's set-up to the first
        // iteration header.
        if (ctx->opt.debug == kDebugProblem && ctx->timers != nullptr) timerStopAccumulate(ctx->timers, QX_WALL_SETUP);
    } else if (b.modes.barrierMode == kBarModeSwitchRequested) {
        // The feasibility run starts its barrier parameter from the
        // constraint violation (no barrier term without slacks and cones).
        formfcFromValues(ctx, b.it.x, pre.solverC, &b.it.fExt, &b.it.phi, b.it.c, b.muRule.mu, pre.solverObj, b.it.cNoSlack,
                         &b.it.nNotInterior);
        if (b.form.nSlacks + b.cone.coneCount > 0) initMuFromInfeasibility(ctx, &b.muRule.muPrev, &b.muRule.muTol);
    }
}

// 27-30. Feasible mode, the values of the barrier form at x and the
// largest residual; returns the norm of the residuals.
double startValues(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    // 27. Whether the start point may start feasible mode.
    if (b.modes.feasWanted)
        testPointFeasible(ctx, b.it.x, pre.xLoBndsSolver, pre.xUpBndsSolver, pre.solverC, pre.cLoBndsSolver, 0.0,
                          ctx->opt.bar_feasmodetol, pre.cUpBndsSolver, ctx->inUse.honorbnds, b.modes.feasModeOn,
                          &b.modes.pointFeasible, &b.modes.pointInBounds);

    // 28. Values of the barrier form at x.
    formfcFromValues(ctx, b.it.x, pre.solverC, &b.it.fExt, &b.it.phi, b.it.c, b.muRule.mu, pre.solverObj, b.it.cNoSlack, &b.it.nNotInterior);
    if (pre.mpec != 0) b.comp.complRaw = b.comp.complRawTrial;

    // 29. Feasible mode from a feasible start; settings under which the
    // slacks start from a clean scale.
    const bool feasibleStart = b.modes.feasWanted && b.modes.pointFeasible;
    if (feasibleStart || ctx->inUse.honorbnds == kHonorbndsAlways || b.modes.hasElastic || pre.mpec != 0) {
        // The slack step fractions are still the 1.0 of their allocation.
        b.tr.cgRestricted = 0;
        if (feasibleStart) startFeasibleMode(ctx);
        else resetSlacks(ctx, b.it.x, &b.it.phi, b.it.c, b.muRule.mu, 0);
    }

    // 30. Largest residual and the residuals' norm in one pass (the norm
    // summed as vectorNorm2 sums it); the flexible penalty's reference.
    const double* const c = b.it.c;
    double maxAbsC = 0.0;
    const double normC = norm2Of(b.form.nRows, [&](int32_t r) {
        maxAbsC = std::max(maxAbsC, std::fabs(c[r]));
        return c[r];
    });
    b.it.maxAbsC = maxAbsC;
    if (ctx->inUse.bar_penaltyrule == kPenaltyruleFlex) b.ls.penaltyRef = std::min(1e8, std::max(b.ls.penaltyRef, 100.0 * normC));
    return normC;
}

// 31. Headers of the barrier debug files.
void printDebugHeaders(QX_context* ctx, bool firstRun) {
    QxBarrierFields& b = ctx->bar;
    if (ctx->opt.outlev > 1 && ctx->opt.debug == kDebugProblem && firstRun && b.dbg.barrierDebugLogs != nullptr) {
        QxBarrierStartValues start{};
        start.feasError = b.it.feasError;
        start.mu = b.muRule.mu;
        start.delta = b.tr.trustRadius;
        start.barObjective = b.it.phi;
        start.barFeasError = vectorNorm2(b.it.c, b.form.nRows);
        start.penalty = b.ls.penaltyParam;
        printBarrierSummaryHeader(ctx, &b.dbg.barrierDebugState, 0, b.meas.reportedObj, start);
    }
}

// 32-33. Gradient and Jacobian of the barrier form at x and the references
// of the first quasi-Newton update: 0, or -1 with the return code set when a
// derivative is not finite.
int startDerivatives(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver;
    // 32. Gradient and Jacobian of the barrier form at x.
    const int32_t rc = formgaFromValues(ctx, b.it.x, pre.solverObjGrad, pre.solverJac, b.it.gradPhi, b.it.jacVal, b.muRule.mu,
                                        &b.it.objGradMax);
    if (rc < 0) {
        ctx->returnCode = rc;
        ctx->solveStatus = kSolveEnded;
        if (!b.cone.restartNoCones) printBarrierTimings(ctx);
        return -1;
    }
    b.it.gradNorm = vectorNorm2(b.it.gradPhi, b.form.nPrimal);

    // 33. The first quasi-Newton update compares with these.
    const int32_t h = ctx->inUse.hessopt;
    if (hessoptQuasiNewton(h) && b.hess.prevObjGrad != nullptr) std::copy(pre.solverObjGrad, pre.solverObjGrad + n, b.hess.prevObjGrad);
    if (hessoptQuasiNewton(h) && b.hess.prevJacValues != nullptr)
        std::copy(pre.solverJac, pre.solverJac + pre.solverJacNnz, b.hess.prevJacValues);
    return 0;
}

// 36. Norms and the switch values; normC is the start values' norm of c,
// which nothing has changed since.
void startNorms(QX_context* ctx, double normC) {
    QxBarrierFields& b = ctx->bar;
    b.it.normX = vectorNorm2(b.it.x, b.form.nVars);
    b.it.normC = normC;
    if (b.modes.switchOn) switchWorkValues(ctx);
}

// 37. The convex initial-point rule.
void convexInitialPoint(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t alg = ctx->inUse.algorithm;
    b.loop.convexInitPt = 0;
    if (ctx->inUse.bar_initpt == kInitptConvex) {
        if (ctx->numIters == 0) {
            b.loop.convexInitPt = 1;
            if (alg == kAlgCg) b.tr.trustRadius = 1e20;
        } else if (alg == kAlgDirect && b.modes.restartPending) {
            b.loop.convexInitPt = 1;
        }
    }
}

// 38. The patterns of the projection preconditioner: 0, or -1 with the
// return code set.
int startPreconditioner(QX_context* ctx) {
    if (preconditionerWanted(ctx)) {
        const int32_t pc = initPreconditioner(ctx);
        if (pc != 0) {
            ctx->returnCode = pc > 0 ? QX_RC_OUT_OF_MEMORY : QX_RC_INTERNAL_ERROR;
            ctx->solveStatus = kSolveEnded;
            return -1;
        }
    }
    return 0;
}

}  // namespace

int barrierInitialize(QX_context* ctx) {
    const bool firstRun = ctx->bar.cone.restartNoCones == 0;

    // 1-3. Status, debug files, cones.
    ctx->solveStatus = kSolveRunning;
    if (firstRun && openBarrierDebugLogs(ctx) == 0) {
        ctx->solveStatus = kSolveEnded;
        return -1;
    }
    initConeState(ctx, firstRun);

    // 4-9. Classification, solvers, switching, counts, dimensions, forms.
    classifyBarrierProblem(ctx);
    // 2-3 (on the classification this run just made). Cones.
    const int32_t coneRc = setupCones(ctx, firstRun);
    if (coneRc != 0) return coneRc;
    setupSwitching(ctx);
    selectPenalisedCons(ctx);
    countRelaxedEqualities(ctx);
    computeBarrierDimensions(ctx);
    chooseLinearSystemForms(ctx);

    allocRunArrays(ctx);
    // The driver's crossover test reads the rows that carry a slack and
    // multiplier pair, and its first active-set step the barrier's last step.
    ctx->drv.barrierIneqRows = ctx->bar.form.nVarBnds + ctx->bar.form.nIneq;
    ctx->drv.barrierStep = ctx->bar.it.d;

    // 17-19. Weights, and the values the step records start the run with.
    // The mode state comes first: the loop's new-point flag reads its
    // restart request.
    setupElasticWeights(ctx);
    initModeState(ctx, firstRun);
    initLoopState(ctx, firstRun);
    initMeasureState(ctx, firstRun);
    initTrustState(ctx, firstRun);
    initMuRuleState(ctx);
    initIterateState(ctx);
    initLineSearchState(ctx, firstRun);
    initDirectState(ctx, firstRun);
    initLinsysState(ctx);
    initWatchdogState(ctx, firstRun);
    initComplementarityState(ctx);
    initStepState(ctx);  // penalty floor and the per-run counters of the step and line search

    // 20-22. Maps, bounds, barrier parameter, Jacobian structure and the
    // linear systems.
    layOutBarrierForm(ctx);
    setupLinearSystems(ctx);

    // 23-25. The start point, its slacks and extra variables.
    if (loadStartPoint(ctx) != 0) return -1;
    startingSlacks(ctx);

    // 26-38. Values, derivatives and the mode of the run at the start point.
    startInfeasibility(ctx, firstRun);
    const double normC = startValues(ctx);
    printDebugHeaders(ctx, firstRun);
    if (startDerivatives(ctx) != 0) return -1;
    startRunMode(ctx);
    startNorms(ctx, normC);
    convexInitialPoint(ctx);
    return startPreconditioner(ctx);
}

}  // namespace quarix
