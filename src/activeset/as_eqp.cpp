// The EQP step of the active-set iteration: the minimiser of the quadratic
// model over the linearised working set, from the KKT system with a
// diagonal shift raised until the inertia is right, or from the projected
// conjugate gradient inside the 2-norm trust region; and the multiplier
// estimates of every row and bound from its working-set multipliers.
#include <algorithm>
#include <cmath>
#include <vector>

#include "activeset/as_linalg.h"
#include "activeset/as_steps.h"
#include "context/context.h"
#include "kernels/iterative.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

constexpr int kMaxShiftTries = 6;
constexpr double kShiftZero = 1e-15;  // a last shift at most this counts as none

// Direct path: 0 a step (y holds the working-set multipliers), 1 stop, 2
// no acceptable shift (failure flag set).
int directStep(QX_context* ctx, double** y) {
    QxAsWorkState& w = ctx->as.work;
    QxAsLinsys& ls = ctx->as.linsys;
    const int32_t n = w.n, mW = ls.mW;
    if (ls.linsolver == kLinsolverQr) {
        logPrintf(ctx, "ERROR: The direct EQP step needs a sparse linear solver (linsolver 3 has none).\n");
        ctx->returnCode = QX_RC_INTERNAL_ERROR;
        return 1;
    }
    double sigma = 0.0;
    for (int k = 0;;) {
        sigma = slqpEqpShift(k, sigma, w.sigmaLast);
        slqpKktAssemble(ctx, 0, 0, sigma);
        slqpKktFactor(ctx);
        // Right inertia: no more negative eigenvalues than working rows.
        if (mW >= ls.kkt.negEig) break;
        ++k;
        if (k >= kMaxShiftTries || !w.lineSearch) {
            w.sigmaLast = sigma;
            w.eqpFailure = 1;
            return 2;
        }
    }
    w.sigmaLast = sigma;
    double* v = w.eqpRhs;
    for (int32_t j = 0; j < n; ++j) v[j] = -w.g[j];
    std::fill(v + n, v + n + mW, 0.0);
    if (w.m > 0) {
        int32_t k = n;
        for (int32_t i = 0; i < w.nRows; ++i)
            if (w.workingRow[i]) v[k++] = -w.r[i];
        const double* lo = ctx->pre.xLoBndsSolver;
        const double* up = ctx->pre.xUpBndsSolver;
        for (int32_t j = 0; j < n && k < n + mW; ++j) {
            if (w.boundFlag[j] < 0) v[k++] = lo[j] - w.x[j];
            else if (w.boundFlag[j] > 0) v[k++] = w.x[j] - up[j];
        }
    }
    slqpKktSolve(ctx, v, 0, 0);
    std::copy(v, v + n, w.dEqp);
    *y = v + n;
    return 0;
}

// Iterative path: 0 a step (y as above), 1 stop.
int iterativeStep(QX_context* ctx, double delta, std::vector<double>* y) {
    QxAsWorkState& w = ctx->as.work;
    const QxAsLinsys& ls = ctx->as.linsys;
    const int32_t n = w.n, mW = ls.mW;
    const CgJacobian A{n, mW, ls.nnzW, ls.wValues, ls.wRows, ls.wVars, 1, nullptr};
    AsCgData data{n, w.mu, w.x};
    const CgOperators ops = asCgOperators(&data);
    CgSettings set{};
    set.maxIterations = 2 * std::max(n - mW, 1);
    set.stopTol = 1e-10;
    set.cpuLimit = ctx->opt.maxtimecpu;
    set.wallLimit = ctx->opt.maxtime_real;
    set.debug = ctx->opt.debug == kDebugProblem;
    const size_t nn = static_cast<size_t>(std::max(n, 1)), mm = static_cast<size_t>(std::max(mW, 1));
    std::vector<double> first(nn), hp(nn), trial(nn), w1(nn), w2(nn), res(nn), z(nn), p(nn), dl(mm), az(mm),
        zero(mm, 0.0), est(mm, 0.0);
    const CgWork work{hp.data(), trial.data(), w1.data(), w2.data(), res.data(),
                      z.data(),  p.data(),     dl.data(), az.data(), zero.data()};
    CgResult result{};
    std::fill(w.dEqp, w.dEqp + n, 0.0);
    const int rc = projectedCG(ctx, A, ops, set, delta * delta, w.g, nullptr, w.dEqp, first.data(), est.data(),
                               work, &result);
    if (rc < 0) {
        ctx->returnCode = ctx->drv.feasibleFound ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS;
        return 1;
    }
    if (rc > 0) return 1;
    // The projection's estimates solve A'y ~ g + Hd; the KKT system's
    // multipliers have the opposite sign.
    y->assign(static_cast<size_t>(mW), 0.0);
    for (int32_t k = 0; k < mW; ++k) (*y)[static_cast<size_t>(k)] = -est[static_cast<size_t>(k)];
    return 0;
}

}  // namespace

double slqpEqpShift(int k, double sigma, double sigmaLast) {
    if (k == 0) return 0.0;
    const bool none = sigmaLast <= kShiftZero;
    if (k == 1) return none ? 1e-4 : std::max(kShiftZero, 0.4 * sigmaLast);
    return none ? 100.0 * sigma : 8.0 * sigma;
}

int slqpEqpStep(QX_context* ctx, double delta, double* dNorm) {
    QxAsWorkState& w = ctx->as.work;
    w.eqpFailure = 0;
    std::vector<double> cgMultipliers;
    const double* y = nullptr;
    if (w.lineSearch) {
        double* yd = nullptr;
        const int rc = directStep(ctx, &yd);
        if (rc == 1) return 1;
        if (rc == 2) return 0;
        y = yd;
    } else {
        if (iterativeStep(ctx, delta, &cgMultipliers) != 0) return 1;
        y = cgMultipliers.data();
    }
    ++ctx->as.numEQPSolves;  // the EQP count of the closing profile
    *dNorm = asNorm2(w.n, w.dEqp);
    slqpEqpMultipliers(ctx, y, ctx->opt.opttol, w.eqpMu);
    return 0;
}

void slqpEqpMultipliers(const QX_context* ctx, const double* y, double opttol, double* mu) {
    const QxAsWorkState& w = ctx->as.work;
    int32_t j = 0;
    for (int32_t i = 0; i < w.nRows; ++i) {
        double lam = 0.0;
        if (w.workingRow[i]) {
            lam = -y[j++];
            // An inequality's multiplier has one sign; a small wrong one is noise.
            if (i >= w.nEq && lam < -opttol) lam = 0.0;
        }
        mu[i] = lam;
    }
    for (int32_t v = 0; v < w.n; ++v) {
        double lam = 0.0;
        const int32_t flag = w.boundFlag[v];
        if (flag != 0) {
            lam = -y[j++];
            // A fixed variable's multiplier may have either sign.
            if (flag != 2 && flag != -2 && lam < -opttol) lam = 0.0;
        }
        mu[w.nRows + v] = lam;
    }
}

}  // namespace quarix
