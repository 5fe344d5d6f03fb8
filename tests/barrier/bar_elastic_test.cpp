// The elastic penalty at fixed points: the elastic variables after a mode
// switch by hand, the growth of rho to its cap and then the shrinking of t,
// the triggers of an increase, the rescaling, the saturated state with its
// saved values and its stop inside the sub-solves that ask for it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/bar_feasmode_fixture.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/barrier_internal.h"

using qxtest::FeasModeContext;
using qxtest::feasLayout;

namespace {

constexpr double kEps = 2.220446049250313e-16;

// Constraint 0 an equality (row 0, elastic x1 and x2), 1 lower (row 1,
// elastic x3, slack x6), 2 upper (row 2, elastic x4, slack x7) and 3 ranged
// (row 3, elastic x5, slack x8).
TEST(BarrierElasticTest, ResetAfterASwitchByHand) {
    qxtest::BarLayoutSpec s = feasLayout(1, 5, 3);
    s.nEq = 1;
    FeasModeContext f(s, 4);
    QxBarrierFields& b = f.bar();
    f.conBndType = {4, 1, 2, 3};
    f.conToRow = {0, 1, 2, 3};
    f.penalisedList = {0, 1, 2, 3};
    b.form.conBndType = f.conBndType.data();
    b.form.conToRow = f.conToRow.data();
    b.form.penalisedList = f.penalisedList.data();
    b.form.nPenalised = 4;
    // Residuals r: 1 (equality), 2 (3 - 1), 3 (4 - 1) and 0.5 (0.5 - 0).
    const std::vector<double> c = {2.0, 3.0, 1.0, 0.5}, lo = {1.0, 1.0, -1e20, 0.0}, up = {1.0, 1e20, 4.0, 1.0};
    std::vector<double>& x = f.rc.x;
    x.assign(9, 0.0);
    b.it.x = x.data();
    x[6] = 2.5;         // v >= r + 1e-8
    x[7] = 3.0 + 5e-9;  // r <= v < r + 1e-8
    x[8] = 0.2;         // v < r
    quarix::resetElasticVars(f.ctx(), 0.5, c.data(), lo.data(), up.data(), x.data());
    const double root = std::sqrt(1.25);
    EXPECT_NEAR(x[1], 0.75 + 0.5 * root, 1e-15);
    EXPECT_NEAR(x[2], 0.5 * root - 0.25, 1e-15);
    EXPECT_NEAR(x[1] - x[2], 1.0, 1e-15);
    EXPECT_EQ(x[6], 2.5);
    EXPECT_EQ(x[3], 0.5);
    EXPECT_EQ(x[7], 3.0 + 5e-9 + 1e-8);
    EXPECT_NEAR(x[4], 1.5e-8, 1e-15);  // (v + 1e-8) - 3 in the precision of 3
    EXPECT_EQ(x[8], 0.5 + 1e-8);
    EXPECT_EQ(x[5], 1e-8);

    // With t = 0 the equality pair is (r, 0): the zero is floored.
    quarix::resetElasticVars(f.ctx(), 0.0, c.data(), lo.data(), up.data(), x.data());
    EXPECT_EQ(x[1], 1.0);
    EXPECT_EQ(x[2], 5e-16);
}

TEST(BarrierElasticTest, LargestElasticValue) {
    FeasModeContext f(feasLayout(1, 3), 0);
    std::vector<double> x = {9.0, 0.3, 2.0, -1.0};
    EXPECT_EQ(quarix::maxElasticValue(f.ctx(), x.data()), 2.0);
    FeasModeContext none(feasLayout(1), 0);
    EXPECT_EQ(quarix::maxElasticValue(none.ctx(), x.data()), 0.0);
}

// One problem variable and one elastic variable at p; cap 1e6, threshold
// Sp * muTol = 1e-3.
struct PenaltyFixture {
    FeasModeContext f{feasLayout(1, 1), 0};
    double rho, t;
    PenaltyFixture(double rho0, double t0, double p) : rho(rho0), t(t0) {
        QxBarrierFields& b = f.bar();
        f.rc.x = {0.0, p};
        b.it.x = f.rc.x.data();
        b.modes.elasticPenaltyCap = 1e6;
        b.modes.elasticPenaltyCapInit = 1000.0;
        b.meas.feasScale = 1.0;
        b.muRule.muTol = 1e-3;
        b.muRule.mu = 0.01;
        b.ls.penaltyFloor = 7.0;
        b.loop.acceptedCount = 5;
        b.modes.barrierMode = 2;
        f.ctx()->inUse.bar_murule = 2;
    }
    void update() { quarix::updateElasticPenalty(f.ctx(), f.bar().it.x, &rho, &t); }
};

TEST(BarrierElasticTest, RhoGrowsTenfoldToItsCapThenTShrinksTenfold) {
    PenaltyFixture p(1e4, 1.0, 1.0);
    QxBarrierFields& b = p.f.bar();
    const double rhos[] = {1e5, 1e6, 1e6, 1e6};
    const double ts[] = {1.0, 0.1, 0.01, 0.001};
    for (int i = 0; i < 4; ++i) {
        b.meas.elasticIncreaseRequest = 1;
        p.update();
        EXPECT_NEAR(p.rho, rhos[i], 1e-9 * rhos[i]) << i;
        EXPECT_NEAR(p.t, ts[i], 1e-15) << i;
        EXPECT_EQ(b.meas.elasticIncreaseRequest, 0) << i;
        EXPECT_EQ(b.modes.objSwitchedOff, 0) << i;
    }
    // Without a request and with the elastic sum falling nothing changes.
    b.it.x[1] = 0.5;
    p.update();
    EXPECT_NEAR(p.rho, 1e6, 1e-3);
    EXPECT_NEAR(p.t, 0.001, 1e-15);
}

// After more than 3 accepted iterations an elastic sum above 0.9 of the
// largest of the last three raises rho; elastic values below the threshold
// never do.
TEST(BarrierElasticTest, IncreaseFromTheElasticHistory) {
    struct Case {
        double p;
        int32_t accepted;
        double rho;
    };
    const Case cases[] = {{0.95, 5, 100.0}, {0.85, 5, 10.0}, {0.95, 3, 10.0}, {1e-3, 5, 10.0}};
    for (const Case& k : cases) {
        PenaltyFixture p(10.0, 1.0, k.p);
        QxBarrierFields& b = p.f.bar();
        b.loop.acceptedCount = k.accepted;
        b.modes.elasticHistory[0] = b.modes.elasticHistory[1] = b.modes.elasticHistory[2] = 1.0;
        p.update();
        EXPECT_EQ(p.rho, k.rho) << k.p << " " << k.accepted;
        EXPECT_EQ(b.modes.elasticHistory[0], k.p);  // pushed, most recent first
        EXPECT_EQ(b.modes.elasticHistory[1], 1.0);
    }
}

// A penalty above ten times its cap comes back to the cap with its ratio to t.
TEST(BarrierElasticTest, RescaleToTheCap) {
    PenaltyFixture p(1e8, 1.0, 1e-4);
    p.update();
    EXPECT_EQ(p.rho, 1e6);
    EXPECT_NEAR(p.t, 0.01, 1e-17);
}

// Saturation switches the objective off (monotone rule, penalty floor and
// mu saved); leaving it restores them.
TEST(BarrierElasticTest, SaturatedPenaltyMinimisesTheInfeasibility) {
    PenaltyFixture p(1e6, 1e-15, 1.0);
    QX_context* qc = p.f.ctx();
    QxBarrierFields& b = p.f.bar();
    b.meas.elasticIncreaseRequest = 1;
    p.update();
    EXPECT_NEAR(p.t, 1e-16, 1e-30);
    EXPECT_EQ(b.modes.objSwitchedOff, 1);
    EXPECT_EQ(qc->inUse.bar_murule, 1);
    EXPECT_EQ(b.modes.infeasModeCount, 1);
    EXPECT_EQ(b.modes.savedMu, 0.01);
    EXPECT_EQ(b.modes.savedPenaltyFloor, 7.0);

    b.muRule.mu = 1e-5;
    b.ls.penaltyFloor = 50.0;
    p.t = 1.0;
    p.update();
    EXPECT_EQ(b.modes.objSwitchedOff, 0);
    EXPECT_EQ(b.modes.infeasModeCount, 0);
    EXPECT_EQ(b.muRule.mu, 0.01);
    EXPECT_EQ(b.ls.penaltyFloor, 7.0);
}

// Inside a sub-solve of creator kind 1, 8 or 9 a saturated run whose elastic
// sum has not fallen over 100 iterations stops as infeasible after more than
// 100 such updates; other solves go on.
TEST(BarrierElasticTest, StalledInfeasibilityStopsTheSubSolve) {
    for (int32_t kind : {1, 8, 9, 0}) {
        PenaltyFixture p(1e3, kEps, 2.0);
        QX_context* qc = p.f.ctx();
        QxBarrierFields& b = p.f.bar();
        qc->creatorKind = kind;
        b.modes.elasticPenaltyCap = 1e3;
        b.muRule.mu = 1e-9;  // the sub-solve cap max(1000, 1e10 mu) is 1000 as well
        b.loop.acceptedCount = 150;
        b.modes.objSwitchedOff = 1;
        b.modes.infeasModeCount = 100;
        std::fill(b.modes.elasticHistory, b.modes.elasticHistory + 100, 2.0);
        p.update();
        const bool stops = kind != 0;
        EXPECT_EQ(qc->returnCode, stops ? QX_RC_INFEASIBLE : 0) << kind;
        EXPECT_EQ(b.loop.iterOutcome, stops ? 3 : 0) << kind;
        EXPECT_EQ(b.modes.infeasModeCount, 101) << kind;
    }
}

// A run that wants a feasible point and has accepted nothing yet saturates
// at once; in feasible mode a penalty far above t brings t back up.
TEST(BarrierElasticTest, ForcedSaturationAndTheFeasibleModeStep) {
    PenaltyFixture p(10.0, 1.0, 1.0);
    QxBarrierFields& b = p.f.bar();
    b.loop.acceptedCount = 0;
    b.modes.getFeasWanted = 1;
    p.update();
    EXPECT_EQ(p.rho, 1e6);
    EXPECT_EQ(p.t, kEps);
    EXPECT_EQ(b.modes.objSwitchedOff, 1);
    EXPECT_EQ(b.modes.resumedAfterSwitch, 0);

    PenaltyFixture q(1e6, 1e-3, 1.0);
    q.f.bar().modes.feasWanted = q.f.bar().modes.feasModeOn = 1;
    q.update();
    EXPECT_EQ(q.rho, 1e6);
    EXPECT_EQ(q.t, 1.0);
}

// The first update of a feasibility run (mode 3) starts a fresh history.
TEST(BarrierElasticTest, FeasibilityRunClearsTheHistory) {
    PenaltyFixture p(10.0, 1.0, 0.5);
    QxBarrierFields& b = p.f.bar();
    std::fill(b.modes.elasticHistory, b.modes.elasticHistory + 100, 3.0);
    b.modes.barrierMode = 3;
    b.modes.mode3IterCount = 0;
    p.update();
    EXPECT_EQ(b.modes.elasticHistory[0], 0.5);
    for (int i = 1; i < 100; ++i) EXPECT_EQ(b.modes.elasticHistory[i], 0.0) << i;
    EXPECT_EQ(p.rho, 10.0);
}

}  // namespace
