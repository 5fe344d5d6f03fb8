// Zero-half cuts at the root: a single all-integer linear row whose
// coefficients turn all even and whose right-hand side turns odd after
// division by their common divisor gives the halved row with the
// right-hand side rounded down.
#include <cmath>
#include <vector>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

// Derives zero-half rows from the linear constraints of the root problem. CUTSderiveZeroHalf
// passes over the Jacobian triplets twice, first to find linear rows whose variables and
// coefficients are all integer, then to gather those rows contiguously. Their finite sides go to
// singleRow as <= rows, which reduces them with the two gcd helpers, tests parity and appends the
// halved row to the store.
constexpr int32_t kMaxCandidates = 10000;
constexpr double kIntegerTol = 1e-15;

// The single-row rule on one side a x <= u.
void singleRow(QX_context* ctx, MINLPlinCons* store, const int32_t* vars, std::vector<double> a, double u) {
    const int32_t k = static_cast<int32_t>(a.size());
    // For 6x + 12y <= 15 the coefficients give 6 and the pair (6, 15) gives 3, so the row becomes
    // 2x + 4y <= 5.
    const double g = CUTSgcdPair(CUTSgcdOfValues(a.data(), k), u);
    if (g > 1.0) {
        for (double& v : a) v /= g;
        u /= g;
    }
    // An even right-hand side halves to an integer, so rounding down would gain nothing over the
    // row itself.
    if (std::fabs(std::fmod(u, 2.0)) <= kCutsEps) return;
    double w = -HUGE_VAL;
    for (double& v : a) {
        if (!(std::fabs(std::fmod(v, 2.0)) < kCutsEps)) return;
        v /= 2.0;
        w = std::fmax(w, v);
    }
    if (w == 0.0) return;
    // With even coefficients the halved left side is an integer at integer points, so the right
    // side may be floored: 2x + 4y <= 5 gives x + 2y <= 2.
    CUTSaddRowToLinCons(ctx, store, kMinlpCutZeroHalf, k, 0, vars, std::floor(u / 2.0), a.data());
}

}  // namespace

// Euclid's algorithm on doubles, with remainders below kCutsEps taken as zero: (12, 18) goes to
// (18, 12), then (12, 6), and returns 6. Anything below kCutsEps, negatives included, counts as
// absent, and two absent values give 1 so that the result can be a divisor.
double CUTSgcdPair(double a, double b) {
    if (a < kCutsEps && b < kCutsEps) return 1.0;
    if (a < kCutsEps) return b;
    if (b < kCutsEps) return a;
    for (;;) {
        const double r = std::fmod(a, b);
        if (r < kCutsEps) return b;
        a = b;
        b = r;
    }
}

// Folds the absolute values pairwise and skips zeros. An empty or all-zero array gives 1.
double CUTSgcdOfValues(const double* v, int32_t k) {
    if (k == 0) return 1.0;
    if (k == 1) return std::fabs(v[0]) < kCutsEps ? 1.0 : std::fabs(v[0]);
    double g = 0.0;
    for (int32_t i = 0; i < k; ++i) {
        const double a = std::fabs(v[i]);
        if (a <= kCutsEps) continue;
        g = g < kCutsEps ? a : CUTSgcdPair(g, a);
    }
    return g < kCutsEps ? 1.0 : g;
}

void CUTSderiveZeroHalf(QX_context* ctx, const double* jacValues, MINLPlinCons* store, int32_t* examined,
                        int32_t* derived) {
    *examined = 0;
    *derived = 0;
    const QxProblemData& p = ctx->prob;
    const int32_t m = p.numCons;
    if (m == 0 || p.cTypes == nullptr) return;
    // state is -1 once a row is rejected, which is final, and 0 while no entry has been accepted.
    // For the surviving rows count is the exact row length that the second pass relies on.
    std::vector<int32_t> state(m, 0), count(m, 0);
    for (int64_t e = 0; e < p.jacNnz; ++e) {
        if (cutsTimeLimitReached(ctx)) return;
        const int32_t i = p.jacIndexCons[e];
        if (p.cTypes[i] != QXL_CONTYPE_LINEAR || state[i] == -1) continue;
        const int32_t t = cutsVarType(ctx, p.jacIndexVars[e]);
        int32_t rounded = 0;
        if ((t == QXL_VARTYPE_INTEGER || t == QXL_VARTYPE_BINARY) &&
            nearestIntegerWithin(&rounded, kIntegerTol, jacValues[e]) != 0) {
            ++state[i];
            ++count[i];
        } else {
            state[i] = -1;
        }
    }
    std::vector<int32_t> slot(m, -1), candidates;
    // Rows beyond the cap keep slot -1 and are skipped by the gathering pass.
    for (int32_t i = 0; i < m && static_cast<int32_t>(candidates.size()) < kMaxCandidates; ++i)
        if (state[i] > 0) {
            slot[i] = static_cast<int32_t>(candidates.size());
            candidates.push_back(i);
        }
    if (candidates.empty()) return;
    *examined = static_cast<int32_t>(candidates.size());
    std::vector<int32_t> start(candidates.size() + 1, 0);
    // Prefix sums: lengths 3 and 2 give starts 0, 3, 5, and the last one sizes the arrays.
    for (size_t s = 0; s < candidates.size(); ++s) start[s + 1] = start[s] + count[candidates[s]];
    std::vector<int32_t> vars(start.back()), fill(candidates.size(), 0);
    std::vector<double> values(start.back());
    for (int64_t e = 0; e < p.jacNnz; ++e) {
        if (cutsTimeLimitReached(ctx)) return;
        const int32_t s = slot[p.jacIndexCons[e]];
        if (s < 0) continue;
        const int32_t at = start[s] + fill[s]++;
        vars[at] = p.jacIndexVars[e];
        values[at] = jacValues[e];
    }
    // singleRow does not report whether it stored a row, so the number derived comes from the
    // growth of the store.
    const int32_t before = LINCONSgetNumRows(store);
    const double range = ctx->opt.bndrange;
    for (size_t s = 0; s < candidates.size(); ++s) {
        if (cutsTimeLimitReached(ctx)) return;
        const int32_t c = candidates[s];
        const double* a = values.data() + start[s];
        const int32_t k = count[c];
        // A constant term of the row moves to its bounds.
        const double constant = ctx->api.cConstants != nullptr ? ctx->api.cConstants[c] : 0.0;
        // The lower side enters negated: 2x >= -5 becomes -2x <= 5 and yields -x <= 2. Rounding
        // the side up only relaxes it, so the derived row stays valid. An equality row is tried on
        // both sides.
        if (p.cLoBnds[c] > -range) {
            std::vector<double> negated(a, a + k);
            for (double& v : negated) v = -v;
            singleRow(ctx, store, vars.data() + start[s], std::move(negated), std::ceil(-(p.cLoBnds[c] - constant)));
        }
        if (p.cUpBnds[c] < range)
            singleRow(ctx, store, vars.data() + start[s], std::vector<double>(a, a + k),
                      std::ceil(p.cUpBnds[c] - constant));
    }
    *derived = LINCONSgetNumRows(store) - before;
    cutsSetRootCuts(CUTSstatsOf(ctx, kMinlpCutZeroHalf), *derived);
}

}  // namespace quarix
