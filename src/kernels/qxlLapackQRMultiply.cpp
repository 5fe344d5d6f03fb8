// Multiplication by the orthogonal factor of a QR factorisation:
// C := Q C, Q' C, C Q or C Q' with Q = H(1) H(2) ... H(k) given by the
// reflectors below the diagonal of A and their scalars in tau.
#include <algorithm>
#include <cstdint>

#include "kernels/kernels_internal.h"
#include "kernels/qxlLapackCommon.h"

namespace quarix {

using namespace lapackcommon;

namespace {

// Block-reflector factor T: at most 64 columns, leading dimension 65.
constexpr int kLdt = 65;
constexpr int kMaxBlock = 64;

// Argument check shared by both forms; returns INFO (0 or negative).
int checkArgs(int side, int trans, int m, int n, int k, int lda, int ldc) {
    const int nq = side == kBlasLeft ? m : n;
    if (side != kBlasLeft && side != kBlasRight) return -1;
    if (trans != kBlasNoTrans && trans != kBlasTrans) return -2;
    if (m < 0) return -3;
    if (n < 0) return -4;
    if (k < 0 || k > nq) return -5;
    if (lda < std::max(1, nq)) return -7;
    if (ldc < std::max(1, m)) return -10;
    return 0;
}

}  // namespace

void denseQRMultiplyUnblocked(QX_context* ctx, int side, int trans, const int* m, const int* n,
                              const int* k, double* a, const int* lda, const double* tau, double* c,
                              const int* ldc, double* work, int* info) {
    *info = checkArgs(side, trans, *m, *n, *k, *lda, *ldc);
    if (*info != 0) return;
    const int M = *m;
    const int N = *n;
    const int K = *k;
    if (M == 0 || N == 0 || K == 0) return;
    const bool left = side == kBlasLeft;
    const bool notran = trans == kBlasNoTrans;
    const int64_t ldA = *lda;
    const int64_t ldC = *ldc;
    // Q' C and C Q apply H(1) first; Q C and C Q' apply H(k) first.
    const bool forward = (left && !notran) || (!left && notran);
    const int i1 = forward ? 1 : K;
    const int i3 = forward ? 1 : -1;
    const int unit = 1;
    for (int i = i1; forward ? i <= K : i >= 1; i += i3) {
        // H(i) acts on C(i:m, 1:n) (left) or C(1:m, i:n) (right).
        const int mi = left ? M - i + 1 : M;
        const int ni = left ? N : N - i + 1;
        double* cij = left ? c + (i - 1) : c + (i - 1) * ldC;
        double* aii = a + (i - 1) + (i - 1) * ldA;
        const double saved = *aii;
        *aii = 1.0;
        householderApply(ctx, side, &mi, &ni, aii, &unit, &tau[i - 1], cij, ldc, work);
        *aii = saved;
    }
}

// Blocked only when k > 32 and the workspace holds 32 nw numbers; otherwise
// the unblocked code (the block is never shrunk to fit a short workspace).
void denseQRMultiply(QX_context* ctx, int side, int trans, const int* m, const int* n, const int* k,
                     double* a, const int* lda, const double* tau, double* c, const int* ldc,
                     double* work, const int* lwork, int* info) {
    const bool left = side == kBlasLeft;
    const int M = *m;
    const int N = *n;
    const int K = *k;
    const int nq = left ? M : N;
    const int nw = left ? N : M;
    const bool query = *lwork == -1;
    *info = checkArgs(side, trans, M, N, K, *lda, *ldc);
    if (*info == 0 && *lwork < std::max(1, nw) && !query) *info = -12;
    const int nb = std::min(kMaxBlock, kQrBlock);
    const double optimal = static_cast<double>(std::max(1, nw)) * nb;
    if (*info == 0) work[0] = optimal;
    if (*info != 0 || query) return;
    if (M == 0 || N == 0 || K == 0) {
        work[0] = 1.0;
        return;
    }
    const int ldwork = nw;
    const bool blocked = nb < K && *lwork >= nw * nb;
    if (!blocked) {
        int iinfo = 0;
        denseQRMultiplyUnblocked(ctx, side, trans, m, n, k, a, lda, tau, c, ldc, work, &iinfo);
        work[0] = optimal;
        return;
    }
    double t[kLdt * kMaxBlock];
    const int ldt = kLdt;
    const bool notran = trans == kBlasNoTrans;
    const int64_t ldA = *lda;
    const int64_t ldC = *ldc;
    const bool forward = (left && !notran) || (!left && notran);
    const int i1 = forward ? 1 : ((K - 1) / nb) * nb + 1;
    const int i3 = forward ? nb : -nb;
    for (int i = i1; forward ? i <= K : i >= 1; i += i3) {
        const int ib = std::min(nb, K - i + 1);
        // T of H = H(i) H(i+1) ... H(i+ib-1).
        const int rows = nq - i + 1;
        double* aii = a + (i - 1) + (i - 1) * ldA;
        householderBlockFactor(ctx, 1, 1, &rows, &ib, aii, lda, &tau[i - 1], t, &ldt);
        // H or H' acts on C(i:m, 1:n) (left) or C(1:m, i:n) (right).
        const int mi = left ? M - i + 1 : M;
        const int ni = left ? N : N - i + 1;
        double* cij = left ? c + (i - 1) : c + (i - 1) * ldC;
        householderBlockApply(ctx, side, trans, 1, 1, &mi, &ni, &ib, aii, lda, t, &ldt, cij, ldc, work,
                              &ldwork);
    }
    work[0] = optimal;
}

}  // namespace quarix
