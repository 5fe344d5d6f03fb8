// The quasi-Newton update of the barrier Hessian (bfgs, sr1: the dense
// upper triangle in hessVal; lbfgs: the limited-memory pairs), run once per
// new point by evalHessian, and the hand-over of the point's first-order
// data as the previous point of the next update.
#include <algorithm>
#include <vector>

#include "barrier/bar_hessian_products.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "kernels/iterative.h"
#include "params/option_values.h"

namespace quarix {

QnUpdateInput quasiNewtonInput(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    QnUpdateInput in{};
    // With elastic variables the barrier weights the objective, or switches it off.
    in.sigma = !b.modes.hasElastic ? 1.0 : (b.modes.objSwitchedOff ? 0.0 : b.modes.elasticObjWeight);
    in.m = pre.numConsSolver;
    in.nnzJ = pre.solverJacNnz;
    in.jacCons = pre.solverJacCons;
    in.jacVars = pre.solverJacVars;
    in.lambda = pre.solverLambda;
    in.objGradNew = pre.solverObjGrad;
    in.jacNew = pre.solverJac;
    in.objGradOld = b.hess.prevObjGrad;
    in.jacOld = b.hess.prevJacValues;
    // A new approximation right after a switch into mode 2 or 3.
    const int alg = ctx->inUse.algorithm;
    in.restart = (alg == kAlgDirect || alg == kAlgCg) &&
                 ((b.modes.barrierMode == 2 && b.modes.mode2IterCount == 0) || (b.modes.barrierMode == 3 && b.modes.mode3IterCount == 0));
    in.scalingIteration = b.loop.iterCount;
    return in;
}

void quasiNewtonUpdate(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver;
    const int32_t hessopt = ctx->inUse.hessopt;
    // Previous-point arrays released with a solve workspace and not set up
    // again are allocated here; the approximation then starts afresh
    // (nothing of the old run is left to compare with).
    bool afresh = false;
    if (n > 0 && (b.hess.prevObjGrad == nullptr || b.hess.prevJacValues == nullptr)) {
        allocDoubleArray(ctx, &b.hess.prevObjGrad, n);
        allocDoubleArray(ctx, &b.hess.prevJacValues, std::max<int64_t>(pre.solverJacNnz, 1));
        afresh = true;
    }
    if (n <= 0 || b.hess.savedStep == nullptr) {
        logPrintf(ctx, "ERROR: Internal error: the quasi-Newton arrays of the barrier are missing.\n");
        throwFatal(ctx, QX_RC_INTERNAL_ERROR);
    }
    const QxEndOfSolveArrays& e = ctx->endSolve;
    if (hessopt == kHessLbfgs && (e.lbfgsS == nullptr || e.lbfgsY == nullptr || e.lbfgsU == nullptr)) {
        logPrintf(ctx, "ERROR: Internal error: the limited-memory pairs of the barrier are missing.\n");
        throwFatal(ctx, QX_RC_INTERNAL_ERROR);
    }
    const size_t len = static_cast<size_t>(n);
    std::vector<double> gNew(len), gOld(len), y(len), hs(len), r(len);
    QxLbfgsState& st = ctx->ker.lbfgs;
    const int lm = ctx->opt.lmsize;
    // The approximation lives for the barrier run: its iterations are
    // counted from 0 by each run. The main loop's iterCount also restarts
    // with every new barrier parameter (each subproblem, and every
    // predictor-corrector step), which would throw the curvature away each
    // time and leave the direct step with a steepest-descent model.
    const int32_t iterCount = afresh ? 0 : ctx->numMinorIters;
    qnUpdate(ctx, quasiNewtonInput(ctx), n, gNew.data(), gOld.data(), b.hess.savedStep, pre.solverHessValues, &iterCount,
             y.data(), hs.data(), r.data(), lm, e.lbfgsS, e.lbfgsY, e.lbfgsU, 2 * lm, hessopt, &st.gamma,
             &st.counters);
    if (hessopt == kHessLbfgs) b.hess.lbfgsSigma = st.gamma;
    // This point's gradients are the old ones of the next update.
    std::copy(pre.solverObjGrad, pre.solverObjGrad + n, b.hess.prevObjGrad);
    if (pre.solverJac != nullptr) std::copy(pre.solverJac, pre.solverJac + pre.solverJacNnz, b.hess.prevJacValues);
}

}  // namespace quarix
