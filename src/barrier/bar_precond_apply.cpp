// The projection preconditioner applied in the tangential CG: the explicit
// null-space operator built on the incomplete Cholesky factor, with the
// dense-row correction of the equality-type rows, and the multiplier
// estimates of the slack block.
#include <algorithm>
#include <cmath>

#include "barrier/bar_precond.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "kernels/kernels.h"
#include "kernels/sparse.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kCorrectionStart = 2.220446049250313e-14;  // 100 machine epsilons
constexpr int kMaxDenseRowCorrections = 3;

}  // namespace

bool cgPreconditionedMode(const QX_context* ctx) {
    // Not while the objective is switched off: the factor is of the
    // objective's model.
    const int alg = ctx->inUse.algorithm;
    return ctx->opt.cg_precond == kPrecondChol && ctx->bar.tr.precondOffFlag == 0 && ctx->bar.modes.objSwitchedOff == 0 &&
           (alg == kAlgDirect || alg == kAlgCg);
}

void applyPrecondProjection(QX_context* ctx, const double* r, double* z, double* w2) {
    QxPreconditionerRecord& pc = ctx->bar.pc.precond;
    int ns = pc.ns;
    const int mB = pc.mB;
    int task1 = 1;
    int task2 = 2;
    const bool denseRows = pc.mD > 0 && pc.nnzD > 0;
    // The values of the equality-type rows are kept apart: their entries
    // are not one leading block of the Jacobian.
    const double* dValues = ctx->bar.pc.pcDValues != nullptr ? ctx->bar.pc.pcDValues : ctx->bar.it.jacVal;

    // w2 := B' r_slack + r_vars
    cooTransTimesVec(ctx, 0, ns, mB, pc.nnzB, pc.bValues, pc.bRows, pc.bCols, r + ns, w2);
    blasDaxpy(ctx, ns, 1.0, r, 1, w2, 1);
    dstrsol(&ns, pc.lValues, pc.lDiag, pc.lColPtr, pc.lRowInd, w2, &task1);
    if (denseRows) blasDcopy(ctx, ns, w2, 1, pc.dSaved, 1);
    dstrsol(&ns, pc.lValues, pc.lDiag, pc.lColPtr, pc.lRowInd, w2, &task2);
    if (denseRows) {
        // v := D w2, then the small dense system of the dense rows.
        cooTimesVec(ctx, 0, ns, pc.mD, pc.nnzD, dValues, pc.dRows, pc.dCols, w2, pc.dWork);
        denseQRsolve(ctx, pc.dWork);
    }
    blasDcopy(ctx, ns, w2, 1, z, 1);
    if (denseRows) {
        // t := t - G'v; z := L'^-1 t
        blasDgemvRowMajor(ctx, kBlasTrans, pc.mD, ns, -1.0, pc.G, ns, pc.dWork, 1, 1.0, pc.dSaved, 1);
        blasDcopy(ctx, ns, pc.dSaved, 1, z, 1);
        dstrsol(&ns, pc.lValues, pc.lDiag, pc.lColPtr, pc.lRowInd, z, &task2);
        // D z = 0 holds only as well as the Schur complement is conditioned
        // (S = G G' squares the condition of G): apply the same correction
        // z -= L'^-1 G' S^-1 D z again while the equality-type rows are
        // still visibly violated. Each pass is the exact projection again,
        // so it leaves an accurate z unchanged.
        double dMax = 0.0;
        for (int64_t k = 0; k < pc.nnzD; ++k) dMax = std::max(dMax, std::fabs(dValues[k]));
        for (int pass = 0; pass < kMaxDenseRowCorrections; ++pass) {
            cooTimesVec(ctx, 0, ns, pc.mD, pc.nnzD, dValues, pc.dRows, pc.dCols, z, pc.dWork);
            const double zNorm = blasDnrm2(ctx, ns, z, 1);
            double eMax = 0.0;
            for (int i = 0; i < pc.mD; ++i) eMax = std::max(eMax, std::fabs(pc.dWork[i]));
            if (!(eMax > kCorrectionStart * zNorm * dMax)) break;
            denseQRsolve(ctx, pc.dWork);
            blasDgemvRowMajor(ctx, kBlasTrans, pc.mD, ns, 1.0, pc.G, ns, pc.dWork, 1, 0.0, pc.dSaved, 1);
            dstrsol(&ns, pc.lValues, pc.lDiag, pc.lColPtr, pc.lRowInd, pc.dSaved, &task2);
            blasDaxpy(ctx, ns, -1.0, pc.dSaved, 1, z, 1);
        }
    }
    // z_slack := B z_vars
    cooTimesVec(ctx, 0, ns, mB, pc.nnzB, pc.bValues, pc.bRows, pc.bCols, z, z + ns);
}

void precondSlackMultipliers(const QX_context* ctx, const double* r, const double* z, double* lambdaEst) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t k = b.form.nVars;
    const double* sigma = b.it.x;
    for (int32_t j = 0; j < b.pc.precond.mB; ++j)
        lambdaEst[j] = z[k + j] * sigma[k + j] / (sigma[k + j] * sigma[k + j]) - r[k + j];
}

}  // namespace quarix
