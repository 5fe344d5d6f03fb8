// Numerical kernels: what other subsystems may call.
//
// BLAS layer: every dense vector and matrix operation of the library goes
// through the blas* wrappers below, which take the context first and send the
// call to the back end chosen by blasoption (the library's own reference
// loops, the linked math kit, or a user library loaded at run time).
//
// Dense factorisations: LAPACK-style QR, Cholesky and helpers that run all
// their arithmetic through the wrappers; LINPACK-style LU; the Jacobian QR and
// its least-squares solves.
#pragma once

#include <cstdint>

struct QX_context;

// ---- BLAS back-end table ---------------------------------------------------

// Routine slots of the table, in the order of the user library's symbols.
enum BlasRoutineSlot {
    kBlasDasum = 0,
    kBlasDaxpy,
    kBlasDcopy,
    kBlasDdot,
    kBlasDnrm2,
    kBlasDscal,
    kBlasDswap,
    kBlasIdamax,
    kBlasDgemv,
    kBlasDtpsv,
    kBlasDtrmv,
    kBlasDger,
    kBlasDspmv,
    kBlasDsbmv,
    kBlasDgemm,
    kBlasDtrmm,
    kBlasDtrsm,
    kBlasDsyrk,
    kBlasRoutineCount
};

// One per context (ctx->blasTable), owned by the context: the handle of the
// library opened for blasoption 2 and one pointer per routine that library
// exports (null: the wrapper runs the library's own routine instead).
struct BlasRoutineTable {
    void* handle;
    void* routine[kBlasRoutineCount];
};

namespace quarix {

// ---- Codes of the wrappers' own interface ----------------------------------
constexpr int kBlasNoTrans = 1;
constexpr int kBlasTrans = 2;
constexpr int kBlasConjTrans = 3;  // same as kBlasTrans for real data
constexpr int kBlasUpper = 1;
constexpr int kBlasLower = 2;
constexpr int kBlasUnit = 1;
constexpr int kBlasNonUnit = 2;
constexpr int kBlasLeft = 1;
constexpr int kBlasRight = 2;

// ---- Back-end selection and loading ----------------------------------------

// Resolves blasoption once per context (until *loaded is cleared): may change
// *blasoption (4 -> 1, 9 -> 0, failed loads -> 0) and, for blasoption 2,
// opens libName and fills a new table. Any table of an earlier run is
// released first. Out of memory takes the fatal exit.
void loadBlasLibrary(QX_context* ctx, int* blasoption, const char* libName, int* loaded,
                     BlasRoutineTable** table);
// The kernels' part of the release of the solver state (context/state_release.h).
void releaseKernelState(QX_context* ctx);

// ---- Level-1 wrappers (arguments by value, BLAS order) ---------------------
void blasDaxpy(QX_context* ctx, int n, double alpha, const double* x, int incx, double* y, int incy);
void blasDcopy(QX_context* ctx, int n, const double* x, int incx, double* y, int incy);
double blasDdot(QX_context* ctx, int n, const double* x, int incx, const double* y, int incy);
double blasDnrm2(QX_context* ctx, int n, const double* x, int incx);
void blasDscal(QX_context* ctx, int n, double alpha, double* x, int incx);

// ---- Level-2 and level-3 wrappers ------------------------------------------
// Codes by value, every number by address as in the reference BLAS calling
// convention (blasDgemvRowMajor alone takes everything by value). Column-major
// storage. A bad argument reaching the library's own routine prints
// "WARNING:  Bad parameter for <name>: <k>" and leaves the outputs untouched.
void blasDgemvColMajor(QX_context* ctx, int trans, const int* m, const int* n, const double* alpha,
                       const double* a, const int* lda, const double* x, const int* incx,
                       const double* beta, double* y, const int* incy);
// A stored by rows: A(i, j) at a[i*lda + j].
void blasDgemvRowMajor(QX_context* ctx, int trans, int m, int n, double alpha, const double* a,
                       int lda, const double* x, int incx, double beta, double* y, int incy);
void blasDgemm(QX_context* ctx, int transa, int transb, const int* m, const int* n, const int* k,
               const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
               const double* beta, double* c, const int* ldc);
void blasDsyrk(QX_context* ctx, int uplo, int trans, const int* n, const int* k, const double* alpha,
               const double* a, const int* lda, const double* beta, double* c, const int* ldc);

// ---- Dense factorisations (LAPACK argument lists, integers by address) -----
void denseCholeskyFactor(QX_context* ctx, int uplo, const int* n, double* a, const int* lda, int* info);
void denseCholeskySolve(QX_context* ctx, int uplo, const int* n, const int* nrhs, const double* a,
                        const int* lda, double* b, const int* ldb, int* info);

// ---- LINPACK LU (column-major, lda >= n) ------------------------------------
// Gaussian elimination with partial pivoting (DGEFA); info = last zero-pivot
// column (1-based) or 0. Writes nothing for n < 1.
void linpackLUFactor(QX_context* ctx, double* a, int lda, int n, int* ipvt, int* info);

// Solves A x = b (job 0) or A' x = b (job != 0) with the factors (DGESL).
void linpackLUSolve(QX_context* ctx, const double* a, int lda, int n, const int* ipvt, double* b, int job);

// ---- Jacobian QR and least-squares solves ----------------------------------
// A is m x n column-major (lda = m); q must hold m x m numbers. Returns the
// INFO of forming Q.
int qrFactorJacobian(QX_context* ctx, int m, int n, double* a, double* q, int lda, double rankTol,
                     int* jpvt, int* invperm, double* tau, int* rank, double* work, int lwork);
// x (n) = P [R11^-1 (Q'b)(1:rank); 0]. Returns the INFO of forming Q'b.
int qrLeastSquaresMultipliers(QX_context* ctx, int m, int n, int rank, double* a, int lda,
                              const int* jpvt, const double* tau, double* work, int lwork,
                              const double* b, double* x);
// y (m) = Q(:, 1:n) [R11^-T (P'g)(1:rank); 0]: the minimum-norm solution of
// A'y = g. Returns 0.
int qrLeastSquaresSolve(QX_context* ctx, int m, int n, int rank, const double* a, const double* q,
                        int lda, const int* invperm, const double* g, double* y);
// out (m) = Z Z' v with Z = Q(:, rank+1:m).
void qrNullSpaceProject(QX_context* ctx, int m, int rank, const double* q, int lda, const double* v,
                        double* out);

}  // namespace quarix
