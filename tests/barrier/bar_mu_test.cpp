// Barrier-parameter rules on small barrier forms set up by hand. Every
// expected value is worked out from the rule's formula in the comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "bar_rules_fixture.h"
#include "barrier/bar_cone.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"

using qxtest::BarLayoutSpec;
using qxtest::BarRulesContext;

namespace {

constexpr double kTol = 1e-14;  // relative; every case is a few flops

void expectRel(double expected, double actual) {
    EXPECT_NEAR(expected, actual, kTol * std::max(1.0, std::fabs(expected)));
}

// Two variables, one equality, two inequalities, one fixed variable, one
// bound: rows [eq, ineq0, ineq1, fixed, bound], primal [x0, x1, s0, s1, sb].
BarLayoutSpec pairsLayout() {
    BarLayoutSpec s;
    s.n = 2;
    s.nEq = 1;
    s.nIneq = 2;
    s.nFixed = 1;
    s.nBounds = 1;
    return s;
}

void fillPairs(BarRulesContext& t) {
    t.x[0] = 9.0;
    t.x[1] = -9.0;
    t.x[t.ineqSlack(0)] = 2.0;
    t.x[t.ineqSlack(1)] = 0.5;
    t.x[t.boundSlack(0)] = 1.5;
    t.lambda[0] = -100.0;  // equality and fixed rows have no pair
    t.lambda[3] = 50.0;
    t.lambda[t.ineqRow(0)] = 3.0;
    t.lambda[t.ineqRow(1)] = 4.0;
    t.lambda[t.boundRow(0)] = 0.2;
}

// One variable, one inequality and two cones of sizes 2 and 3.
BarLayoutSpec coneLayout() {
    BarLayoutSpec s;
    s.n = 1;
    s.nIneq = 1;
    s.coneSizes = {2, 3};
    return s;
}

}  // namespace

// ---- Complementarity statistics --------------------------------------------

TEST(ComplementarityStats, PlainAndCappedProductsOverSlackPairs) {
    BarRulesContext t(pairsLayout());
    fillPairs(t);
    // Products 2*3 = 6, 0.5*4 = 2, 1.5*0.2 = 0.3.
    double lo = -1, hi = -1, avg = -1;
    int32_t count = -1;
    expectRel(8.3, quarix::complementarityStats(t.ctx, t.x.data(), t.lambda.data(), &lo, &hi, &avg, &count));
    expectRel(0.3, lo);
    expectRel(6.0, hi);
    expectRel(8.3 / 3, avg);
    EXPECT_EQ(count, 3);
    // Flag 1 gives the plain products as well.
    expectRel(8.3, quarix::averageComplementarity(t.ctx, t.x.data(), t.lambda.data(), 1, &lo, &hi, &avg));
    expectRel(6.0, hi);
    // Flag 0 caps each product by its slack: min(6,2), min(2,0.5), min(0.3,1.5).
    expectRel(2.8, quarix::averageComplementarity(t.ctx, t.x.data(), t.lambda.data(), 0, &lo, &hi, &avg));
    expectRel(0.3, lo);
    expectRel(2.0, hi);
    expectRel(2.8 / 3, avg);
}

TEST(ComplementarityStats, NegativeFactorsCountAsZero) {
    BarRulesContext t(pairsLayout());
    fillPairs(t);
    t.x[t.ineqSlack(0)] = -1.0;      // 0 * 3
    t.lambda[t.boundRow(0)] = -2.0;  // 1.5 * 0
    double lo = -1, hi = -1, avg = -1;
    expectRel(2.0, quarix::complementarityStats(t.ctx, t.x.data(), t.lambda.data(), &lo, &hi, &avg, nullptr));
    EXPECT_EQ(lo, 0.0);
    expectRel(2.0, hi);
    expectRel(2.0 / 3, avg);
}

TEST(ComplementarityStats, NoPairsAndNoConesGiveZeros) {
    BarLayoutSpec s;
    s.n = 3;
    s.nEq = 2;
    BarRulesContext t(s);
    t.lambda[0] = 5.0;
    double lo = -1, hi = -1, avg = -1;
    int32_t count = -1;
    EXPECT_EQ(0.0, quarix::complementarityStats(t.ctx, t.x.data(), t.lambda.data(), &lo, &hi, &avg, &count));
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 0.0);
    EXPECT_EQ(avg, 0.0);
    EXPECT_EQ(count, 0);
}

TEST(ComplementarityStats, ConeCountsOnceAndOnlyWithPositiveHeads) {
    BarRulesContext t(coneLayout());
    t.x[t.ineqSlack(0)] = 1.0;
    t.lambda[t.ineqRow(0)] = 2.0;                   // pair product 2
    const int32_t p0 = t.conePrimal(0), z0 = t.coneRow(0);
    t.x[p0] = 3.0, t.x[p0 + 1] = 1.0;               // cone 0: (3,1).(2,1) = 7
    t.lambda[z0] = 2.0, t.lambda[z0 + 1] = 1.0;
    const int32_t p1 = t.conePrimal(1), z1 = t.coneRow(1);
    t.x[p1] = -1.0, t.x[p1 + 1] = 0.5;              // cone 1: head -1, term 0
    t.lambda[z1] = 1.0, t.lambda[z1 + 1] = -4.0;
    double lo = -1, hi = -1, avg = -1;
    int32_t count = -1;
    expectRel(9.0, quarix::complementarityStats(t.ctx, t.x.data(), t.lambda.data(), &lo, &hi, &avg, &count));
    EXPECT_EQ(lo, 0.0);
    expectRel(7.0, hi);
    expectRel(3.0, avg);
    EXPECT_EQ(count, 3);
    // Capped: the cone term by its primal head, min(7, 3); the slack term
    // min(2, 1).
    expectRel(4.0, quarix::averageComplementarity(t.ctx, t.x.data(), t.lambda.data(), 0, &lo, &hi, &avg));
    expectRel(3.0, hi);
    // A positive primal head with a non-positive multiplier head: 0 as well.
    t.x[p1] = 5.0;
    t.lambda[z1] = 0.0;
    expectRel(9.0, quarix::complementarityStats(t.ctx, t.x.data(), t.lambda.data(), &lo, &hi, &avg, nullptr));
}

// ---- Floor and fraction to the boundary --------------------------------------

struct FloorCase {
    const char* name;
    int32_t rule, tighten, mpec, hessopt;
    double statErr, rowResidual, candidate, expected;
};

TEST(MuFloor, RaisesCandidateToTheFloorOfTheCase) {
    const FloorCase cases[] = {
        // Monotone rule, forced tightening, quasi-Newton MPEC: 3e-16.
        {"monotone", 1, 0, 0, 1, 0.5, 0.5, 0.0, 3e-16},
        {"tightened", 2, 2, 0, 1, 0.5, 0.5, 0.0, 3e-16},
        {"mpecBfgs", 2, 0, 1, 2, 0.5, 0.0, 0.0, 3e-16},
        {"mpecSr1", 2, 0, 1, 3, 0.5, 0.0, 0.0, 3e-16},
        {"mpecLbfgs", 2, 0, 1, 6, 0.5, 0.0, 0.0, 3e-16},
        // Exact Hessian of an MPEC and a BFGS non-MPEC follow the errors.
        {"mpecExact", 2, 0, 1, 1, 0.5, 0.0, 0.0, 1e-8},
        {"bfgsNoMpec", 2, 1, 0, 2, 0.0, 0.5, 0.0, 1e-8},
        // e = max(statErr, rowResidual): above 0.01 the floor is 1e-8 ...
        {"farAway", 2, 0, 0, 1, 0.02, 0.0, 1e-12, 1e-8},
        // ... else max(3e-16, min(1e-8, 1e-6 e)).
        {"atOnePercent", 2, 0, 0, 1, 0.0, 0.01, 0.0, 1e-8},
        {"close", 3, 0, 0, 1, 1e-4, 2e-5, 0.0, 1e-10},
        {"veryClose", 5, 0, 0, 1, 1e-12, 0.0, 0.0, 3e-16},
        // A candidate above the floor is kept.
        {"aboveFloor", 2, 0, 0, 1, 0.5, 0.0, 0.25, 0.25},
    };
    for (const FloorCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        BarRulesContext t(pairsLayout());
        t.ctx->inUse.bar_murule = fc.rule;
        t.ctx->inUse.hessopt = fc.hessopt;
        t.ctx->pre.mpec = fc.mpec;
        t.bar().muRule.tightenCount = fc.tighten;
        t.bar().meas.statErr = fc.statErr;
        t.bar().meas.rowResidualMax = fc.rowResidual;
        expectRel(fc.expected, quarix::muFloor(t.ctx, fc.candidate));
    }
}

// Cone pairs hold the floor at 0.01 times the largest tail of x o z, under
// every rule: cone 0 is (2, 1) with (1, 2), tail 5; cone 1 is (2, 1, 0)
// with (2, -1, 0), on the central path (tail 0).
TEST(MuFloor, ConePairsHoldTheFloorAtTheirTail) {
    for (int32_t rule : {1, 5}) {
        SCOPED_TRACE(rule);
        BarRulesContext t(coneLayout());
        t.ctx->inUse.bar_murule = rule;
        t.ctx->inUse.hessopt = 1;
        const double x0[] = {2, 1}, z0[] = {1, 2}, x1[] = {2, 1, 0}, z1[] = {2, -1, 0};
        for (int32_t j = 0; j < 2; ++j) t.x[t.conePrimal(0) + j] = x0[j], t.lambda[t.coneRow(0) + j] = z0[j];
        for (int32_t j = 0; j < 3; ++j) t.x[t.conePrimal(1) + j] = x1[j], t.lambda[t.coneRow(1) + j] = z1[j];
        expectRel(0.05, quarix::muFloor(t.ctx, 1e-12));
        expectRel(0.5, quarix::muFloor(t.ctx, 0.5));
        // Centred pairs leave the floor of the rule (errors 0: 3e-16).
        t.lambda[t.coneRow(0) + 1] = -1.0;
        t.lambda[t.coneRow(0)] = 2.0;
        expectRel(3e-16, quarix::muFloor(t.ctx, 0.0));
    }
}

TEST(FractionToBoundary, FollowsOneMinusMuAboveTheFloorOf0995) {
    struct Case { double v, theta, expected; };
    const Case cases[] = {
        {0.1, 0.0, 0.995},      // 1 - 0.1 below 0.995
        {0.005, 0.0, 0.995},
        {1e-3, 0.0, 0.999},
        {1e-3, 2e-3, 0.998},    // bounded by 1 - thetaMax
        {1e-3, 0.5, 0.995},
        {0.0, 0.0, 1.0},
    };
    BarRulesContext t(pairsLayout());
    for (const Case& c : cases) {
        t.bar().meas.thetaMax = c.theta;
        expectRel(c.expected, quarix::fractionToBoundary(t.ctx, c.v));
    }
}

// ---- Start values ---------------------------------------------------------

TEST(InitBarrierParameter, NoPairsMeansNoBarrierTerm) {
    BarLayoutSpec s;
    s.n = 2;
    s.nEq = 1;
    BarRulesContext t(s);
    t.ctx->opt.feastol = 1e-6;
    t.ctx->opt.opttol = 1e-7;
    t.ctx->inUse.bar_initmu = 0.1;
    t.bar().muRule.mu = t.bar().muRule.muPrev = t.bar().muRule.muPow = 5.0;
    quarix::initBarrierParameter(t.ctx);
    EXPECT_EQ(t.bar().muRule.mu, 0.0);
    EXPECT_EQ(t.bar().muRule.muPrev, 0.0);
    EXPECT_EQ(t.bar().muRule.muPow, 0.0);
    EXPECT_EQ(t.bar().muRule.muTol, 1e-7);
}

TEST(InitBarrierParameter, StartValueOrTheValueSavedByASwitch) {
    struct Case { const char* name; int32_t restart, mode, switches; double expected; };
    const Case cases[] = {
        {"firstRun", 0, 0, 0, 0.1},
        {"modeFiveWithoutRestart", 0, 5, 1, 0.1},
        {"switchBack", 1, 5, 0, 0.03},
        {"feasibilityRunAfterSwitch", 1, 4, 2, 0.007},
        {"feasibilityRunNoSwitchYet", 1, 4, 0, 0.1},
        {"otherRestart", 1, 2, 3, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarRulesContext t(pairsLayout());
        t.ctx->inUse.bar_initmu = 0.1;
        t.bar().modes.muSavedSwitch = 0.03;
        t.bar().modes.muSavedRestore = 0.007;
        t.bar().cone.restartNoCones = c.restart;
        t.bar().modes.barrierMode = c.mode;
        t.bar().modes.switchCount = c.switches;
        quarix::initBarrierParameter(t.ctx);
        EXPECT_EQ(t.bar().muRule.mu, c.expected);
        EXPECT_EQ(t.bar().muRule.muPrev, c.expected);
        EXPECT_EQ(t.bar().muRule.muTol, c.expected);
        expectRel(std::exp(0.4 * std::log(c.expected)), t.bar().muRule.muPow);
    }
}

TEST(InitMuFromInfeasibility, LargestResidualInsideTheBand) {
    struct Case { double saved, c1, expected; };
    const Case cases[] = {
        {0.2, -3.0, 3.0},     // max(0.2, |-3|)
        {4.0, -3.0, 4.0},     // the saved value wins
        {0.0, -1e20, 1e16},   // capped at 1e16
        {0.0, 0.0, 1e-8},     // floor for errors above 0.01
    };
    for (const Case& c : cases) {
        BarRulesContext t(pairsLayout());
        t.ctx->inUse.bar_murule = 2;
        t.bar().meas.statErr = 0.5;
        t.bar().modes.muSavedSwitch = c.saved;
        t.c[0] = c.c1 == 0.0 ? 0.0 : 0.5;
        t.c[1] = c.c1;
        t.c[4] = c.c1 == 0.0 ? 0.0 : 1.0;
        double a = 0, b = 0;
        quarix::initMuFromInfeasibility(t.ctx, &a, &b);
        EXPECT_EQ(t.bar().muRule.mu, c.expected);
        EXPECT_EQ(a, c.expected);
        EXPECT_EQ(b, c.expected);
        expectRel(std::pow(c.expected, 0.4), t.bar().muRule.muPow);
    }
}

// One variable pair x0, x1; inequality row x0 + 2 x1 - s0, bound row
// x0 - s1. Jacobian (slack columns carry -s): row 0: 1, 2, -s0; row 1: 1, -s1.
struct KktFixture {
    BarRulesContext t;
    std::vector<double> val;
    std::vector<int32_t> row, col;
    static BarLayoutSpec layout() {
        BarLayoutSpec s;
        s.n = 2;
        s.nIneq = 1;
        s.nBounds = 1;
        return s;
    }
    KktFixture() : t(layout()) {
        const double s0 = 2.0, s1 = 0.25;
        t.x[t.ineqSlack(0)] = s0;
        t.x[t.boundSlack(0)] = s1;
        val = {1.0, 2.0, 1.0, -s0, -s1};
        row = {0, 0, 1, 0, 1};
        col = {0, 1, 0, t.ineqSlack(0), t.boundSlack(0)};
        QxBarrierFields& b = t.bar();
        b.it.jacVal = val.data();
        b.form.jacRow = row.data();
        b.form.jacCol = col.data();
        b.form.nnzJac = 5;
        t.gradPhi[0] = 3.0;
        t.gradPhi[1] = -1.0;
        t.gradPhi[t.ineqSlack(0)] = 99.0;  // slack entries do not enter
        t.lambda[t.ineqRow(0)] = 0.5;
        t.lambda[t.boundRow(0)] = 2.0;
        b.loop.convexInitPt = 1;
        b.muRule.mu = 0.1;
        b.muRule.muPow = -1.0;   // untouched on this path
        b.muRule.tau = -2.0;
        t.ctx->inUse.bar_murule = 2;
    }
};

TEST(InitMuFromKktResidual, ConvexStartTakesTheLargerOfGradientAndAverageProduct) {
    KktFixture f;
    f.t.ctx->inUse.bar_initpt = 1;
    // J'lambda = (0.5 + 2, 2*0.5, -2*0.5, -0.25*2) = (2.5, 1, -1, -0.5);
    // r = (3 - 2.5, -1 - 1, 1, 0.5): g = 2, average product (1 + 0.5)/2.
    quarix::updateMu(f.t.ctx);
    QxBarrierFields& b = f.t.bar();
    expectRel(2.0, b.muRule.mu);
    expectRel(0.2, b.muRule.muTol);
    expectRel(2.0, b.muRule.muPrev);
    EXPECT_EQ(b.loop.convexInitPt, 0);
    EXPECT_EQ(b.muRule.muPow, -1.0);
    EXPECT_EQ(b.muRule.tau, -2.0);
    // The average wins when the gradient residual is small: gradient
    // (2.5, 1) makes g = 0, average 0.75.
    KktFixture h;
    h.t.ctx->inUse.bar_initpt = 1;
    h.t.gradPhi[0] = 2.5;
    h.t.gradPhi[1] = 1.0;
    quarix::updateMu(h.t.ctx);
    expectRel(0.75, h.t.bar().muRule.mu);
    expectRel(0.075, h.t.bar().muRule.muTol);
}

TEST(InitMuFromKktResidual, OtherStartRulesKeepMuAndOnlyFloorIt) {
    KktFixture f;
    f.t.ctx->inUse.bar_initpt = 2;
    quarix::updateMu(f.t.ctx);
    expectRel(0.1, f.t.bar().muRule.mu);
    expectRel(0.01, f.t.bar().muRule.muTol);
    EXPECT_EQ(f.t.bar().loop.convexInitPt, 0);
    KktFixture g;
    g.t.ctx->inUse.bar_initpt = 3;
    g.t.bar().muRule.mu = 1e-12;
    g.t.bar().muRule.muMin = 1e-9;  // muMin above the floor of 3e-16
    quarix::updateMu(g.t.ctx);
    expectRel(1e-9, g.t.bar().muRule.mu);
}

TEST(InitMuFromKktResidual, ConeTermIsTheInnerProductOfResidualAndBlock) {
    // One variable and one cone of size 2: z = (x0, 0.5 x0), cone rows
    // z - A x with entries 1 and 0.5 in column 0 and -1 in the cone columns.
    BarLayoutSpec s;
    s.n = 1;
    s.coneSizes = {2};
    BarRulesContext t(s);
    std::vector<double> val = {1.0, 0.5, -1.0, -1.0};
    std::vector<int32_t> row = {0, 1, 0, 1};
    std::vector<int32_t> col = {0, 0, t.conePrimal(0), t.conePrimal(0) + 1};
    QxBarrierFields& b = t.bar();
    b.it.jacVal = val.data();
    b.form.jacRow = row.data();
    b.form.jacCol = col.data();
    b.form.nnzJac = 4;
    t.ctx->inUse.bar_initpt = 1;
    t.ctx->inUse.bar_murule = 2;
    b.loop.convexInitPt = 1;
    t.gradPhi[0] = 4.0;
    t.lambda[t.coneRow(0)] = 2.0;
    t.lambda[t.coneRow(0) + 1] = 1.0;
    t.x[t.conePrimal(0)] = 3.0;
    t.x[t.conePrimal(0) + 1] = 1.0;
    // r0 = 4 - (2 + 0.5) = 1.5; cone part of r = lambda block (2, 1), whose
    // inner product with (3, 1) is 7; one cone: average 7.
    quarix::updateMu(t.ctx);
    expectRel(7.0, b.muRule.mu);
    expectRel(0.7, b.muRule.muTol);
}

// ---- Main-loop update ------------------------------------------------------

struct UpdateCase {
    const char* name;
    int32_t rule, tighten, refine, stallFlag, stallCount, iterCount;
    double statErr, compInfeas, muMin;
    double expectedMu, expectedMuPrev;
};

TEST(UpdateMu, EachCaseOfTheUpdate) {
    // mu = 0.1, muPrev = 0.5; the pairs of pairsLayout have average 8.3/3.
    const UpdateCase cases[] = {
        // Forced tightening and refinement: 3e-16, raised to the floor.
        {"tightened", 2, 2, 0, 0, 0, 5, 0.5, 0.0, 3e-16, 3e-16, 0.1},
        {"refinementFar", 2, 0, 1, 0, 0, 5, 0.5, 0.0, 3e-16, 1e-8, 0.1},
        {"refinementMonotone", 1, 0, 1, 0, 0, 5, 0.5, 0.0, 3e-16, 3e-16, 0.1},
        // Monotone: a factor of 100 while iterCount <= 2, then 5.
        {"monotoneEarly", 1, 0, 0, 0, 0, 2, 0.5, 0.0, 3e-16, 1e-3, 0.1},
        {"monotoneLater", 1, 0, 0, 0, 0, 3, 0.5, 0.0, 3e-16, 0.02, 0.1},
        {"monotoneAtMuMin", 1, 0, 0, 0, 0, 3, 0.5, 0.0, 0.05, 0.05, 0.1},
        {"stalledTwice", 4, 0, 0, 1, 2, 7, 0.0, 0.0, 3e-16, 0.02, 0.1},
        // First stall: 0.8 min(average, compInfeas); muPrev kept.
        {"stallProbeAverage", 3, 0, 0, 1, 1, 7, 0.0, 10.0, 3e-16, 0.8 * 8.3 / 3, 0.5},
        {"stallProbeCompInfeas", 2, 0, 0, 1, 1, 7, 0.0, 0.5, 3e-16, 0.4, 0.5},
        {"stallProbeHugeCompInfeas", 6, 0, 0, 1, 1, 7, 0.0, 1e30, 3e-16, 0.8 * 8.3 / 3, 0.5},
        // Rules 3 to 6 without a stall keep mu, but the floor still applies.
        {"probingKeeps", 3, 0, 0, 0, 0, 7, 0.0, 0.0, 3e-16, 0.1, 0.5},
        {"qualityKeeps", 6, 0, 0, 0, 1, 7, 0.0, 0.0, 3e-16, 0.1, 0.5},
    };
    for (const UpdateCase& uc : cases) {
        SCOPED_TRACE(uc.name);
        BarRulesContext t(pairsLayout());
        fillPairs(t);
        t.ctx->inUse.bar_murule = uc.rule;
        QxBarrierFields& b = t.bar();
        b.muRule.mu = 0.1;
        b.muRule.muPrev = 0.5;
        b.muRule.tightenCount = uc.tighten;
        b.loop.refineCount = uc.refine;
        b.meas.stallFlag = uc.stallFlag;
        b.meas.stallCount = uc.stallCount;
        b.loop.iterCount = uc.iterCount;
        b.meas.statErr = uc.statErr;
        b.meas.compInfeas = uc.compInfeas;
        b.muRule.muMin = uc.muMin;
        quarix::updateMu(t.ctx);
        expectRel(uc.expectedMu, b.muRule.mu);
        expectRel(uc.expectedMuPrev, b.muRule.muPrev);
        expectRel(uc.expectedMu, b.muRule.muTol);
        expectRel(std::pow(uc.expectedMu, 0.4), b.muRule.muPow);
        expectRel(std::max(0.995, 1.0 - uc.expectedMu), b.muRule.tau);
    }
}

TEST(UpdateMu, AdaptiveRuleUsesTheOldMuAsReference) {
    BarRulesContext t(pairsLayout());
    fillPairs(t);  // smallest 0.3, average 8.3/3
    t.ctx->inUse.bar_murule = 2;
    QxBarrierFields& b = t.bar();
    b.muRule.mu = 0.1;
    b.muRule.muPrev = 0.5;
    quarix::updateMu(t.ctx);
    const double avg = 8.3 / 3, xi = 0.3 / avg;
    const double sigma = std::min(2.0, 0.05 * (1 - xi) / xi);
    // Band around 0.1: [1e-9, 1e7]; the value lies inside it.
    const double expected = 0.1 * sigma * sigma * sigma * avg;
    expectRel(expected, b.muRule.mu);
    EXPECT_EQ(b.muRule.muPrev, 0.1);
    EXPECT_EQ(b.muRule.tau, 0.995);  // 1 - mu is below 0.995 here
}

TEST(UpdateMu, FarFromASolutionAdaptiveStopsAt1e8MonotoneGoesOn) {
    for (int32_t rule : {1, 2}) {
        SCOPED_TRACE(rule);
        BarRulesContext t(pairsLayout());
        // All products 1e-30: the adaptive value goes to the bottom of its band.
        t.x[t.ineqSlack(0)] = t.x[t.ineqSlack(1)] = t.x[t.boundSlack(0)] = 1e-15;
        t.lambda[t.ineqRow(0)] = t.lambda[t.ineqRow(1)] = t.lambda[t.boundRow(0)] = 1e-15;
        t.ctx->inUse.bar_murule = rule;
        QxBarrierFields& b = t.bar();
        b.meas.statErr = 0.5;
        b.muRule.mu = 0.1;
        b.loop.iterCount = 10;
        double lowest = 1.0;
        for (int i = 0; i < 60; ++i) {
            quarix::updateMu(t.ctx);
            lowest = std::min(lowest, b.muRule.mu);
        }
        if (rule == 2) {
            EXPECT_EQ(lowest, 1e-8);
        } else {
            EXPECT_EQ(lowest, 3e-16);
        }
    }
}

// ---- Adaptive rule ------------------------------------------------------------

TEST(MuLoqoRule, CentralityDecidesTheCentringFactor) {
    struct Case {
        const char* name;
        double p1, p2;   // products of the two pairs
        double muPrev, expected;
    };
    const Case cases[] = {
        // xi = 1: sigma 0, v 0, lower end of the band max(3e-16, min(1e-8 p, p^2)).
        {"equalProducts", 1.0, 1.0, 0.1, 1e-9},
        {"equalProductsSmallRef", 1.0, 1.0, 1e-5, 1e-13},
        {"equalProductsTinyRef", 1.0, 1.0, 1e-9, 3e-16},
        // xi = 0.01: sigma = min(2, 4.95) = 2, v = 0.8 average = 0.8.
        {"skewed", 0.01, 1.99, 1.0, 0.8},
        // xi = 0.5: sigma = 0.05, v = 0.1 * 1.25e-4 * 1.
        {"moderate", 0.5, 1.5, 0.1, 1.25e-5},
        // Upper end of the band for a small reference: max(sqrt(1e-12), 1e-4).
        {"cappedAbove", 0.01, 1.99, 1e-12, 1e-4},
        // xi = 0 (one product 0): sigma 2, v = 0.8 * average = 0.8.
        {"zeroProduct", 0.0, 2.0, 1.0, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarLayoutSpec s;
        s.n = 1;
        s.nIneq = 1;
        s.nBounds = 1;
        BarRulesContext t(s);
        t.ctx->inUse.bar_murule = 2;
        t.x[t.ineqSlack(0)] = 1.0;
        t.lambda[t.ineqRow(0)] = c.p1;
        t.x[t.boundSlack(0)] = 2.0;
        t.lambda[t.boundRow(0)] = c.p2 / 2.0;
        t.bar().muRule.muPrev = c.muPrev;
        double mu = -1.0;
        quarix::muLoqoRule(t.ctx, t.x.data(), t.lambda.data(), &mu);
        expectRel(c.expected, mu);
    }
}

TEST(MuLoqoRule, WithoutPairsTakesTheLowerBandAndTheFloors) {
    BarLayoutSpec s;
    s.n = 2;
    BarRulesContext t(s);
    t.ctx->inUse.bar_murule = 2;
    t.bar().muRule.muPrev = 0.01;  // lower end min(1e-10, 1e-4) = 1e-10
    double mu = -1.0;
    quarix::muLoqoRule(t.ctx, t.x.data(), t.lambda.data(), &mu);
    expectRel(1e-10, mu);
    t.bar().meas.statErr = 0.5;  // floor 1e-8
    quarix::muLoqoRule(t.ctx, t.x.data(), t.lambda.data(), &mu);
    expectRel(1e-8, mu);
    t.bar().muRule.muMin = 1e-6;
    quarix::muLoqoRule(t.ctx, t.x.data(), t.lambda.data(), &mu);
    expectRel(1e-6, mu);
}

// ---- Predictor rule ----------------------------------------------------------

// One variable, one inequality and one bound: s0 = 1, lambda0 = 2,
// s1 = 2, lambda1 = 1, so the current sum S0 = 4.
struct PredictorFixture {
    BarRulesContext t;
    static BarLayoutSpec layout() {
        BarLayoutSpec s;
        s.n = 1;
        s.nIneq = 1;
        s.nBounds = 1;
        return s;
    }
    PredictorFixture() : t(layout()) {
        t.ctx->inUse.bar_murule = 5;
        t.x[0] = 1.0;
        t.x[t.ineqSlack(0)] = 1.0;
        t.x[t.boundSlack(0)] = 2.0;
        t.lambda[t.ineqRow(0)] = 2.0;
        t.lambda[t.boundRow(0)] = 1.0;
        t.bar().muRule.muPrev = 0.1;  // band [1e-9, 1e7]
    }
    double run(double* aP, double* aD) {
        return quarix::muPredictorRule(t.ctx, 4.0, t.d.data(), t.dLambda.data(), aP, aD);
    }
};

TEST(MuPredictorRule, CubeOfTheAffineReduction) {
    PredictorFixture f;
    // Relative slack steps -1 and -0.5 (limits 1 and 2), multiplier step
    // -2 on row 0 (limit 1): full step; trial s = (0, 1), lambda = (0, 1),
    // S1 = 1, muDyn = 4 (1/4)^3 / 2 = 1/32.
    f.t.d[0] = 3.0;
    f.t.d[f.t.ineqSlack(0)] = -1.0;
    f.t.d[f.t.boundSlack(0)] = -0.5;
    f.t.dLambda[f.t.ineqRow(0)] = -2.0;
    double aP = -1, aD = -1;
    expectRel(1.0 / 32, f.run(&aP, &aD));
    expectRel(1.0 / 32, f.t.bar().muRule.muDyn);
    EXPECT_EQ(aP, 1.0);
    EXPECT_EQ(aD, 1.0);
    EXPECT_EQ(f.t.xTrial[0], 4.0);
    EXPECT_EQ(f.t.xTrial[f.t.ineqSlack(0)], 0.0);
    EXPECT_EQ(f.t.xTrial[f.t.boundSlack(0)], 1.0);
}

TEST(MuPredictorRule, ShortPrimalStep) {
    PredictorFixture f;
    // Slack step -4 limits alphaP to 1/4: trial s = (0, 2), lambda unchanged,
    // S1 = 2, muDyn = 4 (2/4)^3 / 2 = 0.25.
    f.t.d[0] = 8.0;
    f.t.d[f.t.ineqSlack(0)] = -4.0;
    double aP = -1, aD = -1;
    expectRel(0.25, f.run(&aP, &aD));
    expectRel(0.25, aP);
    EXPECT_EQ(aD, 1.0);
    expectRel(3.0, f.t.xTrial[0]);
}

TEST(MuPredictorRule, StepToTheBoundaryGivesTheLowerEndOfTheBand) {
    PredictorFixture f;
    f.t.d[f.t.ineqSlack(0)] = -1.0;
    f.t.d[f.t.boundSlack(0)] = -1.0;
    f.t.dLambda[f.t.ineqRow(0)] = -2.0;
    f.t.dLambda[f.t.boundRow(0)] = -1.0;
    double aP = -1, aD = -1;
    // S1 = 0: v = 0, raised to max(3e-16, min(1e-8 * 0.1, 0.01)) = 1e-9.
    expectRel(1e-9, f.run(&aP, &aD));
    EXPECT_EQ(aP, 1.0);
    EXPECT_EQ(aD, 1.0);
    // No current complementarity: v = 0 as well.
    expectRel(1e-9, quarix::muPredictorRule(f.t.ctx, 0.0, f.t.d.data(), f.t.dLambda.data(), &aP, &aD));
}

TEST(MuPredictorRule, RowsWithoutSlacksKeepTheirTrialMultipliersUnclamped) {
    // The rows between the two slack runs (an auxiliary and a fixed row),
    // before them (an equality) and, without bounds, after them take
    // lambda + alphaD dLambda as it is; only the slacks' rows are clamped.
    for (int32_t nBounds : {1, 0}) {
        BarLayoutSpec s;
        s.n = 2;
        s.nEq = 1;
        s.nIneq = 1;
        s.nNormAux = 1;
        s.nFixed = 1;
        s.nBounds = nBounds;
        BarRulesContext t(s);
        t.ctx->inUse.bar_murule = 5;
        t.bar().muRule.muPrev = 0.1;
        t.x[t.ineqSlack(0)] = 1.0;
        if (nBounds > 0) t.x[t.boundSlack(0)] = 1.0;
        std::vector<bool> slackRow(t.lambda.size(), false);
        slackRow[static_cast<size_t>(t.ineqRow(0))] = true;
        if (nBounds > 0) slackRow[static_cast<size_t>(t.boundRow(0))] = true;
        for (size_t r = 0; r < t.lambda.size(); ++r) {
            t.lambda[r] = 1.0;
            t.dLambda[r] = slackRow[r] ? -3.0 : -5.0;
        }
        double aP = -1, aD = -1;
        quarix::muPredictorRule(t.ctx, 4.0, t.d.data(), t.dLambda.data(), &aP, &aD);
        // The slacks' rows limit alphaD to 1/3: their trial is 1 - 1 = 0.
        ASSERT_EQ(aD, 1.0 / 3.0) << nBounds;
        for (size_t r = 0; r < t.lambda.size(); ++r) {
            const double trial = 1.0 + aD * t.dLambda[r];
            EXPECT_EQ(t.lambdaTrial[r], slackRow[r] ? std::max(trial, 0.0) : trial) << nBounds << " " << r;
        }
    }
}

TEST(MuPredictorRule, ConeBlocksOutsideTheirConeMoveOntoTheBoundary) {
    // The repair of the affine trial point: a block with a negative head or
    // determinant gets the norm of its tail as its head.
    BarLayoutSpec s;
    s.coneSizes = {2, 2, 3, 2};
    BarRulesContext t(s);
    std::vector<double> v = {3, 4, -2, 1, -1, 0.5, 0, 2, 1};
    quarix::SOConeSetInfeasibleToZero(t.ctx, v.data());
    const std::vector<double> expected = {4, 4, 1, 1, 0.5, 0.5, 0, 2, 1};
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], expected[i]) << i;
}

TEST(MuPredictorRule, NoPairsGiveTheBandAndFloor) {
    BarLayoutSpec s;
    s.n = 2;
    s.nEq = 1;
    BarRulesContext t(s);
    t.ctx->inUse.bar_murule = 4;
    t.bar().muRule.muPrev = 0.1;
    t.bar().muRule.muMin = 1e-7;
    double aP = -1, aD = -1;
    expectRel(1e-7, quarix::muPredictorRule(t.ctx, 3.0, t.d.data(), t.dLambda.data(), &aP, &aD));
    EXPECT_EQ(aP, 1.0);
    EXPECT_EQ(aD, 1.0);
}
