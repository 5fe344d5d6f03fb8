// The barrier operations that the kernels call (the projections of the
// conjugate gradient, the KKT solves of the limited-memory correction and
// the preconditioner's dense solve; the Hessian products are in
// bar_hessian.cpp). Each one hands the call to the implementation installed
// as a test seam (tests of the kernels install small dense ones);
// the two linear-system solves fall back on the barrier's own, the dense
// solve is an internal error without one.
#include "barrier/bar_precond.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/test_seams.h"

namespace quarix {

void solveAug(QX_context* ctx, double* xOut, double* lamOut, const double* rhsPrimal, const double* rhsRows,
              double* full, double* work1, double* work2, double* work3, int32_t maxRefine) {
    auto fn = seamsOf(ctx).barServices.solveAug;
    if (fn == nullptr) {
        solveAugDirect(ctx, xOut, lamOut, rhsPrimal, rhsRows, full, work1, work2, work3, maxRefine);
        return;
    }
    fn(ctx, xOut, lamOut, rhsPrimal, rhsRows, full, work1, work2, work3, maxRefine);
}

void barrierKKTsolve(QX_context* ctx, double* xOut, double* lambdaOut, double* rhs, double* work1, double* work2,
                     double* work3, int32_t maxRefine, int32_t skipCompact) {
    auto fn = seamsOf(ctx).barServices.kktSolve;
    if (fn == nullptr) {
        barrierKKTsolveDirect(ctx, xOut, lambdaOut, rhs, work1, work2, work3, maxRefine, skipCompact);
        return;
    }
    fn(ctx, xOut, lambdaOut, rhs, work1, work2, work3, maxRefine, skipCompact);
}

void denseQRsolve(QX_context* ctx, double* r) {
    auto fn = seamsOf(ctx).barServices.denseQRsolve;
    const int32_t status = fn != nullptr ? fn(ctx, r) : precondSchurSolve(ctx, r);
    if (status < 0) {
        // A failed dense solve of the preconditioner ends the solve, not the
        // process: the solve entry turns the fatal exit into its return code.
        logPrintf(ctx, "***** Dense QR solve returned error %d\n", status);
        throwFatal(ctx, QX_RC_INTERNAL_ERROR);
    }
}

}  // namespace quarix
