// The library's own BLAS routines: the netlib reference algorithms, loop for
// loop, with the wrappers' integer codes (see kernels.h). The level-2 and
// level-3 routines check their arguments first and return the number of the
// first bad parameter (0 when all are good) without touching any output.
#pragma once

#include <cstdint>

namespace quarix {
namespace ownblas {

double dasum(int n, const double* x, int incx);
void daxpy(int n, double alpha, const double* x, int incx, double* y, int incy);
void dcopy(int n, const double* x, int incx, double* y, int incy);
double ddot(int n, const double* x, int incx, const double* y, int incy);
double dnrm2(int n, const double* x, int incx);
void dscal(int64_t n, double alpha, double* x, int incx);
void dswap(int n, double* x, int incx, double* y, int incy);
int idamax(int n, const double* x, int incx);

int dgemv(int trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx,
          double beta, double* y, int incy);
int dgemvRowMajor(int trans, int m, int n, double alpha, const double* a, int lda, const double* x,
                  int incx, double beta, double* y, int incy);
int dtpsv(int uplo, int trans, int diag, int n, const double* ap, double* x, int incx);
int dtrmv(int uplo, int trans, int diag, int n, const double* a, int lda, double* x, int incx);
int dger(int m, int n, double alpha, const double* x, int incx, const double* y, int incy, double* a,
         int lda);
int dspmv(int uplo, int n, double alpha, const double* ap, const double* x, int incx, double beta,
          double* y, int incy);
int dsbmv(int uplo, int n, int k, double alpha, const double* a, int lda, const double* x, int incx,
          double beta, double* y, int incy);
int dgemm(int transa, int transb, int m, int n, int k, double alpha, const double* a, int lda,
          const double* b, int ldb, double beta, double* c, int ldc);
int dtrmm(int side, int uplo, int transa, int diag, int m, int n, double alpha, const double* a, int lda,
          double* b, int ldb);
int dtrsm(int side, int uplo, int transa, int diag, int m, int n, double alpha, const double* a, int lda,
          double* b, int ldb);
int dsyrk(int uplo, int trans, int n, int k, double alpha, const double* a, int lda, double beta,
          double* c, int ldc);

}  // namespace ownblas
}  // namespace quarix
