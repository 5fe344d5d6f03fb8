// The EQP step: the shifts of the direct path until the inertia is right,
// its step against a dense KKT solve, the projected CG on the same EQP, the
// time limit inside the CG, the multiplier estimates and tauEQP.
#include "activeset/as_step_fixture.h"
#include "context/timers.h"

using astest::Iterate;
using astest::StepFixture;

namespace {

TEST(EqpShift, SequencesOfTries) {
    struct Case {
        double sigmaLast;
        std::vector<double> tries;
    };
    const Case cases[] = {
        {1e-3, {0.0, 4e-4, 3.2e-3, 2.56e-2, 0.2048, 1.6384}},
        {0.0, {0.0, 1e-4, 1e-2, 1.0, 100.0, 1e4}},
        {1e-20, {0.0, 1e-4, 1e-2, 1.0, 100.0, 1e4}},
        {1e-16 * 1e-6, {0.0, 1e-4}},
    };
    for (const Case& c : cases) {
        double sigma = 0.0;
        for (size_t k = 0; k < c.tries.size(); ++k) {
            sigma = quarix::slqpEqpShift(static_cast<int>(k), sigma, c.sigmaLast);
            EXPECT_NEAR(sigma, c.tries[k], 1e-12 * c.tries[k]) << c.sigmaLast << " try " << k;
        }
    }
    // A tiny last shift is never followed by a shift below 1e-15.
    EXPECT_EQ(quarix::slqpEqpShift(1, 0.0, 2e-15), 1e-15);
}

// n = 2 with the Hessian diag(h0, h1), gradient g and the working row
// x0 + x1 (residual r) when rows is set.
Iterate eqp(double h0, double h1, bool rows, double r = 0.0) {
    Iterate it;
    it.n = 2;
    it.g = {1.0, -2.0};
    it.H = {h0, 0.0, 0.0, h1};
    if (rows) {
        it.nEq = 1;
        it.J = {1.0, 1.0};
        it.r = {r};
    }
    return it;
}

class EqpDirect : public ::testing::TestWithParam<int> {
protected:
    void build(const Iterate& it) {
        f.buildWorking(it, GetParam());
        f.w().lineSearch = 1;
    }
    StepFixture f;
};

TEST_P(EqpDirect, ConvexAcceptedWithoutShift) {
    // min g'd + d'Hd/2 s.t. d0 + d1 = -r with H = diag(2, 4), g = (1, -2),
    // r = -1, against the dense KKT solve.
    build(eqp(2.0, 4.0, true, -1.0));
    QxAsWorkState& w = f.w();
    w.sigmaLast = 0.3;
    double dNorm = 0.0;
    ASSERT_EQ(quarix::slqpEqpStep(f.ctx(), 10.0, &dNorm), 0);
    EXPECT_EQ(w.eqpFailure, 0);
    EXPECT_EQ(w.sigmaLast, 0.0);
    EXPECT_EQ(f.ctx()->as.numEQPSolves, 1);
    const std::vector<double> K = {2, 0, 1, 0, 4, 1, 1, 1, 0};
    const std::vector<double> ref = astest::denseSolve(K, {-1.0, 2.0, 1.0});
    ASSERT_FALSE(ref.empty());
    EXPECT_NEAR(w.dEqp[0], ref[0], 1e-10);
    EXPECT_NEAR(w.dEqp[1], ref[1], 1e-10);
    EXPECT_NEAR(dNorm, std::hypot(ref[0], ref[1]), 1e-10);
    // The equality row's estimate is -y.
    EXPECT_NEAR(w.eqpMu[0], -ref[2], 1e-10);
}

TEST_P(EqpDirect, ShiftOfTheLastSuccessFirst) {
    // A slightly indefinite Hessian: sigma = 0 fails, 1e-4 is the first try
    // after a solve that needed no shift.
    build(eqp(-5e-5, 1.0, false));
    QxAsWorkState& w = f.w();
    w.sigmaLast = 0.0;
    double dNorm = 0.0;
    ASSERT_EQ(quarix::slqpEqpStep(f.ctx(), 10.0, &dNorm), 0);
    EXPECT_EQ(w.eqpFailure, 0);
    EXPECT_DOUBLE_EQ(w.sigmaLast, 1e-4);
    EXPECT_NEAR(w.dEqp[0], -1.0 / 5e-5, 1e-6);
    EXPECT_NEAR(w.dEqp[1], 2.0 / (1.0 + 1e-4), 1e-10);  // the shifted Hessian's step
}

TEST_P(EqpDirect, SixFailedShiftsSetTheFailureFlag) {
    build(eqp(-10.0, -10.0, false));
    QxAsWorkState& w = f.w();
    w.sigmaLast = 1e-3;
    w.dEqp[0] = w.dEqp[1] = 7.0;
    double dNorm = -1.0;
    ASSERT_EQ(quarix::slqpEqpStep(f.ctx(), 10.0, &dNorm), 0);
    EXPECT_EQ(w.eqpFailure, 1);
    EXPECT_NEAR(w.sigmaLast, 1.6384, 1e-12);
    EXPECT_EQ(f.ctx()->as.numEQPSolves, 0);
    EXPECT_EQ(dNorm, -1.0);
}

INSTANTIATE_TEST_SUITE_P(Kits, EqpDirect, ::testing::ValuesIn(astest::kKits),
                         [](const ::testing::TestParamInfo<int>& i) { return astest::kitName(i.param); });

class EqpIterative : public ::testing::TestWithParam<int> {};

TEST_P(EqpIterative, SameStepAsTheDirectPath) {
    // A convex EQP at a point that satisfies its row, inside the radius.
    const Iterate it = eqp(2.0, 4.0, true, 0.0);
    std::vector<double> direct(2);
    for (int lineSearch : {1, 0}) {
        StepFixture f;
        f.buildWorking(it, GetParam());
        f.w().lineSearch = lineSearch;
        QX_context* ctx = f.ctx();
        if (!lineSearch) f.factorAug();
        double dNorm = 0.0;
        ASSERT_EQ(quarix::slqpEqpStep(ctx, 10.0, &dNorm), 0);
        if (lineSearch) {
            direct.assign(f.w().dEqp, f.w().dEqp + 2);
            continue;
        }
        EXPECT_NEAR(f.w().dEqp[0], direct[0], 1e-8);
        EXPECT_NEAR(f.w().dEqp[1], direct[1], 1e-8);
        EXPECT_EQ(f.ctx()->as.numEQPSolves, 1);
    }
}

TEST_P(EqpIterative, TimeLimitInsideTheCg) {
    // Three distinct curvatures in the null space of the row x0: the CG
    // needs more than one iteration and meets the time limit after the first.
    Iterate it;
    it.n = 4;
    it.nEq = 1;
    it.J = {1.0, 0.0, 0.0, 0.0};
    it.r = {0.0};
    it.g = {1.0, 1.0, 1.0, 1.0};
    it.H.assign(16, 0.0);
    for (int i = 0; i < 4; ++i) it.H[static_cast<size_t>(i) * 5] = 1.0 + i;
    for (int feasibleFound : {1, 0}) {
        StepFixture f;
        f.buildWorking(it, GetParam());
        f.factorAug();
        QX_context* ctx = f.ctx();
        ctx->opt.maxtimecpu = -1.0;  // already past
        ctx->drv.feasibleFound = feasibleFound;
        double dNorm = 0.0;
        EXPECT_EQ(quarix::slqpEqpStep(ctx, 10.0, &dNorm), 1);
        EXPECT_EQ(ctx->returnCode, feasibleFound ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS);
        EXPECT_EQ(f.ctx()->as.numEQPSolves, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kits, EqpIterative, ::testing::ValuesIn(astest::kKits),
                         [](const ::testing::TestParamInfo<int>& i) { return astest::kitName(i.param); });

TEST(EqpMultipliers, SignRulesOfRowsAndBounds) {
    // Rows: equality (working), inequality (working), inequality (not);
    // variables: fixed (-2), lower (-1), upper (1), free.
    Iterate it;
    it.n = 4;
    it.nEq = 1;
    it.nIneq = 2;
    it.J.assign(12, 0.0);
    it.r = {0.0, 0.0, 0.0};
    StepFixture f;
    f.build(it);
    QxAsWorkState& w = f.w();
    w.workingRow[0] = 1;
    w.workingRow[1] = 1;
    w.workingRow[2] = 0;
    const int32_t flags[] = {-2, -1, 1, 0};
    for (int j = 0; j < 4; ++j) w.boundFlag[j] = flags[j];
    const double opttol = 1e-6;
    // lambda = -y: -2 opttol on both rows, -5 on the fixed and the lower
    // bound, +3 on the upper bound.
    const double y[] = {2 * opttol, 2 * opttol, 5.0, 5.0, -3.0};
    std::vector<double> mu(7, 9.0);
    quarix::slqpEqpMultipliers(f.ctx(), y, opttol, mu.data());
    const double expected[] = {-2 * opttol, 0.0, 0.0, -5.0, 0.0, 3.0, 0.0};
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(mu[static_cast<size_t>(i)], expected[i]) << i;
    // Within opttol an inequality keeps its small negative value.
    const double y2[] = {0.0, 0.5 * opttol, 0.0, 0.0, 0.0};
    quarix::slqpEqpMultipliers(f.ctx(), y2, opttol, mu.data());
    EXPECT_DOUBLE_EQ(mu[1], -0.5 * opttol);
}

TEST(TauEqp, FractionAndBlockingMarks) {
    StepFixture f;
    Iterate it;
    it.n = 4;
    f.build(it);
    const double x[] = {0.0, 0.0, 0.0, 0.0}, lo[] = {-1.0, -1.0, -1.0, -1.0}, up[] = {1.0, 1.0, 1.0, 1.0};
    const double s[] = {0.5, 0.0, 0.0, 0.0};
    const int32_t flags[] = {0, 0, 0, 0};
    int32_t marks[4] = {7, 7, 7, 7};
    // Inside the bounds by more than the tolerance: tau 1, no marks.
    const double inside[] = {0.4, -0.9, 0.0, 0.5};
    EXPECT_EQ(quarix::slqpTauEqp(f.ctx(), 4, s, inside, x, lo, up, flags, marks, 1), 1.0);
    for (int32_t m : marks) EXPECT_EQ(m, 0);
    // Within the tolerance of the bound still counts as inside.
    const double edge[] = {0.5 + 5e-9, 0.0, 0.0, 0.0};
    EXPECT_EQ(quarix::slqpTauEqp(f.ctx(), 4, s, edge, x, lo, up, flags, marks, 1), 1.0);
    // Half the step reaches the lower bound of variable 1.
    const double half[] = {0.0, -2.0, 0.0, 0.0};
    EXPECT_DOUBLE_EQ(quarix::slqpTauEqp(f.ctx(), 4, s, half, x, lo, up, flags, marks, 1), 0.5);
    EXPECT_EQ(marks[1], 0);
    EXPECT_EQ(f.w().eqpFraction, 0.5);
    // The base step already sits on the upper bound: blocked at once.
    const double s1[] = {1.0, 0.0, 0.0, 0.0}, out[] = {0.3, 0.0, -0.2, 0.0};
    EXPECT_EQ(quarix::slqpTauEqp(f.ctx(), 4, s1, out, x, lo, up, flags, marks, 1), 0.0);
    EXPECT_EQ(marks[0], 1);
    EXPECT_EQ(marks[2], 0);
    // A variable in the bound working set is left to the working set.
    const int32_t working[] = {1, 0, 0, 0};
    EXPECT_EQ(quarix::slqpTauEqp(f.ctx(), 4, s1, out, x, lo, up, working, marks, 1), 1.0);
    EXPECT_EQ(marks[0], 0);
    // Not enabled: 1.
    EXPECT_EQ(quarix::slqpTauEqp(f.ctx(), 4, s1, out, x, lo, up, flags, marks, 0), 1.0);
}

}  // namespace
