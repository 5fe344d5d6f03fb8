// Lift-and-project cuts of a node relaxation solved by the interior-point
// method: on TM1 and TM2 every stored cut holds at every feasible
// mixed-integer point, and the run leaves the context's point, values,
// derivatives and objective as the solve left them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "node_relaxation_util.h"
#include "support/mip_test_models.h"

namespace {

using miptest::Tm;

// Every feasible point of a test model: the integer points of the box and
// the two ends of the continuous variable's feasible interval.
template <typename F>
void forEachFeasible(Tm tm, F&& f) {
    const miptest::TmShape& s = miptest::tmShape(tm);
    const size_t n = s.types.size();
    std::vector<double> p(n, 0.0);
    size_t cont = n;
    for (size_t j = 0; j < n; ++j)
        if (s.types[j] == QX_VARTYPE_CONTINUOUS) cont = j;
    std::function<void(size_t)> walk = [&](size_t j) {
        if (j == n) {
            double lo = s.lo[cont], up = s.up[cont];
            if (tm == Tm::k1)  // exp(0.5x) <= 2 + 4y1 + 6y2 + 1.5n and x <= 3 + 2.5y3
                up = std::min({up, 3.0 + 2.5 * p[3], 2.0 * std::log(2.0 + 4.0 * p[1] + 6.0 * p[2] + 1.5 * p[4])});
            for (double e : {lo, up}) {
                p[cont] = e;
                if (miptest::evaluateTm(tm, p).violation <= 1e-9) f(p);
            }
            return;
        }
        if (j == cont) {
            walk(j + 1);
            return;
        }
        for (double v = s.lo[j]; v <= s.up[j] + 1e-9; v += 1.0) {
            p[j] = v;
            walk(j + 1);
        }
    };
    walk(0);
}

class LiftProjectNode : public ::testing::TestWithParam<Tm> {};

TEST_P(LiftProjectNode, CutsHoldAtEveryFeasiblePoint) {
    const Tm tm = GetParam();
    minlptest::NodeRelaxation s([&](QX_context* qc) { return miptest::buildTm(qc, tm); }, 0, 1);
    EXPECT_EQ(s.solve(kMinlpCutLiftProject), 0) << s.out;
    ASSERT_GE(s.cuts(kMinlpCutLiftProject), 1);
    double worst = -DBL_MAX;
    int feasible = 0;
    forEachFeasible(tm, [&](const std::vector<double>& p) {
        ++feasible;
        for (int i = 0; i < s.cuts(kMinlpCutLiftProject); ++i) worst = std::max(worst, s.excess(kMinlpCutLiftProject, i, p));
    });
    EXPECT_GT(feasible, 0);
    EXPECT_LE(worst, 1e-6);
}

// The evaluations at the refinement points go through the context's own
// arrays: afterwards they hold the solve's results again.
TEST_P(LiftProjectNode, ContextResultsUnchanged) {
    const Tm tm = GetParam();
    minlptest::NodeRelaxation with([&](QX_context* qc) { return miptest::buildTm(qc, tm); }, 0, 1);
    minlptest::NodeRelaxation without([&](QX_context* qc) { return miptest::buildTm(qc, tm); }, 0, 0);
    EXPECT_EQ(with.solve(kMinlpCutLiftProject), 0);
    without.solve(kMinlpCutLiftProject);
    ASSERT_GE(with.cuts(kMinlpCutLiftProject), 1);
    EXPECT_EQ(without.cuts(kMinlpCutLiftProject), 0);
    const QxProblemData& a = with.qc->prob;
    const QxProblemData& b = without.qc->prob;
    auto same = [](const double* u, const double* v, int64_t n, const char* what) {
        for (int64_t k = 0; k < n; ++k) EXPECT_NEAR(u[k], v[k], 1e-12 * (1.0 + std::fabs(v[k]))) << what << " " << k;
    };
    same(a.x, b.x, a.numVars, "x");
    same(a.c, b.c, a.numCons, "c");
    same(a.objGradValues, b.objGradValues, a.numVars, "objective gradient");
    same(a.jacValues, b.jacValues, a.jacNnz, "Jacobian");
    EXPECT_NEAR(a.objValue, b.objValue, 1e-12 * (1.0 + std::fabs(b.objValue)));
    same(with.x.data(), without.x.data(), static_cast<int64_t>(with.x.size()), "node point");
}

INSTANTIATE_TEST_SUITE_P(TestModels, LiftProjectNode, ::testing::Values(Tm::k1, Tm::k2),
                         [](const ::testing::TestParamInfo<Tm>& i) { return i.param == Tm::k1 ? "TM1" : "TM2"; });

}  // namespace
