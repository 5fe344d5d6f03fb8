// Every clique and MIR cut that reaches a node pool holds at every
// integer-feasible point of the model (enumerated) and cuts off the
// fractional point it was separated at.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cuts_test_util.h"

using namespace minlptest;

namespace {

// Looser than kFeasTol on purpose: a grid point may break a row by up to 1e-9 and still be
// enumerated, so a cut gets more slack than that before it counts as invalid.
constexpr double kFeasTol = 1e-9;
constexpr double kCutTol = 1e-7;
constexpr double kGridStep = 0.125;  // continuous values; the models' vertices lie on it

struct Case {
    const char* name;
    std::vector<int> types;
    std::vector<Row> rows;
    std::vector<double> x;  // fractional and satisfying the rows
    int family;
};

// Calls fn on every point of the integer grid (continuous on kGridStep)
// inside the variable bounds that satisfies the rows.
void forEachFeasible(const Case& c, const QX_context* qc, const std::function<void(const std::vector<double>&)>& fn) {
    const int n = static_cast<int>(c.types.size());
    std::vector<double> p(n);
    // Depth-first over the variables, one level per index. All levels share p, and each overwrites
    // its own entry, so nothing needs restoring; fn sees p only for the duration of the call.
    std::function<void(int)> walk = [&](int j) {
        if (j == n) {
            for (const Row& r : c.rows) {
                double v = r.constant;
                for (const auto& t : r.terms) v += t.second * p[t.first];
                if (v < r.lo - kFeasTol || v > r.up + kFeasTol) return;
            }
            fn(p);
            return;
        }
        const double step = c.types[j] == kC ? kGridStep : 1.0;
        // Bounds come from the built model, not from the Case, and must be finite or the loop
        // would not end. Both steps, 1 and 0.125, are exact in binary, so v gathers no rounding
        // error over small ranges.
        for (double v = qc->prob.xLoBnds[j]; v <= qc->prob.xUpBnds[j] + 1e-12; v += step) {
            p[j] = v;
            walk(j + 1);
        }
    };
    walk(0);
}

// Without this, gtest would print a failing parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CutsValidity : public ::testing::TestWithParam<Case> {};

TEST_P(CutsValidity, PoolCutsHoldAtEveryIntegerPointAndCutOffTheNodePoint) {
    const Case& c = GetParam();
    CutOptions o;
    (c.family == kMinlpCutClique ? o.clique : o.mir) = 2;
    CutsModel m(c.types, c.rows, o);
    NodePool pool(m.qc);
    // The same context serves as master and node, so the statistics checked at the end are those
    // of this single separation.
    ASSERT_EQ(quarix::CUTSseparate(m.qc, m.qc, 0, pool.pool, c.x.data(), nullptr, nullptr, 1), 0);
    const int cuts = quarix::poolGetNumCuts(pool.pool);
    ASSERT_GT(cuts, 0) << "the model is built to have a violated cut";
    const int* start = quarix::poolGetRowStarts(pool.pool);
    const int* cols = quarix::poolGetColIndices(pool.pool);
    const double* a = quarix::poolGetCoefs(pool.pool);
    auto activity = [&](int i, const std::vector<double>& p) {
        double s = 0.0;
        for (int k = start[i]; k < start[i + 1]; ++k) s += a[k] * p[cols[k]];
        return s;
    };
    int points = 0;
    // A failed ASSERT inside the lambda returns from the lambda only: the remaining cuts are
    // skipped for that point, and the enumeration goes on.
    forEachFeasible(c, m.qc, [&](const std::vector<double>& p) {
        ++points;
        for (int i = 0; i < cuts; ++i)
            ASSERT_LE(activity(i, p), quarix::poolGetUpBnd(pool.pool, i) + kCutTol) << "cut " << i;
    });
    // With no feasible point the validity check above would pass without testing anything.
    EXPECT_GT(points, 0);
    for (int i = 0; i < cuts; ++i) {
        EXPECT_EQ(quarix::poolGetFamilies(pool.pool)[i], c.family);
        EXPECT_GT(activity(i, c.x), quarix::poolGetUpBnd(pool.pool, i) + 0.001);
    }
    EXPECT_EQ(m.stats(c.family).nodeCuts, cuts);
}

// Each point satisfies its rows yet violates an implied cut. In "triangle" every pair sums to 1,
// but at most one binary can be 1, so the clique sum 1.5 exceeds 1. In "mixed_row", 2*1.5 - 0 = 3
// meets the row, while rounding it gives x0 - x1 <= 1, which 1.5 breaks.
const Case kCases[] = {
    {"triangle", {kB, kB, kB},
     {{{{0, 1.0}, {1, 1.0}}, -kInf, 1.0}, {{{1, 1.0}, {2, 1.0}}, -kInf, 1.0}, {{{0, 1.0}, {2, 1.0}}, -kInf, 1.0}},
     {0.5, 0.5, 0.5}, kMinlpCutClique},
    {"two_triangles", {kB, kB, kB, kB},
     {{{{0, 1.0}, {1, 1.0}}, -kInf, 1.0}, {{{1, 1.0}, {2, 1.0}}, -kInf, 1.0}, {{{0, 1.0}, {2, 1.0}}, -kInf, 1.0},
      {{{2, 1.0}, {3, 1.0}}, -kInf, 1.0}, {{{1, 1.0}, {3, 1.0}}, -kInf, 1.0}},
     {0.5, 0.25, 0.5, 0.5}, kMinlpCutClique},
    {"integer_knapsack", {kI, kI, kC}, {{{{0, 2.0}, {1, 2.0}, {2, -1.0}}, -kInf, 3.0}}, {0.75, 0.75, 0.0},
     kMinlpCutMir},
    {"mixed_row", {kI, kC}, {{{{0, 2.0}, {1, -1.0}}, -kInf, 3.0}}, {1.5, 0.0}, kMinlpCutMir},
    {"lower_bound_row", {kI, kI, kC}, {{{{0, 2.0}, {1, 2.0}, {2, 1.0}}, 1.0, kInf}}, {0.25, 0.25, 0.0},
     kMinlpCutMir},
};

INSTANTIATE_TEST_SUITE_P(Models, CutsValidity, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
