// Jacobian products and projections of the trust-region steps.
#include "barrier/bar_trust_ops.h"

#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "kernels/kernels.h"
#include "kernels/sparse.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Both solves below branch on this, and whichever factors they then read must already have been
// formed from the current jacVal; nothing here factors J.
bool denseQR(const QX_context* ctx) { return ctx->inUse.linsolver == kLinsolverQr; }

}  // namespace

void trJacTimes(QX_context* ctx, const double* v, double* out) {
    const QxBarrierFields& b = ctx->bar;
    cooTimesVec(ctx, 0, b.form.nPrimal, b.form.nRows, b.form.nnzJac, b.it.jacVal, b.form.jacRow, b.form.jacCol, v, out);
}

// Walks the same coordinate triplets as trJacTimes, so no transpose of J is stored.
void trJacTransTimes(QX_context* ctx, const double* y, double* out) {
    const QxBarrierFields& b = ctx->bar;
    cooTransTimesVec(ctx, 0, b.form.nPrimal, b.form.nRows, b.form.nnzJac, b.it.jacVal, b.form.jacRow, b.form.jacCol, y, out);
}

void trMinNormSolve(QX_context* ctx, const double* r, double* x, double* zeroP, double* lam, double* const aug[4]) {
    QxBarrierFields& b = ctx->bar;
    if (denseQR(ctx)) {
        const QxDenseQRFactors& f = b.lsys.jacobianQR;
        // The factors keep the pivots only; the solve wants their inverse.
        for (int32_t i = 0; i < f.cols; ++i)
            if (f.jpvt[i] >= 1 && f.jpvt[i] <= f.cols) b.lsys.qrInvPerm[f.jpvt[i] - 1] = i;
        // jpvt is one-based and qrInvPerm zero-based: pivots {3, 1, 2} give {1, 2, 0}. This branch
        // leaves zeroP, lam and aug untouched.
        qrLeastSquaresSolve(ctx, f.rows, f.cols, f.rank, f.a, f.q, f.lda, b.lsys.qrInvPerm, r, x);
        return;
    }
    // With a zero primal right-hand side the first block row gives x = -J'lam, so x lies in the
    // row space of J, which makes the solution of J x = r the shortest one.
    dsetValue(ctx, b.form.nPrimal, zeroP, 1, 0.0);
    solveAug(ctx, x, lam, zeroP, r, aug[0], aug[1], aug[2], aug[3], 0);
}

void trNullProject(QX_context* ctx, const double* r, double* x, double* zeroR, double* lam, double* const aug[4]) {
    QxBarrierFields& b = ctx->bar;
    if (denseQR(ctx)) {
        const QxDenseQRFactors& f = b.lsys.jacobianQR;
        qrNullSpaceProject(ctx, f.rows, f.rank, f.q, f.lda, r, x);
        return;
    }
    // Here the row part is zero instead: J x = 0 and x = r - J'lam, that is, r without its
    // row-space component.
    dsetValue(ctx, b.form.nRows, zeroR, 1, 0.0);
    solveAug(ctx, x, lam, r, zeroR, aug[0], aug[1], aug[2], aug[3], 0);
}

int32_t trHessTimes(QX_context* ctx, const double* v, double* out) {
    const QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& p = ctx->pre;
    // The evaluator's code is passed on unchanged; modelValue takes any nonzero value as failure
    // and leaves its result unset.
    return evalHessVec(ctx, p.numVarsSolver, b.form.nSlacks, p.solverHessNnz, p.solverHessValues, p.solverHessIndex1, p.solverHessRowStarts,
                       p.solverHessIndex2, b.lsys.multTimesSlack, b.it.x, b.it.lambda, v, out);
}

double trResidualNorm(QX_context* ctx, const double* v, double* rows) {
    const QxBarrierFields& b = ctx->bar;
    trJacTimes(ctx, v, rows);
    // rows now holds J v and ends as c + J v, so it must not alias c or v.
    blasDaxpy(ctx, b.form.nRows, 1.0, b.it.c, 1, rows, 1);
    return blasDnrm2(ctx, b.form.nRows, rows, 1);
}

}  // namespace quarix
