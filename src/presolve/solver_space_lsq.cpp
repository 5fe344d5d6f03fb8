// The residual Jacobian of a least-squares model in solver space: rows by
// residual with solver columns, and the two product handles (J v and J' v)
// that the Gauss-Newton products use. The handles are our own CSR type.
#include <algorithm>
#include <vector>

#include "context/context.h"
#include "platform/sparse_csr.h"
#include "presolve/presolve_internal.h"

namespace quarix {

// Keeps a least-squares model's residual Jacobian as compressed rows over the kept variables, with
// two matrix handles on top for the products. Building sets the pattern and first values;
// refreshing makes the handles anew from the arrays as they stand. The handles share those arrays,
// so they are dropped here before the arrays are rebuilt, and the cleared fields and flag show
// that none exist.
void freeResidualJacobianHandles(QX_context* ctx) {
    QxPresolveFields& pre = ctx->pre;
    sparseCsrDestroy(pre.rsdJacHandle);
    sparseCsrDestroy(pre.rsdJacHandleT);
    pre.rsdJacHandle = pre.rsdJacHandleT = nullptr;
    pre.rsdJacHandlesMade = 0;
}

void buildSolverResidualJacobian(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    if (!ctx->leastSquares) return;
    // The handles point into the arrays rebuilt here.
    freeResidualJacobianHandles(ctx);
    // Without the sparse form only the entry count is carried over; the row and column arrays are
    // left as they are.
    if (!pre.rsdJacSparse) {
        pre.solverRsdJacNnz = p.rsdJacNnz;
        return;
    }
    const int32_t nR = p.numRsds;
    allocInt64Array(ctx, &pre.solverRsdJacRowStarts, static_cast<int64_t>(nR) + 1);
    std::fill(pre.solverRsdJacRowStarts, pre.solverRsdJacRowStarts + nR + 1, int64_t{0});
    // Counts go one slot late so that the running sum turns them into row starts: kept counts 2,
    // 0, 1 give 0, 2, 2, 3.
    for (int64_t e = 0; e < p.rsdJacNnz; ++e)
        if (!pre.varRemoved[p.rsdJacVars[e]]) ++pre.solverRsdJacRowStarts[p.rsdJacRsds[e] + 1];
    for (int32_t r = 0; r < nR; ++r) pre.solverRsdJacRowStarts[r + 1] += pre.solverRsdJacRowStarts[r];
    const int64_t nnz = pre.solverRsdJacRowStarts[nR];
    pre.solverRsdJacNnz = nnz;
    allocDoubleArray(ctx, &pre.solverRsdJac, nnz > 0 ? nnz : 1);
    allocInt64Array(ctx, &pre.solverRsdJacCols, nnz > 0 ? nnz : 1);
    // A moving copy of the starts gives each row's next free slot, leaving the starts intact;
    // entries keep their user order within a row, the order in which mapResidualJacobian later
    // rewrites the values.
    std::vector<int64_t> fill(pre.solverRsdJacRowStarts, pre.solverRsdJacRowStarts + nR);
    for (int64_t e = 0; e < p.rsdJacNnz; ++e) {
        const int64_t j = p.rsdJacVars[e];
        if (pre.varRemoved[j]) continue;
        const int64_t q = fill[p.rsdJacRsds[e]]++;
        // The shift closes the gaps of removed variables: variable 5 with shift 2 becomes column
        // 3.
        pre.solverRsdJacCols[q] = j - pre.varShift[j];
        pre.solverRsdJac[q] = p.rsdJacValues != nullptr ? p.rsdJacValues[e] : 0.0;
    }
}

void refreshResidualJacobianHandles(QX_context* ctx) {
    QxPresolveFields& pre = ctx->pre;
    freeResidualJacobianHandles(ctx);
    const int64_t* starts = pre.solverRsdJacRowStarts;
    const int64_t rows = pre.numRsdsSolver, cols = pre.numVarsSolver;
    const SparseDescr general{kSparseGeneral, kSparseUpper, kSparseNonUnit};
    if (starts == nullptr || pre.solverRsdJacCols == nullptr || pre.solverRsdJac == nullptr) return;
    SparseHandle a = nullptr, at = nullptr;
    int status = sparseCsrCreate(&a, 0, rows, cols, starts, starts + 1, pre.solverRsdJacCols, pre.solverRsdJac);
    // Both handles describe the same untransposed matrix; they differ in the product direction
    // hinted below.
    if (status == kSparseOk)
        status = sparseCsrCreate(&at, 0, rows, cols, starts, starts + 1, pre.solverRsdJacCols, pre.solverRsdJac);
    // Both or neither: the fields, cleared on entry, are set only once the two exist.
    if (status != kSparseOk) {
        sparseCsrDestroy(a);
        sparseCsrDestroy(at);
        if (status == kSparseAllocFailed) reportOutOfMemory(ctx);
        return;  // the products fall back to the coordinate form
    }
    sparseCsrSetMvHint(a, kSparseNonTranspose, general, cols);
    sparseCsrSetMvHint(at, kSparseTranspose, general, cols);
    sparseCsrOptimize(a);
    sparseCsrOptimize(at);
    pre.rsdJacHandle = a;
    pre.rsdJacHandleT = at;
    pre.rsdJacHandlesMade = 1;
}

}  // namespace quarix
