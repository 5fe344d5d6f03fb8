// Gauss-Newton Hessian of least-squares models: for f = 1/2 ||r(x)||^2 the
// Hessian is approximated by J'J, J the residual Jacobian. The set-up, run
// once per solve, keeps a row-compressed copy of J and makes the pattern of
// the upper triangle of J'J the context's Hessian pattern; each Hessian
// request then gathers the current values of J and forms the values of J'J
// in that pattern.
#include "context/context.h"
#include "context/sparse_formats.h"
#include "eval/eval_internal.h"
#include "kernels/sparse.h"
#include "params/option_values.h"

namespace quarix {

void freeGaussNewtonHessian(QX_context* ctx) {
    QxEvalFields& e = ctx->eval;
    freeInt64Array(&e.gnPerm);
    freeIntArray(&e.gnColIdx);
    freeInt64Array(&e.gnColIdx64);
    freeDoubleArray(&e.gnValues);
    freeInt64Array(&e.gnRowStart);
}

namespace {

int failed(QX_context* ctx, int status) {
    freeGaussNewtonHessian(ctx);
    return status;
}

}  // namespace

int setupGaussNewtonHessian(QX_context* ctx, int32_t* flagOut) {
    freeGaussNewtonHessian(ctx);
    *flagOut = 0;
    if (ctx->inUse.hessopt != kHessGaussNewton) return 0;
    if (ctx->opt.algorithm == kAlgCg || ctx->opt.algorithm == kAlgActive) {
        *flagOut = 1;
        return 0;
    }
    QxProblemData& p = ctx->prob;
    QxEvalFields& e = ctx->eval;
    const int64_t nnz = p.rsdJacNnz;
    const int32_t rows = p.numRsds;
    // Every entry counts as a nonzero in the symbolic product; the first
    // derivative evaluation overwrites the values.
    for (int64_t k = 0; k < nnz; ++k) p.rsdJacValues[k] = 1.0;

    allocInt64Array(ctx, &e.gnPerm, nnz);
    allocIntArray(ctx, &e.gnColIdx, nnz);
    allocInt64Array(ctx, &e.gnColIdx64, nnz);
    allocInt64Array(ctx, &e.gnRowStart, static_cast<int64_t>(rows) + 1);
    allocDoubleArray(ctx, &e.gnValues, nnz);
    int64_t count = 0;
    cooToCsrSortedDup(ctx, 1, 0, rows, p.numVars, nnz, p.rsdJacRsds, p.rsdJacVars, &count, e.gnRowStart, e.gnColIdx,
                      e.gnPerm);
    for (int64_t k = 0; k < nnz; ++k) {
        e.gnValues[k] = p.rsdJacValues[e.gnPerm[k]];
        e.gnColIdx64[k] = e.gnColIdx[k];
    }

    int64_t nnzH = 0;
    int status = sparseAtAPattern(ctx, rows, p.numVars, nnz, e.gnRowStart, nullptr, e.gnColIdx64, &nnzH);
    if (status != 0) return failed(ctx, status);
    p.hessNnz = nnzH;
    allocIntArray(ctx, &p.hessIndex1, nnzH);
    allocIntArray(ctx, &p.hessIndex2, nnzH);
    allocDoubleArray(ctx, &p.hessValues, nnzH);
    status = sparseSyrkProduct(ctx, 0, rows, p.numVars, nnz, e.gnValues, e.gnRowStart, nullptr, e.gnColIdx64, nullptr,
                               nnzH, p.hessIndex1, p.hessIndex2, p.hessValues);
    if (status != 0) return failed(ctx, status);
    return 0;
}

int gaussNewtonValues(QX_context* ctx, double* hess) {
    QxProblemData& p = ctx->prob;
    QxEvalFields& e = ctx->eval;
    // Without the set-up there is no pattern to fill.
    if (e.gnRowStart == nullptr) return -1;
    const int64_t nnz = p.rsdJacNnz;
    for (int64_t k = 0; k < nnz; ++k) e.gnValues[k] = p.rsdJacValues[e.gnPerm[k]];
    return sparseSyrkProduct(ctx, 1, p.numRsds, p.numVars, nnz, e.gnValues, e.gnRowStart, nullptr, e.gnColIdx64,
                             nullptr, p.hessNnz, p.hessIndex1, p.hessIndex2, hess);
}

}  // namespace quarix
