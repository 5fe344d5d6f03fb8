// A new pair of the limited-memory BFGS matrix in compact form
//   B = gamma I - W M^-1 W',  W = [Y, gamma S],  M = [[-D, L'], [L, gamma S'S]],
// kept as the factor U of M = U' diag(-I, I) U with
//   U = [[D^1/2, -D^-1/2 L'], [0, J']],  J J' = gamma S'S + L D^-1 L'.
// A pair whose J J' is not positive definite is rolled back completely.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "kernels/iterative.h"
#include "kernels/kernels.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr int kMax = QX_LBFGS_MAX_PAIRS;

inline double& at(double* a, int ld, int i, int j) { return a[i + static_cast<int64_t>(j) * ld]; }

// Everything a rejected pair must leave as it found it.
class Rollback {
public:
    Rollback(QX_context* ctx, int n, int lmsize, int ldU, const double* U, const double* D, const double* SS,
             const double* L, const QxLbfgsCounters& c, double gamma)
        : n_(n), lmsize_(lmsize), ldU_(ldU), counters_(c), gamma_(gamma) {
        const int64_t uLen = static_cast<int64_t>(ldU) * ldU;
        allocDoubleArray(ctx, &buf_, uLen + kMax + 2 * static_cast<int64_t>(kMax) * kMax + 2 * n);
        u_ = buf_;
        d_ = u_ + uLen;
        ss_ = d_ + kMax;
        l_ = ss_ + kMax * kMax;
        slotS_ = l_ + kMax * kMax;
        slotY_ = slotS_ + n;
        std::memcpy(u_, U, sizeof(double) * uLen);
        std::memcpy(d_, D, sizeof(double) * kMax);
        std::memcpy(ss_, SS, sizeof(double) * kMax * kMax);
        std::memcpy(l_, L, sizeof(double) * kMax * kMax);
    }
    ~Rollback() { freeDoubleArray(&buf_); }
    Rollback(const Rollback&) = delete;
    Rollback& operator=(const Rollback&) = delete;

    // The vectors held in the slot before they are overwritten.
    void keepSlot(QX_context* ctx, const double* S, const double* Y, int slot) {
        blasDcopy(ctx, n_, S + slot - 1, lmsize_, slotS_, 1);
        blasDcopy(ctx, n_, Y + slot - 1, lmsize_, slotY_, 1);
    }
    void restore(QX_context* ctx, double* S, double* Y, int slot, double* U, double* D, double* SS, double* L,
                 QxLbfgsCounters* c, double* gamma) const {
        blasDcopy(ctx, n_, slotS_, 1, S + slot - 1, lmsize_);
        blasDcopy(ctx, n_, slotY_, 1, Y + slot - 1, lmsize_);
        std::memcpy(U, u_, sizeof(double) * ldU_ * ldU_);
        std::memcpy(D, d_, sizeof(double) * kMax);
        std::memcpy(SS, ss_, sizeof(double) * kMax * kMax);
        std::memcpy(L, l_, sizeof(double) * kMax * kMax);
        *c = counters_;
        *gamma = gamma_;
    }

private:
    int n_, lmsize_, ldU_;
    QxLbfgsCounters counters_;
    double gamma_;
    double* buf_ = nullptr;
    double *u_, *d_, *ss_, *l_, *slotS_, *slotY_;
};

// gamma of the initial matrix gamma I. c is the algorithm's iteration count.
double scalingFactor(QX_context* ctx, int c, int lmsize, double sy, double yy, double ss, double g0) {
    if (sy <= 0.0) return 1.0;
    const int scaling = ctx->opt.bfgs_scaling;
    if (c <= lmsize) return (scaling == 0 || scaling == 2) ? std::fmin(1.0, sy / ss) : std::fmin(1.0, yy / sy);
    const double a = std::fabs(ss) < 1e-15 ? 1.0 : sy / ss;
    const double b = std::fabs(sy) < 1e-15 ? 1.0 : yy / sy;
    if (scaling == 0) {
        const double mm = std::fmin(a, b);
        if (c % 10 == 0) return mm;
        return mm >= g0 ? mm : std::fmin(b, g0);
    }
    return scaling == 2 ? a : b;
}

}  // namespace

int qnLbfgsUpdate(QX_context* ctx, int n, int lmsize, int ldU, const double* s, double sy, double yy, double ss,
                  const double* y, double* S, double* Y, double* U, double* gamma, QxLbfgsCounters* counters,
                  double* D, double* SS, double* L, int scalingIteration) {
    Rollback saved(ctx, n, lmsize, ldU, U, D, SS, L, *counters, *gamma);

    // 1. Counters: the slots fill up, then the newest overwrites the oldest.
    QxLbfgsCounters& c = *counters;
    c.total += 1;
    const bool wasFull = c.total > lmsize;
    if (!wasFull) {
        c.held = c.total;
        c.newest = c.total;
        c.oldest = 1;
    } else {
        c.held = lmsize;
        c.newest = c.newest % lmsize + 1;
        c.oldest = c.oldest % lmsize + 1;
    }
    const int k = c.held;

    // 2. The pair goes into the newest slot.
    saved.keepSlot(ctx, S, Y, c.newest);
    blasDcopy(ctx, n, s, 1, S + c.newest - 1, lmsize);
    blasDcopy(ctx, n, y, 1, Y + c.newest - 1, lmsize);

    // 3. A full store drops its oldest pair from the logical matrices.
    if (wasFull) {
        for (int j = 0; j < k - 1; ++j) {
            for (int i = 0; i <= j; ++i) at(SS, kMax, i, j) = at(SS, kMax, i + 1, j + 1);
            for (int i = j + 1; i < k - 1; ++i) at(L, kMax, i, j) = at(L, kMax, i + 1, j + 1);
        }
        for (int i = 0; i < k - 1; ++i) D[i] = D[i + 1];
    }

    // 4. The new column of S'S, the new row of L and the new entry of D.
    for (int j = 0; j < k; ++j) {
        const int slot = (c.oldest - 1 + j) % lmsize + 1;
        const double aj = blasDdot(ctx, n, s, 1, Y + slot - 1, lmsize);
        at(SS, kMax, j, k - 1) = blasDdot(ctx, n, s, 1, S + slot - 1, lmsize);
        if (j < k - 1) {
            at(L, kMax, k - 1, j) = aj;
        } else {
            const double b = sy > kMachineEps * std::sqrt(yy) * std::sqrt(ss) ? sy : yy;
            D[k - 1] = std::fmax(kMachineEps, b);
        }
    }

    *gamma = scalingFactor(ctx, scalingIteration, lmsize, sy, yy, ss, *gamma);
    const double g = *gamma;

    // 5. T = gamma S'S + L D^-1 L' into the lower triangle of U's leading block.
    for (int j = 0; j < 2 * k; ++j)
        for (int i = 0; i < 2 * k; ++i) at(U, ldU, i, j) = 0.0;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i <= j; ++i) {
            double t = g * at(SS, kMax, i, j);
            for (int l = 0; l < i; ++l)
                if (std::fabs(D[l]) >= 1e-15) t += at(L, kMax, i, l) * at(L, kMax, j, l) / D[l];
            at(U, ldU, j, i) = t;
        }

    // 6. T = J J'.
    int info = 0;
    denseCholeskyFactor(ctx, kBlasLower, &k, U, &ldU, &info);
    if (info != 0) {
        if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "Cholesky info = %d\n", info);
        saved.restore(ctx, S, Y, c.newest, U, D, SS, L, counters, gamma);
        return info;
    }

    // 7. U: J' in the lower right block, D^1/2 and -D^-1/2 L' in the upper rows.
    for (int j = 0; j < k; ++j)
        for (int i = j; i < k; ++i) {
            at(U, ldU, k + j, k + i) = at(U, ldU, i, j);
            at(U, ldU, i, j) = 0.0;
        }
    for (int i = 0; i < k; ++i) at(U, ldU, i, i) = D[i] > 0.0 ? std::sqrt(D[i]) : kMachineEps;
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < i; ++j) {
            const double root = at(U, ldU, j, j);
            if (std::fabs(root) >= 1e-15) at(U, ldU, j, k + i) = -at(L, kMax, i, j) / root;
        }
    return 0;
}

}  // namespace quarix
