// Householder reflectors H = I - tau v v' (v(1) = 1): generation with a
// non-negative beta, application of one reflector, and the compact WY form
// H(1)...H(k) = I - V T V' of a block (forward direction, columnwise
// storage). Trailing zeros of v and of C are skipped, so that work is not
// spent on rows or columns that do not change.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kernels/kernels_internal.h"
#include "kernels/qxlLapackCommon.h"

namespace quarix {

using namespace lapackcommon;

int denseLastNonzeroRow(QX_context* /*ctx*/, const int* m, const int* n, const double* a, const int* lda) {
    const int rows = *m;
    const int cols = *n;
    const int64_t ldA = *lda;
    if (rows == 0) return rows;
    if (cols == 0) return 0;
    if (a[rows - 1] != 0.0 || a[(rows - 1) + (cols - 1) * ldA] != 0.0) return rows;
    int last = 0;
    for (int j = 0; j < cols; ++j) {
        int i = rows;
        while (i >= 1 && a[(i - 1) + j * ldA] == 0.0) --i;
        if (i > last) last = i;
    }
    return last;
}

namespace {

// Last non-zero column of the m x n matrix A (0 when A is zero).
int lastNonzeroColumn(int m, int n, const double* a, int lda) {
    const int64_t ldA = lda;
    if (n == 0 || m == 0) return 0;
    if (a[(n - 1) * ldA] != 0.0 || a[(m - 1) + (n - 1) * ldA] != 0.0) return n;
    for (int j = n; j >= 1; --j)
        for (int i = 1; i <= m; ++i)
            if (a[(i - 1) + (j - 1) * ldA] != 0.0) return j;
    return 0;
}

}  // namespace

// beta = -sign(alpha)*||(alpha, x)|| made non-negative: H (alpha; x) =
// (beta; 0) with beta >= 0, so the diagonal of every R is non-negative.
void householderGenerate(QX_context* ctx, const int* n, double* alpha, double* x, const int* incx,
                         double* tau) {
    const int len = *n;
    if (len <= 0) {
        *tau = 0.0;
        return;
    }
    const int inc = *incx;
    double xnorm = blasDnrm2(ctx, len - 1, x, inc);
    if (xnorm == 0.0) {
        // H = I, or H = I - 2 e1 e1' to make the diagonal entry positive.
        if (*alpha >= 0.0) {
            *tau = 0.0;
        } else {
            *tau = 2.0;
            for (int j = 0; j < len - 1; ++j) x[static_cast<int64_t>(j) * inc] = 0.0;
            *alpha = -*alpha;
        }
        return;
    }
    double beta = std::copysign(hypotScaled(*alpha, xnorm), *alpha);
    int knt = 0;
    if (std::fabs(beta) < kSmallNum) {
        // xnorm and beta may be inaccurate: scale x and recompute them.
        do {
            ++knt;
            blasDscal(ctx, len - 1, kBigNum, x, inc);
            beta *= kBigNum;
            *alpha *= kBigNum;
        } while (std::fabs(beta) < kSmallNum);
        xnorm = blasDnrm2(ctx, len - 1, x, inc);
        beta = std::copysign(hypotScaled(*alpha, xnorm), *alpha);
    }
    double a = *alpha + beta;
    if (beta < 0.0) {
        beta = -beta;
        *tau = -a / beta;
    } else {
        a = xnorm * (xnorm / a);
        *tau = a / beta;
        a = -a;
    }
    blasDscal(ctx, len - 1, 1.0 / a, x, inc);
    for (int j = 0; j < knt; ++j) beta *= kSmallNum;
    *alpha = beta;
}

// H C (left) or C H (right) with v of length m (left) or n (right).
void householderApply(QX_context* ctx, int side, const int* m, const int* n, const double* v,
                      const int* incv, const double* tau, double* c, const int* ldc, double* work) {
    const bool left = side != kBlasRight;
    const int inc = *incv;
    int lastv = 0;
    int lastc = 0;
    if (*tau != 0.0) {
        // Cut the reflector back past its trailing zeros.
        lastv = left ? *m : *n;
        int64_t i = inc > 0 ? 1 + static_cast<int64_t>(lastv - 1) * inc : 1;
        while (lastv > 0 && v[i - 1] == 0.0) {
            --lastv;
            i -= inc;
        }
        if (left) {
            lastc = lastNonzeroColumn(lastv, *n, c, *ldc);
        } else {
            lastc = denseLastNonzeroRow(ctx, m, &lastv, c, ldc);
        }
    }
    if (lastv <= 0) return;
    const double one = 1.0;
    const double zero = 0.0;
    const double minusTau = -*tau;
    const int unit = 1;
    if (left) {
        // w := C(1:lastv, 1:lastc)' v;  C := C - tau v w'
        blasDgemvColMajor(ctx, kBlasTrans, &lastv, &lastc, &one, c, ldc, v, incv, &zero, work, &unit);
        blasDger(ctx, &lastv, &lastc, &minusTau, v, incv, work, &unit, c, ldc);
    } else {
        // w := C(1:lastc, 1:lastv) v;  C := C - tau w v'
        blasDgemvColMajor(ctx, kBlasNoTrans, &lastc, &lastv, &one, c, ldc, v, incv, &zero, work, &unit);
        blasDger(ctx, &lastc, &lastv, &minusTau, work, &unit, v, incv, c, ldc);
    }
}

void householderBlockFactor(QX_context* ctx, int /*direct*/, int /*storev*/, const int* n, const int* k,
                            double* v, const int* ldv, const double* tau, double* t, const int* ldt) {
    const int rows = *n;
    if (rows == 0) return;
    const int64_t ldV = *ldv;
    const int64_t ldT = *ldt;
    auto V = [&](int i, int j) -> double& { return v[(i - 1) + (j - 1) * ldV]; };
    auto T = [&](int i, int j) -> double& { return t[(i - 1) + (j - 1) * ldT]; };
    const double zero = 0.0;
    const int unit = 1;
    int prevLastv = rows;
    for (int i = 1; i <= *k; ++i) {
        prevLastv = std::max(i, prevLastv);
        if (tau[i - 1] == 0.0) {
            // H(i) = I
            for (int j = 1; j <= i; ++j) T(j, i) = 0.0;
            continue;
        }
        const double vii = V(i, i);
        V(i, i) = 1.0;
        int lastv = rows;
        while (lastv > i && V(lastv, i) == 0.0) --lastv;
        const int j = std::min(lastv, prevLastv);
        // T(1:i-1, i) := -tau(i) V(i:j, 1:i-1)' V(i:j, i)
        const int len = j - i + 1;
        const int cols = i - 1;
        const double minusTau = -tau[i - 1];
        blasDgemvColMajor(ctx, kBlasTrans, &len, &cols, &minusTau, &V(i, 1), ldv, &V(i, i), &unit, &zero,
                          &T(1, i), &unit);
        V(i, i) = vii;
        // T(1:i-1, i) := T(1:i-1, 1:i-1) T(1:i-1, i)
        blasDtrmv(ctx, kBlasUpper, kBlasNoTrans, kBlasNonUnit, &cols, t, ldt, &T(1, i), &unit);
        T(i, i) = tau[i - 1];
        prevLastv = i > 1 ? std::max(prevLastv, lastv) : lastv;
    }
}

// C := H C, H' C, C H or C H' with H = I - V T V' (V unit lower
// trapezoidal, m x k for the left side, n x k for the right). work is
// ldwork x k.
void householderBlockApply(QX_context* ctx, int side, int trans, int /*direct*/, int /*storev*/,
                           const int* m, const int* n, const int* k, const double* v, const int* ldv,
                           const double* t, const int* ldt, double* c, const int* ldc, double* work,
                           const int* ldwork) {
    if (*m <= 0 || *n <= 0) return;
    if (side != kBlasLeft && side != kBlasRight) return;
    const int kk = *k;
    const int64_t ldV = *ldv;
    const int64_t ldC = *ldc;
    const int64_t ldW = *ldwork;
    auto Cp = [&](int i, int j) { return c + (i - 1) + (j - 1) * ldC; };
    auto Vp = [&](int i, int j) { return v + (i - 1) + (j - 1) * ldV; };
    auto W = [&](int i, int j) -> double& { return work[(i - 1) + (j - 1) * ldW]; };
    const int transt = trans == kBlasNoTrans ? kBlasTrans : kBlasNoTrans;
    const double one = 1.0;
    const double minusOne = -1.0;
    if (side == kBlasLeft) {
        // C = (C1; C2) with C1 the first k rows.
        const int lastv = std::max(kk, denseLastNonzeroRow(ctx, m, k, v, ldv));
        const int lastc = lastNonzeroColumn(lastv, *n, c, *ldc);
        // W := C1'
        for (int j = 1; j <= kk; ++j) blasDcopy(ctx, lastc, Cp(j, 1), *ldc, &W(1, j), 1);
        // W := W V1
        blasDtrmm(ctx, kBlasRight, kBlasLower, kBlasNoTrans, kBlasUnit, &lastc, k, &one, v, ldv, work, ldwork);
        if (lastv > kk) {
            // W := W + C2' V2
            const int rest = lastv - kk;
            blasDgemm(ctx, kBlasTrans, kBlasNoTrans, &lastc, k, &rest, &one, Cp(kk + 1, 1), ldc, Vp(kk + 1, 1),
                      ldv, &one, work, ldwork);
        }
        // W := W T' or W T
        blasDtrmm(ctx, kBlasRight, kBlasUpper, transt, kBlasNonUnit, &lastc, k, &one, t, ldt, work, ldwork);
        if (lastv > kk) {
            // C2 := C2 - V2 W'
            const int rest = lastv - kk;
            blasDgemm(ctx, kBlasNoTrans, kBlasTrans, &rest, &lastc, k, &minusOne, Vp(kk + 1, 1), ldv, work,
                      ldwork, &one, Cp(kk + 1, 1), ldc);
        }
        // W := W V1'
        blasDtrmm(ctx, kBlasRight, kBlasLower, kBlasTrans, kBlasUnit, &lastc, k, &one, v, ldv, work, ldwork);
        // C1 := C1 - W'
        for (int j = 1; j <= kk; ++j)
            for (int i = 1; i <= lastc; ++i) *Cp(j, i) -= W(i, j);
    } else {
        // C = (C1 C2) with C1 the first k columns.
        const int lastv = std::max(kk, denseLastNonzeroRow(ctx, n, k, v, ldv));
        const int lastc = denseLastNonzeroRow(ctx, m, &lastv, c, ldc);
        // W := C1
        for (int j = 1; j <= kk; ++j) blasDcopy(ctx, lastc, Cp(1, j), 1, &W(1, j), 1);
        // W := W V1
        blasDtrmm(ctx, kBlasRight, kBlasLower, kBlasNoTrans, kBlasUnit, &lastc, k, &one, v, ldv, work, ldwork);
        if (lastv > kk) {
            // W := W + C2 V2
            const int rest = lastv - kk;
            blasDgemm(ctx, kBlasNoTrans, kBlasNoTrans, &lastc, k, &rest, &one, Cp(1, kk + 1), ldc,
                      Vp(kk + 1, 1), ldv, &one, work, ldwork);
        }
        // W := W T or W T'
        blasDtrmm(ctx, kBlasRight, kBlasUpper, trans, kBlasNonUnit, &lastc, k, &one, t, ldt, work, ldwork);
        if (lastv > kk) {
            // C2 := C2 - W V2'
            const int rest = lastv - kk;
            blasDgemm(ctx, kBlasNoTrans, kBlasTrans, &lastc, &rest, k, &minusOne, work, ldwork, Vp(kk + 1, 1),
                      ldv, &one, Cp(1, kk + 1), ldc);
        }
        // W := W V1'
        blasDtrmm(ctx, kBlasRight, kBlasLower, kBlasTrans, kBlasUnit, &lastc, k, &one, v, ldv, work, ldwork);
        // C1 := C1 - W
        for (int j = 1; j <= kk; ++j)
            for (int i = 1; i <= lastc; ++i) *Cp(i, j) -= W(i, j);
    }
}

}  // namespace quarix
