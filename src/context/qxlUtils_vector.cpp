// Strided copies and fills of int32, int64, pointer and double arrays.
#include <climits>
#include <cmath>
#include <cstring>

#include <cblas.h>

#include "context/context.h"
#include "context/norm_pass.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// At debug 1 every copy and fill counts as one BLAS-style call and is timed
// in the BLAS slot; clearing to zero is counted but its time is not added.
template <class Work>
void debugFramed(QX_context* ctx, bool isZeroFill, Work&& work) {
    const bool profiled = ctx->opt.debug == kDebugProblem;
    if (profiled) {
        timerStart(ctx->timers, QX_WALL_BLAS);
        __atomic_fetch_add(&ctx->blasCallCount, 1, __ATOMIC_RELAXED);
    }
    work();
    if (profiled && !isZeroFill) timerStopAccumulate(ctx->timers, QX_WALL_BLAS);
}

// BLAS convention: with a negative stride the walk starts (n-1)|inc| from the
// start of the array, so the i-th element used is the i-th from the end.
template <class T, class I>
void copyLoop(I n, const T* x, I incx, T* y, I incy) {
    if (incx == 1 && incy == 1) {
        std::memcpy(y, x, static_cast<size_t>(n) * sizeof(T));
        return;
    }
    const I si = incx < 0 ? (1 - n) * incx : 0;
    const I dj = incy < 0 ? (1 - n) * incy : 0;
    for (I i = 0; i < n; ++i) y[dj + i * incy] = x[si + i * incx];
}

template <class T, class I>
void fillLoop(I n, T* x, I inc, T value) {
    if (inc <= 0) return;
    if (inc == 1) {
        if (value == T(0)) {
            std::memset(x, 0, static_cast<size_t>(n) * sizeof(T));
            return;
        }
        for (I i = 0; i < n; ++i) x[i] = value;
        return;
    }
    for (I i = 0; i < n; ++i) x[i * inc] = value;
}

bool fitsInt32(int64_t v) { return v > INT_MIN && v < INT_MAX; }

}  // namespace

void icopyStrided(QX_context* ctx, int32_t n, const int32_t* x, int32_t incx, int32_t* y, int32_t incy) {
    if (n < 1) return;
    debugFramed(ctx, false, [&] { copyLoop<int32_t, int64_t>(n, x, incx, y, incy); });
}

void icopyStrided64(QX_context* ctx, int64_t n, const int32_t* x, int64_t incx, int32_t* y, int64_t incy) {
    if (n < 1) return;
    debugFramed(ctx, false, [&] { copyLoop(n, x, incx, y, incy); });
}

void lcopyStrided(QX_context* ctx, int64_t n, const int64_t* x, int64_t incx, int64_t* y, int64_t incy) {
    if (n < 1) return;
    debugFramed(ctx, false, [&] { copyLoop(n, x, incx, y, incy); });
}

void pcopyStrided(QX_context* ctx, int64_t n, void* const* x, int64_t incx, void** y, int64_t incy) {
    if (n < 1) return;
    debugFramed(ctx, false, [&] { copyLoop<void*, int64_t>(n, x, incx, y, incy); });
}

void dcopyStrided(QX_context* ctx, int64_t n, const double* x, int64_t incx, double* y, int64_t incy) {
    if (n < 1) return;
    debugFramed(ctx, false, [&] {
        const int option = ctx->opt.blasoption;
        // The math kit takes 32-bit counts and strides.
        if (option != kBlasQuarix && ctx->blasLoaded && (option == kBlasIntel || option == kBlasApple) && n < INT_MAX &&
            fitsInt32(incx) && fitsInt32(incy)) {
            cblas_dcopy(static_cast<blasint>(n), x, static_cast<blasint>(incx), y, static_cast<blasint>(incy));
            return;
        }
        copyLoop(n, x, incx, y, incy);
    });
}

void dsetValue(QX_context* ctx, int32_t n, double* x, int32_t inc, double value) {
    if (n < 1) return;
    debugFramed(ctx, value == 0.0, [&] { fillLoop<double, int64_t>(n, x, inc, value); });
}

void dsetValue64(QX_context* ctx, int64_t n, double* x, int64_t inc, double value) {
    if (n < 1) return;
    debugFramed(ctx, value == 0.0, [&] { fillLoop(n, x, inc, value); });
}

void isetValue(QX_context* ctx, int32_t n, int32_t value, int32_t* x, int32_t inc) {
    if (n < 1) return;
    debugFramed(ctx, value == 0, [&] { fillLoop<int32_t, int64_t>(n, x, inc, value); });
}

void lsetValue(QX_context* ctx, int64_t n, int64_t value, int64_t* x, int64_t inc) {
    if (n < 1) return;
    debugFramed(ctx, value == 0, [&] { fillLoop(n, x, inc, value); });
}

void izeroFill(QX_context* ctx, int32_t n, int32_t /*unused*/, int32_t* x, int32_t /*unusedInc*/) {
    if (n < 1) return;
    debugFramed(ctx, true, [&] { std::memset(x, 0, static_cast<size_t>(n) * sizeof(int32_t)); });
}

void lzeroFill(QX_context* ctx, int64_t n, int64_t /*unused*/, int64_t* x) {
    if (n < 1) return;
    debugFramed(ctx, true, [&] { std::memset(x, 0, static_cast<size_t>(n) * sizeof(int64_t)); });
}

double vectorNorm2(const double* v, int64_t n) {
    if (v == nullptr) return 0.0;
    return norm2Of(n, [v](int64_t i) { return v[i]; });
}

}  // namespace quarix
