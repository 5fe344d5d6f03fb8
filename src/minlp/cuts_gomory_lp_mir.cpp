// The mixed-integer rounding step of the LP Gomory cuts: a tableau row
// sum w_c z_c = b over nonnegative z (variables shifted to their lower or
// complemented at their upper bound, row slacks) gives
//   sum_int -(min(f_c, f0) + floor(w_c) f0) z_c - sum_cont max(0, w_c) z_c <= -ceil(b) f0,
// the Gomory mixed-integer inequality minus the row itself, which is then
// written back in the variables by undoing the shifts and substituting
// the slacks by their rows.
#include <cmath>
#include <vector>

#include "minlp/cuts_gomory_lp.h"

namespace quarix {

namespace {

constexpr double kZeroCoef = 2.220446049250313e-16;  // 2^-52
// An integer variable's bound is rounded inward past this much noise.
constexpr double kBoundNoise = 1e-9;

enum VarShift : int32_t { kShiftNone = 0, kShiftLower = 1, kShiftUpper = 2 };

bool isIntegerType(int32_t t) { return t == 1 || t == 2; }

}  // namespace

int32_t lpRowSlack(const GomoryLpView& lp, double infinity, int32_t row) {
    if (row < lp.numEqRows) return kSlackEquality;
    if (lp.rowLower[row] > -infinity) return kSlackLower;
    if (lp.rowUpper[row] < infinity) return kSlackUpper;
    return kSlackFree;
}

int32_t CUTSmirFromLpRow(const GomoryLpView& lp, const GomoryVarSpace& vars, const double* tableauRow, double b,
                         double* cut, double* rhs) {
    const int32_t n = lp.numCols, m = lp.numRows;
    std::vector<double> w(tableauRow, tableauRow + n + m);
    std::vector<double> bound(n, 0.0);
    std::vector<int32_t> shift(n, kShiftNone);
    for (int32_t c = 0; c < n; ++c) {
        double lo = vars.lower[c], up = vars.upper[c];
        // Integer points satisfy the rounded bounds, and only an integral
        // shift keeps the shifted variable integral.
        if (isIntegerType(vars.types[c])) {
            if (lo > -vars.infinity) lo = std::ceil(lo - kBoundNoise);
            if (up < vars.infinity) up = std::floor(up + kBoundNoise);
        }
        if (lo == 0.0) continue;
        if (lo > -vars.infinity) {
            shift[c] = kShiftLower;
            bound[c] = lo;
            b -= w[c] * lo;
        } else if (up < vars.infinity) {
            shift[c] = kShiftUpper;
            bound[c] = up;
            b -= w[c] * up;
            w[c] = -w[c];
        } else {
            return 1;  // a free variable: no nonnegative form
        }
    }
    // A free row's slack has no sign either.
    for (int32_t i = lp.numEqRows; i < m; ++i)
        if (lpRowSlack(lp, vars.infinity, i) == kSlackFree && std::fabs(w[n + i]) > kZeroCoef) return 1;

    const double f0 = b - std::floor(b);
    bool integerColumn = false;
    for (int32_t c = 0; c < n + m; ++c) {
        if (c < n && isIntegerType(vars.types[c])) {
            if (std::fabs(w[c]) > kZeroCoef) integerColumn = true;
            const double fl = std::floor(w[c]);
            w[c] = -(std::fmin(w[c] - fl, f0) + fl * f0);
        } else {
            w[c] = -std::fmax(0.0, w[c]);
        }
    }
    if (!integerColumn) return 1;
    double r = -std::ceil(b) * f0;

    for (int32_t c = 0; c < n; ++c) {
        if (shift[c] == kShiftUpper) {
            cut[c] = -w[c];
            r -= w[c] * bound[c];
        } else {
            cut[c] = w[c];
            if (shift[c] == kShiftLower) r += w[c] * bound[c];
        }
    }
    // Slacks back in the variables: s = a.x - lower or s = upper - a.x;
    // equality slacks are 0.
    for (int32_t j = 0; j < n; ++j) {
        for (int64_t k = lp.colStarts[j]; k < lp.colStarts[j + 1]; ++k) {
            const int32_t i = lp.rowIndex[k];
            const int32_t kind = lpRowSlack(lp, vars.infinity, i);
            if (kind == kSlackLower) cut[j] += lp.values[k] * w[n + i];
            else if (kind == kSlackUpper) cut[j] -= lp.values[k] * w[n + i];
        }
    }
    for (int32_t i = lp.numEqRows; i < m; ++i) {
        const int32_t kind = lpRowSlack(lp, vars.infinity, i);
        if (kind == kSlackLower) r += w[n + i] * lp.rowLower[i];
        else if (kind == kSlackUpper) r -= w[n + i] * lp.rowUpper[i];
    }
    *rhs = r;
    return 0;
}

void cutsDropTinyCoefs(const GomoryVarSpace& vars, int32_t n, double* cut, double* rhs) {
    for (int32_t j = 0; j < n; ++j) {
        const double c = cut[j];
        if (!(std::fabs(c) > kZeroCoef && std::fabs(c) < 1e-8)) continue;
        // c.x is smallest at the lower bound when c > 0, at the upper when c < 0.
        const double bnd = c > 0.0 ? vars.lower[j] : vars.upper[j];
        if (std::fabs(bnd) >= vars.infinity) continue;
        cut[j] = 0.0;
        // The term's share at that bound; on the near side of 0 leaving it
        // out only loosens the cut.
        if (c * bnd < 0.0) *rhs -= c * bnd;
    }
}

}  // namespace quarix
