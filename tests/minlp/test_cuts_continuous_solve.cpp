// The cuts of the node relaxations' continuous solves inside the older
// branch and bound (mip_method 4) through QX_solve: TM1 and TM2 with the
// Gomory and lift-and-project cuts reach their optima, and the final
// report counts the cuts the relaxations handed over.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "support/mip_test_models.h"
#include "quarix.h"

namespace {

using miptest::Tm;

constexpr int kOlderBb = 4;

int reportCount(const std::string& out, const std::string& label) {
    const size_t at = out.find(label);
    if (at == std::string::npos) return -1;
    return std::stoi(out.substr(out.find('=', at) + 1));
}

class ContinuousCuts : public ::testing::TestWithParam<Tm> {};

TEST_P(ContinuousCuts, ReachTheOptimumAndAreCountedInTheReport) {
    qxtest::ApiContext t;
    ASSERT_EQ(miptest::buildTm(t.qc, GetParam()), 0) << t.out;
    for (const char* name : {"mip_gomory", "mip_liftproject"}) ASSERT_EQ(QX_set_int_param_by_name(t.qc, name, 1), 0);
    // The other families off, so that the report's total is these two.
    for (const char* name : {"mip_knapsack", "mip_zerohalf", "mip_clique", "mip_mir"})
        ASSERT_EQ(QX_set_int_param_by_name(t.qc, name, 0), 0);
    ASSERT_EQ(QX_set_int_param_by_name(t.qc, "mip_method", kOlderBb), 0);
    const int rc = QX_solve(t.qc);
    EXPECT_TRUE(rc == 0 || rc == QX_RC_MIP_EXH_FEAS) << rc << "\n" << t.out;
    const miptest::TmShape& s = miptest::tmShape(GetParam());
    double f = 0.0;
    ASSERT_EQ(QX_get_mip_incumbent_obj(t.qc, &f), 0) << t.out;
    EXPECT_NEAR(f, s.fStar, 1e-6 * std::fabs(s.fStar));
    const int gomory = reportCount(t.out, "  # of gomory mixed-integer cuts        = ");
    const int liftProject = reportCount(t.out, "  # of lift and project cuts        = ");
    EXPECT_GE(gomory, 0) << t.out;
    EXPECT_GE(liftProject, 0) << t.out;
    EXPECT_GE(gomory + liftProject, 1) << t.out;
    EXPECT_EQ(reportCount(t.out, "# of cuts                           = "), gomory + liftProject) << t.out;
}

INSTANTIATE_TEST_SUITE_P(TestModels, ContinuousCuts, ::testing::Values(Tm::k1, Tm::k2),
                         [](const ::testing::TestParamInfo<Tm>& i) { return i.param == Tm::k1 ? "TM1" : "TM2"; });

}  // namespace
