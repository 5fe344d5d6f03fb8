// Constants and small helpers shared by the dense factorisation kernels.
#pragma once

#include <algorithm>
#include <cmath>

#include "context/qxlUtils.h"

namespace quarix {
namespace lapackcommon {

// Machine parameters of the reflector generator: safe minimum 1e-308 and
// relative precision 2^-52.
constexpr double kSafeMin = 1.0e-308;
constexpr double kEps = kMachineEps;
constexpr double kSmallNum = kSafeMin / kEps;  // rescaling threshold
constexpr double kBigNum = 1.0 / kSmallNum;
// Norm-downdating tolerance of the pivoted QR: sqrt(2^-52) = 2^-26.
constexpr double kTol3z = 1.4901161193847656e-8;

// Fixed block parameters: block size and crossover of the QR routines,
// block size of the Cholesky factorisation, smallest useful block.
constexpr int kQrBlock = 32;
constexpr int kQrCrossover = 128;
constexpr int kCholeskyBlock = 64;
constexpr int kMinBlock = 2;

// sqrt(x^2 + y^2) without needless overflow.
inline double hypotScaled(double x, double y) {
    const double xa = std::fabs(x);
    const double ya = std::fabs(y);
    const double w = std::max(xa, ya);
    const double z = std::min(xa, ya);
    if (z == 0.0) return w;
    const double r = z / w;
    return w * std::sqrt(1.0 + r * r);
}

}  // namespace lapackcommon
}  // namespace quarix
