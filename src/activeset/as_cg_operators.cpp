// The operators that the projected conjugate gradient of the EQP step takes
// from the active-set method: Hessian-vector products of the Lagrangian and
// solves with the factored augmented system.
#include <algorithm>

#include "activeset/as_linalg.h"
#include "context/context.h"

namespace quarix {

namespace {

int hessTimes(QX_context* ctx, void* data, const double* p, double* hp) {
    const AsCgData* d = static_cast<const AsCgData*>(data);
    return slqpHessVecProduct(ctx, EVALHV, d->n, d->mu, p, d->x, hp);
}

// (x1, x2) = K^-1 (b1, b2) with one solve (no refinement).
void augSolve(QX_context* ctx, void* data, const double* b1, const double* b2, double* x1, double* x2) {
    QxAsLinsys& ls = ctx->as.linsys;
    const int32_t nv = ls.augVars, mW = ls.mW, dim = ls.augDim;
    if (dim > ls.cgCapacity) {
        allocDoubleArray(ctx, &ls.cgScratch, dim);
        ls.cgCapacity = dim;
    }
    double* v = ls.cgScratch;
    std::copy(b1, b1 + nv, v);
    if (mW > 0) std::copy(b2, b2 + mW, v + nv);
    slqpAugSolve(ctx, v, 0, 5);
    std::copy(v, v + nv, x1);
    if (mW > 0) std::copy(v + nv, v + nv + mW, x2);
    (void)data;
}

}  // namespace

CgOperators asCgOperators(AsCgData* data) {
    CgOperators ops{};
    ops.data = data;
    ops.hessTimes = hessTimes;
    ops.augSolve = augSolve;
    return ops;
}

}  // namespace quarix
