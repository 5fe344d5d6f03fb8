// Optimality measures of the barrier iterate: infeasibility, stationarity
// and complementarity of the barrier form and of the solver-space problem,
// the barrier subproblem test, the feasibility flags and the optimality
// test. The returned point is kept in bar_optimality_point.cpp and the
// stall filter in bar_stall.cpp.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "barrier/bar_cone.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_optimality.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier.h"
#include "context/context.h"
#include "context/measures.h"
#include "eval/eval.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

double maxAbs(const double* v, int32_t from, int32_t to) {
    double r = 0.0;
    for (int32_t i = from; i < to; ++i) r = std::max(r, std::fabs(v[i]));
    return r;
}

// r := g - J' lambda over the primal vector.
void dualResidual(const QxBarrierFields& b, const double* g, const double* lambda, double* r) {
    for (int32_t j = 0; j < b.nPrimal; ++j) r[j] = g[j];
    for (int64_t e = 0; e < b.nnzJac; ++e) r[b.jacCol[e]] -= b.jacVal[e] * lambda[b.jacRow[e]];
}

// Problem-space measure of a solver-space multiplier vector mult (m + n,
// then the cone multipliers): fills stationarity and complementarity,
// returns their maximum. mult is corrected toward its sign conditions in
// place. The cones' complementarity is measured on the cone multipliers
// that follow the m + n entries.
double problemMeasure(QX_context* ctx, double* mult, double* g, double* stat, double* comp) {
    QxPresolveFields& pre = ctx->pre;
    const QxBarrierFields& b = ctx->bar;
    const double e = optimalityError(ctx, 0, pre.numVarsSolver, pre.numConsSolver, pre.solverJacNnz, mult,
                                     pre.solverJac, pre.solverJacVars, pre.solverJacCons, pre.solverObjGrad,
                                     pre.solverConBndType, pre.cLoBndsSolver, pre.cUpBndsSolver, pre.solverVarBndType,
                                     pre.xLoBndsSolver, pre.xUpBndsSolver, pre.xSolver, pre.solverC, g, stat, comp);
    if (b.coneCount == 0) return e;
    // The cone operation reads a full multiplier vector: place the cone
    // part where it sits among the rows.
    std::vector<double> rows(static_cast<size_t>(b.nRows) + 1, 0.0);
    const int32_t k = pre.numConsSolver + pre.numVarsSolver;
    std::copy(mult + k, mult + k + b.coneDim, rows.begin() + coneRowStart(b));
    updateSOConeCompErr(ctx, rows.data(), comp);
    return std::max(*stat, *comp);
}

// Multipliers of the cone and auxiliary rows, appended after the m + n
// solver-space ones for the measure's term lists.
int32_t appendedRows(const QxBarrierFields& b) { return b.coneDim + b.nNormAux; }

// Barrier multipliers mapped to the solver-space problem (out holds m + n
// + appendedRows entries).
void mapMultipliers(QX_context* ctx, const double* lambda, double* out) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t k = ctx->pre.numConsSolver + ctx->pre.numVarsSolver;
    toProblemMultipliers(ctx, lambda, out);
    for (int32_t q = 0; q < appendedRows(b); ++q) out[k + q] = lambda[b.nEq + b.nIneq + q];
    if (b.hasElastic && b.elasticObjWeight > 0.0)
        for (int32_t i = 0; i < k + appendedRows(b); ++i) out[i] /= b.elasticObjWeight;
}

bool monotoneRule(const QX_context* ctx) { return ctx->inUse.bar_murule == 1; }

}  // namespace

double barrierCompError(QX_context* ctx, const double* x, const double* lambda, const double* r, double mu) {
    const QxBarrierFields& b = ctx->bar;
    if (b.nSlacks == 0 && b.coneCount == 0) return 0.0;
    double worst = 0.0;
    for (int32_t k = 0; k < b.nSlacks; ++k) worst = std::max(worst, std::fabs(r[slackPrimalIndex(b, k)]));
    if (mu > 0.001) {
        coneComplementarityTerm(ctx, lambda, x, &worst, mu);
        return worst;
    }
    double d = 0.0;
    for (int32_t k = 0; k < b.nSlacks; ++k) {
        const double s = x[slackPrimalIndex(b, k)];
        const double z = lambda[slackRowIndex(b, k)];
        d = std::max(d, std::max(0.0, std::min({s * z, z, s}) - mu));
    }
    double value = std::min(d, worst);
    coneComplementarityTerm(ctx, lambda, x, &value, mu);
    return value;
}

int32_t checkOptimality(QX_context* ctx, double* x1, double* x2, double* lambdaWork, double* estimate,
                        double* kktWork, double feasTol, double optimalityTol) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;
    (void)x2;
    (void)kktWork;

    // 1. Start values.
    for (double& v : b.switchErr) v = DBL_MAX;
    const double optErrorOnEntry = b.optimalityError;
    b.decreaseMu = 0;
    b.multChoice = 2;
    const bool switchActive = b.objSwitchedOff != 0;
    const bool directStep = b.lastStepKind == 2;
    const bool firstMeasure = b.measuredCount == 0;
    for (int32_t j = 0; j < n; ++j) pre.xSolver[j] = b.x[j];

    // 2. Infeasibility.
    double conViol = 0.0, varViol = 0.0;
    if (b.nRows > 0) {
        b.rowResidualMax = maxAbs(b.c, 0, b.nRows);
        b.feasError = maxInfeasibility(ctx, p.numCons, p.numVars, p.c, p.cLoBnds, p.cUpBnds, p.x, p.xLoBnds,
                                       p.xUpBnds, &conViol, &varViol);
        if (pre.record != nullptr)
            b.feasErrorSolver = maxInfeasibility(ctx, m, n, pre.solverC, pre.cLoBndsSolver, pre.cUpBndsSolver,
                                                 pre.xSolver, pre.xLoBndsSolver, pre.xUpBndsSolver, &conViol,
                                                 &varViol);
        else
            b.feasErrorSolver = b.feasError;
    } else {
        b.rowResidualMax = b.feasError = b.feasErrorSolver = 0.0;
    }
    if (pre.numCompConsSolver > 0) {
        const double v = complementarityViolation(ctx, pre.xSolver);
        b.compViolation = v;
        b.feasErrNoComp = b.feasError;
        b.feasError = std::max(b.feasError, v);
        b.feasErrorSolver = std::max(b.feasErrorSolver, v);
    }
    if (b.barrierMode != 3) b.feasErrorBest = firstMeasure ? b.feasError : std::min(b.feasErrorBest, b.feasError);

    std::vector<double> r(static_cast<size_t>(b.nPrimal) + 1, 0.0);
    if (b.nRows == 0) {
        // 3. Without rows only the gradient counts.
        b.statErr = b.optimalityError = b.dualInfeas = b.kktErr = maxAbs(b.gradPhi, 0, b.nVars);
        b.compErr = b.compInfeas = 0.0;
        for (int32_t j = 0; j < n; ++j) pre.solverObjGrad[j] = b.gradPhi[j];
    } else {
        // 4. The multipliers to test.
        const bool lambdaOnly = ((b.nSlacks == 0 || directStep) && !b.retryPending) ||
                                (!b.factorCurrent && !b.lambdaFromStep) || (b.augInKkt && !b.kktHoldsAug);
        const double* working = b.lambda;
        const double* est = b.lambda;
        if (!lambdaOnly) {
            leastSquaresMultipliers(ctx);
            if (ctx->returnCode < 0) return 0;
            for (int32_t i = 0; i < b.nRows; ++i) estimate[i] = b.lambdaTrial[i];
            // The estimate's sign-corrected copy is the one to test.
            std::copy(b.lambdaPos, b.lambdaPos + b.nRows, lambdaWork);
            working = lambdaWork;
            est = estimate;
        } else {
            for (int32_t i = 0; i < b.nRows; ++i) lambdaWork[i] = b.lambda[i];
            working = lambdaWork;
        }

        // 5. Barrier-form errors.
        if (switchActive) {
            for (int32_t j = 0; j < b.nPrimal; ++j) x1[j] = j < b.nVars ? b.gradPhi[j] : 0.0;
            dualResidual(b, x1, est, r.data());
            double slackMax = 0.0;
            for (int32_t k = 0; k < b.nSlacks; ++k) slackMax = std::max(slackMax, std::fabs(r[slackPrimalIndex(b, k)]));
            b.switchErr[0] = maxAbs(r.data(), 0, b.nVars);
            b.switchErr[1] = slackMax;
            b.switchErr[2] = std::max(b.switchErr[0], slackMax);
            b.switchErr[3] = b.rowResidualMax;
        }
        dualResidual(b, b.gradPhi, working, r.data());
        b.statErr = maxAbs(r.data(), 0, b.nVars);
        b.compErr = barrierCompError(ctx, b.x, working, r.data(), b.mu);
        const bool lpOrQp = pre.linearProgram || pre.quadraticProgram;
        if (b.nBounds > 0 && b.coneCount == 0 && (!directStep || !lpOrQp)) {
            boundMultiplierCorrection(ctx, lambdaWork);
            dualResidual(b, b.gradPhi, working, r.data());
            b.statErr = maxAbs(r.data(), 0, b.nVars);
            b.compErr = barrierCompError(ctx, b.x, working, r.data(), b.mu);
        }

        // 6. Problem-space optimality.
        const int32_t k = m + n;
        const size_t kAll = static_cast<size_t>(k + appendedRows(b)) + 1;
        std::vector<double> candA(kAll, 0.0), candB(kAll, 0.0), candC(kAll, 0.0), g(n + 1, 0.0);
        double stA = 0, coA = 0, stB = 0, coB = 0, stC = 0, coC = 0;
        if (switchActive) {
            mapMultipliers(ctx, est, candB.data());
            b.optimalityError = problemMeasure(ctx, candB.data(), g.data(), &stB, &coB);
            b.dualInfeas = b.switchErr[0];
            b.compInfeas = b.switchErr[1];
            b.multChoice = 0;
            for (int32_t i = 0; i < b.nRows; ++i) b.lambdaReport[i] = est[i];
        } else {
            mapMultipliers(ctx, working, candA.data());
            const double errA = problemMeasure(ctx, candA.data(), g.data(), &stA, &coA);
            double best = errA, st = stA, co = coA;
            const std::vector<double>* taken = &candA;
            const double* reportFrom = working;
            if (!(b.nSlacks == 0 || directStep)) {
                mapMultipliers(ctx, est, candB.data());
                const double errB = problemMeasure(ctx, candB.data(), g.data(), &stB, &coB);
                if (!(errA < errB)) {
                    best = errB, st = stB, co = coB;
                    taken = &candB;
                    reportFrom = est;
                    b.multChoice = 0;
                }
            }
            if (b.iterations == 0 && firstMeasure) {
                for (int32_t i = 0; i < k; ++i) candC[i] = pre.solverLambda[i];
                for (int32_t j = 0; j < b.coneDim; ++j) candC[k + j] = b.lambda[coneRowStart(b) + j];
                projectMultiplierSigns(ctx, m, pre.solverConBndType, pre.cLoBndsSolver, pre.cUpBndsSolver,
                                       pre.solverC, n, pre.solverVarBndType, pre.xLoBndsSolver, pre.xUpBndsSolver,
                                       pre.xSolver, candC.data());
            } else {
                mapMultipliers(ctx, b.lambdaReport, candC.data());
            }
            const double errC = problemMeasure(ctx, candC.data(), g.data(), &stC, &coC);
            if (errC < best) {
                best = errC, st = stC, co = coC;
                taken = &candC;
                b.multChoice = 1;
            }
            b.optimalityError = best;
            b.dualInfeas = st;
            b.compInfeas = co;
            // The taken candidate's multipliers and gradient go to the
            // solver space (the sign-corrected bound multipliers with them).
            std::vector<double> gTaken(n + 1, 0.0);
            double s0 = 0, c0 = 0;
            std::vector<double> copy(*taken);
            problemMeasure(ctx, copy.data(), gTaken.data(), &s0, &c0);
            for (int32_t i = 0; i < k; ++i) pre.solverLambda[i] = copy[i];
            coneRowMultipliers(ctx, copy.data() + k, pre.solverLambda);
            if (b.multChoice != 1)
                for (int32_t i = 0; i < b.nRows; ++i) b.lambdaReport[i] = reportFrom[i];
        }
        b.kktErr = std::max(b.statErr, b.compErr);
    }

    // 7. The first measurement's stationarity.
    if (firstMeasure) b.dualInfeasStart = b.dualInfeas;

    // 8. Stall test.
    if (!monotoneRule(ctx) && (b.nSlacks > 0 || b.coneCount > 0) && b.watchdogState == 0) stallTest(ctx);

    // 9. Barrier subproblem test.
    const double F = b.feasScale * b.muTol;
    const double G = std::max(b.optimalityScale, maxAbs(b.gradPhi, 0, b.nVars)) * b.muTol;
    const bool error = b.iterOutcome == 3;
    const bool watchdog = b.watchdogState != 0;
    bool proximal = false;
    if (b.nSlacks > 0 && switchActive) {
        if (F >= b.rowResidualMax && b.acceptedCount >= 100 && b.mu > 1e-8) {
            proximal = true;
            if (b.mu <= b.muMin) b.muMin = 0.1 * b.mu;
        }
    }
    const bool ruleAllows = monotoneRule(ctx) || b.stallCount > 1;
    b.decreaseMu = (!error && !watchdog && ruleAllows && ((F >= b.rowResidualMax && G >= b.kktErr) || proximal) &&
                    b.mu > b.muMin)
                       ? 1
                       : 0;

    // 11. Objective history.
    b.objHistoryMax = -DBL_MAX;
    if (b.iterations > 100) b.objHistoryMax = maxAbs(b.objHistory100, 0, 100);
    for (int32_t i = 99; i > 0; --i) b.objHistory100[i] = b.objHistory100[i - 1];
    b.objHistory100[0] = b.fExt;

    // 12. Feasibility.
    b.wasFeasible = b.iterFeasible;
    b.iterFeasible = isPointFeasible(ctx, p.numCons, p.numVars, p.c, p.cLoBnds, p.cUpBnds, b.feasError, feasTol,
                                     p.x, p.xLoBnds, p.xUpBnds);
    if (b.iterFeasible) {
        b.feasibleRun += 1;
        b.everFeasible = 1;
    } else {
        b.feasibleRun = 0;
    }

    // 13. Slack floor.
    if (b.muTol >= 1e-8) {
        b.slackFloor = 5e-16;
    } else if (F >= b.rowResidualMax && G >= b.kktErr && !b.iterFeasible && b.slackFloor >= 5e-16 &&
               minSlack(ctx, b.x) <= 5e-16) {
        b.slackFloor = 1e-20;
    }

    // 14. Feasibility problems: any feasible point is optimal.
    if (p.objType == -1 && pre.objTypeSolver == -1 && b.iterFeasible && !ctx->isSqpSubproblem &&
        !ctx->isMipSubproblem) {
        for (int32_t j = 0; j < n; ++j) pre.solverObjGrad[j] = 0.0;
        for (int32_t i = 0; i < m + n; ++i) pre.solverLambda[i] = 0.0;
        b.optimalityError = b.dualInfeas = b.compInfeas = 0.0;
        b.multChoice = 5;
    }

    // 15. Combined measures.
    if (b.iterations > 0) b.thetaMaxPrev = b.thetaMax;
    b.thetaMax = std::max(b.feasError, b.optimalityError);
    b.kktMax = std::max(b.rowResidualMax, b.kktErr);
    // The linear systems size their regularisations and pivot thresholds by
    // this error.
    b.optError = b.optimalityError;

    // 16. Optimality test.
    if (!switchActive && b.iterFeasible) {
        if ((feasTol >= b.feasErrorSolver || pre.record == nullptr) && b.optimalityError <= optimalityTol) {
            b.terminate = 1;
        } else if (std::fabs(ctx->opt.fstopval) < ctx->opt.objrange) {
            const double f = toUserObjective(ctx, b.fExt);
            const bool maximise = p.objGoal == 1;
            if ((!maximise && f <= ctx->opt.fstopval) || (maximise && f >= ctx->opt.fstopval)) {
                b.terminate = 1;
                b.fstopvalReached = 1;
                ctx->drv.satisfactory = 1;
            }
        }
    }

    // 17. The returned point.
    if (b.refineCount > 0) {
        if (!b.terminate || b.thetaMax > b.thetaMaxPrev) {
            restoreReturnedPoint(ctx);
            b.terminate = 1;
        } else {
            saveReturnedPoint(ctx);
        }
    } else if (b.terminate) {
        saveReturnedPoint(ctx);
    } else if ((b.retryPending || (b.iterations > 0 && b.iterCount == 0)) && b.optimalityError > optErrorOnEntry &&
               !firstMeasure) {
        restoreReturnedPoint(ctx);
    } else {
        saveReturnedPoint(ctx);
    }

    // 18. Follow-up flags.
    if (b.terminate) {
        b.decreaseMu = 1;
        b.reinitMu = 1;
        ctx->returnCode = 0;
    } else if (error || b.iterCount == 0 || (b.nSlacks == 0 && b.coneCount == 0) || watchdog) {
        b.reinitMu = 0;
    } else {
        b.reinitMu = (b.decreaseMu || (!monotoneRule(ctx) && b.stallCount <= 1)) ? 1 : 0;
    }
    if (b.convexInitPt) {
        if (b.iterations == 0 || b.restartPending) {
            if (b.decreaseMu)
                b.convexInitPt = 0;
            else
                b.reinitMu = 0;
        } else {
            b.reinitMu = 1;
        }
    }
    b.measuredCount += 1;
    return 0;
}

}  // namespace quarix
