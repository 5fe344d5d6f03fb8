// Hash key of sparse rows, the cubic interpolation step, and range
// renumbering and rotations.
#include "context/cut_hash.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

namespace quarix {

namespace {

// Multiplicative mixing constants of the per-entry term.
const uint64_t kIndexSalt = 0xE5FCC163AEF32782ull;
const uint64_t kCodeSalt = 0xD37E9A1CE2148403ull;

// Scaled coefficient as a 32-bit code: the top 15 bits of the mantissa in
// the high half, the exponent (two's complement, low 16 bits) in the low.
uint32_t coefficientCode(double scaled) {
    int e = 0;
    const double mu = std::frexp(scaled, &e);
    // |mu| < 1 keeps the product in range; a NaN (from an infinite or NaN
    // coefficient) takes the value the hardware conversion gives it.
    const double scaledMantissa = mu * 32768.0;
    const int32_t t = (scaledMantissa == scaledMantissa) ? static_cast<int32_t>(scaledMantissa) : INT32_MIN;
    return (static_cast<uint32_t>(t) << 16) | (static_cast<uint32_t>(e) & 0xFFFFu);
}

template <class T>
void rotateRange(T* arr, int32_t a, int32_t b, int32_t c, int32_t start) {
    const int64_t k = static_cast<int64_t>(b) - a + 1;
    if (k <= 0 || static_cast<int64_t>(c) - b <= 0) return;
    const int64_t len = static_cast<int64_t>(c) - a + 1;
    std::rotate(arr + start, arr + start + k, arr + start + len);
}

}  // namespace

uint64_t cutHashKey(int n, const int32_t* index, const double* coef) {
    if (n <= 0) return static_cast<uint64_t>(static_cast<int64_t>(n));
    double maxCoef = -DBL_MAX;
    for (int j = 0; j < n; ++j) maxCoef = std::max(maxCoef, coef[j]);
    if (std::fabs(maxCoef) <= 0.0) {
        std::printf("ERROR : Max value in cut data is 0.\n");
        return ~static_cast<uint64_t>(0);
    }
    const double r = 1.0 / maxCoef;
    uint64_t h = static_cast<uint64_t>(n);
    for (int j = 0; j < n; ++j) {
        const uint64_t code = coefficientCode(coef[j] * r);
        const uint64_t idx = static_cast<uint64_t>(static_cast<int64_t>(index[j]));
        const uint64_t term = (idx + kIndexSalt) * (code + kCodeSalt);
        h += term >> 32;
    }
    return h;
}

double cubicInterpolationStep(double g0, double f0, double f1, double a1, double f2, double a2) {
    // Cubic f0 + g0·α + B·α² + A·α³ through the two trial values.
    const double den = (a1 - a2) * a1 * a1 * a2 * a2;
    double candidate = 0.0;
    if (den != 0.0) {
        const double inv = 1.0 / den;
        const double r1 = f1 - f0 - g0 * a1;
        const double r2 = f2 - f0 - g0 * a2;
        const double cA = (a2 * a2 * r1 - a1 * a1 * r2) * inv;
        const double cB = (a1 * a1 * a1 * r2 - a2 * a2 * a2 * r1) * inv;
        const double disc = cB * cB - 3.0 * cA * g0;
        if (disc >= 0.0) {
            if (cA != 0.0) {
                candidate = (std::sqrt(disc) - cB) / (3.0 * cA);  // local minimiser of the cubic
            } else if (cB > 0.0) {
                candidate = -g0 / (2.0 * cB);  // the data fit a convex quadratic
            }
        }
    }
    // Safeguard (a NaN candidate fails every test and is replaced too).
    if (!(candidate > 0.0) || !(candidate >= 0.01 * a1) || !(candidate <= 0.9 * a1)) return 0.5 * a1;
    return candidate;
}

void decrementIndicesAbove(int32_t first, int32_t end, int32_t k, int32_t* arr) {
    for (int32_t i = first; i < end; ++i)
        if (arr[i] > k) arr[i] -= 1;
}

void rotateIntRange(int32_t* arr, int32_t a, int32_t b, int32_t c, int32_t start) {
    rotateRange(arr, a, b, c, start);
}

void rotatePtrRange(void** arr, int32_t a, int32_t b, int32_t c, int32_t start) {
    rotateRange(arr, a, b, c, start);
}

}  // namespace quarix
