// Projected preconditioned conjugate gradient (Steihaug-type truncated CG):
// an approximate minimiser of q(d) = g'd + d'Hd/2 over A d = 0 inside the
// ball ||d||^2 <= delta2. Every residual is projected onto the null space of
// A (qxlPCGProject.cpp); the iteration stops at non-positive curvature or at
// the ball's boundary (moving to the boundary), at the relative residual
// tolerance, at the iteration limit or at the time limit.
#include <algorithm>
#include <cmath>

#include "activeset/activeset.h"
#include "barrier/barrier.h"
#include "context/context.h"
#include "kernels/iterative.h"
#include "kernels/kernels.h"
#include "kernels/sparse.h"

namespace quarix {

namespace {

// Iteration limit K.
int iterationLimit(QX_context* ctx, int n, int m) {
    const int alg = ctx->inUse.algorithm;
    const int freeDim = n - m;
    const int maxit = ctx->opt.cg_maxit;
    if (maxit >= 1) return std::min(alg == 1 ? freeDim : 2 * freeDim, maxit - 1);
    if (alg == 1) return std::min(freeDim, ctx->pre.convexModel == 1 ? 10 : 100);
    return 2 * freeDim;
}

// H p into hp from the running algorithm; nonzero when it failed.
int hessianTimes(QX_context* ctx, int n, const double* lambda, int64_t nnzH, const double* hVal,
                 const int32_t* hRow, const int64_t* hRowPtr, const int32_t* hCol, const double* p, double* hp) {
    if (cgBarrierAlgorithm(ctx)) {
        const QxBarrierFields& b = ctx->bar;
        return evalHessVec(ctx, n, b.hessVecSlackCount, nnzH, hVal, hRow, hRowPtr, hCol, b.hessVecDiag, b.slackValues,
                           lambda, p, hp);
    }
    const QxActiveSetFields& a = ctx->as;
    return slqpHessVecProduct(ctx, 7, n, nnzH, hVal, hRow, hRowPtr, hCol, a.hessVecMultipliers, p, a.hessVecPoint, hp);
}

// d := d + tau p with tau >= 0 such that ||d + tau p||^2 = delta2.
void moveToBoundary(QX_context* ctx, int n, double delta2, double* d, const double* p) {
    const double dd = blasDdot(ctx, n, d, 1, d, 1);
    const double pp = blasDdot(ctx, n, p, 1, p, 1);
    const double dp = blasDdot(ctx, n, d, 1, p, 1);
    double disc = (delta2 - dd) * pp + dp * dp;
    if (disc < 0.0) {
        if (ctx->opt.debug == 1) logPrintf(ctx, "ERROR: negative square root!\n");
        disc = 0.0;
    }
    const double tau = pp > 0.0 ? (std::sqrt(disc) - dp) / pp : 0.0;
    blasDaxpy(ctx, n, tau, p, 1, d, 1);
}

// p := (rhoNew / rhoPrev) p + z; rho for the next step length.
void nextDirection(QX_context* ctx, int n, bool precond, double rhoNew, double& rho, double& rhoPrev,
                   const double* z, double* p) {
    blasDscal(ctx, n, rhoNew / rhoPrev, p, 1);
    blasDaxpy(ctx, n, 1.0, z, 1, p, 1);
    rhoPrev = rhoNew;
    rho = precond ? rhoNew : blasDdot(ctx, n, z, 1, p, 1);
}

bool timeLimitReached(QX_context* ctx) {
    QXL_timers* t = ctx->timers;
    return timerElapsedCpu(t, QX_CPU_SOLVE) >= ctx->opt.maxtimecpu ||
           timerElapsedWall(t, QX_WALL_SOLVE) >= ctx->opt.maxtime_real;
}

}  // namespace

int projectedCG(QX_context* ctx, const int* /*nSolver*/, const int* nPtr, const int* mPtr, const int64_t* nnzA,
                double* aVal, double delta2, int* aRow, int* aCol, double* rowScale, double* hp, void* /*passThrough*/,
                double* d, double* g, int* status, double* lambda, int64_t* nnzH, double* hVal, int32_t* hRow,
                int64_t* hRowPtr, int32_t* hCol, double* tolOut, double* dFirst, double* dTrial, double* w1,
                double* w2, double* r, double* z, double* p, double* dLambda, double* az, double* lambdaEst,
                double* zeroM, double* aug, double* augWork1, double* augWork2, double* augWork3, int* raisePivot,
                int* iterations) {
    const int n = *nPtr;
    const int m = *mPtr;
    const CgProjection pr{n,      m,    *nnzA,   aVal, aRow,      aCol, rowScale,
                          dTrial, w1,   dLambda, az,   lambdaEst, w2,   zeroM,
                          aug,    {augWork1, augWork2, augWork3}, raisePivot};
    const int alg = ctx->inUse.algorithm;
    const bool precond = cgPreconditionedMode(ctx);
    const bool initialPhase = cgInitialPointPhase(ctx);
    const int K = iterationLimit(ctx, n, m);
    double& rho = ctx->ker.cgRho;
    double& rhoPrev = ctx->ker.cgRhoPrev;
    double tol = *tolOut;
    int J = 0;

    if (*status == kPcgContinue) {
        // Resume the previous solve from the state it left. When it stopped
        // at its residual tests, the direction update it skipped comes first,
        // so that the continued solve is the uninterrupted one.
        *status = kPcgOneIteration;
        J = *iterations;
        if (ctx->ker.cgDirectionPending) {
            const double rhoNew = std::max(0.0, blasDdot(ctx, n, r, 1, z, 1));
            nextDirection(ctx, n, precond, rhoNew, rho, rhoPrev, z, p);
        }
    } else {
        *status = kPcgOneIteration;
        *iterations = 0;
        ctx->ker.cgDirectionPending = 0;

        // r := -g, corrected by A'lambda outside the initial-point phase.
        const int corrected = (initialPhase || precond) ? 0 : 1;
        ctx->ker.cgResidualCorrected = corrected;
        dsetValue(ctx, n, d, 1, 0.0);
        blasDcopy(ctx, n, d, 1, dFirst, 1);
        blasDcopy(ctx, n, g, 1, r, 1);
        blasDscal(ctx, n, -1.0, r, 1);
        if (corrected && cgBarrierAlgorithm(ctx) && m > 0) {
            cooTransTimesVec(ctx, 0, n, m, *nnzA, aVal, aRow, aCol, lambda, dTrial);
            blasDaxpy(ctx, n, 1.0, dTrial, 1, r, 1);
        }

        projectWith(ctx, pr, r, z);
        blasDcopy(ctx, n, z, 1, p, 1);
        rho = rhoPrev = blasDdot(ctx, n, r, 1, z, 1);

        double rootRho = rho < 0.0 ? 0.0 : std::sqrt(rho);
        if (rho < 0.0) {
            ctx->bar.augRefactorRequest = 1;
            if (rho < -1e-8 && cgAugPivotTolerance(ctx) <= 0.5) *raisePivot = 1;
        }
        if (rho >= 1e20) ctx->bar.augRefactorRequest = 1;
        if (rho >= 1e100) *raisePivot = 1;
        // A residual that is not a number is as unusable as a negative one.
        if (std::isnan(rho)) ctx->bar.augRefactorRequest = 1;
        if (rho < 0.0 || rho >= 1e100 || rootRho < 1e-10 || std::isnan(rho)) {
            *status = kPcgUnusableResidual;
            return 0;
        }
        tol = initialPhase ? std::max(1e-10, 1e-6 * rootRho) : rootRho * ctx->opt.cg_stoptol;
        *tolOut = tol;
    }

    int result = 0;
    for (;;) {
        ctx->ker.cgDirectionPending = 0;
        ++J;
        *iterations = J;
        if (hessianTimes(ctx, n, lambda, *nnzH, hVal, hRow, hRowPtr, hCol, p, hp) != 0) return 1;

        const double kappa = blasDdot(ctx, n, p, 1, hp, 1);
        if (kappa <= 0.0) {
            if (!initialPhase) moveToBoundary(ctx, n, delta2, d, p);
            *status = kPcgNegativeCurvature;
            break;
        }
        const double alpha = rho / kappa;
        blasDcopy(ctx, n, d, 1, dTrial, 1);
        blasDaxpy(ctx, n, alpha, p, 1, dTrial, 1);
        if (blasDdot(ctx, n, dTrial, 1, dTrial, 1) >= delta2) {
            moveToBoundary(ctx, n, delta2, d, p);
            *status = kPcgBoundary;
            break;
        }
        blasDcopy(ctx, n, dTrial, 1, d, 1);
        if (J == 1) blasDcopy(ctx, n, d, 1, dFirst, 1);
        if (alg == 1 && ctx->bar.singleIterationRequest) {
            *status = kPcgOneIteration;
            return 0;
        }

        // New residual and its projection.
        blasDaxpy(ctx, n, -alpha, hp, 1, r, 1);
        projectWith(ctx, pr, r, z);
        if (!initialPhase) {
            if (!precond) {
                blasDcopy(ctx, n, z, 1, r, 1);
            } else {
                // Multiplier estimates of the slack block.
                const int k = ctx->bar.slackBlockStart;
                const double* sigma = ctx->bar.slackValues;
                for (int j = 0; j < ctx->bar.precond.mB; ++j)
                    lambdaEst[j] = z[k + j] * sigma[k + j] / (sigma[k + j] * sigma[k + j]) - r[k + j];
            }
        }

        double rhoNew = blasDdot(ctx, n, r, 1, z, 1);
        if (rhoNew < 0.0) {
            ctx->bar.augRefactorRequest = 1;
            rhoNew = 0.0;
        }
        if (rhoNew >= 1e20) {
            ctx->bar.augRefactorRequest = 1;
            blasDcopy(ctx, n, dFirst, 1, d, 1);
            *status = kPcgResidualTooLarge;
            break;
        }
        // The exits below leave the direction update to a continued solve.
        ctx->ker.cgDirectionPending = 1;
        if (std::sqrt(rhoNew) <= tol) {
            *status = kPcgConverged;
            break;
        }
        if (J > K) {
            if (J > n - m) ctx->bar.augRefactorRequest = 1;
            *status = kPcgIterationLimit;
            break;
        }
        if (timeLimitReached(ctx)) {
            *status = kPcgTimeLimit;
            result = -1;
            break;
        }
        ctx->ker.cgDirectionPending = 0;
        nextDirection(ctx, n, precond, rhoNew, rho, rhoPrev, z, p);
    }
    if (J == 1) blasDcopy(ctx, n, d, 1, dFirst, 1);
    return result;
}

}  // namespace quarix
