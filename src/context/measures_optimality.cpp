// Multiplier signs, the Lagrangian gradient and the optimality error.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/context.h"
#include "context/measures.h"
#include "kernels/kernels.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Sign projection of one multiplier by the item's bound type.
double projectedSign(int type, double lo, double up, double v, double lam) {
    switch (type) {
        case 0: return 0.0;
        case 1: return std::min(lam, 0.0);
        case 2: return std::max(lam, 0.0);
        case 3:  // the nearer bound decides; a tie counts as lower
            return std::fabs(up - v) >= std::fabs(v - lo) ? std::min(lam, 0.0) : std::max(lam, 0.0);
        default: return lam;
    }
}

// Distance of one item to its counting bound (the nearer one when both
// count); -1 without one. Inlined, as is the function below, into the
// loops over the items: a call per item costs more than the test.
[[gnu::always_inline]] inline double boundDistance(double range, double v, double lo, double up) {
    const bool lowCounts = lo > -range;
    const bool upCounts = up < range;
    if (lowCounts && upCounts) return std::min(std::fabs(v - lo), std::fabs(up - v));
    if (lowCounts) return std::fabs(v - lo);
    if (upCounts) return std::fabs(up - v);
    return -1.0;
}

// min(|mu| delta, delta, |mu|) of one item, delta the distance to its
// counting bound; 0 without one.
[[gnu::always_inline]] inline double itemComplementarity(double range, double v, double lo, double up, double mu) {
    const double delta = boundDistance(range, v, lo, up);
    if (delta < 0.0) return 0.0;
    const double a = std::fabs(mu);
    return std::min(std::min(a * delta, delta), a);
}

// The rows' complementarity terms folded into worst by their maximum.
double rowComplementarity(double range, int m, const double* multipliers, const int32_t* conTypes,
                          const double* cLo, const double* cUp, const double* c, double worst) {
    for (int i = 0; i < m; ++i) {
        if (conTypes[i] == 4) continue;
        worst = std::max(worst, itemComplementarity(range, c[i], cLo[i], cUp[i], multipliers[i]));
    }
    return worst;
}

// Correction of one bound multiplier z against the gradient entry h for
// the bound treated with sign sigma at distance delta. Inlined, as is the
// function below, into the three loops over the variables that use them.
// Every value it returns is its own correction (its return path for it is
// the same test's, or -h or z unchanged), except -h / (delta + 1): that
// step sets bit in moved, the one case where a second correction can move
// on.
[[gnu::always_inline]] inline double correctedMultiplier(double sigma, double delta, double z, double h,
                                                         unsigned& moved, unsigned bit) {
    if (sigma * h <= 0.0) {
        const double az = std::fabs(z);
        if (az > std::fabs(h)) return -h;
        if (az < delta) return z;
        if (az * delta >= delta) return -h;
        if (std::fabs(z + h) > az * delta) {
            moved |= bit;
            return -h / (delta + 1.0);
        }
        return z;
    }
    return sigma * z > 0.0 ? 0.0 : z;
}

bool listInUse(const QxConeTermList& l) {
    return l.used > 0 && l.var != nullptr && l.mulOffset != nullptr && l.coef != nullptr;
}

}  // namespace

void projectMultiplierSigns(QX_context* /*ctx*/, int m, const int32_t* conTypes, const double* cLo,
                            const double* cUp, const double* c, int n, const int32_t* varTypes, const double* xLo,
                            const double* xUp, const double* x, double* multipliers) {
    for (int i = 0; i < m; ++i)
        multipliers[i] = projectedSign(conTypes[i], cLo[i], cUp[i], c[i], multipliers[i]);
    double* z = multipliers + m;
    for (int i = 0; i < n; ++i) z[i] = projectedSign(varTypes[i], xLo[i], xUp[i], x[i], z[i]);
}

double lagrangianGradient(QX_context* /*ctx*/, int n, int m, int64_t nnz, const int32_t* mulIdx,
                          const int32_t* targetIdx, const double* coef, const double* base,
                          const double* multipliers, const void* /*unused*/, double* out) {
    if (out != base && n > 0) {
        const bool overlap = out < base + n && base < out + n;
        if (n > 12 && !overlap)
            std::memcpy(out, base, sizeof(double) * static_cast<size_t>(n));
        else
            for (int i = 0; i < n; ++i) out[i] = base[i];
    }
    for (int64_t k = 0; k < nnz; ++k) out[targetIdx[k]] += coef[k] * multipliers[mulIdx[k]];
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        out[i] += multipliers[m + i];
        largest = std::max(largest, std::fabs(out[i]));
    }
    return largest;
}

double boundComplementarityError(QX_context* ctx, int /*unused*/, int n, int m, const double* multipliers,
                                 const int32_t* conTypes, const double* cLo, const double* cUp,
                                 const int32_t* varTypes, const double* xLo, const double* xUp, const double* x,
                                 const double* c) {
    const double range = ctx->opt.bndrange;
    double worst = rowComplementarity(range, m, multipliers, conTypes, cLo, cUp, c, 0.0);
    for (int i = 0; i < n; ++i) {
        if (varTypes[i] == 4) continue;
        worst = std::max(worst, itemComplementarity(range, x[i], xLo[i], xUp[i], multipliers[m + i]));
    }
    return worst;
}

double boundComplementaritySum(QX_context* ctx, int n, int m, const double* multipliers, const int32_t* conTypes,
                               const double* cLo, const double* cUp, const int32_t* varTypes, const double* xLo,
                               const double* xUp, const double* x, const double* c) {
    const double range = ctx->opt.bndrange;
    double sum = 0.0;
    for (int i = 0; i < m; ++i) {
        if (conTypes[i] == 4) continue;
        sum += std::fabs(multipliers[i]) * std::max(0.0, boundDistance(range, c[i], cLo[i], cUp[i]));
    }
    for (int i = 0; i < n; ++i) {
        if (varTypes[i] == 4) continue;
        sum += std::fabs(multipliers[m + i]) * std::max(0.0, boundDistance(range, x[i], xLo[i], xUp[i]));
    }
    return sum;
}

namespace {

// g := grad f + J' lambda over the rows that are not cones, then the cone
// rows through the barrier's term lists: the Lagrangian gradient before
// the bound multipliers. For K multiplier vectors at once the Jacobian is
// read once, each g[q] taking the terms of its own call in the same order.
template <int K>
void gradientBeforeBoundsOf(QX_context* ctx, int n, int m, int64_t nnz, const double* const* multipliers,
                            const double* jacValues, const int32_t* jacVars, const int32_t* jacCons,
                            const double* objGrad, const int32_t* conTypes, double* const* gOut) {
    const double* mult[K];
    double* g[K];
    for (int q = 0; q < K; ++q) mult[q] = multipliers[q], g[q] = gOut[q];
    for (int q = 0; q < K; ++q) blasDcopy(ctx, n, objGrad, 1, g[q], 1);
    // Rows of kinds 5 and 6 are left out; without any, the entries go
    // without the per-entry test of their row's kind. The kinds are looked
    // at in blocks of eight without an early exit: the compiler tests a
    // block at once, where a loop that stops at the first such row takes
    // one row at a time.
    unsigned skipped = 0;
    const auto kindSkipped = [conTypes](int i) { return static_cast<unsigned>(conTypes[i]) - 5u <= 1u ? 1u : 0u; };
    int i = 0;
    for (; i + 8 <= m; i += 8) {
        unsigned block = 0;
        for (int k = 0; k < 8; ++k) block |= kindSkipped(i + k);
        skipped |= block;
    }
    for (; i < m; ++i) skipped |= kindSkipped(i);
    const bool skippedRows = skipped != 0;
    if (!skippedRows) {
        for (int64_t k = 0; k < nnz; ++k) {
            const int32_t j = jacVars[k], i = jacCons[k];
            const double v = jacValues[k];
            for (int q = 0; q < K; ++q) g[q][j] += mult[q][i] * v;
        }
    } else {
        for (int64_t k = 0; k < nnz; ++k) {
            const int row = jacCons[k];
            if (conTypes[row] == 5 || conTypes[row] == 6) continue;
            const int32_t j = jacVars[k];
            const double v = jacValues[k];
            for (int q = 0; q < K; ++q) g[q][j] += mult[q][row] * v;
        }
    }

    const int alg = ctx->inUse.algorithm;
    const QxConeTermList& direct = ctx->bar.cone.coneLists[0];
    const QxConeTermList& both = ctx->bar.cone.coneLists[1];
    for (int q = 0; q < K; ++q) {
        const double* coneMult = mult[q] + n + m;
        if (alg == kAlgDirect && listInUse(direct))
            for (int64_t t = 0; t < direct.used; ++t)
                g[q][direct.var[t]] -= direct.coef[t] * coneMult[direct.mulOffset[t]];
        if ((alg == kAlgDirect || alg == kAlgCg) && listInUse(both))
            for (int64_t t = 0; t < both.used; ++t)
                if (both.var[t] < n) g[q][both.var[t]] -= both.coef[t] * coneMult[both.mulOffset[t]];
    }
}

void gradientBeforeBounds(QX_context* ctx, int n, int m, int64_t nnz, const double* multipliers,
                          const double* jacValues, const int32_t* jacVars, const int32_t* jacCons,
                          const double* objGrad, const int32_t* conTypes, double* g) {
    gradientBeforeBoundsOf<1>(ctx, n, m, nnz, &multipliers, jacValues, jacVars, jacCons, objGrad, conTypes, &g);
}

// Bound multiplier z of a variable of bound type `type` corrected toward
// its sign condition against the gradient entry h (s the sign convention),
// dLo = |x - lo| and dUp = |up - x| its distances to the bounds. Tests in
// place of a switch: its jump costs more than the two or three compares,
// and boxed variables, the most frequent, come first. moved as in
// correctedMultiplier: a boxed variable's corrected value either takes the
// same test again or one that leaves it as it is.
[[gnu::always_inline]] inline double correctedBoundMultiplierAt(int type, double s, double dLo, double dUp, double z,
                                                                double h, unsigned& moved, unsigned bit) {
    if (type == 3) {
        if (dUp > dLo && z <= 0.0) return correctedMultiplier(s, dLo, z, h, moved, bit);
        if (dLo > dUp && z >= 0.0) return correctedMultiplier(-s, dUp, z, h, moved, bit);
        return z;
    }
    if (type == 1) return correctedMultiplier(s, dLo, z, h, moved, bit);
    if (type == 2) return correctedMultiplier(-s, dUp, z, h, moved, bit);
    return z;
}

[[gnu::always_inline]] inline double correctedBoundMultiplier(int type, double s, double x, double lo,
                                                                      double up, double z, double h) {
    unsigned moved = 0;
    return correctedBoundMultiplierAt(type, s, std::fabs(x - lo), std::fabs(up - x), z, h, moved, 1u);
}

// itemComplementarity of a variable from the distances the correction
// took: boundDistance's |v - lo| and |up - v| are the same values.
[[gnu::always_inline]] inline double itemComplementarityAt(double range, double lo, double up, double dLo,
                                                           double dUp, double mu) {
    const bool lowCounts = lo > -range;
    const bool upCounts = up < range;
    double delta;
    if (lowCounts && upCounts) delta = std::min(dLo, dUp);
    else if (lowCounts) delta = dLo;
    else if (upCounts) delta = dUp;
    else return 0.0;
    const double a = std::fabs(mu);
    return std::min(std::min(a * delta, delta), a);
}

}  // namespace

double optimalityError(QX_context* ctx, int signFlag, int n, int m, int64_t nnz, double* multipliers,
                       const double* jacValues, const int32_t* jacVars, const int32_t* jacCons,
                       const double* objGrad, const int32_t* conTypes, const double* cLo, const double* cUp,
                       const int32_t* varTypes, const double* xLo, const double* xUp, const double* x,
                       const double* c, double* g, double* stationarity, double* complementarity) {
    gradientBeforeBounds(ctx, n, m, nnz, multipliers, jacValues, jacVars, jacCons, objGrad, conTypes, g);

    // Bound multipliers corrected toward their sign conditions.
    const double s = signFlag ? 1.0 : -1.0;
    double stat = 0.0;
    for (int i = 0; i < n; ++i) {
        const double h = g[i];
        const double z = correctedBoundMultiplier(varTypes[i], s, x[i], xLo[i], xUp[i], multipliers[m + i], h);
        multipliers[m + i] = z;
        g[i] = z + h;
        stat = std::max(stat, std::fabs(g[i]));
    }

    const double comp =
        boundComplementarityError(ctx, 0, n, m, multipliers, conTypes, cLo, cUp, varTypes, xLo, xUp, x, c);
    *stationarity = stat;
    *complementarity = comp;
    return std::max(stat, comp);
}

namespace {

// The bound multipliers of one vector corrected against its gradient h
// before them, with its stationarity and complementarity. The variables'
// complementarity is taken beside their correction, the constraints' after
// it: boundComplementarityError's maximum, which is the same in any order
// (a NaN term raises none in either).
void correctAndMeasure(QX_context* ctx, int signFlag, int n, int m, double* multipliers, const int32_t* conTypes,
                       const double* cLo, const double* cUp, const int32_t* varTypes, const double* xLo,
                       const double* xUp, const double* x, const double* c, const double* h, double* stationarity,
                       double* complementarity, bool* settled) {
    const double range = ctx->opt.bndrange;
    const double s = signFlag ? 1.0 : -1.0;
    double stat = 0.0, comp = 0.0;
    unsigned moved = 0;
    for (int i = 0; i < n; ++i) {
        const double dLo = std::fabs(x[i] - xLo[i]);
        const double dUp = std::fabs(xUp[i] - x[i]);
        const double z = correctedBoundMultiplierAt(varTypes[i], s, dLo, dUp, multipliers[m + i], h[i], moved, 1u);
        multipliers[m + i] = z;
        stat = std::max(stat, std::fabs(z + h[i]));
        if (varTypes[i] != 4) comp = std::max(comp, itemComplementarityAt(range, xLo[i], xUp[i], dLo, dUp, z));
    }
    comp = rowComplementarity(range, m, multipliers, conTypes, cLo, cUp, c, comp);
    *stationarity = stat;
    *complementarity = comp;
    if (settled != nullptr) *settled = moved == 0;
}

}  // namespace

double optimalityErrorKeepGradient(QX_context* ctx, int signFlag, int n, int m, int64_t nnz, double* multipliers,
                                   const double* jacValues, const int32_t* jacVars, const int32_t* jacCons,
                                   const double* objGrad, const int32_t* conTypes, const double* cLo,
                                   const double* cUp, const int32_t* varTypes, const double* xLo, const double* xUp,
                                   const double* x, const double* c, double* h, double* stationarity,
                                   double* complementarity, bool* settled) {
    gradientBeforeBounds(ctx, n, m, nnz, multipliers, jacValues, jacVars, jacCons, objGrad, conTypes, h);
    correctAndMeasure(ctx, signFlag, n, m, multipliers, conTypes, cLo, cUp, varTypes, xLo, xUp, x, c, h, stationarity,
                      complementarity, settled);
    return std::max(*stationarity, *complementarity);
}

void optimalityErrorKeepGradientPair(QX_context* ctx, int signFlag, int n, int m, int64_t nnz,
                                     double* const multipliers[2], const double* jacValues, const int32_t* jacVars,
                                     const int32_t* jacCons, const double* objGrad, const int32_t* conTypes,
                                     const double* cLo, const double* cUp, const int32_t* varTypes, const double* xLo,
                                     const double* xUp, const double* x, const double* c, double* const h[2],
                                     double stationarity[2], double complementarity[2], bool settled[2]) {
    // The Jacobian is read once for both gradients, and the variables once
    // for both corrections: each vector's correction, stationarity and
    // complementarity are those of correctAndMeasure, each maximum over the
    // same terms in the same order, with the distances to the bounds and
    // the counting bound taken once for both.
    gradientBeforeBoundsOf<2>(ctx, n, m, nnz, multipliers, jacValues, jacVars, jacCons, objGrad, conTypes, h);
    const double range = ctx->opt.bndrange;
    const double s = signFlag ? 1.0 : -1.0;
    double* const z0 = multipliers[0] + m;
    double* const z1 = multipliers[1] + m;
    const double* const h0 = h[0];
    const double* const h1 = h[1];
    double stat0 = 0.0, stat1 = 0.0, comp0 = 0.0, comp1 = 0.0;
    // Bit q of moved (1 or 2) for vector q: one word carried through the
    // loop.
    unsigned moved = 0;
    for (int i = 0; i < n; ++i) {
        const int type = varTypes[i];
        const double lo = xLo[i], up = xUp[i];
        const double dLo = std::fabs(x[i] - lo);
        const double dUp = std::fabs(up - x[i]);
        const double g0 = h0[i], g1 = h1[i];
        const double a = correctedBoundMultiplierAt(type, s, dLo, dUp, z0[i], g0, moved, 1u);
        const double b = correctedBoundMultiplierAt(type, s, dLo, dUp, z1[i], g1, moved, 2u);
        z0[i] = a;
        z1[i] = b;
        stat0 = std::max(stat0, std::fabs(a + g0));
        stat1 = std::max(stat1, std::fabs(b + g1));
        if (type != 4) {
            comp0 = std::max(comp0, itemComplementarityAt(range, lo, up, dLo, dUp, a));
            comp1 = std::max(comp1, itemComplementarityAt(range, lo, up, dLo, dUp, b));
        }
    }
    stationarity[0] = stat0;
    stationarity[1] = stat1;
    complementarity[0] = rowComplementarity(range, m, multipliers[0], conTypes, cLo, cUp, c, comp0);
    complementarity[1] = rowComplementarity(range, m, multipliers[1], conTypes, cLo, cUp, c, comp1);
    if (settled != nullptr) {
        settled[0] = (moved & 1u) == 0;
        settled[1] = (moved & 2u) == 0;
    }
}

void correctBoundMultipliersAgain(int signFlag, int n, int m, double* multipliers, const int32_t* varTypes,
                                  const double* xLo, const double* xUp, const double* x, const double* h,
                                  double* out) {
    const double s = signFlag ? 1.0 : -1.0;
    double* const z = (out != nullptr ? out : multipliers) + m;
    for (int i = 0; i < n; ++i)
        z[i] = correctedBoundMultiplier(varTypes[i], s, x[i], xLo[i], xUp[i], multipliers[m + i], h[i]);
}

}  // namespace quarix
