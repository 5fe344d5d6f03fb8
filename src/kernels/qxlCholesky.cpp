// Dense Cholesky factorisation A = U'U (upper) or A = L L' (lower) of a
// symmetric positive definite matrix, and solves with the factor. A pivot
// that is not positive or not finite (NaN or infinity) stops the
// factorisation with INFO = its column.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kernels/kernels_internal.h"
#include "kernels/qxlLapackCommon.h"

namespace quarix {

using namespace lapackcommon;

namespace {

int checkFactorArgs(int uplo, int n, int lda) {
    if (uplo != kBlasUpper && uplo != kBlasLower) return -1;
    if (n < 0) return -2;
    if (lda < std::max(1, n)) return -4;
    return 0;
}

}  // namespace

void denseCholeskyUnblocked(QX_context* ctx, int uplo, const int* n, double* a, const int* lda, int* info) {
    *info = checkFactorArgs(uplo, *n, *lda);
    if (*info != 0) return;
    const int N = *n;
    const int64_t ldA = *lda;
    auto A = [&](int i, int j) -> double& { return a[(i - 1) + (j - 1) * ldA]; };
    const double one = 1.0;
    const double minusOne = -1.0;
    const int unit = 1;
    for (int j = 1; j <= N; ++j) {
        double ajj;
        if (uplo == kBlasUpper) {
            // U(j,j) from column j above the diagonal.
            ajj = A(j, j) - blasDdot(ctx, j - 1, &A(1, j), 1, &A(1, j), 1);
        } else {
            // L(j,j) from row j left of the diagonal.
            ajj = A(j, j) - blasDdot(ctx, j - 1, &A(j, 1), *lda, &A(j, 1), *lda);
        }
        if (ajj <= 0.0 || !std::isfinite(ajj)) {
            A(j, j) = ajj;
            *info = j;
            return;
        }
        ajj = std::sqrt(ajj);
        A(j, j) = ajj;
        if (j == N) continue;
        const int rest = N - j;
        const int done = j - 1;
        if (uplo == kBlasUpper) {
            // Row j right of the diagonal: A(j, j+1:n) := (A(j, j+1:n) - A(1:j-1, j)' A(1:j-1, j+1:n)) / ajj
            blasDgemvColMajor(ctx, kBlasTrans, &done, &rest, &minusOne, &A(1, j + 1), lda, &A(1, j), &unit, &one,
                              &A(j, j + 1), lda);
            blasDscal(ctx, rest, one / ajj, &A(j, j + 1), *lda);
        } else {
            // Column j below the diagonal.
            blasDgemvColMajor(ctx, kBlasNoTrans, &rest, &done, &minusOne, &A(j + 1, 1), lda, &A(j, 1), lda, &one,
                              &A(j + 1, j), &unit);
            blasDscal(ctx, rest, one / ajj, &A(j + 1, j), 1);
        }
    }
}

// Blocks of 64: the diagonal block is updated by a rank-k product and factored
// unblocked, the block row (column) beside it by a product and a triangular
// solve.
void denseCholeskyFactor(QX_context* ctx, int uplo, const int* n, double* a, const int* lda, int* info) {
    *info = checkFactorArgs(uplo, *n, *lda);
    if (*info != 0) return;
    const int N = *n;
    if (N == 0) return;
    const int nb = kCholeskyBlock;
    if (nb <= 1 || nb >= N) {
        denseCholeskyUnblocked(ctx, uplo, n, a, lda, info);
        return;
    }
    const int64_t ldA = *lda;
    auto A = [&](int i, int j) { return a + (i - 1) + (j - 1) * ldA; };
    const double one = 1.0;
    const double minusOne = -1.0;
    for (int j = 1; j <= N; j += nb) {
        const int jb = std::min(nb, N - j + 1);
        const int done = j - 1;
        if (uplo == kBlasUpper) {
            blasDsyrk(ctx, kBlasUpper, kBlasTrans, &jb, &done, &minusOne, A(1, j), lda, &one, A(j, j), lda);
            denseCholeskyUnblocked(ctx, kBlasUpper, &jb, A(j, j), lda, info);
            if (*info != 0) {
                *info += j - 1;
                return;
            }
            if (j + jb <= N) {
                const int rest = N - j - jb + 1;
                blasDgemm(ctx, kBlasTrans, kBlasNoTrans, &jb, &rest, &done, &minusOne, A(1, j), lda, A(1, j + jb),
                          lda, &one, A(j, j + jb), lda);
                blasDtrsm(ctx, kBlasLeft, kBlasUpper, kBlasTrans, kBlasNonUnit, &jb, &rest, &one, A(j, j), lda,
                          A(j, j + jb), lda);
            }
        } else {
            blasDsyrk(ctx, kBlasLower, kBlasNoTrans, &jb, &done, &minusOne, A(j, 1), lda, &one, A(j, j), lda);
            denseCholeskyUnblocked(ctx, kBlasLower, &jb, A(j, j), lda, info);
            if (*info != 0) {
                *info += j - 1;
                return;
            }
            if (j + jb <= N) {
                const int rest = N - j - jb + 1;
                blasDgemm(ctx, kBlasNoTrans, kBlasTrans, &rest, &jb, &done, &minusOne, A(j + jb, 1), lda, A(j, 1),
                          lda, &one, A(j + jb, j), lda);
                blasDtrsm(ctx, kBlasRight, kBlasLower, kBlasTrans, kBlasNonUnit, &rest, &jb, &one, A(j, j), lda,
                          A(j + jb, j), lda);
            }
        }
    }
}

void denseCholeskySolve(QX_context* ctx, int uplo, const int* n, const int* nrhs, const double* a,
                        const int* lda, double* b, const int* ldb, int* info) {
    *info = 0;
    if (uplo != kBlasUpper && uplo != kBlasLower)
        *info = -1;
    else if (*n < 0)
        *info = -2;
    else if (*nrhs < 0)
        *info = -3;
    else if (*lda < std::max(1, *n))
        *info = -5;
    else if (*ldb < std::max(1, *n))
        *info = -7;
    if (*info != 0 || *n == 0 || *nrhs == 0) return;
    const double one = 1.0;
    if (uplo == kBlasUpper) {
        // U'U X = B: solve U'Y = B, then U X = Y.
        blasDtrsm(ctx, kBlasLeft, kBlasUpper, kBlasTrans, kBlasNonUnit, n, nrhs, &one, a, lda, b, ldb);
        blasDtrsm(ctx, kBlasLeft, kBlasUpper, kBlasNoTrans, kBlasNonUnit, n, nrhs, &one, a, lda, b, ldb);
    } else {
        // L L' X = B: solve L Y = B, then L'X = Y.
        blasDtrsm(ctx, kBlasLeft, kBlasLower, kBlasNoTrans, kBlasNonUnit, n, nrhs, &one, a, lda, b, ldb);
        blasDtrsm(ctx, kBlasLeft, kBlasLower, kBlasTrans, kBlasNonUnit, n, nrhs, &one, a, lda, b, ldb);
    }
}

}  // namespace quarix
