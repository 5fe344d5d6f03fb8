// The one-slot store of the best iterate of a solve.
#include "context/context.h"
#include "context/measures.h"
#include "kernels/kernels.h"

namespace quarix {

namespace {

// Copies through the BLAS wrapper; nothing when either side is missing.
void copyInt(QX_context* ctx, int32_t count, const double* from, double* to) {
    if (from != nullptr && to != nullptr && count > 0) blasDcopy(ctx, count, from, 1, to, 1);
}

void copyLong(QX_context* ctx, int64_t count, const double* from, double* to) {
    if (from != nullptr && to != nullptr && count > 0) dcopyStrided(ctx, count, from, 1, to, 1);
}

// Makes one buffer of the store: without a zero fill when the save that
// follows copies all of its entries from source.
void allocBuffer(QX_context* ctx, double** slot, int64_t count, const double* source) {
    if (source != nullptr && count > 0) allocDoubleArrayUnzeroed(ctx, slot, count);
    else allocDoubleArray(ctx, slot, count);
}

void allocBuffers(QX_context* ctx, int32_t n, int32_t m, int64_t nnzJ, const double* x, const double* multipliers,
                  const double* c, const double* vector4, const double* vector5) {
    QxIterateStore& s = ctx->savedIterate;
    // The sizes are recorded as each buffer is made, so that a failed
    // allocation never leaves a size that its buffer does not have.
    s.n = s.m = 0;
    s.nnzJ = 0;
    allocBuffer(ctx, &s.x, n, x);
    allocBuffer(ctx, &s.lambda, static_cast<int64_t>(m) + n, multipliers);
    allocBuffer(ctx, &s.c, m, c);
    allocBuffer(ctx, &s.vector4, n, vector4);
    allocBuffer(ctx, &s.vector5, nnzJ, vector5);
    s.n = n;
    s.m = m;
    s.nnzJ = nnzJ;
}

}  // namespace

void allocIterateStore(QX_context* ctx, int32_t n, int32_t m, int64_t nnzJ) {
    allocBuffers(ctx, n, m, nnzJ, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void allocAndSaveIterate(QX_context* ctx, int32_t n, int32_t m, int64_t nnzJ, const double* x,
                         const double* multipliers, const double* c, const double* vector4, const double* vector5,
                         double s1, double s2, double s3) {
    allocBuffers(ctx, n, m, nnzJ, x, multipliers, c, vector4, vector5);
    saveIterate(ctx, x, multipliers, c, vector4, vector5, s1, s2, s3);
}

void freeIterateStore(QX_context* ctx) {
    QxIterateStore& s = ctx->savedIterate;
    freeDoubleArray(&s.x);
    freeDoubleArray(&s.lambda);
    freeDoubleArray(&s.c);
    freeDoubleArray(&s.vector4);
    freeDoubleArray(&s.vector5);
    s.n = s.m = 0;
    s.nnzJ = 0;
}

void saveIterate(QX_context* ctx, const double* x, const double* multipliers, const double* c,
                 const double* vector4, const double* vector5, double s1, double s2, double s3) {
    QxIterateStore& s = ctx->savedIterate;
    s.s3 = s3;
    copyInt(ctx, s.n, x, s.x);
    copyInt(ctx, s.m + s.n, multipliers, s.lambda);
    copyInt(ctx, s.m, c, s.c);
    copyInt(ctx, s.n, vector4, s.vector4);
    copyLong(ctx, s.nnzJ, vector5, s.vector5);
    s.s1 = s1;
    s.s2 = s2;
}

void restoreIterate(QX_context* ctx, double* s1, double* s2, double* s3, double* x, double* multipliers, double* c,
                    double* vector4, double* vector5) {
    const QxIterateStore& s = ctx->savedIterate;
    *s3 = s.s3;
    copyInt(ctx, s.n, s.x, x);
    copyInt(ctx, s.m + s.n, s.lambda, multipliers);
    copyInt(ctx, s.m, s.c, c);
    copyInt(ctx, s.n, s.vector4, vector4);
    copyLong(ctx, s.nnzJ, s.vector5, vector5);
    *s1 = s.s1;
    *s2 = s.s2;
}

}  // namespace quarix
