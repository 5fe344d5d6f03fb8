// Start points of a solve: a point generated (or a failed one perturbed)
// with uniform random numbers and moved into, or away from, its bounds.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/problem.h"

#include "context/random.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Half-width of the tiny start values of mode 2.
const double kTinyScale = 2e-6;

// Coordinate with an upper bound U only.
double upperOnly(double v, double u, double U, int mode, bool activeSet) {
    if (activeSet) return mode == 2 ? U : std::min(v, U);
    if (mode != 2) return std::min(v, U - 2.0 + u);
    if (U >= 1.0) return std::min(0.9 * U, U - 2.0 + u);
    if (U <= -1.0) return std::min(1.1 * U, U - 2.0 + u);
    return U - 2.0 + u;
}

// Coordinate with a lower bound L only.
double lowerOnly(double v, double u, double L, int mode, bool activeSet) {
    if (activeSet) return mode == 2 ? L : std::max(v, L);
    if (mode != 2) return std::max(v, L + 2.0 - u);
    if (L >= 1.0) return std::max(1.1 * L, L + 2.0 - u);
    if (L <= -1.0) return std::max(0.9 * L, L + 2.0 - u);
    return L + 2.0 - u;
}

// Coordinate with both bounds.
double twoSided(double v, double u, double L, double U, int mode, bool activeSet) {
    if (!(L < U)) return L;  // fixed, or crossed bounds
    if (activeSet) return std::min(std::max(v, L), U);
    const double d = U - L;
    const double c = 0.5 * (L + U);
    // Narrow boxes: a point near the centre, at most 2 away from it.
    if (d <= 10.0) return 0.75 * d >= 2.0 ? c + 2.0 * (u - 0.5) : c + 0.75 * d * (u - 0.5);
    // Wide boxes: keep a margin of about 2 from each bound; modes 2 and 3
    // move to the centre unless that is far out of scale with the value.
    double xi = std::max(std::min(v, U - 2.0 + u), L + 2.0 - u);
    if (mode != 1) {
        const double t = c + u;
        if (!(std::fabs(t) > 10000.0 && std::fabs(t) > 10.0 * std::fabs(xi))) xi = t;
    }
    return xi;
}

}  // namespace

void perturbInitialPoint(QX_context* ctx, int32_t* randState, int generate, int retry, int mode,
                         const double* xLoBnds, const double* xUpBnds, double* x) {
    const int n = ctx->prob.numVars;
    const double R = ctx->opt.bndrange;
    const int alg = ctx->inUse.algorithm;
    // The active-set and SQP methods start on their bounds rather than
    // inside them (not on a retry after a failed evaluation).
    const bool activeSet = (alg == kAlgActive || alg == kAlgSqp) && retry == 0;
    for (int i = 0; i < n; ++i) {
        const double u = randUniform(randState);
        double v;
        if (generate)
            v = mode == 2 ? (u - 0.5) * kTinyScale : u;
        else
            v = x[i] + u + (mode == 2 ? (u - 0.5) * kTinyScale : 0.0);
        x[i] = v;

        const double L = xLoBnds[i];
        const double U = xUpBnds[i];
        const bool hasLo = L > -R;
        const bool hasUp = U < R;
        if (hasLo && hasUp)
            x[i] = twoSided(v, u, L, U, mode, activeSet);
        else if (hasUp)
            x[i] = upperOnly(v, u, U, mode, activeSet);
        else if (hasLo)
            x[i] = lowerOnly(v, u, L, mode, activeSet);
    }
}

}  // namespace quarix
