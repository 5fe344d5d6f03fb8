// The active-set operations that the conjugate gradient calls (the
// projections through the augmented system and the Hessian products). Each
// one hands the call to the implementation installed in
// the test seams; without one there is nothing to solve with, which
// is an internal error.
#include "activeset/activeset.h"
#include "context/context.h"
#include "context/test_seams.h"

namespace quarix {

namespace {

[[noreturn]] void missingService(QX_context* ctx, const char* name) {
    logPrintf(ctx, "ERROR: Internal error: no active-set implementation of %s.\n", name);
    throwFatal(ctx, QX_RC_INTERNAL_ERROR);
}

}  // namespace

int slqpAugSolve(QX_context* ctx, double* v, int32_t nRefine, int32_t tag) {
    auto fn = seamsOf(ctx).asServices.augSolve;
    if (fn == nullptr) missingService(ctx, "slqpAugSolve");
    return fn(ctx, v, nRefine, tag);
}

int slqpHessVecProduct(QX_context* ctx, int32_t request, int32_t n, int64_t nnzH, const double* hValues,
                       const int32_t* hRows, const int64_t* hStarts, const int32_t* hCols,
                       const double* multipliers, const double* v, const double* x, double* hv) {
    auto fn = seamsOf(ctx).asServices.hessVec;
    if (fn == nullptr) missingService(ctx, "slqpHessVecProduct");
    return fn(ctx, request, n, nnzH, hValues, hRows, hStarts, hCols, multipliers, v, x, hv);
}

}  // namespace quarix
