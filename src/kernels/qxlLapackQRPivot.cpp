// QR factorisation with column pivoting, A P = Q R: at each step the free
// column of largest remaining norm moves to the front. Columns marked in
// JPVT (non-zero) are fixed: they lead and are factored without pivoting.
// Partial column norms are downdated after each step and recomputed exactly
// when cancellation makes the downdate unreliable (TOL3Z test).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kernels/kernels_internal.h"
#include "kernels/qxlLapackCommon.h"

namespace quarix {

using namespace lapackcommon;

namespace {

// Ratio test of the norm downdate; returns the squared-norm factor temp and
// whether the column must be recomputed.
inline bool downdate(double entry, double vn1, double vn2, double* temp) {
    const double r = std::fabs(entry) / vn1;
    *temp = std::max(0.0, 1.0 - r * r);
    const double q = vn1 / vn2;
    return *temp * q * q <= kTol3z;
}

}  // namespace

void denseQRPivotUnblocked(QX_context* ctx, const int* m, const int* n, const int* offset, double* a,
                           const int* lda, int* jpvt, double* tau, double* vn1, double* vn2,
                           double* work) {
    const int M = *m;
    const int N = *n;
    const int off = *offset;
    const int64_t ldA = *lda;
    auto A = [&](int i, int j) -> double& { return a[(i - 1) + (j - 1) * ldA]; };
    const int mn = std::min(M - off, N);
    const int unit = 1;
    for (int i = 1; i <= mn; ++i) {
        const int offpi = off + i;
        // Pivot: the remaining column of largest partial norm.
        const int pvt = i + blasIdamax(ctx, N - i + 1, &vn1[i - 1], 1);
        if (pvt != i) {
            blasDswap(ctx, M, &A(1, pvt), 1, &A(1, i), 1);
            std::swap(jpvt[pvt - 1], jpvt[i - 1]);
            vn1[pvt - 1] = vn1[i - 1];
            vn2[pvt - 1] = vn2[i - 1];
        }
        // Reflector H(i).
        if (offpi < M) {
            const int len = M - offpi + 1;
            householderGenerate(ctx, &len, &A(offpi, i), &A(offpi + 1, i), &unit, &tau[i - 1]);
        } else {
            householderGenerate(ctx, &unit, &A(M, i), &A(M, i), &unit, &tau[i - 1]);
        }
        if (i < N) {
            // Apply H(i)' to A(offset+i:m, i+1:n) from the left.
            const double aii = A(offpi, i);
            A(offpi, i) = 1.0;
            const int rows = M - offpi + 1;
            const int cols = N - i;
            householderApply(ctx, kBlasLeft, &rows, &cols, &A(offpi, i), &unit, &tau[i - 1], &A(offpi, i + 1),
                             lda, work);
            A(offpi, i) = aii;
        }
        // Update the partial column norms.
        for (int j = i + 1; j <= N; ++j) {
            if (vn1[j - 1] == 0.0) continue;
            double temp;
            if (downdate(A(offpi, j), vn1[j - 1], vn2[j - 1], &temp)) {
                if (offpi < M) {
                    vn1[j - 1] = blasDnrm2(ctx, M - offpi, &A(offpi + 1, j), 1);
                    vn2[j - 1] = vn1[j - 1];
                } else {
                    vn1[j - 1] = 0.0;
                    vn2[j - 1] = 0.0;
                }
            } else {
                vn1[j - 1] *= std::sqrt(temp);
            }
        }
    }
}

// Factors nb columns by a blocked update: the reflectors' effect on the rest
// of the panel is kept in F (A := A - V F'), and applied to the trailing
// matrix by one product at the end. kb returns the columns factored (less
// than nb when a norm must be recomputed).
void denseQRPivotPanel(QX_context* ctx, const int* m, const int* n, const int* offset, const int* nb,
                       int* kb, double* a, const int* lda, int* jpvt, double* tau, double* vn1,
                       double* vn2, double* auxv, double* f, const int* ldf) {
    const int M = *m;
    const int N = *n;
    const int off = *offset;
    const int64_t ldA = *lda;
    const int64_t ldF = *ldf;
    auto A = [&](int i, int j) -> double& { return a[(i - 1) + (j - 1) * ldA]; };
    auto F = [&](int i, int j) -> double& { return f[(i - 1) + (j - 1) * ldF]; };
    const int lastrk = std::min(M, N + off);
    // Head of the list of columns whose norms must be recomputed, linked
    // through vn2 (column numbers stored as doubles).
    int lsticc = 0;
    int k = 0;
    const double one = 1.0;
    const double minusOne = -1.0;
    const double zero = 0.0;
    const int unit = 1;
    int rk = off;
    while (k < *nb && lsticc == 0) {
        ++k;
        rk = off + k;
        // Pivot column.
        const int pvt = k + blasIdamax(ctx, N - k + 1, &vn1[k - 1], 1);
        if (pvt != k) {
            blasDswap(ctx, M, &A(1, pvt), 1, &A(1, k), 1);
            blasDswap(ctx, k - 1, &F(pvt, 1), *ldf, &F(k, 1), *ldf);
            std::swap(jpvt[pvt - 1], jpvt[k - 1]);
            vn1[pvt - 1] = vn1[k - 1];
            vn2[pvt - 1] = vn2[k - 1];
        }
        // A(rk:m, k) := A(rk:m, k) - A(rk:m, 1:k-1) F(k, 1:k-1)'
        const int rows = M - rk + 1;
        if (k > 1) {
            const int cols = k - 1;
            blasDgemvColMajor(ctx, kBlasNoTrans, &rows, &cols, &minusOne, &A(rk, 1), lda, &F(k, 1), ldf, &one,
                              &A(rk, k), &unit);
        }
        // Reflector H(k).
        if (rk < M)
            householderGenerate(ctx, &rows, &A(rk, k), &A(rk + 1, k), &unit, &tau[k - 1]);
        else
            householderGenerate(ctx, &unit, &A(rk, k), &A(rk, k), &unit, &tau[k - 1]);
        const double akk = A(rk, k);
        A(rk, k) = 1.0;
        // F(k+1:n, k) := tau(k) A(rk:m, k+1:n)' A(rk:m, k)
        if (k < N) {
            const int cols = N - k;
            blasDgemvColMajor(ctx, kBlasTrans, &rows, &cols, &tau[k - 1], &A(rk, k + 1), lda, &A(rk, k), &unit,
                              &zero, &F(k + 1, k), &unit);
        }
        // F(1:k, k) := 0
        for (int j = 1; j <= k; ++j) F(j, k) = 0.0;
        // F(1:n, k) := F(1:n, k) - tau(k) F(1:n, 1:k-1) A(rk:m, 1:k-1)' A(rk:m, k)
        if (k > 1) {
            const int cols = k - 1;
            const double minusTau = -tau[k - 1];
            blasDgemvColMajor(ctx, kBlasTrans, &rows, &cols, &minusTau, &A(rk, 1), lda, &A(rk, k), &unit, &zero,
                              auxv, &unit);
            blasDgemvColMajor(ctx, kBlasNoTrans, n, &cols, &one, f, ldf, auxv, &unit, &one, &F(1, k), &unit);
        }
        // A(rk, k+1:n) := A(rk, k+1:n) - A(rk, 1:k) F(k+1:n, 1:k)'
        if (k < N) {
            const int cols = N - k;
            blasDgemvColMajor(ctx, kBlasNoTrans, &cols, &k, &minusOne, &F(k + 1, 1), ldf, &A(rk, 1), lda, &one,
                              &A(rk, k + 1), lda);
        }
        // Update the partial column norms.
        if (rk < lastrk) {
            for (int j = k + 1; j <= N; ++j) {
                if (vn1[j - 1] == 0.0) continue;
                double temp;
                if (downdate(A(rk, j), vn1[j - 1], vn2[j - 1], &temp)) {
                    vn2[j - 1] = static_cast<double>(lsticc);
                    lsticc = j;
                } else {
                    vn1[j - 1] *= std::sqrt(temp);
                }
            }
        }
        A(rk, k) = akk;
    }
    *kb = k;
    rk = off + k;
    // A(off+kb+1:m, kb+1:n) := A(off+kb+1:m, kb+1:n) - A(off+kb+1:m, 1:kb) F(kb+1:n, 1:kb)'
    if (k < std::min(N, M - off)) {
        const int rows = M - rk;
        const int cols = N - k;
        blasDgemm(ctx, kBlasNoTrans, kBlasTrans, &rows, &cols, kb, &minusOne, &A(rk + 1, 1), lda, &F(k + 1, 1), ldf,
                  &one, &A(rk + 1, k + 1), lda);
    }
    // Recompute the norms of the listed columns.
    while (lsticc > 0) {
        const int next = static_cast<int>(std::lround(vn2[lsticc - 1]));
        vn1[lsticc - 1] = blasDnrm2(ctx, M - rk, &A(rk + 1, lsticc), 1);
        vn2[lsticc - 1] = vn1[lsticc - 1];
        lsticc = next;
    }
}

void denseQRPivot(QX_context* ctx, const int* m, const int* n, double* a, const int* lda, int* jpvt,
                  double* tau, double* work, const int* lwork, int* info) {
    const int M = *m;
    const int N = *n;
    const bool query = *lwork == -1;
    *info = 0;
    if (M < 0)
        *info = -1;
    else if (N < 0)
        *info = -2;
    else if (*lda < std::max(1, M))
        *info = -4;
    const int minmn = std::min(M, N);
    int iws = 1;
    if (*info == 0) {
        double optimal = 1.0;
        if (minmn > 0) {
            iws = 3 * N + 1;
            optimal = 2.0 * N + static_cast<double>(N + 1) * kQrBlock;
        }
        work[0] = optimal;
        if (*lwork < iws && !query) *info = -8;
    }
    if (*info != 0 || query) return;
    if (minmn == 0) return;

    const int64_t ldA = *lda;
    auto A = [&](int i, int j) { return a + (i - 1) + (j - 1) * ldA; };
    // Move the fixed columns to the front.
    int nfxd = 1;
    for (int j = 1; j <= N; ++j) {
        if (jpvt[j - 1] != 0) {
            if (j != nfxd) {
                blasDswap(ctx, M, A(1, j), 1, A(1, nfxd), 1);
                jpvt[j - 1] = jpvt[nfxd - 1];
                jpvt[nfxd - 1] = j;
            } else {
                jpvt[j - 1] = j;
            }
            ++nfxd;
        } else {
            jpvt[j - 1] = j;
        }
    }
    --nfxd;
    // Factor the fixed columns and update the rest.
    if (nfxd > 0) {
        const int na = std::min(M, nfxd);
        denseQRFactor(ctx, m, &na, a, lda, tau, work, lwork, info);
        iws = std::max(iws, static_cast<int>(work[0]));
        if (na < N) {
            const int cols = N - na;
            denseQRMultiply(ctx, kBlasLeft, kBlasTrans, m, &cols, &na, a, lda, tau, A(1, na + 1), lda, work, lwork,
                            info);
            iws = std::max(iws, static_cast<int>(work[0]));
        }
    }
    // Factor the free columns.
    if (nfxd < minmn) {
        const int sm = M - nfxd;
        const int sn = N - nfxd;
        const int sminmn = minmn - nfxd;
        int nb = kQrBlock;
        int nbmin = kMinBlock;
        int nx = 0;
        if (nb > 1 && nb < sminmn) {
            nx = kQrCrossover;
            if (nx < sminmn) {
                const int minws = 2 * sn + (sn + 1) * nb;
                iws = std::max(iws, minws);
                if (*lwork < minws) {
                    nb = (*lwork - 2 * sn) / (sn + 1);
                    nbmin = kMinBlock;
                }
            }
        }
        // Partial and exact column norms in work(1:n) and work(n+1:2n).
        for (int j = nfxd + 1; j <= N; ++j) {
            work[j - 1] = blasDnrm2(ctx, sm, A(nfxd + 1, j), 1);
            work[N + j - 1] = work[j - 1];
        }
        int j = nfxd + 1;
        if (nb >= nbmin && nb < sminmn && nx < sminmn) {
            const int topbmn = minmn - nx;
            while (j <= topbmn) {
                const int jb = std::min(nb, topbmn - j + 1);
                const int cols = N - j + 1;
                const int off = j - 1;
                const int ldf = N - j + 1;
                int fjb = 0;
                denseQRPivotPanel(ctx, m, &cols, &off, &jb, &fjb, A(1, j), lda, &jpvt[j - 1], &tau[j - 1],
                                  &work[j - 1], &work[N + j - 1], &work[2 * N], &work[2 * N + jb], &ldf);
                j += fjb;
            }
        }
        if (j <= minmn) {
            const int cols = N - j + 1;
            const int off = j - 1;
            denseQRPivotUnblocked(ctx, m, &cols, &off, A(1, j), lda, &jpvt[j - 1], &tau[j - 1], &work[j - 1],
                                  &work[N + j - 1], &work[2 * N]);
        }
    }
    work[0] = iws;
}

}  // namespace quarix
