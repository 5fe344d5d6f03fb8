// LINPACK-style Gaussian elimination with partial pivoting and the matching
// solve, for small square systems. The matrix is addressed by rows: entry
// (i, j), 1-based, is at (i-1)*lda + (j-1), so a "column" of the algorithm
// is a vector of stride lda. At debug 1 each call is counted and timed in
// the LINPACK slot.
#include <chrono>
#include <cstdint>

#include "context/context.h"
#include "kernels/kernels_internal.h"
#include "params/option_values.h"

namespace quarix {

namespace {

class LinpackCallStats {
public:
    explicit LinpackCallStats(QX_context* ctx) : ctx_(ctx->opt.debug == kDebugProblem ? ctx : nullptr) {
        if (ctx_ == nullptr) return;
        ++ctx_->linpackCallCount;
        start_ = std::chrono::steady_clock::now();
    }
    ~LinpackCallStats() {
        if (ctx_ == nullptr) return;
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start_;
        kernelTimerAdd(ctx_, kTimerSlotLinpack, d.count());
    }
    LinpackCallStats(const LinpackCallStats&) = delete;
    LinpackCallStats& operator=(const LinpackCallStats&) = delete;

private:
    QX_context* ctx_;
    std::chrono::steady_clock::time_point start_{};
};

}  // namespace

void linpackLUFactor(QX_context* ctx, double* a, int lda, int n, int* ipvt, int* info) {
    if (n < 1) return;
    LinpackCallStats stats(ctx);
    const int64_t ld = lda;
    auto A = [&](int i, int j) -> double& { return a[(i - 1) * ld + (j - 1)]; };
    *info = 0;
    for (int k = 1; k <= n - 1; ++k) {
        // Pivot: the first entry of largest magnitude in column k from row k.
        const int l = k + blasIdamax(ctx, n - k + 1, &A(k, k), lda);
        ipvt[k - 1] = l;
        if (A(l, k) == 0.0) {
            // This column is already triangular.
            *info = k;
            continue;
        }
        if (l != k) {
            const double t = A(l, k);
            A(l, k) = A(k, k);
            A(k, k) = t;
        }
        // Multipliers below the diagonal.
        blasDscal(ctx, n - k, -1.0 / A(k, k), &A(k + 1, k), lda);
        // Row elimination, column by column.
        for (int j = k + 1; j <= n; ++j) {
            const double t = A(l, j);
            if (l != k) {
                A(l, j) = A(k, j);
                A(k, j) = t;
            }
            blasDaxpy(ctx, n - k, t, &A(k + 1, k), lda, &A(k + 1, j), lda);
        }
    }
    ipvt[n - 1] = n;
    if (A(n, n) == 0.0) *info = n;
}

void linpackLUSolve(QX_context* ctx, const double* a, int lda, int n, const int* ipvt, double* b, int job) {
    if (n < 1) return;
    LinpackCallStats stats(ctx);
    const int64_t ld = lda;
    auto A = [&](int i, int j) { return a + (i - 1) * ld + (j - 1); };
    auto B = [&](int i) -> double& { return b[i - 1]; };
    if (job == 0) {
        // A x = b: first L y = b with the interchanges, then U x = y.
        for (int k = 1; k <= n - 1; ++k) {
            const int l = ipvt[k - 1];
            const double t = B(l);
            if (l != k) {
                B(l) = B(k);
                B(k) = t;
            }
            blasDaxpy(ctx, n - k, t, A(k + 1, k), lda, &B(k + 1), 1);
        }
        for (int k = n; k >= 1; --k) {
            B(k) /= *A(k, k);
            blasDaxpy(ctx, k - 1, -B(k), A(1, k), lda, &B(1), 1);
        }
        return;
    }
    // A'x = b: first U'y = b, then L'x = y with the interchanges in reverse.
    for (int k = 1; k <= n; ++k) {
        const double t = blasDdot(ctx, k - 1, A(1, k), lda, &B(1), 1);
        B(k) = (B(k) - t) / *A(k, k);
    }
    for (int k = n - 1; k >= 1; --k) {
        B(k) += blasDdot(ctx, n - k, A(k + 1, k), lda, &B(k + 1), 1);
        const int l = ipvt[k - 1];
        if (l != k) {
            const double t = B(l);
            B(l) = B(k);
            B(k) = t;
        }
    }
}

}  // namespace quarix
