// The tangential step of the trust-region iteration: an approximate
// minimiser of the barrier model g't + t'Ht/2 over the null space of the
// linearised constraints inside the ball left by the normal step, by the
// projected conjugate gradient; or, when the iteration falls back from a
// rejected direct step, a dogleg between the first CG iterate and a KKT
// solve that also gives a multiplier step.
#include <algorithm>
#include <cmath>

#include "barrier/bar_tangential_step.h"
#include "barrier/bar_trust_ops.h"
#include "barrier/bar_trust_steps.h"
#include "barrier/barrier.h"
#include "context/context.h"
#include "kernels/iterative.h"
#include "kernels/kernels.h"

namespace quarix {

namespace {

constexpr double kTinyKktRegularization = 1e-15;

// The current point's feasibility as the termination measures last found it.
bool currentPointFeasible(const QX_context* ctx) { return ctx->bar.feasError <= ctx->opt.feastol; }

// Zeroes the non-finite entries of v; returns how many there were and the
// first one's index.
int32_t zeroNonFinite(double* v, int32_t n, int32_t* first) {
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) {
            if (count == 0 && first != nullptr) *first = i;
            v[i] = 0.0;
            ++count;
        }
    return count;
}

// The augmented-system values go into the KKT storage and are factored
// there when the augmented system borrows it.
void factorAugInKkt(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.factorCurrent != 0) return;
    if (b.augInKkt == 1) {
        b.kktHoldsAug = 1;
        updateKKTmatrix(ctx, 1);
        barrierKKTfactor(ctx, b.kkt.kktDim + 1);
    }
    b.factorCurrent = 1;
}

// KKT solve of the fallback: t and dLambda from the primal-dual system with
// right-hand side (-(gradModelN - J'lambda), 0).
void kktTangentialStep(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = b.nPrimal, m = b.nRows;
    if (b.kktHoldsAug == 1) {
        b.kktHoldsAug = 0;
        updateKKTmatrix(ctx, 0);
        barrierKKTfactor(ctx, b.kkt.kktDim + 1);
    }
    double* rhs = b.trAugWork[0];
    if (m > 0) {
        // J'lambda at the current multipliers.
        trJacTransTimes(ctx, b.lambda, b.trPrimalWork[7]);
        for (int32_t i = 0; i < n; ++i) rhs[i] = -(b.gradModelN[i] - b.trPrimalWork[7][i]);
    } else {
        for (int32_t i = 0; i < n; ++i) rhs[i] = -b.gradModelN[i];
    }
    dsetValue(ctx, m, rhs + n, 1, 0.0);
    barrierKKTsolve(ctx, b.dTangential, b.dLambda, rhs, b.trAugWork[1], b.trAugWork[2], b.trAugWork[3], 0, 0);
    blasDcopy(ctx, n, b.dTangential, 1, b.savedTangentialStep, 1);
    zeroNonFinite(b.dTangential, n, nullptr);
    zeroNonFinite(b.firstCgIterate, n, nullptr);
    zeroNonFinite(b.dLambda, m, nullptr);
}

// Dogleg of the fallback between the first CG iterate pC and t, cut to the
// radius.
void fallbackDogleg(QX_context* ctx, double R2) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = b.nPrimal;
    double* t = b.dTangential;
    const double* pC = b.firstCgIterate;
    if (!(blasDdot(ctx, n, t, 1, t, 1) > R2)) return;
    double* p = b.trPrimalWork[7];
    for (int32_t i = 0; i < n; ++i) p[i] = t[i] - pC[i];
    const double a = blasDdot(ctx, n, p, 1, p, 1);
    const double bb = blasDdot(ctx, n, pC, 1, p, 1);
    const double e = blasDdot(ctx, n, pC, 1, pC, 1);
    double omega = a <= 0.0 ? 0.0 : (std::sqrt(std::max(0.0, (R2 - e) * a + bb * bb)) - bb) / a;
    if (!std::isfinite(omega)) omega = 0.0;
    if (omega < 1.0)
        for (int32_t i = 0; i < n; ++i) t[i] = pC[i] + omega * p[i];
}

}  // namespace

int32_t runTangentialCG(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    int n = b.nPrimal, m = b.nRows;
    int64_t nnzA = b.nnzJac, nnzH = pre.solverHessNnz;
    // What the kernel's Hessian products and modes read of the barrier.
    b.hessVecSlackCount = b.nSlacks;
    b.hessVecDiag = b.multTimesSlack;
    b.slackValues = b.x;
    b.slackBlockStart = b.nVars;
    b.initialPointFlag = b.convexInitPt;
    b.singleIterationRequest = b.lambdaFromStepAux;
    b.augPivotTolerance = b.aug.be.cntl[0];
    double* rowScale = nullptr;
    if (b.jacRowNormSq != nullptr && m > 0) {
        rowScale = b.trRowWork[4];
        for (int32_t i = 0; i < m; ++i) rowScale[i] = std::sqrt(std::max(b.jacRowNormSq[i], 0.0));
    }
    double* const* P = b.trPrimalWork;
    double* const* R = b.trRowWork;
    double* const* A = b.trAugWork;
    int status = 0;
    int iterations = 0;
    double tol = 0.0;
    int raisePivot = b.raisePivotRequest;
    const int result =
        projectedCG(ctx, &n, &n, &m, &nnzA, b.jacVal, b.tangentialRadiusSq, b.jacRow, b.jacCol, rowScale, P[0],
                    nullptr, b.dTangential, b.gradModelN, &status, b.lambda, &nnzH, pre.solverHessValues,
                    pre.solverHessIndex1, nullptr, pre.solverHessIndex2, &tol, b.firstCgIterate, P[1], P[2], P[3],
                    P[4], P[5], P[6], R[0], R[1], R[2], R[3], A[0], A[1], A[2], A[3], &raisePivot, &iterations);
    b.raisePivotRequest = raisePivot;
    b.pcgStatus = status;
    b.cgIterations = iterations;
    b.cgItersIter += iterations;
    return result;
}

int32_t computeTangentialStep(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = b.nPrimal;
    const bool debug = ctx->opt.debug == 1;
    if (debug && ctx->timers != nullptr) timerStart(ctx->timers, QX_WALL_TANGENTIAL_STEP);
    auto finish = [&](int32_t rc) {
        if (debug && ctx->timers != nullptr) timerStopAccumulate(ctx->timers, QX_WALL_TANGENTIAL_STEP);
        return rc;
    };

    // Radius of the tangential subproblem.
    double R2 = b.trustRadius * b.trustRadius - b.normalSqNorm;
    if (R2 < 0.0) {
        if (debug) logPrintf(ctx, "ERROR: negative trust region radius for tangential step!\n");
        R2 = 0.0;
    }
    b.tangentialRadiusSq = R2;

    bool remembered = false;  // a Hessian product of the fallback failed
    bool kktBased = b.lambdaFromStep == 1;
    // At most two passes: the KKT-based step, then the projected CG when that
    // step is abandoned.
    for (int32_t pass = 0; pass < 2; ++pass) {
        if (kktBased) {
            b.lambdaFromStepAux = 1;
            b.cgIterations = 0;
            if (b.normalStepKept == 1) {
                double* pC = b.firstCgIterate;
                const double pp = blasDdot(ctx, n, pC, 1, pC, 1);
                if (pp > R2) blasDscal(ctx, n, std::min(1.0, std::max(0.0, std::sqrt(R2 / pp))), pC, 1);
                blasDcopy(ctx, n, b.savedTangentialStep, 1, b.dTangential, 1);
            } else {
                runTangentialCG(ctx);
                if (b.pcgStatus == kPcgUnusableResidual) {
                    dsetValue(ctx, n, b.dTangential, 1, 0.0);
                    dsetValue(ctx, b.nRows, b.dLambda, 1, 0.0);
                } else {
                    kktTangentialStep(ctx);
                }
            }
            fallbackDogleg(ctx, R2);
        } else {
            factorAugInKkt(ctx);
            const int32_t result = runTangentialCG(ctx);
            if (result < 0) {
                ctx->returnCode = currentPointFeasible(ctx) ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS;
                return finish(1);
            }
            if (result > 0) return finish(1);
            if (b.convexInitPt && ctx->inUse.bar_initpt == 1)
                for (int32_t i = 0; i < b.nRows; ++i) b.dLambda[i] = -(b.lambda[i] + b.trRowWork[2][i]);
        }

        // Undefined components of t.
        int32_t first = 0;
        const int32_t undefined = zeroNonFinite(b.dTangential, n, &first);
        if (undefined > 0 && debug)
            logPrintf(ctx, "WARNING: Zustep[%d] undefined (%d components)\n", first, undefined);

        if (protectTangentialSlacks(ctx, kktBased) != 0) {
            if (!kktBased) return finish(1);
            remembered = true;
        }
        if (!kktBased) break;
        // The KKT-based step must not increase the linearised constraint norm.
        if (fallbackStepIncreasesResidual(ctx)) {
            b.lambdaFromStep = 0;
            b.lambdaFromStepAux = 0;
            kktBased = false;
            remembered = false;
            continue;
        }
        cutMultiplierStep(ctx);
        break;
    }
    return finish(remembered ? 1 : 0);
}

}  // namespace quarix
