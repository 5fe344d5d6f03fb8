// Second-order correction of a rejected trial step: whether the rejection
// comes from the curvature of the constraints, and the correction that
// removes the constraint residual at the trial point to first order, with
// the factor the step already has.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/bar_form.h"
#include "barrier/bar_linesearch.h"
#include "barrier/barrier.h"
#include "context/context.h"
#include "kernels/kernels.h"

namespace quarix {

namespace {

constexpr int32_t kSocMaybe = 1;
constexpr int32_t kSocYes = 2;
constexpr int32_t kLinsolverQR = 3;

double norm2(const double* v, int32_t n) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += v[i] * v[i];
    return std::sqrt(s);
}

// Least-norm step that cancels the linearised residual cTrial of a
// trust-region step, negated into dSaved. False when the dense QR road has
// no factors to solve with.
bool trustRegionCorrection(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.lambdaFromStep && b.augInKkt && !b.kktHoldsAug) {
        // The augmented system lives in the KKT storage, which holds the
        // KKT values: put the augmented ones there and factor them.
        b.kktHoldsAug = 1;
        updateKKTmatrix(ctx, 1);
        barrierKKTfactor(ctx, b.kkt.kktDim + 1);
        b.factorCurrent = 1;
    }
    const int32_t np = b.nPrimal, nr = b.nRows;
    if (ctx->inUse.linsolver == kLinsolverQR) {
        const QxDenseQRFactors& f = b.jacobianQR;
        if (f.a == nullptr || f.q == nullptr || f.jpvt == nullptr || f.rows != np || f.cols != nr) return false;
        std::vector<int> invperm(std::max(f.cols, 1), 0);
        for (int32_t i = 0; i < f.cols; ++i)
            if (f.jpvt[i] >= 1 && f.jpvt[i] <= f.cols) invperm[f.jpvt[i] - 1] = i;
        qrLeastSquaresSolve(ctx, f.rows, f.cols, f.rank, f.a, f.q, f.lda, invperm.data(), b.cTrial, b.dSaved);
    } else {
        const size_t full = static_cast<size_t>(np) + nr;
        std::vector<double> w(std::max(np, 1), 0.0), rows(std::max(nr, 1)), f(full), w1(full), w2(full), w3(full);
        solveAug(ctx, b.dSaved, rows.data(), w.data(), b.cTrial, f.data(), w1.data(), w2.data(), w3.data(), 0);
    }
    for (int32_t j = 0; j < np; ++j) b.dSaved[j] = -b.dSaved[j];
    return true;
}

// Correction of a direct step from the Newton system at the trial
// multipliers: rhs = -[gradPhi + hessD - J' lambdaTrial; cTrial].
void directCorrection(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t np = b.nPrimal, nr = b.nRows;
    const size_t full = static_cast<size_t>(np) + nr;
    std::vector<double> rhs(full), w1(full), w2(full), w3(full);
    for (int32_t j = 0; j < np; ++j) rhs[j] = b.gradPhi[j] + b.hessD[j];
    for (int64_t e = 0; e < b.nnzJac && nr > 0; ++e) rhs[b.jacCol[e]] -= b.jacVal[e] * b.lambdaTrial[b.jacRow[e]];
    for (int32_t r = 0; r < nr; ++r) rhs[np + r] = b.cTrial[r];
    for (double& v : rhs) v = -v;
    barrierKKTsolve(ctx, b.dSaved, b.dLambdaSaved, rhs.data(), w1.data(), w2.data(), w3.data(), 0, 0);
}

}  // namespace

void socDecide(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.socReady = 0;
    // Linear constraints are met exactly by the step: nothing to correct.
    if (b.nRows <= 0 || b.allConsLinear == 1 || ctx->eval.evalOk == 0) return;
    const int32_t soc = ctx->opt.soc;
    if (soc == kSocYes) {
        b.socReady = 1;
    } else if (soc == kSocMaybe && b.stepAccepted == 1) {
        // The merit rose while the barrier function did not: the loss comes
        // from the constraint violation.
        b.socReady = b.ared < 0.0 && b.phiTrial <= b.phi ? 1 : 0;
    } else if (soc == kSocMaybe) {
        const double v = b.dNormal != nullptr ? norm2(b.dNormal, b.nPrimal) : 0.0;
        const double t = b.dTangential != nullptr ? norm2(b.dTangential, b.nPrimal) : 0.0;
        if (v <= 0.1 * t) b.socReady = 1;
        else if (b.nPrimal <= b.nRows && v <= 0.8 * 0.8 * b.trustRadius) b.socReady = 1;
    }
}

void socStep(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t np = b.nPrimal, nr = b.nRows;
    const bool direct = b.stepAccepted == 1;
    b.socFailed = 0;
    if (direct) {
        directCorrection(ctx);
    } else if (!trustRegionCorrection(ctx)) {
        b.socFailed = 1;
        return;
    }

    // A correction longer than twice the step is not trusted.
    if (norm2(b.dSaved, np) > 2.0 * norm2(b.d, np)) {
        b.socFailed = 1;
        return;
    }
    for (int32_t j = 0; j < np; ++j) b.dSaved[j] += b.d[j];
    for (int32_t k = 0; k < b.nFixed; ++k) {
        const int32_t v = b.fixedVarIdx[k];
        if (b.varHonorBnds[v] == 1) b.dSaved[v] = 0.0;
    }

    // Step lengths of the corrected step (slack entries are relative).
    if (direct) {
        for (int32_t r = 0; r < nr; ++r) b.dLambdaSaved[r] += b.dLambda[r];
        double alphaMin = 0.0;
        barrierStepLengths(ctx, b.x, b.dSaved, b.lambda, b.dLambdaSaved, &alphaMin, b.tau, &b.socAlphaP,
                           &b.socAlphaD, nullptr);
    } else {
        b.socAlphaP = 1.0;
        for (int32_t j = b.nVars; j < np; ++j)
            if (b.dSaved[j] < -b.tau) b.socAlphaP = std::min(b.socAlphaP, -b.tau / b.dSaved[j]);
    }
    for (int32_t j = 0; j < np; ++j) b.dSaved[j] *= b.socAlphaP;
    std::copy(b.x, b.x + np, b.xTrial);
    makeTrialPoint(ctx, b.nVars, np, b.dSaved, b.xTrial);

    if (direct) {
        for (int32_t r = 0; r < nr; ++r) {
            b.dLambdaSaved[r] *= b.socAlphaD;
            b.lambdaTrial[r] = b.lambda[r] + b.dLambdaSaved[r];
        }
    } else if (b.lambdaFromStep) {
        b.socAlphaD = 1.0;
        std::copy(b.dLambda, b.dLambda + nr, b.dLambdaSaved);
    }

    // A corrected point must keep the bounds that have to hold.
    const bool pairs = ctx->pre.mpec != 0 && ctx->pre.numCompConsSolver > 0;
    if (ctx->inUse.honorbnds == 1 || (b.feasWanted && b.feasModeOn) || b.hasElastic || pairs) {
        checkTrialBounds(ctx, ctx->pre.numVarsSolver, b.firstRelaxVar, b.xTrial, b.barXLo, b.barXUp, 0.0,
                         b.varBndType, &b.pointFeasible, &b.pointInBounds);
        if (!b.honoredBndsOk) b.socFailed = 1;
    }
}

}  // namespace quarix
