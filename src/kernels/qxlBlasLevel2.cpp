// Level-2 BLAS wrappers. Numbers come by address (reference calling
// convention), codes by value; the back ends get CBLAS values and column-major
// layout (row-major for blasDgemvRowMajor). Our own routine checks the
// arguments and, on the first bad one, the wrapper prints one warning line and
// skips the operation.
#include <cblas.h>

#include "kernels/kernels_internal.h"
#include "kernels/qxlBlasDispatch.h"
#include "kernels/qxlBlasOwn.h"

namespace quarix {

using namespace blasdispatch;

namespace {

// Each wrapper reads its sizes through pointers, leaves early when the result cannot change, and
// otherwise sends the call to the back end that pick() names. Codes are translated on the way out:
// the math kit gets them cast to the CBLAS enums, a loaded library gets the same values as plain
// integers, and our own routine gets them untouched. Only the last path yields a return code,
// which goes to warnBadParameter. The quick returns come before any argument check, so a bad
// stride in an empty problem passes silently.
inline CBLAS_ORDER order(int v) { return static_cast<CBLAS_ORDER>(v); }
// Unlike order(), whose argument is a CBLAS value already, these three take the wrappers' own
// small codes and convert them first. Passing an already converted value would translate it twice.
inline CBLAS_TRANSPOSE tr(int code) { return static_cast<CBLAS_TRANSPOSE>(cblasTrans(code)); }
inline CBLAS_UPLO up(int code) { return static_cast<CBLAS_UPLO>(cblasUplo(code)); }
inline CBLAS_DIAG dg(int code) { return static_cast<CBLAS_DIAG>(cblasDiag(code)); }

void warnBadParameter(QX_context* ctx, const char* routineName, int parameter) {
    // The own routines return 0 on success, so wrappers can hand over the result without testing
    // it. The number is the position in the own routine's parameter list, without ctx: for dgemv,
    // 6 is lda and 11 is incy.
    if (parameter != 0) logPrintf(ctx, "WARNING:  Bad parameter for %s: %d\n", routineName, parameter);
}

}  // namespace

void blasDgemvColMajor(QX_context* ctx, int trans, const int* m, const int* n, const double* alpha,
                       const double* a, const int* lda, const double* x, const int* incx,
                       const double* beta, double* y, const int* incy) {
    // Alpha 0 alone is not enough to leave, since y must still be scaled unless beta is 1. An
    // empty matrix leaves y as it is, whatever beta says.
    if (*m == 0 || *n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDgemv)) {
        case Backend::MathKit:
            cblas_dgemv(order(kColMajor), tr(trans), *m, *n, *alpha, a, *lda, x, *incx, *beta, y, *incy);
            return;
        case Backend::Library:
            routine<DgemvFn>(ctx, kBlasDgemv)(kColMajor, cblasTrans(trans), *m, *n, *alpha, a, *lda, x,
                                              *incx, *beta, y, *incy);
            return;
        case Backend::Own: break;
    }
    // The product is computed while the argument list is evaluated; by the time warnBadParameter
    // runs, y is either updated or, after a bad parameter, untouched.
    warnBadParameter(ctx, "dgemv", ownblas::dgemv(trans, *m, *n, *alpha, a, *lda, x, *incx, *beta, y, *incy));
}

void blasDgemvRowMajor(QX_context* ctx, int trans, int m, int n, double alpha, const double* a, int lda,
                       const double* x, int incx, double beta, double* y, int incy) {
    // Here m and n are the rows and columns of the matrix as the caller sees it, not of its
    // column-major reading. The flip happens inside ownblas::dgemvRowMajor, while the other back
    // ends are just told the layout.
    if (m == 0 || n == 0 || (alpha == 0.0 && beta == 1.0)) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDgemv)) {
        case Backend::MathKit:
            cblas_dgemv(order(kRowMajor), tr(trans), m, n, alpha, a, lda, x, incx, beta, y, incy);
            return;
        case Backend::Library:
            routine<DgemvFn>(ctx, kBlasDgemv)(kRowMajor, cblasTrans(trans), m, n, alpha, a, lda, x, incx,
                                              beta, y, incy);
            return;
        case Backend::Own: break;
    }
    warnBadParameter(ctx, "dgemv", ownblas::dgemvRowMajor(trans, m, n, alpha, a, lda, x, incx, beta, y, incy));
}

void blasDtpsv(QX_context* ctx, int uplo, int trans, int diag, const int* n, const double* ap, double* x,
               const int* incx) {
    // The solve overwrites x, and there is no alpha or beta that could make it a no-op, so only an
    // empty system returns early.
    if (*n == 0) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDtpsv)) {
        case Backend::MathKit:
            cblas_dtpsv(order(kColMajor), up(uplo), tr(trans), dg(diag), *n, ap, x, *incx);
            return;
        case Backend::Library:
            routine<DtpsvFn>(ctx, kBlasDtpsv)(kColMajor, cblasUplo(uplo), cblasTrans(trans), cblasDiag(diag),
                                              *n, ap, x, *incx);
            return;
        case Backend::Own: break;
    }
    warnBadParameter(ctx, "dtpsv", ownblas::dtpsv(uplo, trans, diag, *n, ap, x, *incx));
}

void blasDtrmv(QX_context* ctx, int uplo, int trans, int diag, const int* n, const double* a, const int* lda,
               double* x, const int* incx) {
    // As in blasDtpsv, x is both input and result; a caller that needs the old vector must copy it
    // beforehand.
    if (*n == 0) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDtrmv)) {
        case Backend::MathKit:
            cblas_dtrmv(order(kColMajor), up(uplo), tr(trans), dg(diag), *n, a, *lda, x, *incx);
            return;
        case Backend::Library:
            routine<DtrmvFn>(ctx, kBlasDtrmv)(kColMajor, cblasUplo(uplo), cblasTrans(trans), cblasDiag(diag),
                                              *n, a, *lda, x, *incx);
            return;
        case Backend::Own: break;
    }
    warnBadParameter(ctx, "dtrmv", ownblas::dtrmv(uplo, trans, diag, *n, a, *lda, x, *incx));
}

void blasDger(QX_context* ctx, const int* m, const int* n, const double* alpha, const double* x,
              const int* incx, const double* y, const int* incy, double* a, const int* lda) {
    // A rank-one update has no beta: with alpha 0 the matrix stays as it is and neither vector
    // needs to be read.
    if (*m == 0 || *n == 0 || *alpha == 0.0) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDger)) {
        case Backend::MathKit:
            cblas_dger(order(kColMajor), *m, *n, *alpha, x, *incx, y, *incy, a, *lda);
            return;
        case Backend::Library:
            routine<DgerFn>(ctx, kBlasDger)(kColMajor, *m, *n, *alpha, x, *incx, y, *incy, a, *lda);
            return;
        case Backend::Own: break;
    }
    warnBadParameter(ctx, "dger", ownblas::dger(*m, *n, *alpha, x, *incx, y, *incy, a, *lda));
}

void blasDspmv(QX_context* ctx, int uplo, const int* n, const double* alpha, const double* ap,
               const double* x, const int* incx, const double* beta, double* y, const int* incy) {
    // The matrix is packed, so no leading dimension is passed; uplo alone tells the back end how
    // to locate an entry in ap.
    if (*n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDspmv)) {
        case Backend::MathKit:
            cblas_dspmv(order(kColMajor), up(uplo), *n, *alpha, ap, x, *incx, *beta, y, *incy);
            return;
        case Backend::Library:
            routine<DspmvFn>(ctx, kBlasDspmv)(kColMajor, cblasUplo(uplo), *n, *alpha, ap, x, *incx, *beta, y,
                                              *incy);
            return;
        case Backend::Own: break;
    }
    warnBadParameter(ctx, "dspmv", ownblas::dspmv(uplo, *n, *alpha, ap, x, *incx, *beta, y, *incy));
}

void blasDsbmv(QX_context* ctx, int uplo, const int* n, const int* k, const double* alpha, const double* a,
               const int* lda, const double* x, const int* incx, const double* beta, double* y,
               const int* incy) {
    // The bandwidth k plays no part in the quick return: k = 0 is a diagonal matrix and still
    // contributes to y.
    if (*n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
    CallStats stats(ctx);
    switch (pick(ctx, kBlasDsbmv)) {
        case Backend::MathKit:
            cblas_dsbmv(order(kColMajor), up(uplo), *n, *k, *alpha, a, *lda, x, *incx, *beta, y, *incy);
            return;
        case Backend::Library:
            routine<DsbmvFn>(ctx, kBlasDsbmv)(kColMajor, cblasUplo(uplo), *n, *k, *alpha, a, *lda, x, *incx,
                                              *beta, y, *incy);
            return;
        case Backend::Own: break;
    }
    warnBadParameter(ctx, "dsbmv", ownblas::dsbmv(uplo, *n, *k, *alpha, a, *lda, x, *incx, *beta, y, *incy));
}

}  // namespace quarix
