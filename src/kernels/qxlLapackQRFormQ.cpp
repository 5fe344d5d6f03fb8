// Explicit orthogonal factor: overwrites the m x n matrix A (reflectors of a
// QR factorisation in its first k columns) with the first n columns of
// Q = H(1) H(2) ... H(k). Columns k+1..n start as unit columns.
#include <algorithm>
#include <cstdint>

#include "kernels/kernels_internal.h"
#include "kernels/qxlLapackCommon.h"

namespace quarix {

using namespace lapackcommon;

void denseQRFormQUnblocked(QX_context* ctx, const int* m, const int* n, const int* k, double* a,
                           const int* lda, const double* tau, double* work, int* info) {
    const int M = *m;
    const int N = *n;
    const int K = *k;
    *info = 0;
    if (M < 0)
        *info = -1;
    else if (N < 0 || N > M)
        *info = -2;
    else if (K < 0 || K > N)
        *info = -3;
    else if (*lda < std::max(1, M))
        *info = -5;
    if (*info != 0 || N <= 0) return;
    const int64_t ldA = *lda;
    auto A = [&](int i, int j) -> double& { return a[(i - 1) + (j - 1) * ldA]; };
    // Columns k+1:n as columns of the unit matrix.
    for (int j = K + 1; j <= N; ++j) {
        for (int l = 1; l <= M; ++l) A(l, j) = 0.0;
        A(j, j) = 1.0;
    }
    const int unit = 1;
    for (int i = K; i >= 1; --i) {
        // Apply H(i) to A(i:m, i:n) from the left.
        if (i < N) {
            A(i, i) = 1.0;
            const int rows = M - i + 1;
            const int cols = N - i;
            householderApply(ctx, kBlasLeft, &rows, &cols, &A(i, i), &unit, &tau[i - 1], &A(i, i + 1), lda, work);
        }
        if (i < M) blasDscal(ctx, M - i, -tau[i - 1], &A(i + 1, i), 1);
        A(i, i) = 1.0 - tau[i - 1];
        // A(1:i-1, i) = 0
        for (int l = 1; l <= i - 1; ++l) A(l, i) = 0.0;
    }
}

void denseQRFormQ(QX_context* ctx, const int* m, const int* n, const int* k, double* a, const int* lda,
                  const double* tau, double* work, const int* lwork, int* info) {
    const int M = *m;
    const int N = *n;
    const int K = *k;
    int nb = kQrBlock;
    work[0] = static_cast<double>(std::max(1, N)) * nb;
    const bool query = *lwork == -1;
    *info = 0;
    if (M < 0)
        *info = -1;
    else if (N < 0 || N > M)
        *info = -2;
    else if (K < 0 || K > N)
        *info = -3;
    else if (*lda < std::max(1, M))
        *info = -5;
    else if (*lwork < std::max(1, N) && !query)
        *info = -8;
    if (*info != 0 || query) return;
    if (N <= 0) {
        work[0] = 1.0;
        return;
    }
    const int64_t ldA = *lda;
    auto A = [&](int i, int j) -> double& { return a[(i - 1) + (j - 1) * ldA]; };
    int nbmin = kMinBlock;
    int nx = 0;
    int iws = N;
    int ldwork = N;
    if (nb > 1 && nb < K) {
        nx = kQrCrossover;
        if (nx < K) {
            iws = ldwork * nb;
            if (*lwork < iws) {
                nb = *lwork / ldwork;
                nbmin = kMinBlock;
            }
        }
    }
    int ki = 0;
    int kk = 0;
    if (nb >= nbmin && nb < K && nx < K) {
        // The first kk columns go by blocks, the last k-kk unblocked.
        ki = ((K - nx - 1) / nb) * nb;
        kk = std::min(K, ki + nb);
        for (int j = kk + 1; j <= N; ++j)
            for (int i = 1; i <= kk; ++i) A(i, j) = 0.0;
    }
    int iinfo = 0;
    if (kk < N) {
        const int rows = M - kk;
        const int cols = N - kk;
        const int refl = K - kk;
        denseQRFormQUnblocked(ctx, &rows, &cols, &refl, &A(kk + 1, kk + 1), lda, &tau[kk], work, &iinfo);
    }
    if (kk > 0) {
        for (int i = ki + 1; i >= 1; i -= nb) {
            const int ib = std::min(nb, K - i + 1);
            const int rows = M - i + 1;
            if (i + ib <= N) {
                // T of H = H(i) ... H(i+ib-1); A(i:m, i+ib:n) := H A(i:m, i+ib:n).
                householderBlockFactor(ctx, 1, 1, &rows, &ib, &A(i, i), lda, &tau[i - 1], work, &ldwork);
                const int cols = N - i - ib + 1;
                householderBlockApply(ctx, kBlasLeft, kBlasNoTrans, 1, 1, &rows, &cols, &ib, &A(i, i), lda, work,
                                      &ldwork, &A(i, i + ib), lda, work + ib, &ldwork);
            }
            // Rows i:m of the current block.
            denseQRFormQUnblocked(ctx, &rows, &ib, &ib, &A(i, i), lda, &tau[i - 1], work, &iinfo);
            // Rows 1:i-1 of the current block are zero.
            for (int j = i; j <= i + ib - 1; ++j)
                for (int l = 1; l <= i - 1; ++l) A(l, j) = 0.0;
        }
    }
    work[0] = iws;
}

}  // namespace quarix
