// Merit function phi + nu ||c|| and its penalty parameter on hand-computed
// cases at a fixed iterate: the predicted reduction with the penalty
// choice, the actual reduction with the floor rule, the ratio with its
// allowance for negligible reductions, and the flexible rule's updates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/bar_test_util.h"
#include "barrier/barrier.h"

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
        b.iterCount = 3;
        b.correctorCount = 0;
        b.meritFirstTrial = 1;
        b.watchdogState = 0;
        qc->inUse.bar_penaltyrule = 1;
        set(2.0, 4.0, 3.0);
    }
    void set(double gradient, double curvature, double residual) {
        const QxBarrierFields& b = qc->bar;
        d.assign(b.nPrimal, 0.0);
        grad.assign(b.nPrimal, 0.0);
        hessD.assign(b.nPrimal, 0.0);
        c.assign(b.nRows, 0.0);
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
        bar().penaltyFloor = k.floor;
        bar().meritFirstTrial = 1;
        predict();
        EXPECT_NEAR(bar().predC, 1.2, 1e-15) << k.name;
        EXPECT_NEAR(bar().predObj, k.predObj, 1e-14) << k.name;
        EXPECT_NEAR(bar().penaltyParam, k.nu, 1e-14) << k.name;
        EXPECT_NEAR(bar().penaltyLower, k.nu, 1e-14) << k.name;  // single rule: nu_low follows nu
        EXPECT_NEAR(bar().pred, k.pred, 1e-14) << k.name;
        const double g = 0.5 * k.gradient;
        EXPECT_NEAR(bar().meritSlope0, g / 0.4 - k.nu * 3.0, 1e-13) << k.name;
        EXPECT_EQ(bar().meritFirstTrial, 1) << k.name;
    }
}

TEST_F(MeritFixture, FirstIterationStartsFromTheReferencePenalty) {
    bar().iterCount = 0;
    bar().penaltyRef = 7.0;
    bar().penaltyFloor = 100.0;
    predict();
    EXPECT_DOUBLE_EQ(bar().penaltyParam, 7.0);  // max(nu_ref, 1.875), not the floor
    EXPECT_NEAR(bar().pred, 7.0 * 1.2 - 1.5, 1e-14);
}
// A trust-region step predicts the reduction of ||c|| that its normal step
// reached (cred), not alpha ||c||: with cred = 0.6, g = 2, h = 4 the
// model gives predObj = -2 - 2 = -4, nuT = 1.5 * 4 / 0.6 = 10.
TEST_F(MeritFixture, TrustRegionStepPredictsTheNormalStepReduction) {
    bar().cred = 0.6;
    bar().penaltyFloor = 1.0;
    predict(1.0, 1.0, 0);
    EXPECT_DOUBLE_EQ(bar().predC, 0.6);
    EXPECT_DOUBLE_EQ(bar().predObj, -4.0);
    EXPECT_NEAR(bar().penaltyParam, 10.0, 1e-13);
    EXPECT_NEAR(bar().pred, 10.0 * 0.6 - 4.0, 1e-13);
    EXPECT_EQ(bar().meritFirstTrial, 1);
}


TEST_F(MeritFixture, AscentDirectionStopsTheSearch) {
    // No residual to reduce and phi increases.
    set(2.0, 4.0, 0.0);
    bar().penaltyFloor = 5.0;
    predict();
    EXPECT_EQ(bar().predC, 0.0);
    EXPECT_DOUBLE_EQ(bar().penaltyParam, 5.0);
    EXPECT_DOUBLE_EQ(bar().pred, -1.5);
    EXPECT_EQ(bar().ascentStep, 1);
    EXPECT_EQ(bar().meritFirstTrial, 0);
}

TEST_F(MeritFixture, CorrectedStepNeedingAHugePenaltyIsRejected) {
    // predObj = -1.5e10 - 0.5 gives nuT above 1e10.
    set(3e10, 0.0, 3.0);
    bar().penaltyFloor = 1.0;
    bar().correctorCount = 1;
    predict();
    EXPECT_EQ(bar().meritFirstTrial, 0);
    bar().correctorCount = 0;
    bar().meritFirstTrial = 1;
    predict();
    EXPECT_EQ(bar().meritFirstTrial, 1);
}

TEST_F(MeritFixture, WithoutRowsTheMeritIsTheBarrierFunction) {
    const int32_t rows = bar().nRows;
    bar().nRows = 0;
    set(2.0, 4.0, 0.0);
    predict();
    EXPECT_EQ(bar().penaltyParam, 0.0);
    EXPECT_DOUBLE_EQ(bar().pred, -1.5);
    bar().nRows = rows;
}

// Actual reduction with the single rule: dPhi + nu dC, or with nu_floor
// when only the floor makes it positive.
TEST_F(MeritFixture, ActualReductionAndTheFloorRule) {
    QxBarrierFields& b = bar();
    std::copy(b.x, b.x + b.nPrimal, b.xTrial);
    b.phi = 2.0;
    b.normC = 1.0;
    b.phiTrial = 2.5;  // dPhi = -0.5
    for (int32_t r = 0; r < b.nRows; ++r) b.cTrial[r] = 0.0;
    b.cTrial[0] = 0.9;  // dC = 0.1
    b.penaltyParam = 2.0;
    b.penaltyFloor = 1.0;
    quarix::trialMerit(qc);
    EXPECT_NEAR(b.normCTrial, 0.9, 1e-15);
    EXPECT_NEAR(b.meritCur, 2.0 + 2.0 * 1.0, 1e-15);
    EXPECT_NEAR(b.meritTrial, 2.5 + 2.0 * 0.9, 1e-15);
    EXPECT_NEAR(b.ared, -0.5 + 2.0 * 0.1, 1e-15);
    EXPECT_DOUBLE_EQ(b.penaltyParam, 2.0);
    // A floor of 10 makes the reduction positive: nu moves up to it.
    b.penaltyFloor = 10.0;
    quarix::trialMerit(qc);
    EXPECT_DOUBLE_EQ(b.penaltyParam, 10.0);
    EXPECT_NEAR(b.ared, -0.5 + 10.0 * 0.1, 1e-14);
    // In a watchdog stage the saved point's values are the current ones.
    b.watchdogState = 1;
    b.watchdogPhi = 3.0;
    b.watchdogNormC = 0.5;
    quarix::trialMerit(qc);
    EXPECT_NEAR(b.dPhi, 0.5, 1e-15);
    EXPECT_NEAR(b.dC, -0.4, 1e-15);
}

TEST_F(MeritFixture, NegligibleReductionsCountAsAgreementFiveTimes) {
    QxBarrierFields& b = bar();
    b.ared = 0.0;
    b.pred = kEps;
    for (int k = 0; k < 5; ++k) {
        quarix::meritRatio(qc);
        EXPECT_EQ(b.ratio, 1.0) << k;
    }
    quarix::meritRatio(qc);
    EXPECT_EQ(b.ratio, 0.0);
    EXPECT_EQ(b.tinyRatioCount, 5);
    EXPECT_EQ(b.penaltyTrial, -1.0);
    // Plain quotients, and 0 without a positive prediction.
    b.ared = 0.3;
    b.pred = 0.6;
    quarix::meritRatio(qc);
    EXPECT_DOUBLE_EQ(b.ratio, 0.5);
    b.pred = -1.0;
    quarix::meritRatio(qc);
    EXPECT_EQ(b.ratio, 0.0);
}

// Flexible rule: a step that only nu_low accepts while ||c|| grows raises
// nu_low on the third such step.
TEST_F(MeritFixture, FlexibleRuleRaisesTheLowerPenaltyOnTheThirdStep) {
    QxBarrierFields& b = bar();
    qc->inUse.bar_penaltyrule = 2;
    b.penaltyParam = 10.0;
    b.penaltyLower = 0.1;
    b.normC = 1e-3;
    b.feasError = 0.01;
    for (int step = 1; step <= 3; ++step) {
        b.pred = 1.0;
        b.dPhi = 0.5;
        b.dC = -1.0;
        b.aredNu = b.dPhi + 10.0 * b.dC;           // -9.5
        b.aredLow = b.dPhi + 0.1 * b.dC;           // 0.4
        b.aredHigh = b.aredNu;
        b.ared = std::max(b.aredNu, b.aredLow);
        quarix::meritRatio(qc);
        if (step < 3) {
            EXPECT_EQ(b.flexCount, step);
            EXPECT_DOUBLE_EQ(b.penaltyLower, 0.1);
            EXPECT_DOUBLE_EQ(b.ratio, 0.4);
        }
    }
    EXPECT_NEAR(b.penaltyLower, 0.5 - 1e-8, 1e-15);
    EXPECT_DOUBLE_EQ(b.ratio, 1e-8);
    EXPECT_NEAR(b.aredLow, 1e-8, 1e-15);
    EXPECT_DOUBLE_EQ(b.ared, 1e-8);
    EXPECT_EQ(b.flexCount, 0);
    EXPECT_EQ(b.flexGrowth, 0.0);
}

TEST_F(MeritFixture, FlexibleUpdateAfterAcceptance) {
    QxBarrierFields& b = bar();
    qc->inUse.bar_penaltyrule = 2;
    b.penaltyParam = 10.0;
    b.penaltyLower = 1.0;
    b.pred = 1.0;
    b.dPhi = -1.0;
    b.dC = 0.5;
    b.ratio = 0.2;
    b.ratioNu = 0.2;
    b.ratioLow = 0.0;
    b.ratioHigh = 0.3;
    b.aredHigh = 0.3;
    quarix::flexPenaltyUpdate(qc);
    const double nuT = (1e-8 + 1.0) / 0.5;
    EXPECT_DOUBLE_EQ(b.penaltyTrial, nuT);
    EXPECT_NEAR(b.penaltyLower, std::pow(2.7182812, 0.2 * std::log(nuT)), 1e-14);
    EXPECT_DOUBLE_EQ(b.ared, 0.3);
    EXPECT_DOUBLE_EQ(b.ratio, 0.3);
    // A candidate that is not positive raises nu_low by the least step.
    b.penaltyLower = 1.0;
    b.dPhi = 2.0;
    b.ratio = 0.2;
    quarix::flexPenaltyUpdate(qc);
    EXPECT_LT(b.penaltyTrial, 0.0);
    EXPECT_DOUBLE_EQ(b.penaltyLower, 1.0 + 1e-4);
    EXPECT_TRUE(std::isfinite(b.penaltyLower));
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
        std::vector<double> g(b.nPrimal, 99.0);
        double fExt = 0.0, phi = 0.0;
        quarix::updatefg(qc, b.nVars, b.nPrimal, b.nRows, b.nSlacks, b.mu, qc->pre.solverObj, &fExt, &phi, g.data(),
                         b.x);
        EXPECT_NEAR(fExt, b.fExt, 1e-13) << penalise;
        EXPECT_NEAR(phi, b.phi, 1e-13) << penalise;
        double logSum = 0.0;
        for (int32_t k = 0; k < b.nSlacks; ++k) {
            const int32_t j = k < b.nIneq ? b.nVars + k : b.nVars + b.coneDim + k;
            logSum += std::log(b.x[j]);
            EXPECT_EQ(g[j], -b.mu) << k;
        }
        EXPECT_NEAR(phi, fExt - b.mu * logSum, 1e-13);
        for (int32_t j = 0; j < b.nPrimal; ++j) EXPECT_NEAR(g[j], b.gradPhi[j], 1e-13) << penalise << " " << j;
        const int32_t n = qc->pre.numVarsSolver;
        for (int32_t j = n; j < b.firstRelaxVar; ++j) EXPECT_EQ(g[j], b.elasticPenalty) << j;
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
    ASSERT_EQ(b.nSlacks, 0);
    std::vector<double> g(b.nPrimal);
    double fExt = 0.0, phi = 0.0;
    quarix::updatefg(qc, b.nVars, b.nPrimal, b.nRows, b.nSlacks, 0.1, qc->pre.solverObj, &fExt, &phi, g.data(), b.x);
    EXPECT_DOUBLE_EQ(phi, fExt);
    EXPECT_NEAR(fExt, 1.5 * 1.5 + 2.0 * 1.5 * -0.5, 1e-14);
    EXPECT_NEAR(g[0], 2.0 * 1.5 + 2.0 * -0.5, 1e-14);
    EXPECT_NEAR(g[1], 2.0 * 1.5, 1e-14);
}

}  // namespace
