// Householder QR factorisation A = Q R (blocked, with an unblocked step for
// the panels and the last columns). R has a non-negative diagonal; the
// reflectors are stored below it with their scalars in tau.
#include <algorithm>
#include <cstdint>

#include "kernels/kernels_internal.h"
#include "kernels/qxlLapackCommon.h"

namespace quarix {

using namespace lapackcommon;

namespace {

// Unblocked QR of the m x n matrix A (no argument checks); work holds n.
void factorUnblocked(QX_context* ctx, int m, int n, double* a, int lda, double* tau, double* work) {
    const int64_t ldA = lda;
    auto A = [&](int i, int j) { return a + (i - 1) + (j - 1) * ldA; };
    const int k = std::min(m, n);
    const int unit = 1;
    for (int i = 1; i <= k; ++i) {
        // Reflector H(i) annihilating A(i+1:m, i).
        const int len = m - i + 1;
        householderGenerate(ctx, &len, A(i, i), A(std::min(i + 1, m), i), &unit, &tau[i - 1]);
        if (i < n) {
            // Apply H(i) to A(i:m, i+1:n) from the left.
            const double aii = *A(i, i);
            *A(i, i) = 1.0;
            const int cols = n - i;
            householderApply(ctx, kBlasLeft, &len, &cols, A(i, i), &unit, &tau[i - 1], A(i, i + 1), &lda, work);
            *A(i, i) = aii;
        }
    }
}

}  // namespace

void denseQRFactor(QX_context* ctx, const int* m, const int* n, double* a, const int* lda, double* tau,
                   double* work, const int* lwork, int* info) {
    const int M = *m;
    const int N = *n;
    const int LDA = *lda;
    int nb = kQrBlock;
    work[0] = static_cast<double>(N) * nb;
    const bool query = *lwork == -1;
    *info = 0;
    if (M < 0)
        *info = -1;
    else if (N < 0)
        *info = -2;
    else if (LDA < std::max(1, M))
        *info = -4;
    else if (*lwork < std::max(1, N) && !query)
        *info = -7;
    if (*info != 0 || query) return;

    const int k = std::min(M, N);
    if (k == 0) {
        work[0] = 1.0;
        return;
    }
    const int64_t ldA = LDA;
    auto A = [&](int i, int j) { return a + (i - 1) + (j - 1) * ldA; };
    int nbmin = kMinBlock;
    int nx = 0;
    int iws = N;
    int ldwork = N;
    if (nb > 1 && nb < k) {
        nx = kQrCrossover;
        if (nx < k) {
            iws = ldwork * nb;
            if (*lwork < iws) {
                // Short workspace: the largest block it allows.
                nb = *lwork / ldwork;
                nbmin = kMinBlock;
            }
        }
    }
    int i = 1;
    if (nb >= nbmin && nb < k && nx < k) {
        // Blocks of nb columns while at least nx columns remain after them.
        for (i = 1; i <= k - nx; i += nb) {
            const int ib = std::min(k - i + 1, nb);
            const int rows = M - i + 1;
            factorUnblocked(ctx, rows, ib, A(i, i), LDA, &tau[i - 1], work);
            if (i + ib <= N) {
                // T of the block reflector H = H(i)...H(i+ib-1), then
                // A(i:m, i+ib:n) := H' A(i:m, i+ib:n).
                householderBlockFactor(ctx, 1, 1, &rows, &ib, A(i, i), lda, &tau[i - 1], work, &ldwork);
                const int cols = N - i - ib + 1;
                householderBlockApply(ctx, kBlasLeft, kBlasTrans, 1, 1, &rows, &cols, &ib, A(i, i), lda, work,
                                      &ldwork, A(i, i + ib), lda, work + ib, &ldwork);
            }
        }
    }
    if (i <= k) factorUnblocked(ctx, M - i + 1, N - i + 1, A(i, i), LDA, &tau[i - 1], work);
    work[0] = iws;
}

}  // namespace quarix
