/* A user BLAS library for the tests of the run-time loaded back end: the
 * QX_d* routines with CBLAS argument lists (32-bit integers, enumerations as
 * ints), forwarding to the linked CBLAS and counting calls per routine so
 * that a test can see which back end ran. Built twice: without QX_idamax,
 * and (QXTEST_OMIT_DSYRK) without QX_dsyrk. */
#include <cblas.h>

/* Exports BLAS routines under QX_ names, each of which raises its own counter and hands its
   arguments unchanged to the linked CBLAS, so results match that library's. A test resets the
   counters, runs some code and then asks by slot number how often a routine was entered.
   Preprocessor switches leave out single routines, to imitate a library that lacks them. The
   attribute keeps the symbols visible to a run-time lookup even when the build hides symbols by
   default. */
#define EXPORT __attribute__((visibility("default")))

/* Callers pass these positions as plain ints, so the order is part of the interface: SLOT_DASUM is
   0 and SLOT_DSYRK is 17. A new slot belongs directly before SLOT_COUNT, which sizes the array.
   The slots of omitted routines remain, so the numbering is the same in every build. */
enum { SLOT_DASUM, SLOT_DAXPY, SLOT_DCOPY, SLOT_DDOT, SLOT_DNRM2, SLOT_DSCAL, SLOT_DSWAP, SLOT_IDAMAX,
       SLOT_DGEMV, SLOT_DTPSV, SLOT_DTRMV, SLOT_DGER, SLOT_DSPMV, SLOT_DSBMV, SLOT_DGEMM, SLOT_DTRMM,
       SLOT_DTRSM, SLOT_DSYRK, SLOT_COUNT };

/* Starts at zero as static storage and is private to this library, so two builds loaded side by
   side count separately. */
static int g_calls[SLOT_COUNT];

/* Returns -1 for a slot outside 0 to 17, which a caller can tell from 0, a routine that exists but
   was not called. */
EXPORT int qxtest_userblas_calls(int slot) { return slot >= 0 && slot < SLOT_COUNT ? g_calls[slot] : -1; }
EXPORT void qxtest_userblas_reset(void) {
    for (int i = 0; i < SLOT_COUNT; ++i) g_calls[i] = 0;
}

/* The pattern for all wrappers: count first, then forward. The count therefore records entries,
   including calls with n = 0 that have no work to do. */
EXPORT double QX_dasum(int n, const double* x, int incx) {
    ++g_calls[SLOT_DASUM];
    return cblas_dasum(n, x, incx);
}
EXPORT void QX_daxpy(int n, double alpha, const double* x, int incx, double* y, int incy) {
    ++g_calls[SLOT_DAXPY];
    cblas_daxpy(n, alpha, x, incx, y, incy);
}
EXPORT void QX_dcopy(int n, const double* x, int incx, double* y, int incy) {
    ++g_calls[SLOT_DCOPY];
    cblas_dcopy(n, x, incx, y, incy);
}
EXPORT double QX_ddot(int n, const double* x, int incx, const double* y, int incy) {
    ++g_calls[SLOT_DDOT];
    return cblas_ddot(n, x, incx, y, incy);
}
EXPORT double QX_dnrm2(int n, const double* x, int incx) {
    ++g_calls[SLOT_DNRM2];
    return cblas_dnrm2(n, x, incx);
}
EXPORT void QX_dscal(int n, double alpha, double* x, int incx) {
    ++g_calls[SLOT_DSCAL];
    cblas_dscal(n, alpha, x, incx);
}
EXPORT void QX_dswap(int n, double* x, int incx, double* y, int incy) {
    ++g_calls[SLOT_DSWAP];
    cblas_dswap(n, x, incx, y, incy);
}
#ifdef QXTEST_WITH_IDAMAX
/* CBLAS counts positions from zero, unlike the Fortran routine: for x = (1, -3, 2) the result is
   1. The return type is that of the CBLAS function, so its width follows the linked header. */
EXPORT CBLAS_INDEX QX_idamax(int n, const double* x, int incx) {
    ++g_calls[SLOT_IDAMAX];
    return cblas_idamax(n, x, incx);
}
#endif
/* The layout and transpose arguments arrive as ints and become CBLAS enumerations by C's implicit
   conversion. C++ would reject these calls, so the file has to be compiled as C. */
EXPORT void QX_dgemv(int layout, int trans, int m, int n, double alpha, const double* a, int lda,
                     const double* x, int incx, double beta, double* y, int incy) {
    ++g_calls[SLOT_DGEMV];
    cblas_dgemv(layout, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}
EXPORT void QX_dtpsv(int layout, int uplo, int trans, int diag, int n, const double* ap, double* x, int incx) {
    ++g_calls[SLOT_DTPSV];
    cblas_dtpsv(layout, uplo, trans, diag, n, ap, x, incx);
}
EXPORT void QX_dtrmv(int layout, int uplo, int trans, int diag, int n, const double* a, int lda, double* x,
                     int incx) {
    ++g_calls[SLOT_DTRMV];
    cblas_dtrmv(layout, uplo, trans, diag, n, a, lda, x, incx);
}
EXPORT void QX_dger(int layout, int m, int n, double alpha, const double* x, int incx, const double* y, int incy,
                    double* a, int lda) {
    ++g_calls[SLOT_DGER];
    cblas_dger(layout, m, n, alpha, x, incx, y, incy, a, lda);
}
EXPORT void QX_dspmv(int layout, int uplo, int n, double alpha, const double* ap, const double* x, int incx,
                     double beta, double* y, int incy) {
    ++g_calls[SLOT_DSPMV];
    cblas_dspmv(layout, uplo, n, alpha, ap, x, incx, beta, y, incy);
}
EXPORT void QX_dsbmv(int layout, int uplo, int n, int k, double alpha, const double* a, int lda, const double* x,
                     int incx, double beta, double* y, int incy) {
    ++g_calls[SLOT_DSBMV];
    cblas_dsbmv(layout, uplo, n, k, alpha, a, lda, x, incx, beta, y, incy);
}
EXPORT void QX_dgemm(int layout, int transa, int transb, int m, int n, int k, double alpha, const double* a,
                     int lda, const double* b, int ldb, double beta, double* c, int ldc) {
    ++g_calls[SLOT_DGEMM];
    cblas_dgemm(layout, transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
EXPORT void QX_dtrmm(int layout, int side, int uplo, int transa, int diag, int m, int n, double alpha,
                     const double* a, int lda, double* b, int ldb) {
    ++g_calls[SLOT_DTRMM];
    cblas_dtrmm(layout, side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}
EXPORT void QX_dtrsm(int layout, int side, int uplo, int transa, int diag, int m, int n, double alpha,
                     const double* a, int lda, double* b, int ldb) {
    ++g_calls[SLOT_DTRSM];
    cblas_dtrsm(layout, side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}
#ifndef QXTEST_OMIT_DSYRK
/* When this routine is compiled out its slot still exists and reads 0, so a zero count alone does
   not show whether the library offers it. */
EXPORT void QX_dsyrk(int layout, int uplo, int trans, int n, int k, double alpha, const double* a, int lda,
                     double beta, double* c, int ldc) {
    ++g_calls[SLOT_DSYRK];
    cblas_dsyrk(layout, uplo, trans, n, k, alpha, a, lda, beta, c, ldc);
}
#endif
