// Numerical kernels: what only their own files (and tests) call.
#pragma once

#include "kernels/kernels.h"

namespace quarix {

// Wall-clock timer slots written by the kernels.
constexpr int kTimerSlotBlas = 8;
constexpr int kTimerSlotLinpack = 9;

// Looks the eighteen QX_d* symbols up in table->handle. Returns 1 when every
// routine but idamax was found, else 0.
int fillBlasTable(QX_context* ctx, int blasoption, const char* libName, BlasRoutineTable* table);

// Closes the table's library and frees the table (whatever the loaded flag
// says: a table left behind after the flag was cleared is released too).
void freeBlasLibrary(int loaded, BlasRoutineTable** table);
// The context form, behind releaseKernelState.
void freeBlasLibrary(QX_context* ctx);

double blasDasum(QX_context* ctx, int n, const double* x, int incx);

void blasDscal64(QX_context* ctx, int64_t n, double alpha, double* x, int incx);

void blasDswap(QX_context* ctx, int n, double* x, int incx, double* y, int incy);

// 0-based position of the first entry of largest magnitude (always the
// library's own search).
int blasIdamax(QX_context* ctx, int n, const double* x, int incx);

void blasDtpsv(QX_context* ctx, int uplo, int trans, int diag, const int* n, const double* ap,
               double* x, const int* incx);

void blasDtrmv(QX_context* ctx, int uplo, int trans, int diag, const int* n, const double* a,
               const int* lda, double* x, const int* incx);

void blasDger(QX_context* ctx, const int* m, const int* n, const double* alpha, const double* x,
              const int* incx, const double* y, const int* incy, double* a, const int* lda);

void blasDspmv(QX_context* ctx, int uplo, const int* n, const double* alpha, const double* ap,
               const double* x, const int* incx, const double* beta, double* y, const int* incy);

void blasDsbmv(QX_context* ctx, int uplo, const int* n, const int* k, const double* alpha,
               const double* a, const int* lda, const double* x, const int* incx,
               const double* beta, double* y, const int* incy);

void blasDtrmm(QX_context* ctx, int side, int uplo, int transa, int diag, const int* m, const int* n,
               const double* alpha, const double* a, const int* lda, double* b, const int* ldb);

void blasDtrsm(QX_context* ctx, int side, int uplo, int transa, int diag, const int* m, const int* n,
               const double* alpha, const double* a, const int* lda, double* b, const int* ldb);

// Adds elapsed wall seconds to a timer slot's total; safe when several threads
// of one context do it at once.
void kernelTimerAdd(QX_context* ctx, int slot, double seconds);

// Codes by value: side 1 left / 2 right, uplo 1 upper / 2 lower, trans 1 no /
// 2 yes. Argument errors give a negative INFO and nothing else; LWORK = -1 is
// a size query.
int denseLastNonzeroRow(QX_context* ctx, const int* m, const int* n, const double* a, const int* lda);

void householderGenerate(QX_context* ctx, const int* n, double* alpha, double* x, const int* incx,
                         double* tau);

void householderApply(QX_context* ctx, int side, const int* m, const int* n, const double* v,
                      const int* incv, const double* tau, double* c, const int* ldc, double* work);

void householderBlockFactor(QX_context* ctx, int direct, int storev, const int* n, const int* k,
                            double* v, const int* ldv, const double* tau, double* t, const int* ldt);

void householderBlockApply(QX_context* ctx, int side, int trans, int direct, int storev, const int* m,
                           const int* n, const int* k, const double* v, const int* ldv,
                           const double* t, const int* ldt, double* c, const int* ldc, double* work,
                           const int* ldwork);

void denseQRMultiplyUnblocked(QX_context* ctx, int side, int trans, const int* m, const int* n,
                              const int* k, double* a, const int* lda, const double* tau, double* c,
                              const int* ldc, double* work, int* info);

void denseQRMultiply(QX_context* ctx, int side, int trans, const int* m, const int* n, const int* k,
                     double* a, const int* lda, const double* tau, double* c, const int* ldc,
                     double* work, const int* lwork, int* info);

void denseQRFormQUnblocked(QX_context* ctx, const int* m, const int* n, const int* k, double* a,
                           const int* lda, const double* tau, double* work, int* info);

void denseQRFormQ(QX_context* ctx, const int* m, const int* n, const int* k, double* a, const int* lda,
                  const double* tau, double* work, const int* lwork, int* info);

void denseQRFactor(QX_context* ctx, const int* m, const int* n, double* a, const int* lda, double* tau,
                   double* work, const int* lwork, int* info);

void denseQRPivotUnblocked(QX_context* ctx, const int* m, const int* n, const int* offset, double* a,
                           const int* lda, int* jpvt, double* tau, double* vn1, double* vn2,
                           double* work);

void denseQRPivotPanel(QX_context* ctx, const int* m, const int* n, const int* offset, const int* nb,
                       int* kb, double* a, const int* lda, int* jpvt, double* tau, double* vn1,
                       double* vn2, double* auxv, double* f, const int* ldf);

void denseQRPivot(QX_context* ctx, const int* m, const int* n, double* a, const int* lda, int* jpvt,
                  double* tau, double* work, const int* lwork, int* info);

void denseCholeskyUnblocked(QX_context* ctx, int uplo, const int* n, double* a, const int* lda, int* info);

// out (n) = [(R11'R11)^-1 r(1:rank); 0] in pivoted order.
void qrSolveDense(QX_context* ctx, int m, int n, int rank, const double* a, int lda, const double* r,
                  double* out);

}  // namespace quarix
