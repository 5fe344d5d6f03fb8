// The library's own level-1 BLAS: the reference loops. Unit strides use the
// reference clean-up-then-unrolled form; other strides walk the vectors, a
// negative stride starting (n-1)|inc| from the start of the array.
#include <cmath>

#include "kernels/qxlBlasOwn.h"

namespace quarix {
namespace ownblas {

namespace {

// 0-based start of a strided walk over n elements.
inline int64_t startOf(int n, int inc) { return inc < 0 ? static_cast<int64_t>(1 - n) * inc : 0; }

}  // namespace

double dasum(int n, const double* x, int incx) {
    double sum = 0.0;
    if (n < 1 || incx < 1) return sum;
    if (incx == 1) {
        // The remainder goes first so that the main loop runs in full blocks: n = 14 gives m = 2,
        // then blocks start at 2 and 8. Each block is added up before it joins sum, so the
        // grouping, and with it the last bits of the result, differs from the strided loop.
        const int m = n % 6;
        for (int i = 0; i < m; ++i) sum += std::fabs(x[i]);
        if (n < 6) return sum;
        for (int i = m; i < n; i += 6)
            sum += std::fabs(x[i]) + std::fabs(x[i + 1]) + std::fabs(x[i + 2]) + std::fabs(x[i + 3]) +
                   std::fabs(x[i + 4]) + std::fabs(x[i + 5]);
        return sum;
    }
    // The product is formed in 64 bits: n = 100000 with incx = 50000 gives 5000000000, too large
    // for an int.
    const int64_t nincx = static_cast<int64_t>(n) * incx;
    for (int64_t i = 0; i < nincx; i += incx) sum += std::fabs(x[i]);
    return sum;
}

void daxpy(int n, double alpha, const double* x, int incx, double* y, int incy) {
    if (n < 1 || alpha == 0.0) return;
    if (incx == 1 && incy == 1) {
        const int m = n % 4;
        // Multiplying by 1.0 would give the same values; the separate branch merely saves the
        // multiplications.
        if (alpha == 1.0) {
            for (int i = 0; i < m; ++i) y[i] += x[i];
            if (n < 4) return;
            for (int i = m; i < n; i += 4) {
                y[i] += x[i];
                y[i + 1] += x[i + 1];
                y[i + 2] += x[i + 2];
                y[i + 3] += x[i + 3];
            }
            return;
        }
        for (int i = 0; i < m; ++i) y[i] += alpha * x[i];
        if (n < 4) return;
        for (int i = m; i < n; i += 4) {
            y[i] += alpha * x[i];
            y[i + 1] += alpha * x[i + 1];
            y[i + 2] += alpha * x[i + 2];
            y[i + 3] += alpha * x[i + 3];
        }
        return;
    }
    // For n = 4 and incx = -2 the start is (1 - 4) * -2 = 6, and the walk visits 6, 4, 2, 0. Both
    // pointers thus refer to the lowest address of their array, whatever the sign of the stride.
    int64_t ix = startOf(n, incx);
    int64_t iy = startOf(n, incy);
    if (alpha == 1.0) {
        for (int i = 0; i < n; ++i, ix += incx, iy += incy) y[iy] += x[ix];
        return;
    }
    for (int i = 0; i < n; ++i, ix += incx, iy += incy) y[iy] += alpha * x[ix];
}

void dcopy(int n, const double* x, int incx, double* y, int incy) {
    if (n < 1) return;
    if (incx == 1 && incy == 1) {
        const int m = n % 7;
        for (int i = 0; i < m; ++i) y[i] = x[i];
        // When n is below 7 the clean-up loop has already copied everything, because m equals n.
        if (n < 7) return;
        for (int i = m; i < n; i += 7) {
            y[i] = x[i];
            y[i + 1] = x[i + 1];
            y[i + 2] = x[i + 2];
            y[i + 3] = x[i + 3];
            y[i + 4] = x[i + 4];
            y[i + 5] = x[i + 5];
            y[i + 6] = x[i + 6];
        }
        return;
    }
    int64_t ix = startOf(n, incx);
    int64_t iy = startOf(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy) y[iy] = x[ix];
}

double ddot(int n, const double* x, int incx, const double* y, int incy) {
    double dot = 0.0;
    if (n < 1) return dot;
    if (incx == 1 && incy == 1) {
        const int m = n % 5;
        for (int i = 0; i < m; ++i) dot += x[i] * y[i];
        if (n < 5) return dot;
        // Five products are summed before being added to dot. Changing the block size changes the
        // rounding, so results would no longer match bit for bit.
        for (int i = m; i < n; i += 5)
            dot += x[i] * y[i] + x[i + 1] * y[i + 1] + x[i + 2] * y[i + 2] + x[i + 3] * y[i + 3] +
                   x[i + 4] * y[i + 4];
        return dot;
    }
    int64_t ix = startOf(n, incx);
    int64_t iy = startOf(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy) dot += x[ix] * y[iy];
    return dot;
}

// Scaled sum of squares: scale is the largest magnitude so far and
// ssq the sum of (|x_i|/scale)^2. A NaN entry (or two infinite ones) leaves
// ssq non-finite, reported as 1e100.
double dnrm2(int n, const double* x, int incx) {
    if (n < 1 || incx < 1) return 0.0;
    // A single entry skips the scaling, so its magnitude comes back exactly.
    if (n == 1) return std::fabs(x[0]);
    double scale = 0.0;
    double ssq = 1.0;
    const int64_t last = static_cast<int64_t>(n - 1) * incx;
    for (int64_t ix = 0; ix <= last; ix += incx) {
        // Zeros must be skipped: with scale still 0, a leading zero would reach the else branch
        // and compute 0 / 0, which is NaN. A vector of zeros ends with scale 0 and returns 0.
        if (x[ix] == 0.0) continue;
        const double a = std::fabs(x[ix]);
        // Dividing by the largest magnitude keeps squares from overflowing. For 3, 4 the first
        // entry gives ssq 1 and scale 3; the second has r = 0.75, so ssq = 1.5625 and scale = 4,
        // and the result is 4 * 1.25 = 5.
        if (a > scale) {
            const double r = scale / a;
            ssq = 1.0 + ssq * r * r;
            scale = a;
        } else {
            const double r = a / scale;
            ssq += r * r;
        }
    }
    if (!std::isfinite(ssq)) return 1e100;
    return scale * std::sqrt(ssq);
}

void dscal(int64_t n, double alpha, double* x, int incx) {
    if (n < 1 || incx < 1) return;
    if (incx == 1) {
        // The length is 64-bit because blasDscal64 passes its whole count here in one call, so the
        // remainder and the loop index must be 64-bit too.
        const int64_t m = n % 5;
        for (int64_t i = 0; i < m; ++i) x[i] = alpha * x[i];
        if (n < 5) return;
        for (int64_t i = m; i < n; i += 5) {
            x[i] = alpha * x[i];
            x[i + 1] = alpha * x[i + 1];
            x[i + 2] = alpha * x[i + 2];
            x[i + 3] = alpha * x[i + 3];
            x[i + 4] = alpha * x[i + 4];
        }
        return;
    }
    const int64_t nincx = n * incx;
    for (int64_t i = 0; i < nincx; i += incx) x[i] = alpha * x[i];
}

void dswap(int n, double* x, int incx, double* y, int incy) {
    if (n < 1) return;
    if (incx == 1 && incy == 1) {
        // Pairs left over from blocks of three are swapped first; n = 8 gives m = 2 and then
        // blocks at 2 and 5.
        const int m = n % 3;
        for (int i = 0; i < m; ++i) {
            const double t = x[i];
            x[i] = y[i];
            y[i] = t;
        }
        if (n < 3) return;
        for (int i = m; i < n; i += 3) {
            double t = x[i];
            x[i] = y[i];
            y[i] = t;
            t = x[i + 1];
            x[i + 1] = y[i + 1];
            y[i + 1] = t;
            t = x[i + 2];
            x[i + 2] = y[i + 2];
            y[i + 2] = t;
        }
        return;
    }
    int64_t ix = startOf(n, incx);
    int64_t iy = startOf(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy) {
        const double t = x[ix];
        x[ix] = y[iy];
        y[iy] = t;
    }
}

// 0-based ordinal of the first entry of largest magnitude; ties keep the
// earliest.
int idamax(int n, const double* x, int incx) {
    if (n < 2 || incx < 1) return 0;
    int best = 0;
    double bestAbs = std::fabs(x[0]);
    int64_t ix = incx;
    for (int i = 1; i < n; ++i, ix += incx) {
        const double a = std::fabs(x[ix]);
        // The strict comparison keeps the earliest of equal magnitudes: 1, -5, 5 returns 1. It is
        // also false for NaN, so a later NaN is passed over, while a NaN in x[0] is never
        // displaced and gives 0. The result counts entries; the array index is best * incx.
        if (a > bestAbs) {
            best = i;
            bestAbs = a;
        }
    }
    return best;
}

}  // namespace ownblas
}  // namespace quarix
