// Projected preconditioned conjugate gradient (Steihaug-type truncated CG):
// an approximate minimiser of q(d) = g'd + d'Hd/2 over A d = 0 inside the
// ball ||d||^2 <= delta2. Every residual is projected onto the null space of
// A (qxlPCGProject.cpp); the iteration stops at non-positive curvature or at
// the ball's boundary (moving to the boundary), at the relative residual
// tolerance, at the iteration limit or at the time limit.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "kernels/iterative.h"
#include "kernels/kernels.h"
#include "kernels/sparse.h"

namespace quarix {

namespace {

// d := d + tau p with tau >= 0 such that ||d + tau p||^2 = delta2.
void moveToBoundary(QX_context* ctx, bool debug, int n, double delta2, double* d, const double* p) {
    const double dd = blasDdot(ctx, n, d, 1, d, 1);
    const double pp = blasDdot(ctx, n, p, 1, p, 1);
    const double dp = blasDdot(ctx, n, d, 1, p, 1);
    double disc = (delta2 - dd) * pp + dp * dp;
    if (disc < 0.0) {
        if (debug) logPrintf(ctx, "ERROR: negative square root!\n");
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

bool timeLimitReached(QX_context* ctx, const CgSettings& set) {
    QXL_timers* t = ctx->timers;
    return timerElapsedCpu(t, QX_CPU_SOLVE) >= set.cpuLimit || timerElapsedWall(t, QX_WALL_SOLVE) >= set.wallLimit;
}

}  // namespace

int projectedCG(QX_context* ctx, const CgJacobian& A, const CgOperators& ops, const CgSettings& set,
                double delta2, const double* g, const double* lambda, double* d, double* dFirst, double* lambdaEst,
                const CgWork& w, CgResult* res) {
    const int n = A.n;
    const int m = A.m;
    const bool precond = ops.precondProject != nullptr;
    const bool initialPhase = set.initialPhase != 0;
    const bool debug = set.debug != 0;
    const int K = set.maxIterations;
    double& rho = ctx->ker.cgRho;
    double& rhoPrev = ctx->ker.cgRhoPrev;
    double* r = w.r;
    double* z = w.z;
    double* p = w.p;
    double* hp = w.hp;
    double tol = res->tol;
    int J = 0;
    if (ops.hessTimes == nullptr) {
        logPrintf(ctx, "ERROR: Internal error: the conjugate gradient has no Hessian product.\n");
        throwFatal(ctx, QX_RC_INTERNAL_ERROR);
    }
    auto project = [&] { projectResidual(ctx, A, ops, w, set.canRaisePivot, r, z, lambdaEst, res); };

    if (res->status == kPcgContinue) {
        // Resume the previous solve from the state it left. When it stopped
        // at its residual tests, the direction update it skipped comes first,
        // so that the continued solve is the uninterrupted one.
        res->status = kPcgOneIteration;
        J = res->iterations;
        if (ctx->ker.cgDirectionPending) {
            const double rhoNew = std::max(0.0, blasDdot(ctx, n, r, 1, z, 1));
            nextDirection(ctx, n, precond, rhoNew, rho, rhoPrev, z, p);
        }
    } else {
        res->status = kPcgOneIteration;
        res->iterations = 0;
        res->refactorRequest = 0;
        res->raisePivot = 0;
        ctx->ker.cgDirectionPending = 0;

        // r := -g, corrected by A'lambda outside the initial-point phase.
        const int corrected = (initialPhase || precond) ? 0 : 1;
        ctx->ker.cgResidualCorrected = corrected;
        dsetValue(ctx, n, d, 1, 0.0);
        blasDcopy(ctx, n, d, 1, dFirst, 1);
        blasDcopy(ctx, n, g, 1, r, 1);
        blasDscal(ctx, n, -1.0, r, 1);
        if (corrected && lambda != nullptr && m > 0) {
            cooTransTimesVec(ctx, A.base, n, m, A.nnz, A.values, A.rows, A.cols, lambda, w.dTrial);
            blasDaxpy(ctx, n, 1.0, w.dTrial, 1, r, 1);
        }

        project();
        blasDcopy(ctx, n, z, 1, p, 1);
        rho = rhoPrev = blasDdot(ctx, n, r, 1, z, 1);

        double rootRho = rho < 0.0 ? 0.0 : std::sqrt(rho);
        if (rho < 0.0) {
            res->refactorRequest = 1;
            if (rho < -1e-8 && set.canRaisePivot) res->raisePivot = 1;
        }
        if (rho >= 1e20) res->refactorRequest = 1;
        if (rho >= 1e100) res->raisePivot = 1;
        // A residual that is not a number is as unusable as a negative one.
        if (std::isnan(rho)) res->refactorRequest = 1;
        if (rho < 0.0 || rho >= 1e100 || rootRho < 1e-10 || std::isnan(rho)) {
            res->status = kPcgUnusableResidual;
            return 0;
        }
        tol = initialPhase ? std::max(1e-10, 1e-6 * rootRho) : rootRho * set.stopTol;
        res->tol = tol;
    }

    int result = 0;
    for (;;) {
        ctx->ker.cgDirectionPending = 0;
        ++J;
        res->iterations = J;
        if (ops.hessTimes(ctx, ops.data, p, hp) != 0) return 1;

        const double kappa = blasDdot(ctx, n, p, 1, hp, 1);
        if (kappa <= 0.0) {
            if (!initialPhase) moveToBoundary(ctx, debug, n, delta2, d, p);
            res->status = kPcgNegativeCurvature;
            break;
        }
        const double alpha = rho / kappa;
        blasDcopy(ctx, n, d, 1, w.dTrial, 1);
        blasDaxpy(ctx, n, alpha, p, 1, w.dTrial, 1);
        if (blasDdot(ctx, n, w.dTrial, 1, w.dTrial, 1) >= delta2) {
            moveToBoundary(ctx, debug, n, delta2, d, p);
            res->status = kPcgBoundary;
            break;
        }
        blasDcopy(ctx, n, w.dTrial, 1, d, 1);
        if (J == 1) blasDcopy(ctx, n, d, 1, dFirst, 1);
        if (set.singleIteration) {
            res->status = kPcgOneIteration;
            return 0;
        }

        // New residual and its projection.
        blasDaxpy(ctx, n, -alpha, hp, 1, r, 1);
        project();
        if (!initialPhase) {
            if (!precond) {
                blasDcopy(ctx, n, z, 1, r, 1);
            } else if (ops.precondMultipliers != nullptr) {
                ops.precondMultipliers(ctx, ops.data, r, z, lambdaEst);
            }
        }

        double rhoNew = blasDdot(ctx, n, r, 1, z, 1);
        if (rhoNew < 0.0) {
            res->refactorRequest = 1;
            rhoNew = 0.0;
        }
        if (rhoNew >= 1e20) {
            res->refactorRequest = 1;
            blasDcopy(ctx, n, dFirst, 1, d, 1);
            res->status = kPcgResidualTooLarge;
            break;
        }
        // The exits below leave the direction update to a continued solve.
        ctx->ker.cgDirectionPending = 1;
        if (std::sqrt(rhoNew) <= tol) {
            res->status = kPcgConverged;
            break;
        }
        if (J > K) {
            if (J > n - m) res->refactorRequest = 1;
            res->status = kPcgIterationLimit;
            break;
        }
        if (timeLimitReached(ctx, set)) {
            res->status = kPcgTimeLimit;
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
