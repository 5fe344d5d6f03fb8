// The tangential step of the trust-region iteration: an approximate
// minimiser of the barrier model g't + t'Ht/2 over the null space of the
// linearised constraints inside the ball left by the normal step, by the
// projected conjugate gradient; or, when the iteration falls back from a
// rejected direct step, a dogleg between the first CG iterate and a KKT
// solve that also gives a multiplier step.
#include <algorithm>
#include <cmath>

#include "barrier/bar_precond.h"
#include "barrier/bar_tangential_step.h"
#include "barrier/bar_trust_ops.h"
#include "barrier/bar_trust_steps.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "kernels/iterative.h"
#include "kernels/kernels.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kTinyKktRegularization = 1e-15;

// The current point's feasibility as the termination measures last found it.
bool currentPointFeasible(const QX_context* ctx) { return ctx->bar.it.feasError <= ctx->opt.feastol; }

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
    if (b.lsys.factorCurrent != 0) return;
    if (b.lsys.augInKkt == 1) {
        b.lsys.kktHoldsAug = 1;
        updateKKTmatrix(ctx, 1);
        barrierKKTfactor(ctx, b.lsys.kkt.dim + 1);
    }
    b.lsys.factorCurrent = 1;
}

// KKT solve of the fallback: t and dLambda from the primal-dual system with
// right-hand side (-(gradModelN - J'lambda), 0).
void kktTangentialStep(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = b.form.nPrimal, m = b.form.nRows;
    if (b.lsys.kktHoldsAug == 1) {
        b.lsys.kktHoldsAug = 0;
        updateKKTmatrix(ctx, 0);
        barrierKKTfactor(ctx, b.lsys.kkt.dim + 1);
    }
    double* rhs = b.tr.trAugWork[0];
    if (m > 0) {
        // J'lambda at the current multipliers.
        trJacTransTimes(ctx, b.it.lambda, b.tr.trPrimalWork[7]);
        for (int32_t i = 0; i < n; ++i) rhs[i] = -(b.tr.gradModelN[i] - b.tr.trPrimalWork[7][i]);
    } else {
        for (int32_t i = 0; i < n; ++i) rhs[i] = -b.tr.gradModelN[i];
    }
    dsetValue(ctx, m, rhs + n, 1, 0.0);
    barrierKKTsolve(ctx, b.tr.dTangential, b.it.dLambda, rhs, b.tr.trAugWork[1], b.tr.trAugWork[2], b.tr.trAugWork[3], 0, 0);
    blasDcopy(ctx, n, b.tr.dTangential, 1, b.tr.savedTangentialStep, 1);
    zeroNonFinite(b.tr.dTangential, n, nullptr);
    zeroNonFinite(b.tr.firstCgIterate, n, nullptr);
    zeroNonFinite(b.it.dLambda, m, nullptr);
}

// Dogleg of the fallback between the first CG iterate pC and t, cut to the
// radius.
void fallbackDogleg(QX_context* ctx, double R2) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = b.form.nPrimal;
    double* t = b.tr.dTangential;
    const double* pC = b.tr.firstCgIterate;
    if (!(blasDdot(ctx, n, t, 1, t, 1) > R2)) return;
    double* p = b.tr.trPrimalWork[7];
    for (int32_t i = 0; i < n; ++i) p[i] = t[i] - pC[i];
    const double a = blasDdot(ctx, n, p, 1, p, 1);
    const double bb = blasDdot(ctx, n, pC, 1, p, 1);
    const double e = blasDdot(ctx, n, pC, 1, pC, 1);
    double omega = a <= 0.0 ? 0.0 : (std::sqrt(std::max(0.0, (R2 - e) * a + bb * bb)) - bb) / a;
    if (!std::isfinite(omega)) omega = 0.0;
    if (omega < 1.0)
        for (int32_t i = 0; i < n; ++i) t[i] = pC[i] + omega * p[i];
}

// The operators of the tangential CG over the primal space.
int cgHessTimes(QX_context* ctx, void*, const double* p, double* hp) {
    const QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    return evalHessVec(ctx, b.form.nPrimal, b.form.nSlacks, pre.solverHessNnz, pre.solverHessValues, pre.solverHessIndex1,
                       pre.solverHessRowStarts, pre.solverHessIndex2, b.lsys.multTimesSlack, b.it.x, b.it.lambda, p, hp);
}

// data: the four work vectors of the augmented solve. The dense QR road
// takes the first block only: x1 = Z Z' b1 and x2 the least-squares
// multipliers of b1.
void cgAugSolve(QX_context* ctx, void* data, const double* b1, const double* b2, double* x1, double* x2) {
    if (ctx->inUse.linsolver == kLinsolverQr) {
        const QxDenseQRFactors& f = ctx->bar.lsys.jacobianQR;
        qrNullSpaceProject(ctx, f.rows, f.rank, f.q, f.lda, b1, x1);
        qrLeastSquaresMultipliers(ctx, f.rows, f.cols, f.rank, f.a, f.lda, f.jpvt, f.tau, f.work, f.lwork, b1, x2);
        return;
    }
    double* const* aug = static_cast<double* const*>(data);
    solveAug(ctx, x1, x2, b1, b2, aug[0], aug[1], aug[2], aug[3], 0);
}

void cgPrecondProject(QX_context* ctx, void*, const double* r, double* z, double* work) {
    applyPrecondProjection(ctx, r, z, work);
}

void cgPrecondMultipliers(QX_context* ctx, void*, const double* r, const double* z, double* lambdaEst) {
    precondSlackMultipliers(ctx, r, z, lambdaEst);
}

// Iteration limit K of the direct (1) and the CG (2) algorithm.
int cgIterationLimit(const QX_context* ctx) {
    const int alg = ctx->inUse.algorithm;
    const int freeDim = ctx->bar.form.nPrimal - ctx->bar.form.nRows;
    const int maxit = ctx->opt.cg_maxit;
    if (maxit >= 1) return std::min(alg == kAlgDirect ? freeDim : 2 * freeDim, maxit - 1);
    if (alg == kAlgDirect) return std::min(freeDim, ctx->pre.convexModel == 1 ? 10 : 100);
    return 2 * freeDim;
}

CgSettings tangentialCgSettings(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    CgSettings s{};
    s.maxIterations = cgIterationLimit(ctx);
    s.stopTol = ctx->opt.cg_stoptol;
    s.initialPhase = b.loop.convexInitPt != 0 && ctx->inUse.bar_initpt == kInitptConvex;
    // The direct algorithm's fallback wants the first CG iterate only.
    s.singleIteration = ctx->inUse.algorithm == kAlgDirect && b.loop.lambdaFromStepAux != 0;
    s.canRaisePivot = b.lsys.augPivotTolerance <= 0.5;
    s.cpuLimit = ctx->opt.maxtimecpu;
    s.wallLimit = ctx->opt.maxtime_real;
    s.debug = ctx->opt.debug == kDebugProblem;
    return s;
}

}  // namespace

int32_t runTangentialCG(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t m = b.form.nRows;
    b.lsys.augPivotTolerance = b.lsys.aug.be.cntl[0];
    double* rowScale = nullptr;
    if (b.it.jacRowNormSq != nullptr && m > 0) {
        rowScale = b.tr.trRowWork[4];
        for (int32_t i = 0; i < m; ++i) rowScale[i] = std::sqrt(std::max(b.it.jacRowNormSq[i], 0.0));
    }
    const CgJacobian A{b.form.nPrimal, m, b.form.nnzJac, b.it.jacVal, b.form.jacRow, b.form.jacCol, 0, rowScale};
    CgOperators ops{};
    ops.data = b.tr.trAugWork;
    ops.hessTimes = cgHessTimes;
    ops.augSolve = cgAugSolve;
    if (cgPreconditionedMode(ctx)) {
        ops.precondProject = cgPrecondProject;
        ops.precondMultipliers = cgPrecondMultipliers;
    }
    double* const* P = b.tr.trPrimalWork;
    double* const* R = b.tr.trRowWork;
    const CgWork work{P[0], P[1], P[2], P[3], P[4], P[5], P[6], R[0], R[1], R[3]};
    CgResult res{};
    const int result = projectedCG(ctx, A, ops, tangentialCgSettings(ctx), b.tr.tangentialRadiusSq, b.tr.gradModelN,
                                   b.it.lambda, b.tr.dTangential, b.tr.firstCgIterate, R[2], work, &res);
    if (res.refactorRequest) b.lsys.augRefactorRequest = 1;
    if (res.raisePivot) b.lsys.raisePivotRequest = 1;
    b.tr.pcgStatus = res.status;
    b.tr.cgIterations = res.iterations;
    b.tr.cgItersIter += res.iterations;
    return result;
}

int32_t computeTangentialStep(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = b.form.nPrimal;
    const bool debug = ctx->opt.debug == kDebugProblem;
    if (debug && ctx->timers != nullptr) timerStart(ctx->timers, QX_WALL_TANGENTIAL_STEP);
    auto finish = [&](int32_t rc) {
        if (debug && ctx->timers != nullptr) timerStopAccumulate(ctx->timers, QX_WALL_TANGENTIAL_STEP);
        return rc;
    };

    // Radius of the tangential subproblem.
    double R2 = b.tr.trustRadius * b.tr.trustRadius - b.tr.normalSqNorm;
    if (R2 < 0.0) {
        if (debug) logPrintf(ctx, "ERROR: negative trust region radius for tangential step!\n");
        R2 = 0.0;
    }
    b.tr.tangentialRadiusSq = R2;

    bool remembered = false;  // a Hessian product of the fallback failed
    bool kktBased = b.loop.lambdaFromStep == 1;
    // At most two passes: the KKT-based step, then the projected CG when that
    // step is abandoned.
    for (int32_t pass = 0; pass < 2; ++pass) {
        if (kktBased) {
            b.loop.lambdaFromStepAux = 1;
            b.tr.cgIterations = 0;
            if (b.tr.normalStepKept == 1) {
                double* pC = b.tr.firstCgIterate;
                const double pp = blasDdot(ctx, n, pC, 1, pC, 1);
                if (pp > R2) blasDscal(ctx, n, std::min(1.0, std::max(0.0, std::sqrt(R2 / pp))), pC, 1);
                blasDcopy(ctx, n, b.tr.savedTangentialStep, 1, b.tr.dTangential, 1);
            } else {
                runTangentialCG(ctx);
                if (b.tr.pcgStatus == kPcgUnusableResidual) {
                    dsetValue(ctx, n, b.tr.dTangential, 1, 0.0);
                    dsetValue(ctx, b.form.nRows, b.it.dLambda, 1, 0.0);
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
            if (b.loop.convexInitPt && ctx->inUse.bar_initpt == kInitptConvex)
                for (int32_t i = 0; i < b.form.nRows; ++i) b.it.dLambda[i] = -(b.it.lambda[i] + b.tr.trRowWork[2][i]);
        }

        // Undefined components of t.
        int32_t first = 0;
        const int32_t undefined = zeroNonFinite(b.tr.dTangential, n, &first);
        if (undefined > 0 && debug)
            logPrintf(ctx, "WARNING: Zustep[%d] undefined (%d components)\n", first, undefined);

        if (protectTangentialSlacks(ctx, kktBased) != 0) {
            if (!kktBased) return finish(1);
            remembered = true;
        }
        if (!kktBased) break;
        // The KKT-based step must not increase the linearised constraint norm.
        if (fallbackStepIncreasesResidual(ctx)) {
            b.loop.lambdaFromStep = 0;
            b.loop.lambdaFromStepAux = 0;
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
