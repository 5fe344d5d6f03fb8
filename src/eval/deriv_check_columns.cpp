// Patterns by column and the work arrays of the derivative checker.
#include "context/context.h"
#include "eval/deriv_check.h"

namespace quarix {
namespace dcheck {

namespace {

// Buckets the positions 0..nnz-1 by their column, keeping their order.
template <class ColOf>
void bucket(QX_context* ctx, int32_t n, int64_t nnz, ColOf colOf, Columns* out) {
    // The counting below relies on allocate handing out zeros, for colStart here and for fill and
    // marks further down.
    out->colStart.allocate(ctx, static_cast<int64_t>(n) + 1);
    int64_t* start = out->colStart.get();
    for (int64_t p = 0; p < nnz; ++p) {
        const int64_t j = colOf(p);
        // Entries whose column lies outside 0..n-1 are dropped. The second pass must apply the
        // same test, or it would write more positions than colPos was sized for.
        if (j >= 0 && j < n) ++start[j + 1];
    }
    // Running sums turn the counts into offsets. With n = 3 and columns 0, 2, 0 the counts 0, 2,
    // 0, 1 become 0, 2, 2, 3, and colPos ends as 0, 2, 1.
    for (int32_t j = 0; j < n; ++j) start[j + 1] += start[j];
    out->colPos.allocate(ctx, start[n]);
    evalframe::ScratchArray<int64_t> fill(ctx, n);
    for (int64_t p = 0; p < nnz; ++p) {
        const int64_t j = colOf(p);
        if (j >= 0 && j < n) out->colPos[start[j] + fill[j]++] = p;
    }
    out->marks.allocate(ctx, out->rowCount);
}

}  // namespace

void jacobianColumns(QX_context* ctx, bool lsq, Columns* out) {
    const QxProblemData& p = ctx->prob;
    if (lsq) {
        // Setting rows64 and leaving rows32 null makes row() read the 64-bit indices, and it also
        // tells compareFirstDerivs that the rows are residuals.
        out->rows64 = p.rsdJacRsds;
        out->rowCount = p.numRsds;
        bucket(ctx, p.numVars, p.rsdJacNnz, [&](int64_t k) { return p.rsdJacVars[k]; }, out);
    } else {
        out->rows32 = p.jacIndexCons;
        out->rowCount = p.numCons;
        bucket(ctx, p.numVars, p.jacNnz, [&](int64_t k) { return static_cast<int64_t>(p.jacIndexVars[k]); }, out);
    }
}

void hessianColumns(QX_context* ctx, Columns* out) {
    const QxProblemData& p = ctx->prob;
    // Columns follow hessIndex2, so compareColumn can expect the rows of column j within 0..j.
    out->rows32 = p.hessIndex1;
    out->rowCount = p.numVars;
    bucket(ctx, p.numVars, p.hessNnz, [&](int64_t k) { return static_cast<int64_t>(p.hessIndex2[k]); }, out);
}

void allocCheckArrays(QX_context* ctx, bool lsq) {
    QxEvalFields& e = ctx->eval;
    const QxProblemData& p = ctx->prob;
    const int64_t count = lsq ? p.numRsds : p.numCons;
    const int64_t nnz = lsq ? p.rsdJacNnz : p.jacNnz;
    // At least one entry each, so that a size of 0 still gives an array.
    allocDoubleArray(ctx, &e.checkValues, count > 0 ? count : 1);
    allocDoubleArray(ctx, &e.checkGrad, p.numVars > 0 ? p.numVars : 1);
    allocDoubleArray(ctx, &e.checkJac, nnz > 0 ? nnz : 1);
}

void freeCheckArrays(QX_context* ctx) {
    QxEvalFields& e = ctx->eval;
    freeDoubleArray(&e.checkValues);
    freeDoubleArray(&e.checkGrad);
    freeDoubleArray(&e.checkJac);
}

}  // namespace dcheck
}  // namespace quarix
