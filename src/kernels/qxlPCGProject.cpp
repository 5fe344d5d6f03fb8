// Projection of a residual onto the null space of the constraint Jacobian A
// for the projected conjugate gradient:
//   - a solve with the augmented matrix [I A'; A 0] that the running
//     algorithm factored (or the dense QR factors of A' with linsolver 3),
//     with iterative refinement while the projection is inaccurate;
//   - in the preconditioned mode of the barrier's CG algorithm, the explicit
//     null-space operator built on the incomplete Cholesky factor.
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

constexpr int kMaxRefinements = 7;
constexpr double kRefineStart = 2.220446049250313e-14;  // 100 machine epsilons
constexpr double kRefineStop = 2.220446049250313e-16;
constexpr double kInaccurate = 1e-4;
constexpr int kMaxDenseRowCorrections = 3;

const QxDenseQRFactors& qrFactors(QX_context* ctx) {
    return cgBarrierAlgorithm(ctx) ? ctx->bar.jacobianQR : ctx->as.slqpQRFactors;
}

// (x1, x2) := [I A'; A 0]^-1 (b1, b2) with the running algorithm's system.
// The dense QR road takes the first block only: x1 = Z Z' b1 and x2 the
// least-squares multipliers of b1.
void augmentedSolve(QX_context* ctx, const CgProjection& pr, const double* b1, const double* b2, double* x1,
                    double* x2) {
    if (ctx->inUse.linsolver == 3) {
        const QxDenseQRFactors& f = qrFactors(ctx);
        qrNullSpaceProject(ctx, f.rows, f.rank, f.q, f.lda, b1, x1);
        qrLeastSquaresMultipliers(ctx, f.rows, f.cols, f.rank, f.a, f.lda, f.jpvt, f.tau, f.work, f.lwork, b1, x2);
        return;
    }
    if (cgBarrierAlgorithm(ctx)) {
        solveAug(ctx, x1, x2, b1, b2, pr.aug, pr.augWork[0], pr.augWork[1], pr.augWork[2], 0);
        return;
    }
    blasDcopy(ctx, pr.n, b1, 1, pr.aug, 1);
    blasDcopy(ctx, pr.m, b2, 1, pr.aug + pr.n, 1);
    slqpAugSolve(ctx, pr.aug, 0, 1);
    blasDcopy(ctx, pr.n, pr.aug, 1, x1, 1);
    blasDcopy(ctx, pr.m, pr.aug + pr.n, 1, x2, 1);
}

// mu = (largest row ratio |(A z)_i| / rowScale_i) / ||z||, with az := A z
// (0 and az := 0 when z = 0). A z = 0 is what the projection must achieve,
// so a row counts by its magnitude: a large negative residual is as
// inaccurate as a positive one.
double projectionAccuracy(QX_context* ctx, const CgProjection& pr, const double* z) {
    const double nz = blasDnrm2(ctx, pr.n, z, 1);
    if (!(nz > 0.0)) {
        dsetValue(ctx, pr.m, pr.az, 1, 0.0);
        return 0.0;
    }
    const int base = cgBarrierAlgorithm(ctx) ? 0 : 1;
    cooTimesVec(ctx, base, pr.n, pr.m, pr.nnzA, pr.aVal, pr.aRow, pr.aCol, z, pr.az);
    if (pr.m <= 0) return 0.0;
    double largest = 0.0;
    for (int i = 0; i < pr.m; ++i) {
        const double scale = pr.rowScale != nullptr ? pr.rowScale[i] : 1.0;
        const double ratio = scale > 1e-15 ? std::fabs(pr.az[i]) / scale : 1e16;
        if (ratio > largest) largest = ratio;
    }
    return largest / nz;
}

// z := the preconditioned null-space operator applied to r (variables, then
// the slack block of the CG space).
void preconditionedProject(QX_context* ctx, const CgProjection& pr, const double* r, double* z) {
    QxPreconditionerRecord& pc = ctx->bar.precond;
    int ns = pc.ns;
    const int mB = pc.mB;
    int task1 = 1;
    int task2 = 2;
    const bool denseRows = pc.mD > 0 && pc.nnzD > 0;
    double* w2 = pr.w2;
    // The barrier keeps the values of its equality-type rows apart: their
    // entries are not one leading block of the Jacobian.
    const double* dValues = ctx->bar.pcDValues != nullptr ? ctx->bar.pcDValues : pr.aVal;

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
            if (!(eMax > kRefineStart * zNorm * dMax)) break;
            denseQRsolve(ctx, pc.dWork);
            blasDgemvRowMajor(ctx, kBlasTrans, pc.mD, ns, 1.0, pc.G, ns, pc.dWork, 1, 0.0, pc.dSaved, 1);
            dstrsol(&ns, pc.lValues, pc.lDiag, pc.lColPtr, pc.lRowInd, pc.dSaved, &task2);
            blasDaxpy(ctx, ns, -1.0, pc.dSaved, 1, z, 1);
        }
    }
    // z_slack := B z_vars
    cooTimesVec(ctx, 0, ns, mB, pc.nnzB, pc.bValues, pc.bRows, pc.bCols, z, z + ns);
}

}  // namespace

bool cgBarrierAlgorithm(QX_context* ctx) {
    const int alg = ctx->inUse.algorithm;
    return alg == 1 || alg == 2;
}

bool cgPreconditionedMode(QX_context* ctx) {
    // Not while the objective is switched off: the factor is of the
    // objective's model.
    return ctx->opt.cg_precond == 1 && ctx->bar.precondOffFlag == 0 && ctx->bar.objSwitchedOff == 0 &&
           cgBarrierAlgorithm(ctx);
}

bool cgInitialPointPhase(QX_context* ctx) { return ctx->bar.initialPointFlag != 0 && ctx->inUse.bar_initpt == 1; }

double cgAugPivotTolerance(QX_context* ctx) {
    return cgBarrierAlgorithm(ctx) ? ctx->bar.augPivotTolerance : ctx->as.slqpAugPivotTolerance;
}

void projectWith(QX_context* ctx, const CgProjection& pr, const double* r, double* z) {
    const bool precond = cgPreconditionedMode(ctx);
    if (pr.m == 0 && !precond) {
        blasDcopy(ctx, pr.n, r, 1, z, 1);
        return;
    }
    blasDcopy(ctx, pr.n, r, 1, pr.w2, 1);
    dsetValue(ctx, pr.m, pr.zeroM, 1, 0.0);

    if (precond) {
        preconditionedProject(ctx, pr, r, z);
        projectionAccuracy(ctx, pr, z);
        return;
    }

    augmentedSolve(ctx, pr, pr.w2, pr.zeroM, z, pr.lambdaEst);
    double mu = projectionAccuracy(ctx, pr, z);
    double rz = blasDdot(ctx, pr.n, r, 1, z, 1);
    if (!(std::fabs(mu) > kRefineStart || rz < 0.0)) return;

    const int base = cgBarrierAlgorithm(ctx) ? 0 : 1;
    for (int pass = 0; pass < kMaxRefinements; ++pass) {
        // Residuals of the augmented system: w1 := w2 - z - A' lambdaEst, az := -A z.
        cooTransTimesVec(ctx, base, pr.n, pr.m, pr.nnzA, pr.aVal, pr.aRow, pr.aCol, pr.lambdaEst, pr.w1);
        blasDscal(ctx, pr.n, -1.0, pr.w1, 1);
        blasDaxpy(ctx, pr.n, 1.0, pr.w2, 1, pr.w1, 1);
        blasDaxpy(ctx, pr.n, -1.0, z, 1, pr.w1, 1);
        blasDscal(ctx, pr.m, -1.0, pr.az, 1);
        augmentedSolve(ctx, pr, pr.w1, pr.az, pr.dTrial, pr.dLambda);
        blasDaxpy(ctx, pr.n, 1.0, pr.dTrial, 1, z, 1);
        blasDaxpy(ctx, pr.m, 1.0, pr.dLambda, 1, pr.lambdaEst, 1);
        mu = projectionAccuracy(ctx, pr, z);
        rz = blasDdot(ctx, pr.n, r, 1, z, 1);
        if (std::fabs(mu) <= kRefineStop && rz >= 0.0) return;
    }
    if (std::fabs(mu) > kInaccurate) {
        if (cgBarrierAlgorithm(ctx)) ctx->bar.augRefactorRequest = 1;
        if (cgAugPivotTolerance(ctx) <= 0.5) *pr.raisePivot = 1;
    }
}

void projectResidual(QX_context* ctx, const int* n, const int* m, const double* r, double* z, const int64_t* nnzA,
                     double* aVal, int* aRow, int* aCol, double* rowScale, void* /*unused1*/, void* /*unused2*/,
                     double* dTrial, double* w1, double* dLambda, double* az, double* lambdaEst, double* w2,
                     double* zeroM, double* aug, double* augWork1, double* augWork2, double* augWork3,
                     int* raisePivot, void* /*unused3*/) {
    const CgProjection pr{*n,      *m,    *nnzA,     aVal, aRow,  aCol,  rowScale,
                          dTrial,  w1,    dLambda,   az,   lambdaEst, w2, zeroM,
                          aug,     {augWork1, augWork2, augWork3}, raisePivot};
    projectWith(ctx, pr, r, z);
}

}  // namespace quarix
