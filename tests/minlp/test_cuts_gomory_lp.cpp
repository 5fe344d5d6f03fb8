// Gomory cuts read from an optimal simplex basis, on small integer and
// mixed-integer programs whose feasible points are enumerated: every cut
// holds at every feasible point and cuts off the LP optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "gomory_lp_util.h"

using namespace minlptest;

namespace {

constexpr double kValidTol = 1e-7;    // a cut may be this much off at a feasible point
constexpr double kCutOffTol = 1e-4;   // and must be violated by more at the LP optimum

struct GomoryCase {
    std::string name;
    void (*build)(SmallLp*);
    double lpObjective;  // the LP optimum, known by hand
};

// max x1 + x2 s.t. 2x1 + 2x2 <= 3 as a >= row, x in [0, 5] integer.
void halfSumGe(SmallLp* p) {
    p->obj = {-1, -1};
    p->colLo = {0, 0};
    p->colUp = {5, 5};
    p->types = {1, 1};
    p->rows = {{{-2, -2}, -3, kLpInf}};
}

// The same row bounded only above: its slack is complemented.
void halfSumLe(SmallLp* p) {
    halfSumGe(p);
    p->rows = {{{2, 2}, -kLpInf, 3}};
}

// max x2 s.t. 3x1 + 2x2 <= 6, -3x1 + 2x2 <= 0, x >= 0 integer: the LP
// vertex (1, 1.5).
void triangle(SmallLp* p) {
    p->obj = {0, -1};
    p->colLo = {0, 0};
    p->colUp = {kLpInf, kLpInf};
    p->types = {1, 1};
    p->rows = {{{-3, -2}, -6, kLpInf}, {{3, -2}, 0, kLpInf}};
}

// A continuous column, an equality row first and a binary:
// min -x1 - 2 x2 + y s.t. x1 + 2 x2 - y = 2.5, x1 + x2 + b <= 2.2,
// x1, x2 in [0, 3] integer, b binary, y >= 0.
void mixedEquality(SmallLp* p) {
    p->obj = {-1, -2, 1, -0.5};
    p->colLo = {0, 0, 0, 0};
    p->colUp = {3, 3, kLpInf, 1};
    p->types = {1, 1, 0, 2};
    p->rows = {{{1, 2, -1, 0}, 2.5, 2.5}, {{1, 1, 0, 1}, -kLpInf, 2.2}};
    p->numEq = 1;
}

// Integer columns shifted by a negative lower bound and complemented at an
// upper bound with no lower bound: min -x1 + x2 s.t. x1 - x2 <= 1.5,
// x1 + x2 >= -0.5, x1 in [-3, 4], x2 <= 2 unbounded below.
void shiftedAndComplemented(SmallLp* p) {
    p->obj = {-1, 1};
    p->colLo = {-3, -kLpInf};
    p->colUp = {4, 2};
    p->types = {1, 1};
    p->rows = {{{1, -1}, -kLpInf, 1.5}, {{1, 1}, -0.5, kLpInf}};
}

void PrintTo(const GomoryCase& c, std::ostream* os) { *os << c.name; }

class GomoryLpCuts : public ::testing::TestWithParam<GomoryCase> {};

TEST_P(GomoryLpCuts, ValidAtEveryFeasiblePointAndCutOffTheOptimum) {
    SmallLp lp;
    GetParam().build(&lp);
    ASSERT_EQ(lp.solve(), 0);
    ASSERT_NEAR(quarix::Clp_objectiveValue(lp.h), GetParam().lpObjective, 1e-9);

    quarix::DenseCuts cuts;
    ASSERT_EQ(quarix::gomoryCutsFromBasis(lp.h, lp.view(), lp.vars(), &cuts), quarix::kGomoryLpDone);
    ASSERT_GE(cuts.count(), 1);
    int feasible = 0;
    lp.forEachFeasible([&](const std::vector<double>& p) {
        ++feasible;
        for (int32_t i = 0; i < cuts.count(); ++i)
            EXPECT_LE(cutActivity(cuts, i, p), cuts.rhs[i] + kValidTol * (1.0 + std::fabs(cuts.rhs[i])))
                << "cut " << i << " at (" << p[0] << ", " << p[1] << ")";
    });
    EXPECT_GE(feasible, 2);
    // The optimum is a vertex whose nonbasic columns sit at their lower
    // bounds or at the complemented bound, so each cut separates it.
    for (int32_t i = 0; i < cuts.count(); ++i) EXPECT_GT(cutActivity(cuts, i, lp.x), cuts.rhs[i] + kCutOffTol) << i;
}

INSTANTIATE_TEST_SUITE_P(
    SmallPrograms, GomoryLpCuts,
    ::testing::Values(GomoryCase{"HalfSumGe", halfSumGe, -1.5}, GomoryCase{"HalfSumLe", halfSumLe, -1.5},
                      GomoryCase{"Triangle", triangle, -1.5}, GomoryCase{"MixedEquality", mixedEquality, -2.975},
                      GomoryCase{"ShiftedAndComplemented", shiftedAndComplemented, -1.5}),
    [](const ::testing::TestParamInfo<GomoryCase>& i) { return i.param.name; });

// x is integer with a fractional upper bound 2.5 where the LP leaves it:
// nonbasic, so it is no source row; the run still ends normally.
TEST(GomoryLpCutsFromBasis, NonbasicFractionalCandidateGivesNoCut) {
    SmallLp lp;
    lp.obj = {-1, 0};
    lp.colLo = {0, 0};
    lp.colUp = {2.5, 1};
    lp.types = {1, 0};
    lp.rows = {{{1, 1}, 0.3, kLpInf}};
    ASSERT_EQ(lp.solve(), 0);
    ASSERT_NEAR(lp.x[0], 2.5, 1e-12);
    quarix::DenseCuts cuts;
    EXPECT_EQ(quarix::gomoryCutsFromBasis(lp.h, lp.view(), lp.vars(), &cuts), quarix::kGomoryLpDone);
    EXPECT_EQ(cuts.count(), 0);
}

TEST(GomoryLpCutsFromBasis, IntegralOptimumHasNoCandidate) {
    SmallLp lp;
    halfSumGe(&lp);
    lp.rows[0].lower = -4;  // 2x1 + 2x2 <= 4: the LP optimum is integral
    ASSERT_EQ(lp.solve(), 0);
    quarix::DenseCuts cuts;
    EXPECT_EQ(quarix::gomoryCutsFromBasis(lp.h, lp.view(), lp.vars(), &cuts), quarix::kGomoryLpNoCandidate);
    EXPECT_EQ(cuts.count(), 0);
}

// The initial solve releases its factorisation: nothing to read.
TEST(GomoryLpCutsFromBasis, NoKeptFactorisationIsNotApplicable) {
    SmallLp lp;
    triangle(&lp);
    ASSERT_EQ(lp.solve(), 0);
    quarix::Clp_setStartFinishOptions(lp.h, 0);
    ASSERT_EQ(quarix::Clp_initialDualSolve(lp.h), 0);
    quarix::DenseCuts cuts;
    EXPECT_EQ(quarix::gomoryCutsFromBasis(lp.h, lp.view(), lp.vars(), &cuts), quarix::kGomoryLpNoBasis);
}

// The rounding step on hand-made rows over two columns and one >= row slack.
struct MirCase {
    std::string name;
    std::vector<double> row;     // x1, x2, slack
    double b;
    std::vector<double> lower, upper;
    std::vector<int32_t> types;
    int32_t status;
};

void PrintTo(const MirCase& c, std::ostream* os) { *os << c.name; }

class GomoryLpRounding : public ::testing::TestWithParam<MirCase> {};

TEST_P(GomoryLpRounding, FormsACutOnlyWithAnIntegerColumnAndBoundedVariables) {
    const MirCase& c = GetParam();
    const std::vector<int64_t> starts = {0, 1, 2};
    const std::vector<int32_t> rowIndex = {0, 0};
    const std::vector<double> values = {1.0, 1.0}, rowLo = {0.0}, rowUp = {kLpInf}, x = {0.5, 0.5};
    const quarix::GomoryLpView lp{2, 1, 0, starts.data(), rowIndex.data(), values.data(), rowLo.data(),
                                  rowUp.data(), x.data()};
    const quarix::GomoryVarSpace vars{c.lower.data(), c.upper.data(), c.types.data(), 1e20};
    double cut[2] = {0, 0}, rhs = 0;
    EXPECT_EQ(quarix::CUTSmirFromLpRow(lp, vars, c.row.data(), c.b, cut, &rhs), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GomoryLpRounding,
    ::testing::Values(MirCase{"IntegerRow", {1, 0.5, 0}, 1.5, {0, 0}, {3, 3}, {1, 0}, 0},
                      MirCase{"NoIntegerColumn", {1, 0.5, 0}, 1.5, {0, 0}, {3, 3}, {0, 0}, 1},
                      MirCase{"FreeVariable", {1, 0.5, 0}, 1.5, {0, -kLpInf}, {3, kLpInf}, {1, 0}, 1},
                      MirCase{"ComplementedFreeBelow", {1, 0.5, 0}, 1.5, {0, -kLpInf}, {3, 2}, {1, 0}, 0}),
    [](const ::testing::TestParamInfo<MirCase>& i) { return i.param.name; });

TEST(GomoryLpTinyCoefficients, DroppedWithTheBoundMovedIntoTheRightHandSide) {
    const std::vector<double> lower = {-2, 0, -kLpInf, 3}, upper = {kLpInf, 1, kLpInf, kLpInf};
    const std::vector<int32_t> types = {1, 1, 1, 0};
    const quarix::GomoryVarSpace vars{lower.data(), upper.data(), types.data(), 1e20};
    // 5e-9 on x0 >= -2: dropped, rhs + 1e-8; -5e-9 on x1 <= 1: dropped,
    // rhs + 5e-9; 5e-9 on the free x2: kept; 5e-9 on x3 >= 3: dropped, the
    // rhs unchanged (only looser).
    double cut[4] = {5e-9, -5e-9, 5e-9, 5e-9}, rhs = 1.0;
    quarix::cutsDropTinyCoefs(vars, 4, cut, &rhs);
    EXPECT_EQ(cut[0], 0.0);
    EXPECT_EQ(cut[1], 0.0);
    EXPECT_EQ(cut[2], 5e-9);
    EXPECT_EQ(cut[3], 0.0);
    EXPECT_NEAR(rhs, 1.0 + 1e-8 + 5e-9, 1e-18);
}

}  // namespace
