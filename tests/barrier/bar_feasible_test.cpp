// Feasible mode at fixed points: the point tests per bound and row kind,
// the start of feasible mode (from the initialisation, with its margin and
// its message), and the slack reset with its phi and residual updates
// against hand values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrier/bar_feasmode_fixture.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_test_util.h"
#include "barrier/barrier_internal.h"

using bartest::kInf;
using qxtest::BarLayoutSpec;
using qxtest::FeasModeContext;
using qxtest::feasLayout;

namespace {

// ---- Point tests -------------------------------------------------------------

// Variable 0 is tested; variable 1 is free; one elastic variable at 1.
struct VarCase {
    const char* name;
    int32_t type;
    double lo, up, x, tol;
    int32_t honoured;
    int32_t feasible, inBounds, honouredOk;
};

TEST(BarrierFeasibleTest, VariableBoundsByKind) {
    const VarCase cases[] = {
        {"lower inside", 1, 0.0, kInf, 1e-9, 0.0, 0, 1, 1, 1},
        {"lower on the bound", 1, 0.0, kInf, 0.0, 0.0, 0, 0, 0, 1},
        {"lower on the bound, honoured", 1, 0.0, kInf, 0.0, 0.0, 1, 0, 0, 0},
        {"lower at the margin", 1, 0.0, kInf, 0.5, 0.5, 1, 0, 0, 0},
        {"lower beyond the margin", 1, 0.0, kInf, 0.75, 0.5, 1, 1, 1, 1},
        {"upper on the bound", 2, -kInf, 1.0, 1.0, 0.0, 1, 0, 0, 0},
        {"boxed inside", 3, 0.0, 1.0, 0.5, 0.25, 1, 1, 1, 1},
        {"boxed near the upper side", 3, 0.0, 1.0, 0.8, 0.25, 0, 0, 0, 1},
        {"fixed, away from its value", 4, 2.0, 2.0, 7.0, 0.0, 1, 1, 1, 1},
        {"free", 0, -kInf, kInf, -1e15, 0.0, 1, 1, 1, 1},
    };
    for (const VarCase& k : cases) {
        FeasModeContext f(feasLayout(2, 1), 0);
        QxBarrierFields& b = f.bar();
        f.varBndType[0] = k.type;
        f.rc.honor[0] = k.honoured;
        std::vector<double> x = {k.x, 3.0, 1.0}, lo = {k.lo, -kInf}, up = {k.up, kInf};
        int32_t feasible = -1, inBounds = -1;
        b.modes.honoredBndsOk = -1;
        quarix::testPointFeasible(f.ctx(), x.data(), lo.data(), up.data(), nullptr, nullptr, k.tol, 0.0, nullptr, 0, 0,
                                  &feasible, &inBounds);
        EXPECT_EQ(feasible, k.feasible) << k.name;
        EXPECT_EQ(inBounds, k.inBounds) << k.name;
        EXPECT_EQ(b.modes.honoredBndsOk, k.honouredOk) << k.name;

        // The same variable part on the barrier bounds.
        f.rc.xLo[0] = k.lo;
        f.rc.xUp[0] = k.up;
        quarix::checkTrialBounds(f.ctx(), 2, 3, x.data(), f.rc.xLo.data(), f.rc.xUp.data(), k.tol, b.form.varBndType,
                                 &feasible, &inBounds);
        EXPECT_EQ(feasible, k.feasible) << k.name;
        EXPECT_EQ(inBounds, k.inBounds) << k.name;
        EXPECT_EQ(b.modes.honoredBndsOk, k.honouredOk) << k.name;
    }
}

// An elastic variable that is not positive fails all three flags; in
// feasible mode every problem variable's bounds count as honoured; with
// skipVarTest the variables are not looked at.
TEST(BarrierFeasibleTest, ElasticVariablesFeasibleModeAndSkippedVariables) {
    FeasModeContext f(feasLayout(1, 1), 0);
    QxBarrierFields& b = f.bar();
    f.varBndType[0] = 1;
    std::vector<double> lo = {0.0}, up = {kInf};
    int32_t feasible = -1, inBounds = -1;

    std::vector<double> x = {1.0, 0.0};
    quarix::testPointFeasible(f.ctx(), x.data(), lo.data(), up.data(), nullptr, nullptr, 0.0, 0.0, nullptr, 0, 0,
                              &feasible, &inBounds);
    EXPECT_EQ(feasible, 0);
    EXPECT_EQ(inBounds, 0);
    EXPECT_EQ(b.modes.honoredBndsOk, 0);

    x = {0.0, 1.0};
    b.modes.feasWanted = b.modes.feasModeOn = 1;
    quarix::testPointFeasible(f.ctx(), x.data(), lo.data(), up.data(), nullptr, nullptr, 0.0, 0.0, nullptr, 0, 0,
                              &feasible, &inBounds);
    EXPECT_EQ(feasible, 0);
    EXPECT_EQ(b.modes.honoredBndsOk, 0);

    b.modes.honoredBndsOk = 0;
    quarix::testPointFeasible(f.ctx(), x.data(), lo.data(), up.data(), nullptr, nullptr, 0.0, 0.0, nullptr, 0, 1,
                              &feasible, &inBounds);
    EXPECT_EQ(feasible, 1);
    EXPECT_EQ(inBounds, 1);
    EXPECT_EQ(b.modes.honoredBndsOk, 0);  // untouched
}

struct RowCase {
    const char* name;
    int32_t type;
    double lo, up, c, tol;
    int32_t feasible;
};

TEST(BarrierFeasibleTest, ConstraintRowsByKind) {
    const RowCase cases[] = {
        {"lower at the margin", 1, 1.0, kInf, 1.25, 0.25, 0},
        {"lower beyond the margin", 1, 1.0, kInf, 1.5, 0.25, 1},
        {"upper at the margin", 2, -kInf, 2.0, 1.75, 0.25, 0},
        {"upper violated", 2, -kInf, 2.0, 3.0, 0.0, 0},
        {"ranged inside", 3, 0.0, 1.0, 0.5, 0.4, 1},
        {"ranged near the upper side", 3, 0.0, 1.0, 0.9, 0.4, 0},
        {"equality violated", 4, 1.0, 1.0, 5.0, 0.0, 1},
        {"free", 0, -kInf, kInf, 5.0, 0.0, 1},
        {"cone", 5, -kInf, 0.0, 5.0, 0.0, 1},
    };
    for (const RowCase& k : cases) {
        FeasModeContext f(feasLayout(1), 2);
        // Row 1 always passes; a failure of row 0 ends the test there.
        f.conBndType[0] = k.type;
        f.conBndType[1] = 1;
        std::vector<double> x = {0.0}, lo = {-kInf}, up = {kInf};
        std::vector<double> c = {k.c, 10.0}, cLo = {k.lo, 0.0}, cUp = {k.up, kInf};
        int32_t feasible = -1, inBounds = -1;
        quarix::testPointFeasible(f.ctx(), x.data(), lo.data(), up.data(), c.data(), cLo.data(), 0.0, k.tol,
                                  cUp.data(), 0, 0, &feasible, &inBounds);
        EXPECT_EQ(feasible, k.feasible) << k.name;
        EXPECT_EQ(inBounds, 1) << k.name;
    }
}

// ---- Start of feasible mode through the initialisation --------------------------

// min x0^2 + x1^2 subject to x0 + x1 >= 1 and x1 <= 3, from (s, 0).
bartest::ModelDef halfPlane(double start) {
    bartest::ModelDef d;
    d.vars = {{-kInf, kInf, start}, {-1.0, 3.0, 0.0}};
    d.cons = {bartest::ConDef{1.0, kInf, {{0, 1.0}, {1, 1.0}}, {}}};
    d.objQuad = {{0, 0, 1.0}, {1, 1, 1.0}};
    return d;
}

TEST(BarrierFeasibleTest, InitialisationStartsFeasibleModeOnlyBeyondTheMargin) {
    struct Case {
        double start;
        int32_t on;
    };
    // bar_feasmodetol 0.25: x0 + x1 - 1 = 0.25 is not enough.
    for (const Case& k : {Case{1.25, 0}, Case{1.5, 1}}) {
        bartest::Problem pb(halfPlane(k.start));
        pb.prepare();
        QX_context* qc = pb.qc();
        qc->inUse.bar_feasible = 1;  // stay
        qc->opt.bar_feasmodetol = 0.25;
        qc->opt.outlev = 2;
        ASSERT_EQ(pb.init(), 0) << pb.a.out;
        const QxBarrierFields& b = pb.bar();
        EXPECT_EQ(b.modes.feasModeOn, k.on) << k.start;
        EXPECT_EQ(qc->inUse.honorbnds, k.on ? 1 : 0) << k.start;
        const bool printed = pb.a.out.find("Starting feasible mode...\n") != std::string::npos;
        EXPECT_EQ(printed, k.on == 1) << pb.a.out;
        if (!k.on) continue;
        // The reset puts the row's slack at its activity and the bound
        // slacks of x1 (now honoured) at the distances to its bounds.
        EXPECT_NEAR(b.it.x[b.form.nVars], k.start - 1.0, 1e-15);
        EXPECT_EQ(b.it.c[b.form.nEq], 0.0);
        EXPECT_EQ(b.form.varHonorBnds[0], 1);
        EXPECT_EQ(b.form.varHonorBnds[1], 1);
        for (int32_t j = 0; j < b.form.nBounds; ++j) {
            const double dist = b.form.boundSign[j] == 1 ? 0.0 - b.form.boundVal[j] : b.form.boundVal[j] - 0.0;
            EXPECT_NEAR(b.it.x[b.form.nPrimal - b.form.nBounds + j], dist, 1e-15) << j;
        }
        // A second start in the same solve does not print again.
        pb.a.out.clear();
        quarix::startFeasibleMode(qc);
        EXPECT_EQ(pb.a.out.find("Starting feasible mode"), std::string::npos);
    }
}

// ---- Trials of the line search ---------------------------------------------------

// A direct step (dx0, dx1) from the start point of halfPlane(1.5) with
// slack entries 0 and hessD the objective's Hessian 2 I times it.
void startSearch(QX_context* qc, double dx0, double dx1, int32_t maxTrials) {
    QxBarrierFields& b = qc->bar;
    quarix::initStepState(qc);
    std::fill(b.it.d, b.it.d + b.form.nPrimal, 0.0);
    std::fill(b.hess.hessD, b.hess.hessD + b.form.nPrimal, 0.0);
    b.it.d[0] = dx0;
    b.it.d[1] = dx1;
    b.hess.hessD[0] = 2 * dx0;
    b.hess.hessD[1] = 2 * dx1;
    b.it.alpha = b.direct.alphaP = 1.0;
    b.ls.lsTrials = 0;
    b.ls.meritFirstTrial = 1;
    b.ls.socTried = b.ls.socReady = 0;
    b.loop.stepType = 2;
    b.loop.stepAccepted = 1;
    b.loop.iterCount = 2;
    b.wd.watchdogState = 0;
    b.loop.iterOutcome = 0;
    b.it.normD = std::hypot(dx0, dx1);
    qc->opt.soc = 0;
    qc->opt.linesearch_maxtrials = maxTrials;
    qc->inUse.linesearch = 1;
}

// In feasible mode trials that leave x0 + x1 >= 1 (at a = 1 and 0.5 along
// (-1, 0)) are rejected; the first one inside is judged by its merit and
// taken, with its slack reset to the activity.
TEST(BarrierFeasibleTest, FeasibleModeRejectsTrialsOutsideTheInequalities) {
    bartest::Problem pb(halfPlane(1.5));
    pb.prepare();
    QX_context* qc = pb.qc();
    qc->inUse.bar_feasible = 1;
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    ASSERT_EQ(pb.bar().modes.feasModeOn, 1);
    startSearch(qc, -1.0, 0.0, 3);
    ASSERT_EQ(quarix::barrierLineSearch(qc), 0) << pb.a.out;
    const QxBarrierFields& b = pb.bar();
    EXPECT_EQ(b.loop.iterOutcome, 1);
    EXPECT_EQ(b.ls.lsTrials, 2);
    EXPECT_EQ(b.it.alpha, 0.25);
    EXPECT_EQ(b.it.xTrial[0], 1.25);
    EXPECT_NEAR(b.it.xTrial[b.form.nVars], 0.25, 1e-15);
}

// With honorbnds always a trial outside the bounds of x1 (-1 <= x1 <= 3) is
// refused before its evaluation. Objective x0^2 + x1^2 + 4 x1 from (3, 0)
// along (0, -2) with the row slack following its activity (relative step
// -1): the trials at a = 1 (x1 = -2) and 0.5 (x1 = -1, on the bound) are
// refused, the one at 0.25 lowers f by 1.75 and is taken.
TEST(BarrierFeasibleTest, HonouredBoundsRefuseTrialsOutside) {
    bartest::ModelDef m = halfPlane(3.0);
    m.objLin = {{1, 4.0}};
    bartest::Problem pb(m);
    pb.prepare();
    QX_context* qc = pb.qc();
    qc->inUse.honorbnds = 1;
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    startSearch(qc, 0.0, -2.0, 2);
    QxBarrierFields& b = qc->bar;
    ASSERT_NEAR(b.it.x[b.form.nVars], 2.0, 1e-15);
    b.it.d[b.form.nVars] = -1.0;
    ASSERT_EQ(quarix::barrierLineSearch(qc), 0) << pb.a.out;
    EXPECT_EQ(b.loop.iterOutcome, 1);
    EXPECT_EQ(b.ls.lsTrials, 2);
    EXPECT_EQ(b.it.xTrial[1], -0.5);
    EXPECT_EQ(b.modes.honoredBndsOk, 1);
}

// ---- Slack reset ----------------------------------------------------------------

// One variable with a lower bound 0.2 (bound row 2, slack 3), a lower row
// (row 0, bound 1, slack 1) and an upper-only row (row 1, bound 4, slack 2).
struct ResetFixture {
    FeasModeContext f{feasLayout(1, 0, 2, 1), 2};
    double phi = 0.0;

    // Trial slacks s0, s1, sb at x0 with row activities a0 = cNoSlack[0],
    // a1 = cNoSlack[1] and the bound row's stored value ab.
    ResetFixture(double x0, double s0, double s1, double sb, double a0, double a1, double ab) {
        QxBarrierFields& b = f.bar();
        f.rowLo[0] = 1.0;
        f.rowUp[1] = 4.0;
        f.boundVal[0] = 0.2;
        f.boundSign[0] = 1;
        f.boundVarIdx[0] = 0;
        f.cNoSlack = {a0, a1, ab};
        b.it.cNoSlack = f.cNoSlack.data();
        f.rc.xTrial = {x0, s0, s1, sb};
        f.rc.x = f.rc.xTrial;
        f.cTrial = {a0 - s0, -a1 - s1, ab - sb};
        b.ls.cTrialSqNorm = 0.0;
        for (int r = 0; r < 3; ++r) {
            f.cTrialSq[r] = f.cTrial[r] * f.cTrial[r];
            b.ls.cTrialSqNorm += f.cTrialSq[r];
        }
        f.rc.slackFraction.assign(3, 1.0);
        b.it.x = f.rc.x.data();
        b.it.xTrial = f.rc.xTrial.data();
        b.it.cTrial = f.cTrial.data();
        b.direct.slackStepFraction = f.rc.slackFraction.data();
        b.muRule.mu = 0.1;
        b.ls.penaltyParam = 10.0;
    }
    void reset(int32_t tryMerit) {
        quarix::resetSlacks(f.ctx(), f.bar().it.xTrial, &phi, f.cTrial.data(), f.bar().muRule.mu, tryMerit);
    }
    const std::vector<double>& xt() const { return f.rc.xTrial; }
};

// Outside feasible mode, slacks below their activity are raised to it and
// those above it stay; phi changes by the change of the log terms.
TEST(BarrierFeasibleTest, ResetRaisesSlacksBelowTheirActivityOnly) {
    ResetFixture r(0.7, 0.5, 5.0, 0.4, 2.0, -3.0, 0.5);
    r.reset(0);
    EXPECT_EQ(r.xt()[1], 2.0);
    EXPECT_EQ(r.xt()[2], 5.0);
    EXPECT_EQ(r.xt()[3], 0.5);
    EXPECT_EQ(r.f.cTrial[0], 0.0);
    EXPECT_EQ(r.f.cTrial[1], -2.0);
    EXPECT_EQ(r.f.cTrial[2], 0.0);
    EXPECT_NEAR(r.phi, 0.1 * (std::log(0.5) - std::log(2.0) + std::log(0.4) - std::log(0.5)), 1e-15);
    EXPECT_EQ(r.f.cTrialSq[0], 0.0);
    EXPECT_EQ(r.f.cTrialSq[2], 0.0);
    EXPECT_NEAR(r.f.bar().ls.cTrialSqNorm, 4.0, 1e-15);
}

// In feasible mode every slack is set to its activity; a bound row takes its
// activity from x, not from the stored value.
TEST(BarrierFeasibleTest, FeasibleModeResetsEverySlackExactly) {
    ResetFixture r(0.7, 0.5, 5.0, 0.4, 2.0, -3.0, 0.45);
    r.f.bar().modes.feasWanted = r.f.bar().modes.feasModeOn = 1;
    r.reset(0);
    EXPECT_EQ(r.xt()[1], 2.0);
    EXPECT_EQ(r.xt()[2], 3.0);
    EXPECT_NEAR(r.xt()[3], 0.5, 1e-15);
    EXPECT_NEAR(r.f.cNoSlack[2], 0.5, 1e-15);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.f.cTrial[i], 0.0) << i;
    const double before = std::log(0.5) + std::log(5.0) + std::log(0.4);
    const double after = std::log(2.0) + std::log(3.0) + std::log(0.5);
    EXPECT_NEAR(r.phi, 0.1 * (before - after), 1e-15);
}

TEST(BarrierFeasibleTest, HonouredBoundRowIsSetToTheDistanceToItsBound) {
    ResetFixture r(0.7, 2.0, 3.0, 0.6, 2.0, -3.0, 0.45);
    r.f.rc.honor[0] = 1;
    r.reset(0);
    EXPECT_NEAR(r.xt()[3], 0.5, 1e-15);  // lowered: the rule for honoured bounds is exact
    EXPECT_NEAR(r.f.cNoSlack[2], 0.5, 1e-15);
    EXPECT_EQ(r.f.cTrial[2], 0.0);
}

// A reset slack that is not positive stays so, without a log term, and is
// reported with debug 1.
TEST(BarrierFeasibleTest, NonPositiveEnforcedSlacksAreReported) {
    ResetFixture r(0.1, 0.5, 3.0, 0.4, -1.0, -3.0, 0.5);
    QX_context* qc = r.f.ctx();
    qc->opt.debug = 1;
    r.f.bar().modes.feasWanted = r.f.bar().modes.feasModeOn = 1;
    r.reset(0);
    EXPECT_EQ(r.xt()[1], -1.0);
    EXPECT_NEAR(r.xt()[3], -0.1, 1e-15);
    EXPECT_NE(r.f.rc.out.find("ERROR: non-positive slack! -1.000000e+00 <resetSlacks>\n"), std::string::npos)
        << r.f.rc.out;
    EXPECT_NE(r.f.rc.out.find("ERROR: non-positive slack! x[3]=-1.000000e-01 <resetSlacks>\n"), std::string::npos)
        << r.f.rc.out;
    // Only the old log terms leave phi; row 1 keeps its slack 3.
    EXPECT_NEAR(r.phi, 0.1 * (std::log(0.5) + std::log(0.4)), 1e-15);
}

// With tryMerit a slack above its activity is lowered to it when that does
// not increase phi + nu ||c||: nu M - mu log 5 >= -mu log 3 + nu sqrt(M^2 - 4)
// with M = 2 holds for nu = 10 and fails for nu = 0.
TEST(BarrierFeasibleTest, MeritRuleLowersASlackOnlyWhenTheMeritAllows) {
    struct Case {
        const char* name;
        int32_t tryMerit;
        double nu, fraction, currentSlack;
        bool lowered;
    };
    const Case cases[] = {
        {"lowered", 1, 10.0, 1.0, 4.0, true},
        {"no merit gain", 1, 0.0, 1.0, 4.0, false},
        {"tryMerit 0", 0, 10.0, 1.0, 4.0, false},
        {"last step cut this slack", 1, 10.0, 0.5, 4.0, false},
        {"target below the boundary fraction", 1, 10.0, 1.0, 1000.0, false},
    };
    for (const Case& k : cases) {
        ResetFixture r(0.7, 2.0, 5.0, 0.5, 2.0, -3.0, 0.5);
        QxBarrierFields& b = r.f.bar();
        b.ls.penaltyParam = k.nu;
        r.f.rc.slackFraction[1] = k.fraction;
        r.f.rc.x[2] = k.currentSlack;
        ASSERT_NEAR(b.ls.cTrialSqNorm, 4.0, 1e-15);
        r.reset(k.tryMerit);
        EXPECT_EQ(r.xt()[2], k.lowered ? 3.0 : 5.0) << k.name;
        EXPECT_EQ(r.f.cTrial[1], k.lowered ? 0.0 : -2.0) << k.name;
        EXPECT_NEAR(b.ls.cTrialSqNorm, k.lowered ? 0.0 : 4.0, 1e-15) << k.name;
        EXPECT_NEAR(r.phi, k.lowered ? 0.1 * (std::log(5.0) - std::log(3.0)) : 0.0, 1e-15) << k.name;
    }
}

// A slack that the last step cut hard is tried larger: with mu = 1 and
// nu = 1e-3, s = 1.5 above its activity 1 and M = 0.5, the factors 1e6, 1e5
// and 1e4 raise the merit and 1e3 is the first that does not; a fraction of
// 0.005 starts at 1/0.005 = 200, which already passes.
TEST(BarrierFeasibleTest, EnlargementTakesTheFirstFactorThatDoesNotRaiseTheMerit) {
    struct Case {
        const char* name;
        double fraction;
        int32_t iterFeasible;
        double slack;
    };
    const Case cases[] = {
        {"from 1e6", 1e-7, 0, 1500.0},
        {"from 1/fraction", 0.005, 0, 300.0},
        {"fraction not small", 0.02, 0, 1.5},
        {"feasible iterate", 1e-7, 1, 1.5},
    };
    for (const Case& k : cases) {
        ResetFixture r(0.7, 1.5, 3.0, 0.5, 1.0, -3.0, 0.5);
        QxBarrierFields& b = r.f.bar();
        b.muRule.mu = 1.0;
        b.ls.penaltyParam = 1e-3;
        b.meas.iterFeasible = k.iterFeasible;
        r.f.rc.slackFraction[0] = k.fraction;
        r.reset(0);
        const double s = r.xt()[1];
        EXPECT_NEAR(s, k.slack, 1e-9 * k.slack) << k.name;
        EXPECT_NEAR(r.f.cTrial[0], 1.0 - s, 1e-9 * k.slack) << k.name;
        EXPECT_NEAR(b.ls.cTrialSqNorm, (1.0 - s) * (1.0 - s), 1e-6 * k.slack * k.slack) << k.name;
        EXPECT_NEAR(r.phi, std::log(1.5) - std::log(s), 1e-12) << k.name;
    }
}

// Only a reset that compares merits reads the squared residuals and their
// sum, so the merit test squares them only for such a reset: one that
// compares none moves the same slacks to the same phi with both made NaN.
// The slack of row 0 was cut hard by the last step, so an infeasible iterate
// tries it larger.
TEST(BarrierFeasibleTest, OnlyAResetThatComparesMeritsReadsTheSquares) {
    struct Case {
        const char* name;
        int32_t tryMerit, iterFeasible, feasMode;
        bool compares;
    };
    const Case cases[] = {
        {"enlargement", 0, 0, 0, true},
        {"merit rule", 1, 1, 0, true},
        {"feasible iterate", 0, 1, 0, false},
        {"feasible mode", 1, 0, 1, false},
    };
    for (const Case& k : cases) {
        const auto run = [&](bool staleSquares) {
            ResetFixture r(0.7, 1.5, 3.0, 0.5, 1.0, -3.0, 0.5);
            QxBarrierFields& b = r.f.bar();
            b.muRule.mu = 1.0;
            b.ls.penaltyParam = 1e-3;
            b.meas.iterFeasible = k.iterFeasible;
            b.modes.feasWanted = b.modes.feasModeOn = k.feasMode;
            r.f.rc.slackFraction[0] = 1e-7;
            EXPECT_EQ(quarix::resetComparesMerits(r.f.ctx(), k.tryMerit), k.compares) << k.name;
            if (staleSquares) {
                for (double& v : r.f.cTrialSq) v = std::nan("");
                b.ls.cTrialSqNorm = std::nan("");
            }
            r.reset(k.tryMerit);
            std::vector<double> out = r.xt();
            out.insert(out.end(), r.f.cTrial.begin(), r.f.cTrial.end());
            out.push_back(r.phi);
            return out;
        };
        const std::vector<double> fresh = run(false);
        if (!k.compares) {
            EXPECT_EQ(run(true), fresh) << k.name;
        }
    }
}

// The elastic variables' bound rows are reset exactly even outside feasible
// mode; without slacks nothing is done.
TEST(BarrierFeasibleTest, ElasticBoundRowsAreAlwaysExact) {
    FeasModeContext f(feasLayout(1, 1, 0, 2), 0);
    QxBarrierFields& b = f.bar();
    f.boundVarIdx = {0, 1};
    f.boundSign = {0, 1};
    f.boundVal = {2.0, 0.0};
    b.form.boundVarIdx = f.boundVarIdx.data();
    b.form.boundSign = f.boundSign.data();
    b.form.boundVal = f.boundVal.data();
    f.rc.x = {1.0, 0.3, 1.5, 0.1};  // x0 = 1 below its upper bound 2; elastic 0.3
    b.it.x = f.rc.x.data();
    f.cNoSlack = {-1.5, 0.3};        // bound row 0 claims 1.5 to go
    b.it.cNoSlack = f.cNoSlack.data();
    f.rc.slackFraction.assign(2, 1.0);
    std::vector<double> c = {0.0, 0.2};
    double phi = 0.0;
    b.muRule.mu = 0.1;
    quarix::resetSlacks(f.ctx(), b.it.x, &phi, c.data(), b.muRule.mu, 0);
    EXPECT_EQ(f.rc.x[2], 1.5);  // upper bound row by the merit rule: s = 1.5 = its target
    EXPECT_NEAR(f.rc.x[3], 0.3, 1e-15);
    EXPECT_EQ(c[1], 0.0);
    EXPECT_NEAR(phi, 0.1 * (std::log(0.1) - std::log(0.3)), 1e-15);

    FeasModeContext none(feasLayout(1), 0);
    std::vector<double> x = {1.0}, c0 = {0.0};
    double phi0 = 4.0;
    quarix::resetSlacks(none.ctx(), x.data(), &phi0, c0.data(), 0.1, 1);
    EXPECT_EQ(phi0, 4.0);
}

}  // namespace

namespace {

// A cone block of values (3, 1, 2) (U = 9 - 5 = 4) replaces a block of x
// closer to its boundary (D = 4 - 2 = 2) and leaves one farther inside
// (D = 9 - 4 = 5) alone.
TEST(BarrierFeasibleTest, ConeBlocksMoveInsideWhenTheirValuesAreFartherIn) {
    struct Case {
        std::vector<double> block;
        bool replaced;
    };
    for (const Case& k : {Case{{2.0, 1.0, 1.0}, true}, Case{{3.0, 2.0, 0.0}, false}}) {
        qxtest::BarLayoutSpec s = feasLayout(1);
        s.coneSizes = {3};
        FeasModeContext f(s, 0);
        QxBarrierFields& b = f.bar();
        f.cNoSlack = {3.0, 1.0, 2.0};
        b.it.cNoSlack = f.cNoSlack.data();
        f.rc.x = {0.0, k.block[0], k.block[1], k.block[2]};
        b.it.x = f.rc.x.data();
        std::vector<double> c = {1.0, 0.0, 1.0};
        f.cTrialSq = {1.0, 0.0, 1.0};
        b.ls.cTrialSq = f.cTrialSq.data();
        b.ls.cTrialSqNorm = 2.0;
        double phi = 0.0;
        quarix::resetSlacks(f.ctx(), b.it.x, &phi, c.data(), 0.1, 0);
        const std::vector<double> want = k.replaced ? f.cNoSlack : k.block;
        for (int j = 0; j < 3; ++j) EXPECT_EQ(f.rc.x[1 + j], want[j]) << j;
        EXPECT_EQ(c[0], k.replaced ? 0.0 : 1.0);
        EXPECT_NEAR(b.ls.cTrialSqNorm, k.replaced ? 0.0 : 2.0, 1e-15);
        EXPECT_NEAR(phi, k.replaced ? 0.05 * (std::log(2.0) - std::log(4.0)) : 0.0, 1e-15);
    }
}

}  // namespace
