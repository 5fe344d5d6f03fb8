// Projection of a residual onto the null space of the constraint Jacobian A
// for the projected conjugate gradient:
//   - solves with the augmented matrix [I A'; A 0] that the caller factored,
//     with iterative refinement while the projection is inaccurate;
//   - in the preconditioned mode, the caller's null-space operator.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "kernels/iterative.h"
#include "kernels/kernels.h"
#include "kernels/sparse.h"

namespace quarix {

namespace {

constexpr int kMaxRefinements = 7;
constexpr double kRefineStart = 2.220446049250313e-14;  // 100 machine epsilons
constexpr double kRefineStop = kMachineEps;
constexpr double kInaccurate = 1e-4;

[[noreturn]] void missingOperator(QX_context* ctx, const char* name) {
    logPrintf(ctx, "ERROR: Internal error: the conjugate gradient has no %s.\n", name);
    throwFatal(ctx, QX_RC_INTERNAL_ERROR);
}

void augmentedSolve(QX_context* ctx, const CgOperators& ops, const double* b1, const double* b2, double* x1,
                    double* x2) {
    if (ops.augSolve == nullptr) missingOperator(ctx, "augmented solve");
    ops.augSolve(ctx, ops.data, b1, b2, x1, x2);
}

// mu = (largest row ratio |(A z)_i| / rowScale_i) / ||z||, with az := A z
// (0 and az := 0 when z = 0). A z = 0 is what the projection must achieve,
// so a row counts by its magnitude: a large negative residual is as
// inaccurate as a positive one.
double projectionAccuracy(QX_context* ctx, const CgJacobian& A, const CgWork& w, const double* z) {
    const double nz = blasDnrm2(ctx, A.n, z, 1);
    if (!(nz > 0.0)) {
        dsetValue(ctx, A.m, w.az, 1, 0.0);
        return 0.0;
    }
    cooTimesVec(ctx, A.base, A.n, A.m, A.nnz, A.values, A.rows, A.cols, z, w.az);
    if (A.m <= 0) return 0.0;
    double largest = 0.0;
    for (int i = 0; i < A.m; ++i) {
        const double scale = A.rowScale != nullptr ? A.rowScale[i] : 1.0;
        const double ratio = scale > 1e-15 ? std::fabs(w.az[i]) / scale : 1e16;
        if (ratio > largest) largest = ratio;
    }
    return largest / nz;
}

}  // namespace

void projectResidual(QX_context* ctx, const CgJacobian& A, const CgOperators& ops, const CgWork& w,
                     int canRaisePivot, const double* r, double* z, double* lambdaEst, CgResult* result) {
    const bool precond = ops.precondProject != nullptr;
    if (A.m == 0 && !precond) {
        blasDcopy(ctx, A.n, r, 1, z, 1);
        return;
    }
    blasDcopy(ctx, A.n, r, 1, w.w2, 1);
    dsetValue(ctx, A.m, w.zeroM, 1, 0.0);

    if (precond) {
        ops.precondProject(ctx, ops.data, r, z, w.w2);
        projectionAccuracy(ctx, A, w, z);
        return;
    }

    augmentedSolve(ctx, ops, w.w2, w.zeroM, z, lambdaEst);
    double mu = projectionAccuracy(ctx, A, w, z);
    double rz = blasDdot(ctx, A.n, r, 1, z, 1);
    if (!(std::fabs(mu) > kRefineStart || rz < 0.0)) return;

    for (int pass = 0; pass < kMaxRefinements; ++pass) {
        // Residuals of the augmented system: w1 := w2 - z - A' lambdaEst, az := -A z.
        cooTransTimesVec(ctx, A.base, A.n, A.m, A.nnz, A.values, A.rows, A.cols, lambdaEst, w.w1);
        blasDscal(ctx, A.n, -1.0, w.w1, 1);
        blasDaxpy(ctx, A.n, 1.0, w.w2, 1, w.w1, 1);
        blasDaxpy(ctx, A.n, -1.0, z, 1, w.w1, 1);
        blasDscal(ctx, A.m, -1.0, w.az, 1);
        augmentedSolve(ctx, ops, w.w1, w.az, w.dTrial, w.dLambda);
        blasDaxpy(ctx, A.n, 1.0, w.dTrial, 1, z, 1);
        blasDaxpy(ctx, A.m, 1.0, w.dLambda, 1, lambdaEst, 1);
        mu = projectionAccuracy(ctx, A, w, z);
        rz = blasDdot(ctx, A.n, r, 1, z, 1);
        if (std::fabs(mu) <= kRefineStop && rz >= 0.0) return;
    }
    if (std::fabs(mu) > kInaccurate) {
        result->refactorRequest = 1;
        if (canRaisePivot) result->raisePivot = 1;
    }
}

}  // namespace quarix
