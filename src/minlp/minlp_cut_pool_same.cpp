// Whether a candidate cut equals a stored one: equal bounds (both infinite,
// or finite and within 1e-16), equal lengths and equal coefficients column
// by column, whatever the order of the entries.
#include <cmath>

#include "minlp/minlp.h"

namespace quarix {

namespace {

constexpr double kSameTol = 1e-16;

bool sameBound(double a, double b, double infinity) {
    const bool infA = std::fabs(a) >= infinity, infB = std::fabs(b) >= infinity;
    if (infA || infB) return infA && infB;
    return std::fabs(a - b) < kSameTol;
}

}  // namespace

int32_t poolIsSameCut(MINLPcutPool* pool, QX_context* ctx, int32_t variables, int32_t candLength,
                      int32_t storedLength, const int32_t* candColumns, double candUpper, double storedUpper,
                      double candLower, double storedLower, double infinity, const int32_t* storedColumns,
                      const double* candCoefs, const double* storedCoefs) {
    if (!sameBound(candLower, storedLower, infinity) || !sameBound(candUpper, storedUpper, infinity)) return 0;
    if (candLength != storedLength) return 0;
    // The scratch array is zero between calls: scatter the candidate,
    // compare, and clear what was scattered.
    double* scratch = pool->scratch;
    const int32_t n = pool->variables;
    for (int32_t k = 0; k < candLength; ++k)
        if (candColumns[k] < 0 || candColumns[k] >= n) return 0;
    for (int32_t k = 0; k < candLength; ++k) scratch[candColumns[k]] = candCoefs[k];
    int32_t same = 1;
    for (int32_t k = 0; k < storedLength && same; ++k) {
        const int32_t j = storedColumns[k];
        if (j < 0 || j >= n || std::fabs(storedCoefs[k] - scratch[j]) > kSameTol) same = 0;
    }
    for (int32_t k = 0; k < candLength; ++k) scratch[candColumns[k]] = 0.0;
    return same;
}

}  // namespace quarix
