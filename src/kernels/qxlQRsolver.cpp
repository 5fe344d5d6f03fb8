// Dense QR path of the continuous algorithms: the rank-revealing factorisation
// A P = Q R of the (m x n, column-major, lda = m) Jacobian matrix and the
// solves that use it: basic least-squares solutions, minimum-norm solutions
// of A'y = g, projections onto the null space of A', and solves with R'R.
// A rank-deficient matrix is no error: the solves use the leading rank x rank
// block R11 of R and set the remaining components to 0.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "kernels/kernels_internal.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// A work vector from the context's allocator, released on every exit.
class ScratchVector {
public:
    ScratchVector(QX_context* ctx, int count) { allocDoubleArray(ctx, &data_, std::max(count, 1)); }
    ~ScratchVector() { freeDoubleArray(&data_); }
    ScratchVector(const ScratchVector&) = delete;
    ScratchVector& operator=(const ScratchVector&) = delete;
    double* get() { return data_; }
    double& operator[](int i) { return data_[i]; }

private:
    double* data_ = nullptr;
};

// z := R11^-1 z (trans 1) or R11^-T z (trans 2) for one right-hand side.
void solveR11(QX_context* ctx, int trans, int rank, const double* a, int lda, double* z) {
    const double one = 1.0;
    const int nrhs = 1;
    const int ldb = std::max(1, rank);
    blasDtrsm(ctx, kBlasLeft, kBlasUpper, trans, kBlasNonUnit, &rank, &nrhs, &one, a, &lda, z, &ldb);
}

}  // namespace

int qrFactorJacobian(QX_context* ctx, int m, int n, double* a, double* q, int lda, double rankTol,
                     int* jpvt, int* invperm, double* tau, int* rank, double* work, int lwork) {
    // Every column is free to pivot.
    for (int j = 0; j < n; ++j) jpvt[j] = 0;
    int info = 0;
    denseQRPivot(ctx, &m, &n, a, &lda, jpvt, tau, work, &lwork, &info);
    if (info < 0 && ctx->opt.debug == kDebugProblem) logPrintf(ctx, "*** QR Jacobian factor failed with status %d\n", info);

    // Numerical rank: the leading diagonal entries of R above the tolerance.
    const int k = std::min(m, n);
    int r = 0;
    while (r < k && std::fabs(a[r + static_cast<int64_t>(r) * lda]) > rankTol) ++r;
    *rank = r;
    if (ctx->opt.debug == kDebugProblem && r < k)
        logPrintf(ctx, "Jacobian matrix is rank deficient: numRows=%d, numCols=%d rank=%d, rankTol=%e\n", m, n,
                  r, rankTol);

    // Q: the reflectors (and R) of the first k columns, expanded to m x m.
    if (lda == m) {
        blasDcopy(ctx, m * k, a, 1, q, 1);
    } else {
        for (int j = 0; j < k; ++j)
            blasDcopy(ctx, m, a + static_cast<int64_t>(j) * lda, 1, q + static_cast<int64_t>(j) * lda, 1);
    }
    int qinfo = 0;
    denseQRFormQ(ctx, &m, &m, &k, q, &lda, tau, work, &lwork, &qinfo);

    // After a failed factorisation jpvt holds no permutation; only valid
    // column numbers are inverted, and the failure is what the caller sees.
    for (int i = 0; i < n; ++i)
        if (jpvt[i] >= 1 && jpvt[i] <= n) invperm[jpvt[i] - 1] = i;
    return info < 0 ? info : qinfo;
}

int qrLeastSquaresMultipliers(QX_context* ctx, int m, int n, int rank, double* a, int lda, const int* jpvt,
                              const double* tau, double* work, int lwork, const double* b, double* x) {
    ScratchVector v(ctx, std::max(m, n));
    // v := Q'b
    blasDcopy(ctx, m, b, 1, v.get(), 1);
    const int k = std::min(m, n);
    const int nrhs = 1;
    int info = 0;
    denseQRMultiply(ctx, kBlasLeft, kBlasTrans, &m, &nrhs, &k, a, &lda, tau, v.get(), &m, work, &lwork, &info);
    if (info < 0) {
        if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "QR LS solve failed with status %d\n", info);
        return info;
    }
    // z := R11^-1 (Q'b)(1:rank), zero beyond the rank; x := P z.
    solveR11(ctx, kBlasNoTrans, rank, a, lda, v.get());
    for (int i = rank; i < n; ++i) v[i] = 0.0;
    for (int i = 0; i < n; ++i) x[jpvt[i] - 1] = v[i];
    return info;
}

int qrLeastSquaresSolve(QX_context* ctx, int m, int n, int rank, const double* a, const double* q, int lda,
                        const int* invperm, const double* g, double* y) {
    for (int i = 0; i < m; ++i) y[i] = 0.0;
    if (n == 0) return 0;
    ScratchVector v(ctx, std::max(m, n));
    // v := P'g, then z := R11^-T v(1:rank), zero beyond the rank.
    for (int i = 0; i < n; ++i) v[invperm[i]] = g[i];
    solveR11(ctx, kBlasTrans, rank, a, lda, v.get());
    for (int i = rank; i < n; ++i) v[i] = 0.0;
    // y := Q(:, 1:n) v. Q has only m columns; with m < n the entries of v
    // beyond m are zero (rank <= m), so the product stops at column m.
    const int cols = std::min(m, n);
    const double one = 1.0;
    const double zero = 0.0;
    const int unit = 1;
    blasDgemvColMajor(ctx, kBlasNoTrans, &m, &cols, &one, q, &lda, v.get(), &unit, &zero, y, &unit);
    return 0;
}

void qrNullSpaceProject(QX_context* ctx, int m, int rank, const double* q, int lda, const double* v,
                        double* out) {
    const int k = std::max(m - rank, 0);
    if (k == 0) {
        for (int i = 0; i < m; ++i) out[i] = 0.0;
        return;
    }
    ScratchVector w(ctx, m);
    // out := Z (Z'v) with Z the trailing k columns of Q.
    const double* z = q + static_cast<int64_t>(rank) * lda;
    const double one = 1.0;
    const double zero = 0.0;
    const int unit = 1;
    blasDgemvColMajor(ctx, kBlasTrans, &m, &k, &one, z, &lda, v, &unit, &zero, w.get(), &unit);
    blasDgemvColMajor(ctx, kBlasNoTrans, &m, &k, &one, z, &lda, w.get(), &unit, &zero, out, &unit);
}

void qrSolveDense(QX_context* ctx, int m, int n, int rank, const double* a, int lda, const double* r,
                  double* out) {
    const int len = std::max(m, n);
    ScratchVector v(ctx, len);
    blasDcopy(ctx, n, r, 1, v.get(), 1);
    // R11'R11 z = r(1:rank): first R11'w = r, then R11 z = w.
    solveR11(ctx, kBlasTrans, rank, a, lda, v.get());
    for (int i = rank; i < len; ++i) v[i] = 0.0;
    solveR11(ctx, kBlasNoTrans, rank, a, lda, v.get());
    for (int i = 0; i < rank; ++i) out[i] = v[i];
    for (int i = rank; i < n; ++i) out[i] = 0.0;
}

}  // namespace quarix
