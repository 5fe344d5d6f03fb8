// Level-3 BLAS wrappers: as the level-2 ones (numbers by address, codes by
// value, one warning line for a bad argument reaching our own routine).
#include <cblas.h>

#include "kernels/kernels_internal.h"
#include "kernels/qxlBlasDispatch.h"
#include "kernels/qxlBlasOwn.h"

namespace quarix {

using namespace blasdispatch;

namespace {

// The matrix-matrix wrappers follow one path: test for a result that cannot change, create the
// statistics object, pick a back end, call it. Layout is fixed to column-major, so it is one
// constant for the math kit, while library routines get the integer kColMajor. As at level 2, the
// math kit and library paths return directly, and just the call to our own routine passes its
// result to warnBadParameter.
const CBLAS_ORDER kOrder = static_cast<CBLAS_ORDER>(kColMajor);
inline CBLAS_TRANSPOSE tr(int code) { return static_cast<CBLAS_TRANSPOSE>(cblasTrans(code)); }
inline CBLAS_UPLO up(int code) { return static_cast<CBLAS_UPLO>(cblasUplo(code)); }
inline CBLAS_DIAG dg(int code) { return static_cast<CBLAS_DIAG>(cblasDiag(code)); }
inline CBLAS_SIDE sd(int code) { return static_cast<CBLAS_SIDE>(cblasSide(code)); }

// Parameter 0 means success and prints nothing. Other values count positions in the ownblas
// signature, which has neither context nor layout in front.
void warnBadParameter(QX_context* ctx, const char* routineName, int parameter) {
    if (parameter != 0) logPrintf(ctx, "WARNING:  Bad parameter for %s: %d\n", routineName, parameter);
}

}  // namespace

void blasDgemm(QX_context* ctx, int transa, int transb, const int* m, const int* n, const int* k,
               const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
               const double* beta, double* c, const int* ldc) {
    // With k = 0 the product is an empty sum, just as with alpha 0, yet C must still be scaled: k
    // = 0 and beta = 0.5 go on to the back end and halve C, whereas beta = 1 returns here.
    if (*m == 0 || *n == 0 || ((*alpha == 0.0 || *k == 0) && *beta == 1.0)) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDgemm)) {
        case Backend::MathKit:
            cblas_dgemm(kOrder, tr(transa), tr(transb), *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc);
            return;
        case Backend::Library:
            routine<DgemmFn>(ctx, kBlasDgemm)(kColMajor, cblasTrans(transa), cblasTrans(transb), *m, *n, *k,
                                              *alpha, a, *lda, b, *ldb, *beta, c, *ldc);
            return;
        case Backend::Own: break;
    }
    warnBadParameter(ctx, "dgemm",
                     ownblas::dgemm(transa, transb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc));
}

void blasDtrmm(QX_context* ctx, int side, int uplo, int transa, int diag, const int* m, const int* n,
               const double* alpha, const double* a, const int* lda, double* b, const int* ldb) {
    // Alpha 0 must not return early: B is overwritten by the product, so it has to become zero
    // rather than keep its contents.
    if (*m == 0 || *n == 0) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDtrmm)) {
        case Backend::MathKit:
            cblas_dtrmm(kOrder, sd(side), up(uplo), tr(transa), dg(diag), *m, *n, *alpha, a, *lda, b, *ldb);
            return;
        case Backend::Library:
            // DtrxmFn is shared with blasDtrsm because both routines have the same parameters. The
            // compiler therefore cannot notice a swapped slot; only the kBlasDtrmm index separates
            // multiplying from solving.
            routine<DtrxmFn>(ctx, kBlasDtrmm)(kColMajor, cblasSide(side), cblasUplo(uplo), cblasTrans(transa),
                                              cblasDiag(diag), *m, *n, *alpha, a, *lda, b, *ldb);
            return;
        case Backend::Own: break;
    }
    warnBadParameter(ctx, "dtrmm", ownblas::dtrmm(side, uplo, transa, diag, *m, *n, *alpha, a, *lda, b, *ldb));
}

void blasDtrsm(QX_context* ctx, int side, int uplo, int transa, int diag, const int* m, const int* n,
               const double* alpha, const double* a, const int* lda, double* b, const int* ldb) {
    // As for blasDtrmm, alpha 0 still has work to do, since the right-hand sides in B are replaced
    // by zeros.
    if (*m == 0 || *n == 0) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDtrsm)) {
        case Backend::MathKit:
            cblas_dtrsm(kOrder, sd(side), up(uplo), tr(transa), dg(diag), *m, *n, *alpha, a, *lda, b, *ldb);
            return;
        case Backend::Library:
            routine<DtrxmFn>(ctx, kBlasDtrsm)(kColMajor, cblasSide(side), cblasUplo(uplo), cblasTrans(transa),
                                              cblasDiag(diag), *m, *n, *alpha, a, *lda, b, *ldb);
            return;
        case Backend::Own: break;
    }
    warnBadParameter(ctx, "dtrsm", ownblas::dtrsm(side, uplo, transa, diag, *m, *n, *alpha, a, *lda, b, *ldb));
}

void blasDsyrk(QX_context* ctx, int uplo, int trans, const int* n, const int* k, const double* alpha,
               const double* a, const int* lda, const double* beta, double* c, const int* ldc) {
    // The order of C is n, and k is the inner dimension of the product. An empty inner dimension
    // counts like alpha 0 and is a no-op only when beta is 1.
    if (*n == 0 || ((*alpha == 0.0 || *k == 0) && *beta == 1.0)) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDsyrk)) {
        case Backend::MathKit:
            cblas_dsyrk(kOrder, up(uplo), tr(trans), *n, *k, *alpha, a, *lda, *beta, c, *ldc);
            return;
        case Backend::Library:
            routine<DsyrkFn>(ctx, kBlasDsyrk)(kColMajor, cblasUplo(uplo), cblasTrans(trans), *n, *k, *alpha, a,
                                              *lda, *beta, c, *ldc);
            return;
        // The own routine receives uplo and trans as the caller gave them, not the CBLAS values
        // used in the two cases above.
        case Backend::Own: break;
    }
    warnBadParameter(ctx, "dsyrk", ownblas::dsyrk(uplo, trans, *n, *k, *alpha, a, *lda, *beta, c, *ldc));
}

}  // namespace quarix
