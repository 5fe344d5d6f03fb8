// Gomory cuts from the simplex tableau of an optimal LP basis: for every
// basis position held by an integer column with a fractional value, its
// tableau row over the columns and the row slacks is an identity that every
// point of the LP's rows satisfies; the rounding step turns it into a cut.
#include <cmath>
#include <vector>

#include "lpcuts/lpcuts_clp_flat.h"
#include "minlp/cuts_gomory_lp.h"

namespace quarix {

namespace {

// A value this close to an integer makes no candidate.
constexpr double kFractionalGap = 0.01;

bool fractional(double v) { return std::fabs(v - std::floor(v)) > kFractionalGap && std::fabs(v - std::ceil(v)) > kFractionalGap; }

// D: the columns' values, then each row's slack as lpRowSlack measures it.
std::vector<double> pointWithSlacks(const GomoryLpView& lp, double infinity) {
    const int32_t n = lp.numCols, m = lp.numRows;
    std::vector<double> d(static_cast<size_t>(n) + m, 0.0);
    for (int32_t j = 0; j < n; ++j) {
        d[j] = lp.x[j];
        for (int64_t k = lp.colStarts[j]; k < lp.colStarts[j + 1]; ++k) d[n + lp.rowIndex[k]] += lp.values[k] * lp.x[j];
    }
    for (int32_t i = 0; i < m; ++i) {
        switch (lpRowSlack(lp, infinity, i)) {
            case kSlackEquality: case kSlackLower: d[n + i] -= lp.rowLower[i]; break;
            case kSlackUpper: d[n + i] = lp.rowUpper[i] - d[n + i]; break;
            default: break;
        }
    }
    return d;
}

}  // namespace

int32_t gomoryCutsFromBasis(Clp_Simplex* h, const GomoryLpView& lp, const GomoryVarSpace& vars, DenseCuts* out) {
    const int32_t n = lp.numCols, m = lp.numRows;
    std::vector<int32_t> basics(static_cast<size_t>(m) + 1, -1);
    if (m < 1 || Clp_getBasics(h, basics.data()) != 1) return kGomoryLpNoBasis;
    const std::vector<double> d = pointWithSlacks(lp, vars.infinity);

    std::vector<int32_t> candidate(n, 0);
    int32_t candidates = 0;
    for (int32_t j = 0; j < n; ++j) {
        if ((vars.types[j] == 1 || vars.types[j] == 2) && fractional(d[j])) {
            candidate[j] = 1;
            ++candidates;
        }
    }
    if (candidates == 0) return kGomoryLpNoCandidate;

    out->numCols = n;
    std::vector<double> row(static_cast<size_t>(n) + m), cut(n);
    for (int32_t g = 0; g < m; ++g) {
        const int32_t v = basics[g];
        if (v < 0 || v >= n || !candidate[v]) continue;
        if (Clp_getBInvARow(h, g, row.data(), row.data() + n) != 1) continue;
        // The engine's row variables enter as -activity: the B^-1 part,
        // negated, is the coefficient of each row activity; measured in a
        // complemented slack it changes sign once more.
        for (int32_t i = 0; i < m; ++i) {
            row[n + i] = -row[n + i];
            if (lpRowSlack(lp, vars.infinity, i) == kSlackUpper) row[n + i] = -row[n + i];
        }
        double b = 0.0;
        for (int32_t c = 0; c < n + m; ++c) b += row[c] * d[c];
        double rhs = 0.0;
        if (CUTSmirFromLpRow(lp, vars, row.data(), b, cut.data(), &rhs) != 0) continue;
        cutsDropTinyCoefs(vars, n, cut.data(), &rhs);
        out->coefs.insert(out->coefs.end(), cut.begin(), cut.end());
        out->rhs.push_back(rhs);
    }
    return kGomoryLpDone;
}

}  // namespace quarix
