// The l1 merit function phi = f + nu V of the active-set method: violation
// and model measures, predicted and actual reductions, the ratio with its
// tiny-reduction and small-change rules, the directional derivative and the
// acceptance of a trial point.
#include <algorithm>
#include <cmath>

#include "activeset/as_linalg.h"
#include "activeset/as_steps.h"
#include "context/context.h"
#include "quarix.h"

namespace quarix {

namespace {

AsRowJacobian workJacobian(const QxAsWorkState& w) { return AsRowJacobian{w.nRows, w.nnzJ, w.jValues, w.jRows, w.jVars}; }

template <class T>
void growTo(QX_context* ctx, T** slot, int32_t count, void (*alloc)(QX_context*, T**, int64_t)) {
    // At least one element is requested, so a problem without rows does not ask for an array of
    // length 0.
    alloc(ctx, slot, std::max<int64_t>(count, 1));
}

// Violation of residuals l: sum_eq |l_i| + sum_ineq max(0, -l_i).
double violationOf(int32_t nEq, int32_t nIneq, const double* l) {
    double v = 0.0;
    // Equality rows come first and count on either side of zero; inequality rows follow in the
    // form l >= 0 and count only below it. With one equality at -2 and inequalities at -3 and 4
    // the sum is 2 + 3 + 0 = 5.
    for (int32_t i = 0; i < nEq; ++i) v += std::fabs(l[i]);
    for (int32_t i = nEq; i < nEq + nIneq; ++i) v += std::max(0.0, -l[i]);
    return v;
}

}  // namespace

// Needs w.n and w.nRows to be set. stepVar1 and stepRow1 stand for their whole groups in the null
// test, as the arrays are reserved and released together.
void asReserveStepArrays(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = w.n, rows = w.nRows;
    if (n > w.stepVarCapacity || w.stepVar1 == nullptr || rows > w.stepRowCapacity || w.stepRow1 == nullptr) {
        // Each capacity keeps its maximum, so growth in one dimension never shrinks the other.
        // Capacities of 10 variables and 4 rows with n = 8 and 6 rows give nc = 10, rc = 6 and 2 *
        // 10 + 6 = 26 entries for eqpRhs.
        const int32_t nc = std::max(n, w.stepVarCapacity), rc = std::max(rows, w.stepRowCapacity);
        for (double** a : {&w.cauchyChange, &w.stepVar1, &w.stepVar2, &w.stepVar3, &w.socStep})
            growTo(ctx, a, nc, allocDoubleArray);
        growTo(ctx, &w.tauMark, nc, allocIntArray);
        for (double** a : {&w.stepRow1, &w.stepRow2}) growTo(ctx, a, rc, allocDoubleArray);
        // Room for the EQP right-hand side and the estimates: n + rows + n.
        for (double** a : {&w.eqpRhs, &w.eqpMu}) growTo(ctx, a, 2 * nc + rc, allocDoubleArray);
        w.stepVarCapacity = nc;
        w.stepRowCapacity = rc;
    }
    // These two are set on every call, also when no array had to grow.
    w.stepFraction = kAsLpRadiusFactor;
    w.tauTol = 1e-8;
}

void asReleaseStepArrays(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    for (double** a : {&w.cauchyChange, &w.eqpRhs, &w.eqpMu, &w.stepRow1, &w.stepRow2, &w.stepVar1, &w.stepVar2,
                       &w.stepVar3, &w.socStep})
        freeDoubleArray(a);
    freeIntArray(&w.tauMark);
    // Zero capacities match the freed arrays, so the next reserve with any variables allocates
    // again.
    w.stepVarCapacity = w.stepRowCapacity = 0;
}

double slqpViolationL1(const QX_context* ctx, const double* r) {
    const QxAsWorkState& w = ctx->as.work;
    return violationOf(w.nEq, w.nIneq, r);
}

// The model leaves out the constant f: at d = 0 both values reduce to nu times the current
// violation. stepRow1 and stepVar1 are scratch shared with slqpPredictedReduction, so d must not
// point into them. When the Hessian product fails, 1 is returned and out is not filled.
int slqpModelValue(QX_context* ctx, const double* d, AsModelValues* out) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = w.n, rows = w.nEq + w.nIneq;
    double* l = w.stepRow1;
    double* hd = w.stepVar1;
    slqpJacVec(ctx, workJacobian(w), d, l);
    for (int32_t i = 0; i < rows; ++i) l[i] += w.r[i];
    if (slqpHessVecProduct(ctx, EVALHV, n, w.mu, d, w.x, hd) != 0) return 1;
    out->violation = violationOf(w.nEq, w.nIneq, l);
    out->linear = asDot(n, w.g, d) + w.nu * out->violation;
    out->quadratic = out->linear + 0.5 * asDot(n, d, hd);
    return 0;
}

int slqpPredictedReduction(QX_context* ctx, const double* d, double* pred, int32_t* linFeasible) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = w.n;
    double* hd = w.stepVar1;
    double* l = w.stepRow1;
    // v = -g'd - d'Hd/2.
    if (slqpHessVecProduct(ctx, EVALHV, n, w.mu, d, w.x, hd) != 0) return 1;
    const double v = -asDot(n, w.g, d) - 0.5 * asDot(n, d, hd);
    // Linearised residuals l = r + Jd.
    slqpJacVec(ctx, workJacobian(w), d, l);
    const int32_t rows = w.nEq + w.nIneq;
    for (int32_t i = 0; i < rows; ++i) l[i] += w.r[i];
    const double vL = violationOf(w.nEq, w.nIneq, l);
    // Positive when the step lowers the linearised violation.
    const double dV = violationOf(w.nEq, w.nIneq, w.r) - vL;
    // Outside the fixed-working-set mode pred stays positive, so that the
    // ratio never divides by zero.
    *pred = w.fixedWorkingSet ? v + w.nu * dV : std::max(kAsEps, v + w.nu * std::max(0.0, dV));
    *linFeasible = vL <= 1e-6 ? 1 : 0;
    return 0;
}

double slqpActualReduction(int32_t nEq, int32_t nIneq, const double* r, const double* rTrial, double nu, double f,
                           double fTrial, double* dV) {
    *dV = violationOf(nEq, nIneq, r) - violationOf(nEq, nIneq, rTrial);
    // Positive means that the merit falls. With nu = 10, a violation going from 0.5 to 0.2 and f
    // from 1 to 2, the result is 10 * 0.3 - 1 = 2.
    return nu * *dV + (f - fTrial);
}

// One-sided derivative of phi along d. The l1 term has a kink where a residual is zero, so each
// row is treated by the sign of r at x. work receives J d and needs room for every row.
double slqpMeritDirectionalDerivative(QX_context* ctx, const double* d, double* work, double nu) {
    QxAsWorkState& w = ctx->as.work;
    slqpJacVec(ctx, workJacobian(w), d, work);
    double s = 0.0;
    for (int32_t i = 0; i < w.nEq; ++i) {
        if (w.r[i] > 0.0) s += work[i];
        else if (w.r[i] < 0.0) s -= work[i];
        else s += std::fabs(work[i]);
    }
    // An inequality with a positive residual adds nothing, as a small move keeps it satisfied; one
    // exactly at zero counts only if d pushes it below.
    for (int32_t i = w.nEq; i < w.nEq + w.nIneq; ++i) {
        if (w.r[i] < 0.0) s -= work[i];
        else if (w.r[i] == 0.0) s += std::max(0.0, -work[i]);
    }
    return asDot(w.n, w.g, d) + nu * s;
}

double slqpLinearViolationMax(const QX_context* ctx, const double* r) {
    const QxAsWorkState& w = ctx->as.work;
    const int32_t* types = ctx->pre.cTypesSolver;
    double v = 0.0;
    // Without type or row data the result is 0, which slqpComputeStep reads as linear constraints
    // that hold.
    if (types == nullptr || w.rowCon == nullptr) return 0.0;
    for (int32_t i = 0; i < w.nEq + w.nIneq; ++i) {
        const int32_t t = types[w.rowCon[i]];
        if (t != 1 && t != -1) continue;
        // This is the largest single violation, unlike the sum of slqpViolationL1, because the
        // caller compares it with a feasibility tolerance.
        v = std::max(v, i < w.nEq ? std::fabs(r[i]) : std::max(0.0, -r[i]));
    }
    return v;
}

// Expects rTrial, objectiveTrial and predicted to belong to the trial point being judged.
double slqpMeritTrial(QX_context* ctx, const double* dir) {
    QxAsWorkState& w = ctx->as.work;
    w.violationTrial = slqpViolationL1(ctx, w.rTrial);
    w.merit = w.objective + w.nu * w.violation;
    w.meritTrial = w.objectiveTrial + w.nu * w.violationTrial;
    // Only the first trial of a step sets the slope and the reference merit. Later backtracking
    // trials and a second-order correction keep them, and take the merit of the trial before as
    // meritTrialPrev.
    if (w.lineSearchTrials == 0 && w.stepKind != kAsStepSoc) {
        w.meritSlope = slqpMeritDirectionalDerivative(ctx, dir, w.stepRow2, w.nu);
        w.meritAtX = w.merit;
        w.meritTrialPrev = w.meritTrial;
    } else {
        w.meritTrialPrev = w.meritTrialLast;
    }
    // Stored only after meritTrialPrev has read the old value.
    w.meritTrialLast = w.meritTrial;
    w.actual = slqpActualReduction(w.nEq, w.nIneq, w.r, w.rTrial, w.nu, w.objective, w.objectiveTrial,
                                   &w.violationReduction);
    return slqpMeritRatio(ctx);
}

double slqpMeritRatio(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    constexpr double tiny = 10.0 * kAsEps;
    constexpr int32_t tinyLimit = 5;
    // When both reductions are at rounding level their quotient is noise, so the step counts as a
    // perfect match. The counter limits this to five times and is not reset here; after that the
    // ordinary rules below decide.
    if (std::fabs(w.predicted) < tiny && std::fabs(w.actual) < tiny && w.tinyReductionCount < tinyLimit) {
        w.ratio = 1.0;
        ++w.tinyReductionCount;
    } else if (w.predicted <= 0.0) {
        w.ratio = -1.0;
    } else {
        w.ratio = w.actual / w.predicted;
    }
    return w.ratio;
}

void slqpSmallChangeRule(QX_context* ctx, const AsSmallChangeInput& in) {
    QxAsWorkState& w = ctx->as.work;
    constexpr int32_t limit = 5;
    const double err = std::max(in.feasError, in.optError);
    // The second test loosens the limit for badly scaled problems: with optScale = 999 it allows
    // errors below 1e-3, so 5e-4 still counts as near.
    const bool nearSolution = err < 1e-4 || err < 1e-6 * (1.0 + in.optScale);
    // Uses the ratio and merits left by slqpMeritTrial, so it must run after it. The merit may
    // rise by a relative 1e-8, for example 2e-6 at a merit of 200.
    if (w.ratio < 1e-8 && nearSolution && w.dNorm2 < 1e-4 * (1.0 + w.xNorm2) &&
        w.meritTrial < w.merit + 1e-8 * std::fabs(w.merit) && w.smallChangeCount < limit) {
        ++w.smallChangeCount;
        w.smallChange = 1;
    } else {
        w.smallChange = 0;
    }
}

// Moves the trial values into the current point without evaluating anything again; cons is left
// alone if either constraint array is null.
void slqpAcceptStep(QX_context* ctx, double* cons, const double* consTrial) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = w.n;
    std::copy(w.xTrial, w.xTrial + n, w.x);
    std::copy(w.rTrial, w.rTrial + w.nRows, w.r);
    if (cons != nullptr && consTrial != nullptr) std::copy(consTrial, consTrial + w.m, cons);
    w.objective = w.objectiveTrial;
    w.violation = w.violationTrial;
    w.xNorm2 = asNorm2(n, w.x);
    // nu grew in this iteration (the penalty steering raised it): the
    // request is served and the large-penalty count starts again.
    if (w.nu > w.nuIterStart) {
        w.penaltyRaiseRequest = 0;
        w.largePenaltyCount = 0;
    }
    // Counts accepted steps in a row whose nu is far above the multipliers. With muNormRef = 2 the
    // threshold is about 200, so nu = 250 adds one and nu = 150 resets the count.
    if (w.nu > 100.0 * (1e-8 + w.muNormRef) && w.penaltyDecreaseCount < w.penaltyDecreaseLimit)
        ++w.largePenaltyCount;
    else
        w.largePenaltyCount = 0;
    // The correction becomes part of d, and both norms are taken again so that they describe the
    // whole step.
    if (w.stepKind == kAsStepSoc && w.socStep != nullptr) {
        double inf = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            w.d[i] += w.socStep[i];
            inf = std::max(inf, std::fabs(w.d[i]));
        }
        w.dNorm2 = asNorm2(n, w.d);
        w.dNormInf = inf;
    }
    w.lastStepKind = w.sqpStep ? 2 : 1;
    // slqpChooseStepKind reads this flag in the next iteration to choose between an SQP step and
    // the LP + EQP fallback.
    w.stepAccepted = 1;
    w.trialPending = 0;
}

}  // namespace quarix
