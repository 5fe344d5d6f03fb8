// The older branch and bound (mip_method 4) end to end through QX_solve:
// small models with known optima under every branching and selection rule,
// a model-fixed integer under value branching, the node limit, the
// node callback's stop, and the quick MIP files of the test data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bb_model_util.h"
#include "context/context.h"
#include "support/mip_test_models.h"
#include "quarix.h"

namespace {

constexpr double kRelTol = 1e-6;

using minlptest::BbModel;
using minlptest::MipFile;
using minlptest::loadMipFile;
using minlptest::mipFileTestName;

// max 8 x0 + 11 x1 + 6 x2 + 4 x3 s.t. 5 x0 + 7 x1 + 4 x2 + 3 x3 <= 14,
// binaries: optimum 21 at (0, 1, 1, 1); the relaxation is fractional.
void knapsack(BbModel& m) {
    m.addVars(4);
    const double p[] = {8, 11, 6, 4}, w[] = {5, 7, 4, 3};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(QX_set_var_type(m.qc, j, QX_VARTYPE_BINARY), 0);
        EXPECT_EQ(QX_set_var_lobnd(m.qc, j, 0.0), 0);
        EXPECT_EQ(QX_set_var_upbnd(m.qc, j, 1.0), 0);
        EXPECT_EQ(QX_add_obj_linear_term(m.qc, j, p[j]), 0);
    }
    int c = -1;
    EXPECT_EQ(QX_add_con(m.qc, &c), 0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(QX_add_con_linear_term(m.qc, c, j, w[j]), 0);
    EXPECT_EQ(QX_set_con_upbnd(m.qc, c, 14.0), 0);
    EXPECT_EQ(QX_set_obj_goal(m.qc, QX_OBJGOAL_MAXIMIZE), 0);
}
const std::vector<double> kKnapsackX = {0, 1, 1, 1};

// min (x0 - 1.3)^2 + (x1 - 2.6)^2 + x2 over integers x0, x1 in [0, 5], a
// continuous x2 in [0, 5] with x0 + x1 - x2 <= 3.5: optimum 0.09 + 0.36 at
// (1, 2, 0), ahead of (1, 3, 0.5) at 0.75.
void quadratic(BbModel& m) {
    m.addVars(3);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(QX_set_var_lobnd(m.qc, j, 0.0), 0);
        EXPECT_EQ(QX_set_var_upbnd(m.qc, j, 5.0), 0);
    }
    EXPECT_EQ(QX_set_var_type(m.qc, 0, QX_VARTYPE_INTEGER), 0);
    EXPECT_EQ(QX_set_var_type(m.qc, 1, QX_VARTYPE_INTEGER), 0);
    EXPECT_EQ(QX_add_obj_quadratic_term(m.qc, 0, 0, 1.0), 0);
    EXPECT_EQ(QX_add_obj_quadratic_term(m.qc, 1, 1, 1.0), 0);
    EXPECT_EQ(QX_add_obj_linear_term(m.qc, 0, -2.6), 0);
    EXPECT_EQ(QX_add_obj_linear_term(m.qc, 1, -5.2), 0);
    EXPECT_EQ(QX_add_obj_linear_term(m.qc, 2, 1.0), 0);
    EXPECT_EQ(QX_add_obj_constant(m.qc, 1.69 + 6.76), 0);
    int c = -1;
    EXPECT_EQ(QX_add_con(m.qc, &c), 0);
    EXPECT_EQ(QX_add_con_linear_term(m.qc, c, 0, 1.0), 0);
    EXPECT_EQ(QX_add_con_linear_term(m.qc, c, 1, 1.0), 0);
    EXPECT_EQ(QX_add_con_linear_term(m.qc, c, 2, -1.0), 0);
    EXPECT_EQ(QX_set_con_upbnd(m.qc, c, 3.5), 0);
}
const std::vector<double> kQuadraticX = {1, 2, 0};

struct Rules {
    int branch;
    int select;
};

class BbRules : public ::testing::TestWithParam<Rules> {};

void expectOptimum(BbModel& m, int rc, double fStar, const std::vector<double>& xStar) {
    EXPECT_TRUE(rc == 0 || rc == -403) << rc << "\n" << m.out;
    EXPECT_NEAR(m.incumbentObj(), fStar, kRelTol * std::fabs(fStar));
    const std::vector<double> x = m.incumbentX(int(xStar.size()));
    for (size_t j = 0; j < xStar.size(); ++j) EXPECT_NEAR(x[j], xStar[j], 1e-6) << j;
}

// The model under the rules; its node count.
int solveUnder(const Rules& r, void (*build)(BbModel&), double fStar, const std::vector<double>& xStar) {
    BbModel m;
    build(m);
    m.method4();
    m.set("mip_branchrule", r.branch);
    m.set("mip_selectrule", r.select);
    const int rc = m.solve();
    expectOptimum(m, rc, fStar, xStar);
    return m.nodes();
}

TEST_P(BbRules, KnapsackAndQuadraticReachTheirOptima) {
    const Rules r = GetParam();
    const int first = solveUnder(r, knapsack, 21.0, kKnapsackX);
    EXPECT_EQ(solveUnder(r, knapsack, 21.0, kKnapsackX), first);  // the same search twice
    solveUnder(r, quadratic, 0.45, kQuadraticX);
}

INSTANTIATE_TEST_SUITE_P(EveryRule, BbRules,
                         ::testing::Values(Rules{1, 1}, Rules{1, 2}, Rules{1, 3}, Rules{2, 1}, Rules{2, 2},
                                           Rules{2, 3}, Rules{3, 1}, Rules{3, 2}, Rules{3, 3}, Rules{4, 1},
                                           Rules{4, 2}, Rules{4, 3}));

TEST(BbSolve, ValueBranchingKeepsTheOptimumWithAModelFixedInteger) {
    // y = x0 is an integer fixed at 1 by its bounds and raises the
    // knapsack's capacity to 15; the items x1..x4 are integers in [0, 1].
    // Value branching took y first (distance 0 to the root point, equal
    // node bounds but no fixing level), made no child and lost the root.
    BbModel m;
    m.addVars(5);
    const double p[] = {0, 8, 11, 6, 4}, w[] = {-1, 5, 7, 4, 3};
    int c = -1;
    EXPECT_EQ(QX_add_con(m.qc, &c), 0);
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(QX_set_var_type(m.qc, j, QX_VARTYPE_INTEGER), 0);
        EXPECT_EQ(QX_set_var_lobnd(m.qc, j, j == 0 ? 1.0 : 0.0), 0);
        EXPECT_EQ(QX_set_var_upbnd(m.qc, j, 1.0), 0);
        EXPECT_EQ(QX_add_obj_linear_term(m.qc, j, p[j]), 0);
        EXPECT_EQ(QX_add_con_linear_term(m.qc, c, j, w[j]), 0);
    }
    EXPECT_EQ(QX_set_con_upbnd(m.qc, c, 14.0), 0);
    EXPECT_EQ(QX_set_obj_goal(m.qc, QX_OBJGOAL_MAXIMIZE), 0);
    m.method4();
    m.set("mip_branchrule", 4);
    const int rc = m.solve();
    expectOptimum(m, rc, 23.0, {1, 1, 1, 0, 1});  // 5 + 7 + 3 = 15
}

TEST(BbSolve, NodeLimitStopsWithItsCode) {
    BbModel m;
    knapsack(m);
    m.method4();
    m.set("mip_maxnodes", 2);
    m.set("mip_rounding", 0);
    m.set("mip_heuristic_diving", 0);
    const int rc = m.solve();
    EXPECT_TRUE(rc == -406 || rc == -416) << rc;
    EXPECT_LE(m.nodes(), 2);
}

TEST(BbSolve, TimeLimitCodeTellsWhetherAnIncumbentExists) {
    // With an integral start point the start is the incumbent when the loop
    // meets the limit (-401); without one there is none yet (-411).
    for (const bool start : {false, true}) {
        SCOPED_TRACE(start);
        BbModel m;
        knapsack(m);
        if (start) {
            const double zero[4] = {0, 0, 0, 0};
            EXPECT_EQ(QX_set_var_primal_init_values_all(m.qc, zero), 0);
        }
        m.method4();
        EXPECT_EQ(QX_set_double_param_by_name(m.qc, "mip_maxtime_real", 1e-9), 0);
        const int rc = m.solve();
        double f = 0.0;
        const bool incumbent = QX_get_mip_incumbent_obj(m.qc, &f) == 0;
        EXPECT_EQ(incumbent, start);
        EXPECT_EQ(rc, incumbent ? -401 : -411) << m.out;
    }
}

TEST(BbSolve, DivingModeBranchesWithoutRelaxationsAndStopsAtTwiceTheFirstFathom) {
    // mip_terminate 2 with the always-dive strategy: every node with a free
    // integer is branched at once (NORELAX in the log); the first node that
    // is solved and fathomed sets the count, and the run stops at twice it.
    BbModel m;
    knapsack(m);
    m.method4();
    m.qc->opt.mip_terminate = 2;  // the dive's own mode: no user value
    m.set("mip_heuristic_strategy", 1);
    m.set("mip_branchrule", 4);
    m.set("mip_selectrule", 1);
    m.set("mip_outlevel", 1);
    m.set("mip_outinterval", 1);
    const int rc = m.solve();
    EXPECT_TRUE(rc == -406 || rc == -416) << rc << "\n" << m.out;
    EXPECT_NE(m.out.find("NORELAX -999"), std::string::npos) << m.out;
    EXPECT_EQ(m.nodes() % 2, 0);
}

int stopAtOnce(QX_context*, const double*, const double*, void*) { return -504; }

TEST(BbSolve, NodeCallbackStopEndsTheSearch) {
    BbModel m;
    knapsack(m);
    m.method4();
    m.set("mip_outlevel", 1);
    EXPECT_EQ(QX_set_mip_node_callback(m.qc, stopAtOnce, nullptr), 0);
    const int rc = m.solve();
    EXPECT_EQ(rc, -504);
    EXPECT_NE(m.out.find("EXIT: "), std::string::npos) << m.out;
}

class BbMipFiles : public ::testing::TestWithParam<MipFile> {};

TEST_P(BbMipFiles, ReachTheirPublishedOptima) {
    const MipFile f = GetParam();
    BbModel m;
    if (!loadMipFile(m, f)) GTEST_SKIP() << f.name << " is absent";
    m.method4();
    const int rc = m.solve();
    EXPECT_TRUE(rc == 0 || rc == -403) << rc;
    EXPECT_NEAR(m.incumbentObj(), f.fStar, kRelTol * std::fabs(f.fStar));
}

INSTANTIATE_TEST_SUITE_P(Quick, BbMipFiles,
                         ::testing::Values(MipFile{"p0033.mps", 3089.0}, MipFile{"flugpl.mps", 1201500.0}),
                         mipFileTestName);

}  // namespace

// The test models TM1 to TM5 under every branching rule (strong branching
// included) and selection rule.
struct TmCase {
    miptest::Tm model;
    int branch;
};

class BbTestModels : public ::testing::TestWithParam<TmCase> {};

TEST_P(BbTestModels, ReachTheOptimumUnderEverySelectionRule) {
    const TmCase k = GetParam();
    const miptest::TmShape& shape = miptest::tmShape(k.model);
    int firstNodes = -1;
    double firstObj = 0.0;
    for (int select : {1, 2, 3, 1}) {
        SCOPED_TRACE(::testing::Message() << shape.name << " branchrule " << k.branch << " selectrule " << select);
        BbModel m;
        ASSERT_EQ(miptest::buildTm(m.qc, k.model), 0) << m.out;
        m.method4();
        m.set("mip_branchrule", k.branch);
        m.set("mip_selectrule", select);
        const int rc = m.solve();
        expectOptimum(m, rc, shape.fStar, shape.xStar);
        if (select != 1) continue;
        if (firstNodes < 0) {
            firstNodes = m.nodes();
            firstObj = m.incumbentObj();
        } else {
            EXPECT_EQ(m.nodes(), firstNodes) << "the same search twice";
            EXPECT_EQ(m.incumbentObj(), firstObj);
        }
    }
}

std::vector<TmCase> tmCases() {
    std::vector<TmCase> v;
    for (miptest::Tm t : miptest::allTms())
        for (int b = 1; b <= 4; ++b) v.push_back({t, b});
    return v;
}

INSTANTIATE_TEST_SUITE_P(TmByRule, BbTestModels, ::testing::ValuesIn(tmCases()),
                         [](const ::testing::TestParamInfo<TmCase>& i) {
                             return std::string(miptest::tmShape(i.param.model).name) + "_rule" +
                                    std::to_string(i.param.branch);
                         });
