// Order, magnitude and closeness tests and rounding.
#include <cfloat>
#include <climits>
#include <cmath>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "params/option_values.h"

namespace quarix {

int32_t truncToInt32(double x) {
    // Written as a negated range test so that NaN, which fails both comparisons, takes the
    // INT32_MIN branch before the cast, whose result would be undefined there. The open limits
    // admit fractions that truncate into range: -2147483648.5 gives -2147483648 and 2147483647.9
    // gives 2147483647.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

int isSortedAscending64(int64_t n, const int64_t* a) {
    for (int64_t i = 1; i < n; ++i)
        if (a[i] < a[0]) return 0;
    return 1;
}

double absMaxElement(QX_context* ctx, int32_t n, const double* x, int32_t inc) {
    // An empty vector has no element to read.
    if (n < 1) return 0.0;
    // A stride below 1 does not walk the vector: only the first entry counts, as for n = 1.
    if (n < 2 || inc < 1) return std::fabs(x[0]);
    // The search of the idamax wrapper, counted and timed like it.
    const bool profiled = ctx->opt.debug == kDebugProblem;
    if (profiled) {
        __atomic_fetch_add(&ctx->blasCallCount, 1, __ATOMIC_RELAXED);
        timerStart(ctx->timers, QX_WALL_BLAS);
    }
    int64_t best = 0;
    double bestAbs = std::fabs(x[0]);
    for (int64_t i = 1; i < n; ++i) {
        const double v = std::fabs(x[i * inc]);
        // The strict comparison keeps the first of equal magnitudes and passes over a later NaN.
        if (v > bestAbs) {
            bestAbs = v;
            best = i;
        }
    }
    if (profiled) timerStopAccumulate(ctx->timers, QX_WALL_BLAS);
    return std::fabs(x[best * inc]);
}

int nearestIntegerWithin(int32_t* result, double tol, double x) {
    const double f = std::floor(x);
    // The floor is tried first, so a tie goes down: x = 2.5 with tol = 0.5 gives 2. NaN fails both
    // tests and returns 0.
    if (x - f <= tol) {
        *result = truncToInt32(f);
        return 1;
    }
    const double c = std::ceil(x);
    if (c - x <= tol) {
        *result = truncToInt32(c);
        return 1;
    }
    return 0;
}

int32_t roundToInt(double x) { return truncToInt32(std::rint(x)); }

}  // namespace quarix
