// Second-order correction of a rejected trial step: whether the rejection
// comes from the curvature of the constraints, and the correction that
// removes the constraint residual at the trial point to first order, with
// the factor the step already has.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/bar_direct_step.h"
#include "barrier/bar_form.h"
#include "barrier/bar_linesearch.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "kernels/kernels.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Least-norm step that cancels the linearised residual cTrial of a
// trust-region step, negated into dSaved. False when the dense QR road has
// no factors to solve with.
bool trustRegionCorrection(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.loop.lambdaFromStep && b.lsys.augInKkt && !b.lsys.kktHoldsAug) {
        // The augmented system lives in the KKT storage, which holds the
        // KKT values: put the augmented ones there and factor them.
        b.lsys.kktHoldsAug = 1;
        updateKKTmatrix(ctx, 1);
        barrierKKTfactor(ctx, b.lsys.kkt.dim + 1);
        b.lsys.factorCurrent = 1;
    }
    const int32_t np = b.form.nPrimal, nr = b.form.nRows;
    if (ctx->inUse.linsolver == kLinsolverQr) {
        const QxDenseQRFactors& f = b.lsys.jacobianQR;
        if (f.a == nullptr || f.q == nullptr || f.jpvt == nullptr || f.rows != np || f.cols != nr) return false;
        std::vector<int> invperm(std::max(f.cols, 1), 0);
        for (int32_t i = 0; i < f.cols; ++i)
            if (f.jpvt[i] >= 1 && f.jpvt[i] <= f.cols) invperm[f.jpvt[i] - 1] = i;
        qrLeastSquaresSolve(ctx, f.rows, f.cols, f.rank, f.a, f.q, f.lda, invperm.data(), b.it.cTrial, b.it.dSaved);
    } else {
        const size_t full = static_cast<size_t>(np) + nr;
        std::vector<double> w(std::max(np, 1), 0.0), rows(std::max(nr, 1)), f(full), w1(full), w2(full), w3(full);
        solveAug(ctx, b.it.dSaved, rows.data(), w.data(), b.it.cTrial, f.data(), w1.data(), w2.data(), w3.data(), 0);
    }
    for (int32_t j = 0; j < np; ++j) b.it.dSaved[j] = -b.it.dSaved[j];
    return true;
}

// Correction of a direct step from the Newton system at the trial
// multipliers: rhs = -[gradPhi + hessD - J' lambdaTrial; cTrial].
void directCorrection(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t np = b.form.nPrimal, nr = b.form.nRows;
    double* rhs = directSolveRhs(ctx);
    for (int32_t j = 0; j < np; ++j) rhs[j] = b.it.gradPhi[j] + b.hess.hessD[j];
    for (int64_t e = 0; e < b.form.nnzJac && nr > 0; ++e) rhs[b.form.jacCol[e]] -= b.it.jacVal[e] * b.it.lambdaTrial[b.form.jacRow[e]];
    for (int32_t r = 0; r < nr; ++r) rhs[np + r] = b.it.cTrial[r];
    for (int32_t k = 0; k < np + nr; ++k) rhs[k] = -rhs[k];
    directSolve(ctx, rhs, b.it.dSaved, b.it.dLambdaSaved);
}

}  // namespace

void socDecide(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.ls.socReady = 0;
    // Linear constraints are met exactly by the step: nothing to correct.
    if (b.form.nRows <= 0 || b.form.allConsLinear == 1 || ctx->eval.evalOk == 0) return;
    const int32_t soc = ctx->opt.soc;
    if (soc == kSocYes) {
        b.ls.socReady = 1;
    } else if (soc == kSocMaybe && b.loop.stepAccepted == 1) {
        // The merit rose while the barrier function did not: the loss comes
        // from the constraint violation.
        b.ls.socReady = b.ls.ared < 0.0 && b.it.phiTrial <= b.it.phi ? 1 : 0;
    } else if (soc == kSocMaybe) {
        const double v = b.tr.dNormal != nullptr ? vectorNorm2(b.tr.dNormal, b.form.nPrimal) : 0.0;
        const double t = b.tr.dTangential != nullptr ? vectorNorm2(b.tr.dTangential, b.form.nPrimal) : 0.0;
        if (v <= 0.1 * t) b.ls.socReady = 1;
        else if (b.form.nPrimal <= b.form.nRows && v <= 0.8 * 0.8 * b.tr.trustRadius) b.ls.socReady = 1;
    }
}

void socStep(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t np = b.form.nPrimal, nr = b.form.nRows;
    const bool direct = b.loop.stepAccepted == 1;
    b.ls.socFailed = 0;
    if (direct) {
        directCorrection(ctx);
    } else if (!trustRegionCorrection(ctx)) {
        b.ls.socFailed = 1;
        return;
    }

    // A correction longer than twice the step is not trusted.
    if (vectorNorm2(b.it.dSaved, np) > 2.0 * vectorNorm2(b.it.d, np)) {
        b.ls.socFailed = 1;
        return;
    }
    for (int32_t j = 0; j < np; ++j) b.it.dSaved[j] += b.it.d[j];
    for (int32_t k = 0; k < b.form.nFixed; ++k) {
        const int32_t v = b.form.fixedVarIdx[k];
        if (b.form.varHonorBnds[v] == 1) b.it.dSaved[v] = 0.0;
    }

    // Step lengths of the corrected step (slack entries are relative).
    if (direct) {
        for (int32_t r = 0; r < nr; ++r) b.it.dLambdaSaved[r] += b.it.dLambda[r];
        double alphaMin = 0.0;
        barrierStepLengths(ctx, b.it.x, b.it.dSaved, b.it.lambda, b.it.dLambdaSaved, &alphaMin, b.muRule.tau, &b.ls.socAlphaP,
                           &b.ls.socAlphaD, nullptr);
    } else {
        b.ls.socAlphaP = 1.0;
        for (int32_t j = b.form.nVars; j < np; ++j)
            if (b.it.dSaved[j] < -b.muRule.tau) b.ls.socAlphaP = std::min(b.ls.socAlphaP, -b.muRule.tau / b.it.dSaved[j]);
    }
    for (int32_t j = 0; j < np; ++j) b.it.dSaved[j] *= b.ls.socAlphaP;
    makeTrialPoint(ctx, b.form.nVars, np, b.it.x, 1.0, b.it.dSaved, b.it.xTrial);

    if (direct) {
        for (int32_t r = 0; r < nr; ++r) {
            b.it.dLambdaSaved[r] *= b.ls.socAlphaD;
            b.it.lambdaTrial[r] = b.it.lambda[r] + b.it.dLambdaSaved[r];
        }
    } else if (b.loop.lambdaFromStep) {
        b.ls.socAlphaD = 1.0;
        std::copy(b.it.dLambda, b.it.dLambda + nr, b.it.dLambdaSaved);
    }

    // A corrected point must keep the bounds that have to hold.
    const bool pairs = ctx->pre.mpec != 0 && ctx->pre.numCompConsSolver > 0;
    if (ctx->inUse.honorbnds == kHonorbndsAlways || (b.modes.feasWanted && b.modes.feasModeOn) || b.modes.hasElastic || pairs) {
        checkTrialBounds(ctx, ctx->pre.numVarsSolver, b.form.firstRelaxVar, b.it.xTrial, b.form.barXLo, b.form.barXUp, 0.0,
                         b.form.varBndType, &b.modes.pointFeasible, &b.modes.pointInBounds);
        if (!b.modes.honoredBndsOk) b.ls.socFailed = 1;
    }
}

}  // namespace quarix
