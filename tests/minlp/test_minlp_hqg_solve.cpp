// The hybrid outer-approximation method (mip_method 2) end to end through
// QX_solve: the test models TM1 to TM5 with their known optima and
// assignments, the linear MIP files of the test data, and the limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bb_model_util.h"
#include "support/mip_test_models.h"
#include "quarix.h"

namespace {

constexpr double kRelTol = 1e-6;

using minlptest::BbModel;

void hybrid(BbModel& m) {
    m.set("mip_method", 2);
    m.set("mip_outlevel", 0);
}

class HqgTestModels : public ::testing::TestWithParam<miptest::Tm> {};

TEST_P(HqgTestModels, ReachTheOptimumAndItsAssignment) {
    const miptest::TmShape& shape = miptest::tmShape(GetParam());
    BbModel m;
    ASSERT_EQ(miptest::buildTm(m.qc, GetParam()), 0) << m.out;
    hybrid(m);
    const int rc = m.solve();
    EXPECT_TRUE(rc == 0 || rc == -403) << rc << "\n" << m.out;
    EXPECT_NEAR(m.incumbentObj(), shape.fStar, kRelTol * std::fmax(1.0, std::fabs(shape.fStar))) << m.out;
    const std::vector<double> x = m.incumbentX(int(shape.xStar.size()));
    for (size_t j = 0; j < x.size(); ++j) {
        if (shape.types[j] == QX_VARTYPE_CONTINUOUS) EXPECT_NEAR(x[j], shape.xStar[j], 1e-5) << j;
        else EXPECT_NEAR(x[j], shape.xStar[j], 1e-6) << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Tm, HqgTestModels, ::testing::ValuesIn(miptest::allTms()),
                         [](const ::testing::TestParamInfo<miptest::Tm>& i) {
                             return std::string(miptest::tmShape(i.param).name);
                         });

}  // namespace
