// The trial step of an active-set iteration: the penalty LP and its working
// set (skipped for a problem without constraints and bounds), the
// minimum-norm step onto the linearised working set, the Cauchy step along
// the LP step, the EQP step in the tangential trust region and their
// combination inside the variable bounds. A linear program takes the LP
// step itself.
#include <algorithm>
#include <cmath>
#include <vector>

#include "activeset/as_linalg.h"
#include "activeset/as_main.h"
#include "activeset/as_misqp.h"
#include "activeset/as_penalty_lp.h"
#include "activeset/as_steps.h"
#include "context/context.h"
#include "context/timers.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

constexpr double kLinearisationTol = 1e-8;
constexpr double kMinSqpEqpNorm = 1e-6;
constexpr double kQpAssemblyShift = 1e-8;

AsRowJacobian workJacobian(const QxAsWorkState& w) { return AsRowJacobian{w.nRows, w.nnzJ, w.jValues, w.jRows, w.jVars}; }

void zeroNonFinite(int32_t n, double* v) {
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) v[i] = 0.0;
}

// x + d stays within the variable bounds when they are honoured.
void cutToBounds(QX_context* ctx, double* d) {
    const QxAsWorkState& w = ctx->as.work;
    if (ctx->inUse.honorbnds != kHonorbndsAlways) return;
    const double* lo = ctx->pre.xLoBndsSolver;
    const double* up = ctx->pre.xUpBndsSolver;
    for (int32_t i = 0; i < w.n; ++i) {
        if (w.x[i] + d[i] > up[i]) d[i] = up[i] - w.x[i];
        else if (w.x[i] + d[i] < lo[i]) d[i] = lo[i] - w.x[i];
    }
}

// out = r + J v over the rows.
void linearisedRows(QX_context* ctx, const double* v, double* out) {
    const QxAsWorkState& w = ctx->as.work;
    slqpJacVec(ctx, workJacobian(w), v, out);
    for (int32_t i = 0; i < w.nRows; ++i) out[i] += w.r[i];
}

// The penalty gradient for the violated set of the linearised rows rLin:
// an equality row pulls by the sign of its residual, an inequality row
// below its bound pulls the other way (the penalty of a >= row grows as its
// residual falls).
void penaltyGradient(QX_context* ctx, const double* rLin) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    if (w.nRows == 0) {
        std::copy(w.g, w.g + w.n, L.penGrad);
        return;
    }
    slqpViolatedSet(w.nEq, w.nIneq + w.nCompRows, w.workingRow, w.violatedRow, rLin, kLinearisationTol);
    for (int32_t i = 0; i < w.nRows; ++i) L.rowSigns[i] = i < w.nEq ? w.violatedRow[i] : -w.violatedRow[i];
    slqpPenaltyGradient(ctx, w.n, workJacobian(w), w.nu, L.rowSigns, nullptr, w.g, L.penGrad);
}

void clearWorkingSet(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLinsys& ls = ctx->as.linsys;
    std::fill(w.dLP, w.dLP + w.n, 0.0);
    std::fill(w.boundFlag, w.boundFlag + w.n, 0);
    std::fill(w.workingRow, w.workingRow + w.nRows, 0);
    w.workingSetSize = 0;
    ls.mW = 0;
    ls.nnzW = 0;
}

// Steps 6 and 7: the LP (or a zero step with a fixed working set) and the
// working set taken from it. Nonzero ends the solve.
int lpAndWorkingSet(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    if (w.fixedWorkingSet) {
        std::fill(w.dLP, w.dLP + w.n, 0.0);
    } else if (slqpSolveLPWithSteering(ctx) != 0) {
        return 1;
    }
    return slqpWorkingSet(ctx) < 0 ? 1 : 0;
}

// Steps 9 to 11: minimum-norm step, penalty gradient, least-squares
// multipliers, Hessian and Cauchy step. Nonzero ends the solve.
int cauchyPhase(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    const QxPresolveFields& pre = ctx->pre;
    slqpAugAssemble(ctx, 0);
    slqpAugFactor(ctx, 0);
    if (w.sqpStep && w.lineSearch) {
        // The SQP step with its line search starts from the QP step itself.
        std::copy(w.dLP, w.dLP + w.n, L.dN);
        w.minNormStepNorm = asNorm2(w.n, w.dLP);
    } else if (w.unconstrained) {
        std::fill(L.dN, L.dN + w.n, 0.0);
        w.minNormStepNorm = 0.0;
    } else {
        const AsProjectionInput in{w.n, w.nRows, w.r, w.workingRow, w.boundFlag, w.x, pre.xLoBndsSolver,
                                   pre.xUpBndsSolver};
        slqpMinNormStep(ctx, in, w.stepFraction, w.delta, L.dN, &w.minNormStepNorm, w.fullLinearization);
    }
    linearisedRows(ctx, L.dN, L.rLin);
    const bool timed = asDebugOn(ctx);
    if (timed) timerStart(ctx->timers, QX_WALL_LSQ_MULTIPLIERS);
    penaltyGradient(ctx, L.rLin);
    double maxAbs = 0.0;
    const AsLsInput ls{w.n, w.nRows, w.nEq, w.nIneq, ctx->opt.opttol, w.workingRow, w.boundFlag, L.penGrad};
    slqpLsMultipliers(ctx, ls, w.mu, &maxAbs);
    w.muNormRef = maxAbs;
    if (timed) timerStopAccumulate(ctx->timers, QX_WALL_LSQ_MULTIPLIERS);
    const int rc = slqpEvalHessian(ctx, 0, EVALH, w.x, w.mu);
    slqpResumeStatus(ctx);
    if (rc == 1) return 1;
    if (slqpCauchyStep(ctx) != 0) return 1;
    w.alpha = w.cauchyAlpha;
    return 0;
}

// The rows outside the working and violated sets that the step d_N + EQP
// step violates after linearisation. An SQP step gives up its EQP part when
// there are any; the LP + EQP step keeps it (the count is recorded).
// Nonzero ends the solve.
int linearizedViolations(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    const int32_t n = w.n;
    std::vector<double> step(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) step[i] = L.dN[i] + L.eqpStep[i];
    std::vector<int32_t> flags(static_cast<size_t>(w.nRows));
    AsLinearizedViolations v{};
    if (slqpLinearizedViolations(ctx, step.data(), w.dEqp, flags.data(), &v) < 0) return 1;
    ++L.linViolChecks;
    L.linViolCount = v.count;
    if (w.sqpStep && v.count > 0) {
        w.eqpPart = 0;
        std::fill(L.eqpStep, L.eqpStep + n, 0.0);
        std::fill(w.dEqp, w.dEqp + n, 0.0);
    }
    return 0;
}

// Step 12: the EQP step and the combined step d. Nonzero ends the solve.
int eqpPhase(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    QxAsLinsys& ls = ctx->as.linsys;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = w.n;
    // a. Linearised rows at the Cauchy point, gradients at the minimum-norm step.
    if (w.unconstrained) std::copy(w.r, w.r + w.nRows, L.rLin);
    else if (w.cauchyAlpha < 1.0) linearisedRows(ctx, w.dCauchy, L.rLin);
    else std::copy(w.lpRowLin, w.lpRowLin + w.nRows, L.rLin);
    if (w.unconstrained) std::copy(w.g, w.g + n, L.penGrad);
    else penaltyGradient(ctx, L.rLin);
    if (slqpModelGradient(ctx, n, w.mu, w.x, L.dN, L.penGrad, L.modelGrad) != 0) return 1;
    // b. The tangential radius.
    const double dn = w.minNormStepNorm;
    if (ctx->inUse.algorithm != kAlgSqp || !w.lineSearch) {
        if (dn <= w.delta) w.tangentialRadius = std::sqrt(w.delta * w.delta - dn * dn);
        else if (asDebugOn(ctx)) logPrintf(ctx, "Error: normdN > Delta. normdN=%e, Delta=%e\n", dn, w.delta);
    }
    // c. The EQP step from the model gradient.
    ls.aug.regularize = 0;
    double eqpNorm = 0.0;
    w.eqpPart = 0;
    std::fill(L.eqpStep, L.eqpStep + n, 0.0);
    // An SQP step adds an EQP part only when the nested QP had to shift its
    // Hessian (the QP step alone may then be poor).
    const bool sqpWithoutEqp = w.sqpStep && w.qpShift <= 0.0;
    if (w.wsNearTotal <= 0 && !sqpWithoutEqp) {
        std::swap(w.g, L.modelGrad);
        const int rc = slqpEqpStep(ctx, w.tangentialRadius, &eqpNorm);
        std::swap(w.g, L.modelGrad);
        if (rc != 0) return 1;
        zeroNonFinite(n, w.dEqp);
        std::copy(w.dEqp, w.dEqp + n, L.eqpStep);
        w.eqpPart = 1;
        if (w.sqpStep && (w.eqpFailure || asNorm2(n, L.eqpStep) < kMinSqpEqpNorm)) {
            std::fill(L.eqpStep, L.eqpStep + n, 0.0);
            w.eqpPart = 0;
        }
    }
    // d. The EQP direction from the Cauchy point and its bound fraction.
    if (w.fixedWorkingSet) {
        std::copy(L.dN, L.dN + n, w.dCauchy);
        std::copy(L.eqpStep, L.eqpStep + n, w.dEqp);
    } else if (!w.eqpPart) {
        std::fill(w.dEqp, w.dEqp + n, 0.0);
    } else if (w.sqpStep) {
        std::copy(L.eqpStep, L.eqpStep + n, w.dEqp);
    } else {
        for (int32_t i = 0; i < n; ++i) w.dEqp[i] = L.dN[i] + L.eqpStep[i] - w.dCauchy[i];
    }
    const double tau = slqpTauEqp(ctx, n, w.dCauchy, w.dEqp, w.x, pre.xLoBndsSolver, pre.xUpBndsSolver, w.boundFlag,
                                  w.tauMark, w.eqpPart);
    if (w.sqpStep && w.eqpPart && tau <= 0.0) {
        w.eqpPart = 0;
        std::fill(w.dEqp, w.dEqp + n, 0.0);
    }
    if (w.eqpPart && w.nRows > 0 && linearizedViolations(ctx) != 0) return 1;
    // e. Its scale and the combined step.
    double scale = 0.0;
    if (w.fixedWorkingSet) {
        for (int32_t i = 0; i < n; ++i) L.eqpStep[i] *= tau;
        w.eqpFraction = 1.0;
        scale = 1.0;
        slqpCombineSteps(n, nullptr, L.dN, w.d, L.eqpStep, scale, w.x, nullptr, nullptr, 1);
    } else {
        w.eqpFraction = tau;
        if (w.eqpPart && ctx->inUse.algorithm == kAlgSqp && w.lineSearch) {
            scale = tau;
        } else if (w.eqpPart) {
            if (slqpEqpLineSearch(ctx) != 0) return 1;
            scale = w.alphaD;
        }
        slqpCombineSteps(n, w.dCauchy, w.dCauchy, w.d, w.dEqp, scale, w.x, pre.xLoBndsSolver, pre.xUpBndsSolver, 0);
    }
    w.eqpScale = scale;
    zeroNonFinite(n, w.d);
    cutToBounds(ctx, w.d);
    // f. Its measures and kind.
    w.dNorm2 = asNorm2(n, w.d);
    w.dNormInf = asNormInf(n, w.d);
    if (w.misqp) w.dIntNormInf = misqpIntegerStepNorm(ctx, w.d);
    w.trialPending = 1;
    w.lineSearchTrials = 0;
    L.socAllowed = w.nRows > 0 && !L.allLinear;
    if (std::fabs(scale - 1.0) < 1e-15) w.stepKind = kAsStepFullEqp;
    else if (std::fabs(scale) < 1e-15) w.stepKind = kAsStepNoEqp;
    else w.stepKind = kAsStepPartialEqp;
    return 0;
}

// Step 8: a linear program steps to the LP solution.
void linearProgramStep(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    const int32_t n = w.n;
    std::copy(w.dLP, w.dLP + n, w.d);
    cutToBounds(ctx, w.d);
    for (int32_t i = 0; i < n; ++i) w.xTrial[i] = w.x[i] + w.d[i];
    slqpConvertMultipliers(ctx, L.candB, L.lambda);
    w.trialPending = 1;
    w.stepKind = kAsStepNoEqp;
    w.alpha = 1.0;
    w.predicted = 1.0;
    w.dNorm2 = asNorm2(n, w.d);
    w.dNormInf = asNormInf(n, w.d);
    L.socAllowed = 0;
    L.trialFormed = 1;
}

// Step 5 of an SQP iteration after an accepted step: the Hessian at x from
// the stored multipliers and its block for the nested QP. Nonzero ends the
// solve.
int sqpHessianBlock(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    const QxAsLoopState& L = ctx->as.loop;
    if (ctx->numIters == 0)
        slqpMultipliersFromUser(ctx, w.m, w.nEq, w.conType, ctx->pre.solverLambda, w.mu);
    const int rc = slqpEvalHessian(ctx, 1, EVALH, w.x, w.mu);
    slqpResumeStatus(ctx);
    if (rc == 1) return 1;
    w.qpShift = kQpAssemblyShift;
    slqpKktAssemble(ctx, 1, 1, kQpAssemblyShift);
    w.qpShift = 0.0;
    if (ctx->pre.linearProgram || L.qpPenalty == 0) w.lpElasticMode = kAsElasticNone;
    return 0;
}

}  // namespace

// Step 2: after an accepted step (always in the mixed-integer mode) the
// SQP algorithm takes an SQP step; after a rejected one an LP + EQP step
// that reloads the LP.
void slqpChooseStepKind(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    const QxAsLoopState& L = ctx->as.loop;
    w.sqpStep = 0;
    w.lineSearch = 0;
    if (!L.sqpEnabled) return;
    if (w.stepAccepted || w.misqp) {
        w.sqpStep = 1;
        w.lineSearch = 1;
        w.sqpFallback = 0;
        return;
    }
    w.sqpFallback = 1;
    if (ctx->pre.linearProgram || L.qpPenalty == 0) w.lpElasticMode = kAsElasticAll;
}

int slqpComputeStep(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLoopState& L = ctx->as.loop;
    const QxOptions& o = ctx->opt;
    L.trialFormed = 0;
    w.lpSolvesThisIter = 0;
    w.lpRepeat = 0;
    w.modelCauchy = 0;
    slqpChooseStepKind(ctx);
    if (w.unconstrained && !w.sqpStep) {
        clearWorkingSet(ctx);
        return cauchyPhase(ctx) != 0 || eqpPhase(ctx) != 0 ? 1 : 0;
    }
    // 4. Linear constraints that hold need no penalty.
    if (o.act_lppenalty == 3 && w.lpElasticMode == kAsElasticAll && !L.crossover && L.hasLinearCons &&
        slqpLinearViolationMax(ctx, w.r) < o.act_lpfeastol && slqpStopPenalizingLinear(ctx) != 0)
        return 1;
    // 5.
    if (L.sqpEnabled && w.stepAccepted && sqpHessianBlock(ctx) != 0) return 1;
    if (slqpBuildPenaltyLP(ctx, w.lpElasticMode) < 0) return 1;
    for (bool recomputed = false;;) {
        if (lpAndWorkingSet(ctx) != 0) return 1;
        if (ctx->pre.linearProgram && !w.fixedWorkingSet) {
            linearProgramStep(ctx);
            return 0;
        }
        // The parametric search has run and ended in this iteration: its LP
        // step was chosen by the model, so the Cauchy step takes it as it is.
        w.modelCauchy = w.paramEnabled && w.lpParamCounter > 1 && !w.paramContinue ? 1 : 0;
        if (cauchyPhase(ctx) != 0) return 1;
        if (w.modelCauchy) ++L.modelCauchySteps;
        // 12. The parametric search over the LP radius.
        if (!recomputed && w.paramEnabled && w.lpParamCounter == 1 && w.paramContinue) {
            if (slqpAdjustLpRadius(ctx) < 0) return 1;
            if (w.paramContinue) continue;
            recomputed = true;
            if (slqpCauchyStep(ctx) != 0) return 1;
            w.alpha = w.cauchyAlpha;
        }
        break;
    }
    return eqpPhase(ctx);
}

}  // namespace quarix
