// Merit function phi + nu ||c|| and its penalty parameter on hand-computed
// cases at a fixed iterate: the predicted reduction with the penalty
// choice, the actual reduction with the floor rule, the ratio with its
// allowance for negligible reductions, and the flexible rule's updates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/bar_test_util.h"
#include "barrier/barrier_internal.h"
#include "context/qxlUtils.h"

using bartest::kInf;

namespace {

constexpr double kEps = 2.220446049250313e-16;

// x0 in [0, 4], x1 free; x0 + x1 >= 1; objective x0^2 + x1.
bartest::ModelDef smallModel() {
    bartest::ModelDef d;
    d.vars = {{0.0, 4.0, 1.0}, {-kInf, kInf, 0.5}};
    d.cons = {{1.0, kInf, {{0, 1.0}, {1, 1.0}}, {}}};
    d.objLin = {{1, 1.0}};
    d.objQuad = {{0, 0, 1.0}};
    return d;
}

// An initialised barrier run with a step along the first variable:
// gradPhi^T d = gradient, d^T hessD = curvature, ||c|| = residual.
struct MeritFixture : ::testing::Test {
    bartest::Problem pb{smallModel()};
    QX_context* qc = nullptr;
    std::vector<double> d, grad, hessD, c;

    void SetUp() override {
        pb.prepare();
        ASSERT_EQ(pb.init(), 0) << pb.a.out;
        qc = pb.qc();
        quarix::initStepState(qc);
        QxBarrierFields& b = qc->bar;
        b.loop.iterCount = 3;
        b.ls.correctorCount = 0;
        b.ls.meritFirstTrial = 1;
        b.wd.watchdogState = 0;
        qc->inUse.bar_penaltyrule = 1;
        set(2.0, 4.0, 3.0);
    }
    void set(double gradient, double curvature, double residual) {
        const QxBarrierFields& b = qc->bar;
        d.assign(b.form.nPrimal, 0.0);
        grad.assign(b.form.nPrimal, 0.0);
        hessD.assign(b.form.nPrimal, 0.0);
        c.assign(b.form.nRows, 0.0);
        d[0] = 1.0;
        grad[0] = gradient;
        hessD[0] = curvature;
        c[0] = residual;
    }
    void predict(double alpha = 0.5, double alphaP = 0.8, int32_t direct = 1) {
        quarix::predictedReduction(qc, d.data(), alpha, alphaP, grad.data(), hessD.data(), c.data(), direct);
    }
    QxBarrierFields& bar() { return qc->bar; }
};

// The norm of the step over the variables that the prediction hands the
// line search is vectorNorm2's, for every count of variables (the partial
// sums by index modulo 4 end at each place in a block of four) and in the
// watchdog stage that predicts nothing; asking for it leaves the
// prediction as it was.
TEST_F(MeritFixture, PredictionGivesTheStepNormOverTheVariables) {
    QxBarrierFields& b = bar();
    const int32_t nVars = b.form.nVars;
    for (int32_t k = 0; k < b.form.nPrimal; ++k) {
        d[k] = 0.1 * (k + 1) + 1.0 / 3.0;
        grad[k] = 1.0 / (k + 3.0);
        hessD[k] = 0.7 + 1.0 / (k + 7.0);
    }
    for (const int32_t stage : {0, 2}) {
        for (int32_t head = 0; head <= b.form.nPrimal; ++head) {
            b.form.nVars = head;
            b.wd.watchdogState = stage;
            b.ls.meritFirstTrial = 1;
            predict();
            const double predObj = b.ls.predObj, pred = b.ls.pred;
            double norm = -1.0;
            b.ls.meritFirstTrial = 1;
            quarix::predictedReduction(qc, d.data(), 0.5, 0.8, grad.data(), hessD.data(), c.data(), 1, &norm);
            EXPECT_EQ(norm, quarix::vectorNorm2(d.data(), head)) << "stage " << stage << ", variables " << head;
            EXPECT_EQ(b.ls.predObj, predObj) << "stage " << stage << ", variables " << head;
            EXPECT_EQ(b.ls.pred, pred) << "stage " << stage << ", variables " << head;
        }
    }
    b.form.nVars = nVars;
    b.wd.watchdogState = 0;
}

// alpha 0.5, alphaP 0.8, ||c|| = 3: predC = 1.2; g = 1, h = 1.
TEST_F(MeritFixture, PredictedReductionOfADirectStep) {
    struct Case {
        const char* name;
        double gradient, curvature, floor;
        double predObj, nu, pred;
    };
    const Case cases[] = {
        // predObj = -g - min(h/2, 1000 g) = -1.5; nuT = 1.5 * 1.5 / 1.2 = 1.875.
        {"floor above the candidate", 2.0, 4.0, 10.0, -1.5, 10.0, 10.0 * 1.2 - 1.5},
        {"candidate above the floor", 2.0, 4.0, 1.0, -1.5, 1.875, 1.875 * 1.2 - 1.5},
        // Negative curvature: predObj = -g.
        {"negative curvature", 2.0, -4.0, 1.0, -1.0, 1.25, 1.25 * 1.2 - 1.0},
        // g = -1 < eps: predObj = 1 - min(0.5, max(0, 1000 * 1 * 1.2 / 1.5 + 1)).
        {"descent of phi", -2.0, 4.0, 1.0, 0.5, 1.0, 1.2 + 0.5},
    };
    for (const Case& k : cases) {
        set(k.gradient, k.curvature, 3.0);
        bar().ls.penaltyFloor = k.floor;
        bar().ls.meritFirstTrial = 1;
        predict();
        EXPECT_NEAR(bar().ls.predC, 1.2, 1e-15) << k.name;
        EXPECT_NEAR(bar().ls.predObj, k.predObj, 1e-14) << k.name;
        EXPECT_NEAR(bar().ls.penaltyParam, k.nu, 1e-14) << k.name;
        EXPECT_NEAR(bar().ls.penaltyLower, k.nu, 1e-14) << k.name;  // single rule: nu_low follows nu
        EXPECT_NEAR(bar().ls.pred, k.pred, 1e-14) << k.name;
        const double g = 0.5 * k.gradient;
        EXPECT_NEAR(bar().ls.meritSlope0, g / 0.4 - k.nu * 3.0, 1e-13) << k.name;
        EXPECT_EQ(bar().ls.meritFirstTrial, 1) << k.name;
    }
}

TEST_F(MeritFixture, FirstIterationStartsFromTheReferencePenalty) {
    bar().loop.iterCount = 0;
    bar().ls.penaltyRef = 7.0;
    bar().ls.penaltyFloor = 100.0;
    predict();
    EXPECT_DOUBLE_EQ(bar().ls.penaltyParam, 7.0);  // max(nu_ref, 1.875), not the floor
    EXPECT_NEAR(bar().ls.pred, 7.0 * 1.2 - 1.5, 1e-14);
}
// A trust-region step predicts the reduction of ||c|| that its normal step
// reached (cred), not alpha ||c||: with cred = 0.6, g = 2, h = 4 the
// model gives predObj = -2 - 2 = -4, nuT = 1.5 * 4 / 0.6 = 10.
TEST_F(MeritFixture, TrustRegionStepPredictsTheNormalStepReduction) {
    bar().tr.cred = 0.6;
    bar().ls.penaltyFloor = 1.0;
    predict(1.0, 1.0, 0);
    EXPECT_DOUBLE_EQ(bar().ls.predC, 0.6);
    EXPECT_DOUBLE_EQ(bar().ls.predObj, -4.0);
    EXPECT_NEAR(bar().ls.penaltyParam, 10.0, 1e-13);
    EXPECT_NEAR(bar().ls.pred, 10.0 * 0.6 - 4.0, 1e-13);
    EXPECT_EQ(bar().ls.meritFirstTrial, 1);
}


TEST_F(MeritFixture, AscentDirectionStopsTheSearch) {
    // No residual to reduce and phi increases.
    set(2.0, 4.0, 0.0);
    bar().ls.penaltyFloor = 5.0;
    predict();
    EXPECT_EQ(bar().ls.predC, 0.0);
    EXPECT_DOUBLE_EQ(bar().ls.penaltyParam, 5.0);
    EXPECT_DOUBLE_EQ(bar().ls.pred, -1.5);
    EXPECT_EQ(bar().ls.ascentStep, 1);
    EXPECT_EQ(bar().ls.meritFirstTrial, 0);
}

TEST_F(MeritFixture, CorrectedStepNeedingAHugePenaltyIsRejected) {
    // predObj = -1.5e10 - 0.5 gives nuT above 1e10.
    set(3e10, 0.0, 3.0);
    bar().ls.penaltyFloor = 1.0;
    bar().ls.correctorCount = 1;
    predict();
    EXPECT_EQ(bar().ls.meritFirstTrial, 0);
    bar().ls.correctorCount = 0;
    bar().ls.meritFirstTrial = 1;
    predict();
    EXPECT_EQ(bar().ls.meritFirstTrial, 1);
}

TEST_F(MeritFixture, WithoutRowsTheMeritIsTheBarrierFunction) {
    const int32_t rows = bar().form.nRows;
    bar().form.nRows = 0;
    set(2.0, 4.0, 0.0);
    predict();
    EXPECT_EQ(bar().ls.penaltyParam, 0.0);
    EXPECT_DOUBLE_EQ(bar().ls.pred, -1.5);
    bar().form.nRows = rows;
}

// Actual reduction with the single rule: dPhi + nu dC, or with nu_floor
// when only the floor makes it positive.
TEST_F(MeritFixture, ActualReductionAndTheFloorRule) {
    QxBarrierFields& b = bar();
    std::copy(b.it.x, b.it.x + b.form.nPrimal, b.it.xTrial);
    b.it.phi = 2.0;
    b.it.normC = 1.0;
    b.it.phiTrial = 2.5;  // dPhi = -0.5
    for (int32_t r = 0; r < b.form.nRows; ++r) b.it.cTrial[r] = 0.0;
    b.it.cTrial[0] = 0.9;  // dC = 0.1
    b.ls.penaltyParam = 2.0;
    b.ls.penaltyFloor = 1.0;
    quarix::trialMerit(qc);
    EXPECT_NEAR(b.ls.normCTrial, 0.9, 1e-15);
    EXPECT_NEAR(b.ls.meritCur, 2.0 + 2.0 * 1.0, 1e-15);
    EXPECT_NEAR(b.ls.meritTrial, 2.5 + 2.0 * 0.9, 1e-15);
    EXPECT_NEAR(b.ls.ared, -0.5 + 2.0 * 0.1, 1e-15);
    EXPECT_DOUBLE_EQ(b.ls.penaltyParam, 2.0);
    // A floor of 10 makes the reduction positive: nu moves up to it.
    b.ls.penaltyFloor = 10.0;
    quarix::trialMerit(qc);
    EXPECT_DOUBLE_EQ(b.ls.penaltyParam, 10.0);
    EXPECT_NEAR(b.ls.ared, -0.5 + 10.0 * 0.1, 1e-14);
    // In a watchdog stage the saved point's values are the current ones.
    b.wd.watchdogState = 1;
    b.wd.watchdogPhi = 3.0;
    b.wd.watchdogNormC = 0.5;
    quarix::trialMerit(qc);
    EXPECT_NEAR(b.ls.dPhi, 0.5, 1e-15);
    EXPECT_NEAR(b.ls.dC, -0.4, 1e-15);
}

TEST_F(MeritFixture, NegligibleReductionsCountAsAgreementFiveTimes) {
    QxBarrierFields& b = bar();
    b.ls.ared = 0.0;
    b.ls.pred = kEps;
    for (int k = 0; k < 5; ++k) {
        quarix::meritRatio(qc);
        EXPECT_EQ(b.ls.ratio, 1.0) << k;
    }
    quarix::meritRatio(qc);
    EXPECT_EQ(b.ls.ratio, 0.0);
    EXPECT_EQ(b.ls.tinyRatioCount, 5);
    EXPECT_EQ(b.ls.penaltyTrial, -1.0);
    // Plain quotients, and 0 without a positive prediction.
    b.ls.ared = 0.3;
    b.ls.pred = 0.6;
    quarix::meritRatio(qc);
    EXPECT_DOUBLE_EQ(b.ls.ratio, 0.5);
    b.ls.pred = -1.0;
    quarix::meritRatio(qc);
    EXPECT_EQ(b.ls.ratio, 0.0);
}

// Flexible rule at a feasible point (theta = 0): a trial that leaves the
// bounds raises nu_low to 1.1 (1e-8 pred - dPhi) / dC = 5.5 + 1.1e-7 when
// that is above it; a trial inside the bounds, or a candidate below nu_low,
// leaves nu_low alone.
TEST_F(MeritFixture, FlexibleRuleRaisesTheLowerPenaltyForATrialThatLeavesAFeasiblePoint) {
    struct Case {
        const char* name;
        double trialX0, lower;
        bool raised;
    };
    const Case cases[] = {
        {"leaves the bounds", -1.0, 1.0, true},
        {"stays inside", 0.5, 1.0, false},
        {"candidate below nu_low", -1.0, 6.0, false},
    };
    for (const Case& k : cases) {
        QxBarrierFields& b = bar();
        qc->inUse.bar_penaltyrule = 2;
        std::copy(b.it.x, b.it.x + b.form.nPrimal, b.it.xTrial);
        b.it.xTrial[0] = k.trialX0;
        qc->pre.solverC[0] = 2.0;
        b.it.phi = 2.0;
        b.it.normC = 1.0;
        b.it.phiTrial = 2.5;  // dPhi = -0.5
        for (int32_t r = 0; r < b.form.nRows; ++r) b.it.cTrial[r] = 0.0;
        b.it.cTrial[0] = 0.9;  // dC = 0.1
        b.it.feasError = 0.0;
        b.it.startInfeasibility = 1.0;
        b.ls.pred = 1.0;
        b.ls.penaltyParam = b.ls.penaltyFactor = 10.0;
        b.ls.penaltyFloor = b.ls.penaltyLower = k.lower;
        quarix::trialMerit(qc);
        EXPECT_NEAR(b.ls.penaltyLower, k.raised ? 5.5 + 1.1e-7 : k.lower, 1e-12) << k.name;
    }
}

// Flexible rule: a step that only nu_low accepts while ||c|| grows raises
// nu_low on the third such step.
TEST_F(MeritFixture, FlexibleRuleRaisesTheLowerPenaltyOnTheThirdStep) {
    QxBarrierFields& b = bar();
    qc->inUse.bar_penaltyrule = 2;
    b.ls.penaltyParam = 10.0;
    b.ls.penaltyLower = 0.1;
    b.it.normC = 1e-3;
    b.it.feasError = 0.01;
    for (int step = 1; step <= 3; ++step) {
        b.ls.pred = 1.0;
        b.ls.dPhi = 0.5;
        b.ls.dC = -1.0;
        b.ls.aredNu = b.ls.dPhi + 10.0 * b.ls.dC;           // -9.5
        b.ls.aredLow = b.ls.dPhi + 0.1 * b.ls.dC;           // 0.4
        b.ls.aredHigh = b.ls.aredNu;
        b.ls.ared = std::max(b.ls.aredNu, b.ls.aredLow);
        quarix::meritRatio(qc);
        if (step < 3) {
            EXPECT_EQ(b.ls.flexCount, step);
            EXPECT_DOUBLE_EQ(b.ls.penaltyLower, 0.1);
            EXPECT_DOUBLE_EQ(b.ls.ratio, 0.4);
        }
    }
    EXPECT_NEAR(b.ls.penaltyLower, 0.5 - 1e-8, 1e-15);
    EXPECT_DOUBLE_EQ(b.ls.ratio, 1e-8);
    EXPECT_NEAR(b.ls.aredLow, 1e-8, 1e-15);
    EXPECT_DOUBLE_EQ(b.ls.ared, 1e-8);
    EXPECT_EQ(b.ls.flexCount, 0);
    EXPECT_EQ(b.ls.flexGrowth, 0.0);
}

TEST_F(MeritFixture, FlexibleUpdateAfterAcceptance) {
    QxBarrierFields& b = bar();
    qc->inUse.bar_penaltyrule = 2;
    b.ls.penaltyParam = 10.0;
    b.ls.penaltyLower = 1.0;
    b.ls.pred = 1.0;
    b.ls.dPhi = -1.0;
    b.ls.dC = 0.5;
    b.ls.ratio = 0.2;
    b.ls.ratioNu = 0.2;
    b.ls.ratioLow = 0.0;
    b.ls.ratioHigh = 0.3;
    b.ls.aredHigh = 0.3;
    quarix::flexPenaltyUpdate(qc);
    const double nuT = (1e-8 + 1.0) / 0.5;
    EXPECT_DOUBLE_EQ(b.ls.penaltyTrial, nuT);
    EXPECT_NEAR(b.ls.penaltyLower, std::pow(2.7182812, 0.2 * std::log(nuT)), 1e-14);
    EXPECT_DOUBLE_EQ(b.ls.ared, 0.3);
    EXPECT_DOUBLE_EQ(b.ls.ratio, 0.3);
    // A candidate that is not positive raises nu_low by the least step.
    b.ls.penaltyLower = 1.0;
    b.ls.dPhi = 2.0;
    b.ls.ratio = 0.2;
    quarix::flexPenaltyUpdate(qc);
    EXPECT_LT(b.ls.penaltyTrial, 0.0);
    EXPECT_DOUBLE_EQ(b.ls.penaltyLower, 1.0 + 1e-4);
    EXPECT_TRUE(std::isfinite(b.ls.penaltyLower));
}

}  // namespace

namespace {

// The barrier function at an accepted point agrees with the values and
// gradient that the evaluation of the start point formed, with and without
// elastic variables; without slacks phi is fExt.
TEST(BarrierFunction, AgreesWithTheStartPointValues) {
    for (int penalise : {0, 2}) {
        bartest::Problem pb(smallModel());
        pb.prepare();
        pb.qc()->inUse.bar_penaltycons = penalise;
        ASSERT_EQ(pb.init(), 0) << pb.a.out;
        QX_context* qc = pb.qc();
        QxBarrierFields& b = qc->bar;
        std::vector<double> g(b.form.nPrimal, 99.0);
        double fExt = 0.0, phi = 0.0;
        quarix::updatefg(qc, b.form.nVars, b.form.nPrimal, b.form.nRows, b.form.nSlacks, b.muRule.mu, qc->pre.solverObj, &fExt, &phi, g.data(),
                         b.it.x);
        EXPECT_NEAR(fExt, b.it.fExt, 1e-13) << penalise;
        EXPECT_NEAR(phi, b.it.phi, 1e-13) << penalise;
        double logSum = 0.0;
        for (int32_t k = 0; k < b.form.nSlacks; ++k) {
            const int32_t j = k < b.form.nIneq ? b.form.nVars + k : b.form.nVars + b.cone.coneDim + k;
            logSum += std::log(b.it.x[j]);
            EXPECT_EQ(g[j], -b.muRule.mu) << k;
        }
        EXPECT_NEAR(phi, fExt - b.muRule.mu * logSum, 1e-13);
        for (int32_t j = 0; j < b.form.nPrimal; ++j) EXPECT_NEAR(g[j], b.it.gradPhi[j], 1e-13) << penalise << " " << j;
        const int32_t n = qc->pre.numVarsSolver;
        for (int32_t j = n; j < b.form.firstRelaxVar; ++j) EXPECT_EQ(g[j], b.modes.elasticPenalty) << j;
    }
}

// The sum of the slacks' logarithms that a call keeps serves a later call
// only at slacks with its bits: at the same point for a new mu, and after
// the first slack or the last of either run of slacks doubled, phi and the
// gradient are those of a call that finds nothing kept.
TEST(BarrierFunction, KeptLogSumServesOnlyTheSameSlacks) {
    bartest::Problem pb(smallModel());
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QX_context* qc = pb.qc();
    QxBarrierFields& b = qc->bar;
    ASSERT_GT(b.form.nIneq, 0);
    ASSERT_GT(b.form.nSlacks, b.form.nIneq);
    const auto slackAt = [&](int32_t k) { return k < b.form.nIneq ? b.form.nVars + k : b.form.nVars + b.cone.coneDim + k; };
    const auto barrierFunction = [&](double mu, std::vector<double>& x, std::vector<double>& g) {
        double fExt = 0.0, phi = 0.0;
        quarix::updatefg(qc, b.form.nVars, b.form.nPrimal, b.form.nRows, b.form.nSlacks, mu, qc->pre.solverObj, &fExt, &phi,
                         g.data(), x.data());
        return phi;
    };
    for (int32_t changed : {-1, 0, b.form.nIneq - 1, b.form.nSlacks - 1}) {
        std::vector<double> x(b.it.x, b.it.x + b.form.nPrimal), g(b.form.nPrimal), gFresh(b.form.nPrimal);
        const double before = barrierFunction(0.01, x, g);
        if (changed >= 0) x[slackAt(changed)] *= 2.0;
        const double phi = barrierFunction(0.01, x, g);
        b.ls.slackLogCount = 0;
        const double fresh = barrierFunction(0.01, x, gFresh);
        EXPECT_EQ(phi, fresh) << changed;
        EXPECT_EQ(g, gFresh) << changed;
        if (changed >= 0) {
            EXPECT_NE(phi, before) << changed;
        }
        const double otherMu = barrierFunction(0.1, x, g);
        b.ls.slackLogCount = 0;
        EXPECT_EQ(otherMu, barrierFunction(0.1, x, gFresh)) << changed;
        EXPECT_EQ(g, gFresh) << changed;
    }
}

TEST(BarrierFunction, WithoutSlacksPhiIsTheExtendedObjective) {
    bartest::ModelDef d;
    d.vars = {{-kInf, kInf, 1.5}, {-kInf, kInf, -0.5}};
    d.objQuad = {{0, 0, 1.0}, {0, 1, 2.0}};
    bartest::Problem pb(d);
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QX_context* qc = pb.qc();
    QxBarrierFields& b = qc->bar;
    ASSERT_EQ(b.form.nSlacks, 0);
    std::vector<double> g(b.form.nPrimal);
    double fExt = 0.0, phi = 0.0;
    quarix::updatefg(qc, b.form.nVars, b.form.nPrimal, b.form.nRows, b.form.nSlacks, 0.1, qc->pre.solverObj, &fExt, &phi, g.data(), b.it.x);
    EXPECT_DOUBLE_EQ(phi, fExt);
    EXPECT_NEAR(fExt, 1.5 * 1.5 + 2.0 * 1.5 * -0.5, 1e-14);
    EXPECT_NEAR(g[0], 2.0 * 1.5 + 2.0 * -0.5, 1e-14);
    EXPECT_NEAR(g[1], 2.0 * 1.5, 1e-14);
}

}  // namespace
