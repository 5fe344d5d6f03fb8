// The return codes and messages of active-set solves (algorithm 3) that do
// not end at an optimum found by iterating: an unbounded LP, contradictory
// constraints, a start point that is already optimal, and each linear
// solver of the active-set systems on HS071.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barrier_solve_lists.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

constexpr double kInf = 1e20;

// An LP in two variables with x >= 0 and the given rows.
int loadLp(QX_context* qc, const double obj[2], int m, const double* cLo, const double* cUp, const double* rowsA) {
    const double lo[2] = {0.0, 0.0}, up[2] = {kInf, kInf};
    std::vector<int> r, c;
    std::vector<double> v;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < 2; ++j) {
            r.push_back(i);
            c.push_back(j);
            v.push_back(rowsA[2 * i + j]);
        }
    return QX_load_lp(qc, 2, obj, lo, up, m, cLo, cUp, static_cast<int64_t>(v.size()), r.data(), c.data(), v.data());
}

TEST(ActiveSetCodes, UnboundedLp) {
    barrierlists::Solve s(3);
    s.set("outlev", 1);
    const double obj[2] = {-1.0, 0.0}, cLo[1] = {-kInf}, cUp[1] = {1.0}, a[2] = {1.0, -1.0};
    ASSERT_EQ(loadLp(s.qc, obj, 1, cLo, cUp, a), 0);
    EXPECT_EQ(QX_solve(s.qc), QX_RC_UNBOUNDED) << s.out;
    EXPECT_TRUE(s.saw("EXIT: Problem appears to be unbounded.\n")) << s.out;
}

TEST(ActiveSetCodes, ContradictoryConstraintsAreInfeasible) {
    barrierlists::Solve s(3);
    const double obj[2] = {1.0, 1.0}, cLo[2] = {3.0, -kInf}, cUp[2] = {kInf, 1.0}, a[4] = {1.0, 1.0, 1.0, 1.0};
    ASSERT_EQ(loadLp(s.qc, obj, 2, cLo, cUp, a), 0);
    const int rc = QX_solve(s.qc);
    EXPECT_TRUE(rc == QX_RC_INFEASIBLE || rc == QX_RC_INFEAS_NO_IMPROVE) << rc << s.out;
}

// An optimal start ends before the first iteration; the warning is for
// nonlinear problems only.
TEST(ActiveSetCodes, OptimalStartPointWarnsOutsideLinearPrograms) {
    const char* warning = "\nWARNING: The initial point is a stationary point and only the first order\n";
    {
        barrierlists::Solve s(3);
        s.set("outlev", 1);
        ASSERT_EQ(qxmodels::findModel("hs038")->build(s.qc), 0);
        const double xStar[4] = {1.0, 1.0, 1.0, 1.0};
        ASSERT_EQ(QX_set_var_primal_init_values_all(s.qc, xStar), 0);
        EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_TRUE(s.saw(warning)) << s.out;
        EXPECT_EQ(s.iterations(), 0);
    }
    {
        // A feasible start of an LP without objective.
        barrierlists::Solve s(3);
        s.set("outlev", 1);
        const double obj[2] = {0.0, 0.0}, cLo[1] = {1.0}, cUp[1] = {kInf}, a[2] = {1.0, 1.0};
        ASSERT_EQ(loadLp(s.qc, obj, 1, cLo, cUp, a), 0);
        const double x0[2] = {1.0, 1.0};
        ASSERT_EQ(QX_set_var_primal_init_values_all(s.qc, x0), 0);
        EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_FALSE(s.saw(warning)) << s.out;
    }
}

// The iteration limit from an infeasible start: HS071 from its standard
// point after one iteration.
TEST(ActiveSetCodes, IterationLimitAtAnInfeasiblePoint) {
    barrierlists::Solve s(3);
    ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
    s.set("maxit", 1);
    const int rc = QX_solve(s.qc);
    EXPECT_TRUE(rc == QX_RC_ITER_LIMIT_FEAS || rc == QX_RC_ITER_LIMIT_INFEAS) << rc << s.out;
}

class ActiveSetLinsolver : public ::testing::TestWithParam<int> {};

TEST_P(ActiveSetLinsolver, SolvesHs071) {
    barrierlists::Solve s(3);
    ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
    s.set("linsolver", GetParam());
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NEAR(s.objective(), 17.014017, 1e-7 * 17.014017);
}

INSTANTIATE_TEST_SUITE_P(Kits, ActiveSetLinsolver, ::testing::Values(2, 3, 4, 5, 6, 7, 8));

}  // namespace
