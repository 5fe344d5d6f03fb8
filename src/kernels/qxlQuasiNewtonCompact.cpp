// Products and solves with the compact limited-memory BFGS matrix
//   B = gamma I - W M^-1 W',  W = [Y, gamma S] (pairs oldest first),
// and the Sherman-Morrison-Woodbury correction that turns solves with the
// KKT matrix K0 (gamma I in its Hessian block) into solves with the KKT
// matrix of B.
#include <cmath>

#include "context/context.h"
#include "kernels/iterative.h"
#include "kernels/kernels_internal.h"

namespace quarix {

namespace {

constexpr int kMaxMiddle = 2 * QX_LBFGS_MAX_PAIRS;

// Slot (1-based) of the pair at logical position j.
inline int slotOf(int oldestSlot, int j, int lmsize) { return (oldestSlot - 1 + j) % lmsize + 1; }

}  // namespace

void qnMiddleSolve(QX_context* ctx, const double* U, int ldU, double* v, int k) {
    if (k <= 0) return;
    const int order = 2 * k;
    const int nrhs = 1;
    const double one = 1.0;
    // M^-1 = U^-1 diag(-I, I) U'^-1: first U' z = v ...
    blasDtrsm(ctx, kBlasLeft, kBlasUpper, kBlasTrans, kBlasNonUnit, &order, &nrhs, &one, U, &ldU, v, &order);
    // ... then (diag(-I, I) U) x = z, solved as U x = diag(-I, I) z: the
    // same arithmetic as negating the first k rows of U.
    for (int i = 0; i < k; ++i) v[i] = -v[i];
    blasDtrsm(ctx, kBlasLeft, kBlasUpper, kBlasNoTrans, kBlasNonUnit, &order, &nrhs, &one, U, &ldU, v, &order);
}

void qnHessVecProduct(QX_context* ctx, int n, int lmsize, int ldU, const double* v, const double* S,
                      const double* Y, const double* U, double* out, double gamma, int k, int oldestSlot) {
    if (k <= 0) {
        blasDcopy(ctx, n, v, 1, out, 1);
        return;
    }
    double w[kMaxMiddle];
    for (int j = 0; j < k; ++j) {
        const int slot = slotOf(oldestSlot, j, lmsize);
        w[j] = blasDdot(ctx, n, Y + slot - 1, lmsize, v, 1);
        w[k + j] = gamma * blasDdot(ctx, n, S + slot - 1, lmsize, v, 1);
    }
    qnMiddleSolve(ctx, U, ldU, w, k);
    // out := gamma v - Y w(0:k) - gamma S w(k:2k)
    blasDcopy(ctx, n, v, 1, out, 1);
    blasDscal(ctx, n, gamma, out, 1);
    for (int j = 0; j < k; ++j) {
        const int slot = slotOf(oldestSlot, j, lmsize);
        blasDaxpy(ctx, n, -w[j], Y + slot - 1, lmsize, out, 1);
        blasDaxpy(ctx, n, -gamma * w[k + j], S + slot - 1, lmsize, out, 1);
    }
}

void qnCompactFactor(QX_context* ctx, const KernelOperator* k0Solve, const int* n, const int* lmsize, const int* ldU,
                     const int* ld, const int* N, const double* S, const double* Y, const double* U, double* F,
                     double* C1, double* C2, double* work, double gamma, int k, int oldestSlot) {
    if (k <= 0) return;
    const int nv = *n;
    const int lm = *lmsize;
    const int lda = *ld;
    const int order = *N;
    const int cols = 2 * k;
    const int64_t cLen = static_cast<int64_t>(order) * lda;
    dsetValue(ctx, order, work, 1, 0.0);
    dsetValue64(ctx, cLen, C1, 1, 0.0);
    dsetValue64(ctx, cLen, C2, 1, 0.0);

    // C1 := K0^-1 W~, column by column (row-addressed: (i, j) at i*ld + j).
    for (int j = 0; j < cols; ++j) {
        const int slot = slotOf(oldestSlot, j < k ? j : j - k, lm);
        const double* src = j < k ? Y + slot - 1 : S + slot - 1;
        const double scale = j < k ? 1.0 : gamma;
        if (k0Solve == nullptr) {
            // K0 is gamma I: the solve is a division by gamma.
            const double f = j < k ? 1.0 / gamma : 1.0;
            for (int i = 0; i < nv; ++i) C1[static_cast<int64_t>(i) * lda + j] = f * src[static_cast<int64_t>(i) * lm];
            continue;
        }
        dsetValue(ctx, order, work, 1, 0.0);
        blasDcopy(ctx, nv, src, lm, work, 1);
        if (scale != 1.0) blasDscal(ctx, nv, scale, work, 1);
        k0Solve->apply(ctx, k0Solve->data, work, work);
        blasDcopy(ctx, order, work, 1, C1 + j, lda);
    }

    // C2 := -W~ M^-1, row by row.
    double t[kMaxMiddle];
    for (int i = 0; i < nv; ++i) {
        for (int j = 0; j < k; ++j) {
            const int slot = slotOf(oldestSlot, j, lm);
            t[j] = Y[static_cast<int64_t>(i) * lm + slot - 1];
            t[k + j] = gamma * S[static_cast<int64_t>(i) * lm + slot - 1];
        }
        qnMiddleSolve(ctx, U, *ldU, t, k);
        for (int j = 0; j < cols; ++j) C2[static_cast<int64_t>(i) * lda + j] = -t[j];
    }

    // F := I + C2'C1. Row-addressed arrays are the transposes of column-major
    // ones, so F' = C1'' C2' reads as one product of the stored arrays.
    if (k >= 0.25 * lm) {
        const double one = 1.0;
        const double zero = 0.0;
        blasDgemm(ctx, kBlasNoTrans, kBlasTrans, &cols, &cols, &order, &one, C1, &lda, C2, &lda, &zero, F, &lda);
    } else {
        for (int a = 0; a < cols; ++a)
            for (int b = 0; b < cols; ++b)
                F[static_cast<int64_t>(a) * lda + b] = blasDdot(ctx, nv, C2 + a, lda, C1 + b, lda);
    }
    for (int a = 0; a < cols; ++a) F[static_cast<int64_t>(a) * lda + a] += 1.0;

    // The capacitance matrix is I + (a product of well-scaled factors); its
    // LU status carries nothing the solves could act on.
    int info = 0;
    linpackLUFactor(ctx, F, lda, cols, ctx->ker.lbfgs.pivots, &info);
}

void qnCompactSolve(QX_context* ctx, const int* ld, const int* N, const double* F, const double* C1,
                    const double* C2, double* x, int k) {
    if (k <= 0) return;
    const int lda = *ld;
    const int order = *N;
    const int cols = 2 * k;
    double t[kMaxMiddle];
    for (int i = 0; i < lda && i < kMaxMiddle; ++i) t[i] = 0.0;
    const double one = 1.0;
    const double minusOne = -1.0;
    const double zero = 0.0;
    const int inc = 1;
    // t := C2'x: C2 stored by rows is the column-major (ld x N) C2'.
    blasDgemvColMajor(ctx, kBlasNoTrans, &cols, &order, &one, C2, &lda, x, &inc, &zero, t, &inc);
    linpackLUSolve(ctx, F, lda, cols, ctx->ker.lbfgs.pivots, t, 0);
    // x := x - C1 t
    blasDgemvColMajor(ctx, kBlasTrans, &cols, &order, &minusOne, C1, &lda, t, &inc, &one, x, &inc);
}

void qnStoredHessVecProduct(QX_context* ctx, int n, const double* v, double* out, double emptyScale) {
    const QxLbfgsState& st = ctx->ker.lbfgs;
    const QxEndOfSolveArrays& e = ctx->endSolve;
    if (st.counters.held <= 0 || e.lbfgsS == nullptr || e.lbfgsY == nullptr || e.lbfgsU == nullptr) {
        for (int j = 0; j < n; ++j) out[j] = emptyScale * v[j];
        return;
    }
    const int lm = ctx->opt.lmsize;
    qnHessVecProduct(ctx, n, lm, 2 * lm, v, e.lbfgsS, e.lbfgsY, e.lbfgsU, out, st.gamma, st.counters.held,
                     st.counters.oldest);
}

}  // namespace quarix
