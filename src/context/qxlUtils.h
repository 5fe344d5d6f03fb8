// Small typed vector operations and numeric tests used all over the library.
//
// The copies and fills take the context first and follow the BLAS argument
// order (count, vector, stride). With the option debug at 1 they are counted
// in blasCallCount and timed in wall slot 8 like the BLAS wrappers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

struct QX_context;

namespace quarix {

// The relative precision of double, 2^-52.
constexpr double kMachineEps = 2.220446049250313e-16;

// ---- Strided copies: y[dj + i*incy] = x[si + i*incx], i = 0..n-1 ---------
// A negative stride starts at the far end, as in BLAS. Nothing happens for
// n < 1. With both strides 1 the arrays must not overlap.
void icopyStrided(QX_context* ctx, int32_t n, const int32_t* x, int32_t incx, int32_t* y, int32_t incy);
void icopyStrided64(QX_context* ctx, int64_t n, const int32_t* x, int64_t incx, int32_t* y, int64_t incy);
void lcopyStrided(QX_context* ctx, int64_t n, const int64_t* x, int64_t incx, int64_t* y, int64_t incy);
void pcopyStrided(QX_context* ctx, int64_t n, void* const* x, int64_t incx, void** y, int64_t incy);
// Uses the BLAS back end once one is loaded (blasoption 1 or 4), else the
// library's own loop.
void dcopyStrided(QX_context* ctx, int64_t n, const double* x, int64_t incx, double* y, int64_t incy);

// ---- Fills: n entries 0, inc, 2*inc, ...; nothing for n < 1 or inc < 1 ----
void dsetValue(QX_context* ctx, int32_t n, double* x, int32_t inc, double value);
void dsetValue64(QX_context* ctx, int64_t n, double* x, int64_t inc, double value);
void isetValue(QX_context* ctx, int32_t n, int32_t value, int32_t* x, int32_t inc);
void lsetValue(QX_context* ctx, int64_t n, int64_t value, int64_t* x, int64_t inc);
// Clear n contiguous entries; the other arguments are ignored.
void izeroFill(QX_context* ctx, int32_t n, int32_t unused, int32_t* x, int32_t unusedInc);
void lzeroFill(QX_context* ctx, int64_t n, int64_t unused, int64_t* x);

// ---- Tests and numbers ---------------------------------------------------
// 1 when no entry is smaller than the first one (each entry is compared with
// the first, not with its neighbour); 1 for n <= 1.
int isSortedAscending64(int64_t n, const int64_t* a);
// |x[k]| for the first entry k of largest magnitude; 0 for n < 1.
double absMaxElement(QX_context* ctx, int32_t n, const double* x, int32_t inc);
// The effective tolerance tau = max(tol, 2^-52); |a - b| is compared with
// |a| / (1/tau) to keep the rounding of the original test. Inline: the
// bound classifications call the tests once per variable.
inline int closeBrackets(double d, double ma, double mb, double tol) {
    const double tau = tol > kMachineEps ? tol : kMachineEps;
    const double inv = 1.0 / tau;
    return (d <= ma / inv ? 1 : 0) + (d <= mb / inv ? 1 : 0);
}
// Number (0, 1 or 2) of a and b relative to which |a - b| is within
// max(tol, 2^-52).
inline int relCloseCount(double a, double b, double tol) {
    return closeBrackets(std::fabs(a - b), std::fabs(a), std::fabs(b), tol);
}
// As relCloseCount with the magnitudes floored at 1. std::max(1.0, m) gives
// fmax's value for every m, NaN included (1 < NaN is false, so 1 comes
// back), without the library call.
inline int relCloseCountAbs(double a, double b, double tol) {
    return closeBrackets(std::fabs(a - b), std::max(1.0, std::fabs(a)), std::max(1.0, std::fabs(b)), tol);
}
// 1 and *result = floor(x) when x - floor(x) <= tol, else 1 and ceil(x) when
// ceil(x) - x <= tol, else 0 with *result untouched.
int nearestIntegerWithin(int32_t* result, double tol, double x);
// rint(x) (ties to even) as int32.
int32_t roundToInt(double x);
// Truncation toward zero to int32; NaN and values outside the int32 range
// give INT32_MIN (what the x86 conversion instruction yields).
int32_t truncToInt32(double x);
// Euclidean norm of v[0..n-1] by a plain sum of squares in index order; 0 for
// a null v or n < 1.
double vectorNorm2(const double* v, int64_t n);

}  // namespace quarix
