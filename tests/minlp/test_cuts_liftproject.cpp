// Lift-and-project cuts on small mixed-binary and integer programs: every
// cut holds at every feasible integer point (enumeration) and cuts off the
// LP vertex it was made at; convex rows are refined by outer approximation
// with at most three LP solves; evaluation failures keep the cut.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "gomory_lp_util.h"
#include "minlp/cuts_liftproject.h"

using namespace minlptest;

namespace {

constexpr double kValidTol = 1e-7;
constexpr double kCutOffTol = 1e-4;

// The relaxation of a SmallLp at its LP optimum, every row linear.
quarix::LiftProjectProblem relaxation(const SmallLp& lp) {
    quarix::LiftProjectProblem p{};
    p.n = lp.n();
    p.x = lp.x.data();
    p.vars = lp.vars();
    p.timeLimit = 10.0;
    for (int32_t i = 0; i < lp.m(); ++i) {
        quarix::LiftProjectRow r;
        for (int32_t j = 0; j < lp.n(); ++j) {
            if (lp.rows[i].a[j] == 0.0) continue;
            r.cols.push_back(j);
            r.grad.push_back(lp.rows[i].a[j]);
        }
        r.value = lp.activity(i, lp.x);
        r.lower = lp.rows[i].lower <= -1e20 ? -1e20 : lp.rows[i].lower;
        r.upper = lp.rows[i].upper >= 1e20 ? 1e20 : lp.rows[i].upper;
        r.flag = quarix::kLiftRowLinear;
        p.rows.push_back(r);
    }
    return p;
}

struct LiftCase {
    std::string name;
    void (*build)(SmallLp*);
};

void PrintTo(const LiftCase& c, std::ostream* os) { *os << c.name; }

// max x1 + x2 + 0.8 y s.t. 2x1 + 2x2 + y <= 4, binaries x, y in [0, 1]:
// y is held at its upper bound, x1 + x2 = 1.5.
void binariesWithHeldUpper(SmallLp* p) {
    p->obj = {-1, -1, -0.8};
    p->colLo = {0, 0, 0};
    p->colUp = {1, 1, 1};
    p->types = {2, 2, 0};
    p->rows = {{{2, 2, 1}, -kLpInf, 4}};
}

// A ranged row: 1 <= x1 + x2 + y <= 2.5 with min -x1 - x2 + 0.1 y,
// x integer in [0, 3], y in [0, 2]: feasible points above the lower side.
void rangedRow(SmallLp* p) {
    p->obj = {-1, -1.2, 0.1};
    p->colLo = {0, 0, 0};
    p->colUp = {3, 3, 2};
    p->types = {1, 1, 0};
    p->rows = {{{1, 1, 1}, 1, 2.5}, {{1, -1, 0}, -kLpInf, 0.5}};
}

// An equality row first: x1 + x2 - y = 0.5, x1 + 3 x2 <= 4, min -x1 - 4 x2:
// the vertex (0, 4/3).
void equalityRow(SmallLp* p) {
    p->obj = {-1, -4, 0};
    p->colLo = {0, 0, 0};
    p->colUp = {4, 4, 10};
    p->types = {1, 1, 0};
    p->rows = {{{1, 1, -1}, 0.5, 0.5}, {{1, 3, 0}, -kLpInf, 4}};
    p->numEq = 1;
}

// max x2 over 3x1 + 2x2 <= 6, -3x1 + 2x2 <= 0: the vertex (1, 1.5).
void triangle(SmallLp* p) {
    p->obj = {0, -1};
    p->colLo = {0, 0};
    p->colUp = {5, 5};
    p->types = {1, 1};
    p->rows = {{{3, 2}, -kLpInf, 6}, {{-3, 2}, -kLpInf, 0}};
}

class LiftProjectCuts : public ::testing::TestWithParam<LiftCase> {};

TEST_P(LiftProjectCuts, ValidAtEveryFeasiblePointAndCutOffTheVertex) {
    SmallLp lp;
    GetParam().build(&lp);
    ASSERT_EQ(lp.solve(), 0);
    const quarix::LiftProjectProblem p = relaxation(lp);
    quarix::DenseCuts cuts;
    ASSERT_EQ(quarix::liftProjectCuts(p, &cuts), quarix::kLiftDone);
    ASSERT_GE(cuts.count(), 1);
    int feasible = 0;
    lp.forEachFeasible([&](const std::vector<double>& x) {
        ++feasible;
        for (int32_t i = 0; i < cuts.count(); ++i)
            EXPECT_LE(cutActivity(cuts, i, x), cuts.rhs[i] + kValidTol * (1.0 + std::fabs(cuts.rhs[i]))) << "cut " << i;
    });
    EXPECT_GE(feasible, 2);
    // A fractional vertex is in neither side's hull: its LP has s > 0.
    for (int32_t i = 0; i < cuts.count(); ++i) EXPECT_GT(cutActivity(cuts, i, lp.x), cuts.rhs[i] + kCutOffTol) << i;
}

INSTANTIATE_TEST_SUITE_P(SmallPrograms, LiftProjectCuts,
                         ::testing::Values(LiftCase{"BinariesWithHeldUpper", binariesWithHeldUpper},
                                           LiftCase{"RangedRow", rangedRow}, LiftCase{"EqualityRow", equalityRow},
                                           LiftCase{"Triangle", triangle}),
                         [](const ::testing::TestParamInfo<LiftCase>& i) { return i.param.name; });

TEST(LiftProjectCutsResults, NoCandidateAndNoRow) {
    SmallLp lp;
    triangle(&lp);
    ASSERT_EQ(lp.solve(), 0);
    quarix::LiftProjectProblem p = relaxation(lp);
    quarix::DenseCuts cuts;
    for (quarix::LiftProjectRow& r : p.rows) r.flag = quarix::kLiftRowUnused;
    EXPECT_EQ(quarix::liftProjectCuts(p, &cuts), quarix::kLiftNoRow);
    const std::vector<double> integral = {1.0, 1.0};
    p = relaxation(lp);
    p.x = integral.data();
    EXPECT_EQ(quarix::liftProjectCuts(p, &cuts), quarix::kLiftNoCandidate);
    EXPECT_EQ(cuts.count(), 0);
}

// x^2 - 3b <= c (convex) and the linear rows x <= 0.8 + 2b, x <= 1.4 + 0.3b,
// x in [0, 4], b binary. The linear rows' hull at b = 0.5 is x <= 1.25.
struct ConvexRow {
    int calls = 0;
    int failAfter = 1 << 30;  // evaluations that succeed before all fail
    static int32_t eval(void* user, const double* p, std::vector<quarix::LiftProjectRow>* rows) {
        ConvexRow* self = static_cast<ConvexRow*>(user);
        if (++self->calls > self->failAfter) return 1;
        quarix::LiftProjectRow& r = (*rows)[0];
        r.value = p[0] * p[0] - 3.0 * p[1];
        r.grad = {2.0 * p[0], -3.0};
        return 0;
    }
};

struct ConvexCase {
    std::string name;
    double c;         // the convex row's bound
    double xStar;     // x at b = 0.5
    int evaluations;  // two per refinement
};

void PrintTo(const ConvexCase& c, std::ostream* os) { *os << c.name; }

class ConvexModel {
public:
    explicit ConvexModel(const ConvexCase& c) : c_(c.c), x_{c.xStar, 0.5} {
        p.n = 2;
        p.x = x_.data();
        p.vars = {lo_.data(), up_.data(), types_.data(), 1e20};
        p.timeLimit = 10.0;
        p.rows.push_back({{0, 1}, {2.0 * x_[0], -3.0}, x_[0] * x_[0] - 3.0 * x_[1], -1e20, c.c,
                          quarix::kLiftRowConvex});
        p.rows.push_back({{0, 1}, {1.0, -2.0}, x_[0] - 2.0 * x_[1], -1e20, 0.8, quarix::kLiftRowLinear});
        p.rows.push_back({{0, 1}, {1.0, -0.3}, x_[0] - 0.3 * x_[1], -1e20, 1.4, quarix::kLiftRowLinear});
        p.evaluate = &ConvexRow::eval;
        p.evalUser = &row;
    }
    // Every feasible point: b in {0, 1} and x at the ends of its interval.
    void expectValid(const quarix::DenseCuts& cuts) const {
        for (int b = 0; b <= 1; ++b) {
            const double top = std::fmin(std::sqrt(c_ + 3.0 * b), std::fmin(0.8 + 2.0 * b, 1.4 + 0.3 * b));
            for (double x : {0.0, top}) {
                const std::vector<double> point = {x, double(b)};
                for (int32_t i = 0; i < cuts.count(); ++i)
                    EXPECT_LE(cutActivity(cuts, i, point), cuts.rhs[i] + kValidTol) << "b=" << b << " x=" << x;
            }
        }
    }
    const std::vector<double>& x() const { return x_; }
    ConvexRow row;
    quarix::LiftProjectProblem p{};

private:
    double c_;
    std::vector<double> x_;
    std::vector<double> lo_ = {0, 0}, up_ = {4, 1};
    std::vector<int32_t> types_ = {0, 2};
};

class LiftProjectConvexRows : public ::testing::TestWithParam<ConvexCase> {};

// A refinement that leaves the objective within 0.001 stops after the
// second solve; one that moves it ends with the third.
TEST_P(LiftProjectConvexRows, RefinedByOuterApproximationInAtMostThreeSolves) {
    ConvexModel m(GetParam());
    quarix::DenseCuts cuts;
    ASSERT_EQ(quarix::liftProjectCuts(m.p, &cuts), quarix::kLiftDone);
    ASSERT_EQ(cuts.count(), 1);
    EXPECT_EQ(m.row.calls, GetParam().evaluations);
    m.expectValid(cuts);
    EXPECT_GT(cutActivity(cuts, 0, m.x()), cuts.rhs[0] + kCutOffTol);
}

INSTANTIATE_TEST_SUITE_P(Refinements, LiftProjectConvexRows,
                         ::testing::Values(ConvexCase{"LinearRowsDecide", 1.0, 1.55, 2},
                                           ConvexCase{"ConvexRowTightens", 0.25, 1.3, 4}),
                         [](const ::testing::TestParamInfo<ConvexCase>& i) { return i.param.name; });

// The evaluation fails at the first side point and again clamped: the cut
// of the LP solved so far is kept.
TEST(LiftProjectEvaluation, FailingTwiceKeepsTheCutOfTheLastLp) {
    ConvexModel m(ConvexCase{"", 0.25, 1.3, 0});
    m.row.failAfter = 0;
    quarix::DenseCuts cuts;
    ASSERT_EQ(quarix::liftProjectCuts(m.p, &cuts), quarix::kLiftDone);
    ASSERT_EQ(cuts.count(), 1);
    EXPECT_EQ(m.row.calls, 2);
    m.expectValid(cuts);
    EXPECT_GT(cutActivity(cuts, 0, m.x()), cuts.rhs[0] + kCutOffTol);
}

}  // namespace
