// The l1 merit function at a fixed iterate: predicted and actual
// reductions, the ratio and its tiny-reduction and small-change rules, the
// directional derivative, the penalty bookkeeping of the step acceptance and
// the SQP step-length rule.
#include "activeset/as_step_fixture.h"

using astest::Iterate;
using astest::StepFixture;

namespace {

constexpr double kTol = 1e-12;

// One equality row r = 2 with J = 1: the step d = -3 makes it -1.
Iterate oneEqualityRow(double nu) {
    Iterate it;
    it.n = 1;
    it.nEq = 1;
    it.J = {1.0};
    it.r = {2.0};
    it.g = {-1.0};  // g'd = 3, H = 0: v = -3
    it.nu = nu;
    return it;
}

TEST(MeritPredicted, OneEqualityRowExample) {
    StepFixture f;
    f.build(oneEqualityRow(10.0));
    const double d = -3.0;
    double pred = 0.0;
    int32_t linFeasible = -1;
    ASSERT_EQ(quarix::slqpPredictedReduction(f.ctx(), &d, &pred, &linFeasible), 0);
    EXPECT_NEAR(pred, 7.0, kTol);  // v + nu dV = -3 + 10 * 1
    EXPECT_EQ(linFeasible, 0);
    // A step that satisfies the row: linearised feasible.
    const double d2 = -2.0;
    ASSERT_EQ(quarix::slqpPredictedReduction(f.ctx(), &d2, &pred, &linFeasible), 0);
    EXPECT_EQ(linFeasible, 1);
}

TEST(MeritPredicted, FlooredOutsideTheFixedWorkingSetMode) {
    struct Case {
        double nu;
        double d;
        double r;
        int fixed;
        double expected;
    };
    // v + nu dV < 0, and dV < 0 (the step makes the row worse).
    const Case cases[] = {{0.1, -3.0, 2.0, 0, quarix::kAsEps}, {0.1, -3.0, 2.0, 1, -2.9},
                          {1.0, 1.0, 0.0, 0, quarix::kAsEps},  {1.0, 1.0, 0.0, 1, -1.0}};
    for (const Case& c : cases) {
        StepFixture f;
        Iterate it = oneEqualityRow(c.nu);
        it.r = {c.r};
        if (c.r == 0.0) it.g = {0.0};
        f.build(it);
        f.w().fixedWorkingSet = c.fixed;
        double pred = 0.0;
        int32_t lf = 0;
        ASSERT_EQ(quarix::slqpPredictedReduction(f.ctx(), &c.d, &pred, &lf), 0);
        EXPECT_NEAR(pred, c.expected, kTol) << c.nu << " " << c.fixed;
        if (!c.fixed) {
            EXPECT_GE(pred, quarix::kAsEps);
        }
    }
}

TEST(MeritActual, ViolationAndObjectiveParts) {
    // Equality r 2 -> 1, inequality -1 -> 0.5: dV = 3 - 1 = 2.
    const double r[] = {2.0, -1.0}, rt[] = {1.0, 0.5};
    double dV = 0.0;
    EXPECT_NEAR(quarix::slqpActualReduction(1, 1, r, rt, 3.0, 5.0, 4.0, &dV), 7.0, kTol);
    EXPECT_NEAR(dV, 2.0, kTol);
}

TEST(MeritRatio, CasesAndTinyReductionLimit) {
    StepFixture f;
    f.build(oneEqualityRow(1.0));
    QxAsWorkState& w = f.w();
    struct Case {
        double pred;
        double ared;
        double rho;
    };
    const Case cases[] = {{2.0, 1.0, 0.5}, {0.0, 1.0, -1.0}, {-1.0, -3.0, -1.0}, {1e-3, -2e-3, -2.0}};
    for (const Case& c : cases) {
        w.predicted = c.pred;
        w.actual = c.ared;
        EXPECT_DOUBLE_EQ(quarix::slqpMeritRatio(f.ctx()), c.rho) << c.pred << " " << c.ared;
    }
    EXPECT_EQ(w.tinyReductionCount, 0);
    // Tiny reductions force rho = 1 five times a solve; the sixth is judged
    // as it stands (pred = 0: rho = -1, never ared/pred).
    w.predicted = 0.0;
    w.actual = 1e-16;
    for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(quarix::slqpMeritRatio(f.ctx()), 1.0) << k;
    EXPECT_DOUBLE_EQ(quarix::slqpMeritRatio(f.ctx()), -1.0);
    EXPECT_EQ(w.tinyReductionCount, 5);
}

TEST(MeritSmallChange, RuleAndItsLimit) {
    StepFixture f;
    f.build(oneEqualityRow(1.0));
    QxAsWorkState& w = f.w();
    w.ratio = -1.0;
    w.dNorm2 = 1e-6;
    w.xNorm2 = 1.0;
    w.merit = 10.0;
    w.meritTrial = 10.0 + 1e-8;  // below 10 + 1e-8 * 10
    const quarix::AsSmallChangeInput near{1e-5, 1e-5, 0.0};
    for (int k = 0; k < 5; ++k) {
        quarix::slqpSmallChangeRule(f.ctx(), near);
        EXPECT_EQ(w.smallChange, 1) << k;
    }
    quarix::slqpSmallChangeRule(f.ctx(), near);
    EXPECT_EQ(w.smallChange, 0);
    EXPECT_EQ(w.smallChangeCount, 5);

    // Each condition on its own clears the flag.
    struct Case {
        const char* what;
        double ratio, dNorm, meritTrial, err, scale;
    };
    const Case cases[] = {{"ratio", 1e-7, 1e-6, 10.0, 1e-5, 0.0},
                          {"errors", -1.0, 1e-6, 10.0, 1e-3, 0.0},
                          {"step", -1.0, 1e-3, 10.0, 1e-5, 0.0},
                          {"merit", -1.0, 1e-6, 10.1, 1e-5, 0.0}};
    for (const Case& c : cases) {
        w.smallChangeCount = 0;
        w.smallChange = 1;
        w.ratio = c.ratio;
        w.dNorm2 = c.dNorm;
        w.meritTrial = c.meritTrial;
        quarix::slqpSmallChangeRule(f.ctx(), {c.err, c.err, c.scale});
        EXPECT_EQ(w.smallChange, 0) << c.what;
    }
    // A large optimality scale admits larger errors.
    w.ratio = -1.0;
    w.dNorm2 = 1e-6;
    w.meritTrial = 10.0;
    quarix::slqpSmallChangeRule(f.ctx(), {1e-3, 1e-3, 1e4});
    EXPECT_EQ(w.smallChange, 1);
}

TEST(MeritDirectionalDerivative, RowsBySignOfTheirResidual) {
    // One variable, d = 1, so that w = J d is the Jacobian column.
    Iterate it;
    it.n = 1;
    it.nEq = 3;
    it.nIneq = 4;
    //        eq: r>0  r<0  r=0 | ineq: r<0  r=0,w<0  r=0,w>0  r>0
    it.J = {2.0, 2.0, -3.0, 2.0, -4.0, 5.0, -7.0};
    it.r = {1.0, -1.0, 0.0, -1.0, 0.0, 0.0, 2.0};
    it.g = {0.5};
    it.nu = 2.0;
    StepFixture f;
    f.build(it);
    const double d = 1.0;
    std::vector<double> work(7);
    // 0.5 + 2 * (2 - 2 + |-3|) + 2 * (-2 + 4 + 0 + 0)
    EXPECT_NEAR(quarix::slqpMeritDirectionalDerivative(f.ctx(), &d, work.data(), it.nu), 10.5, kTol);
    // An equality row at r = 0 counts |w| in both directions; the inequality
    // at r = 0 only when w < 0.
    const double back = -1.0;
    // 2 * (-2 + 2 + 3) + 2 * (2 + 0 + 5 + 0) - 0.5
    EXPECT_NEAR(quarix::slqpMeritDirectionalDerivative(f.ctx(), &back, work.data(), it.nu), 19.5, kTol);
}

TEST(MeritAcceptStep, MovesToTheTrialPointAndKeepsThePenaltyCount) {
    StepFixture f;
    f.build(oneEqualityRow(1e3));
    QxAsWorkState& w = f.w();
    w.xTrial[0] = 3.0;
    w.rTrial[0] = -0.5;
    w.objectiveTrial = 4.0;
    w.violationTrial = 0.5;
    w.muNormRef = 1.0;
    w.nuIterStart = 1e3;
    w.sqpStep = 1;
    w.trialPending = 1;
    quarix::slqpAcceptStep(f.ctx(), nullptr, nullptr);
    EXPECT_EQ(w.x[0], 3.0);
    EXPECT_EQ(w.r[0], -0.5);
    EXPECT_EQ(w.objective, 4.0);
    EXPECT_EQ(w.violation, 0.5);
    EXPECT_NEAR(w.xNorm2, 3.0, kTol);
    EXPECT_EQ(w.largePenaltyCount, 1);  // nu > 100 (1e-8 + 1)
    EXPECT_EQ(w.lastStepKind, 2);
    EXPECT_EQ(w.stepAccepted, 1);
    EXPECT_EQ(w.trialPending, 0);
    // nu grew in the iteration: the request is served, the count restarts.
    w.penaltyRaiseRequest = 1;
    w.nu = 2e3;
    w.sqpStep = 0;
    quarix::slqpAcceptStep(f.ctx(), nullptr, nullptr);
    EXPECT_EQ(w.penaltyRaiseRequest, 0);
    EXPECT_EQ(w.largePenaltyCount, 1);
    EXPECT_EQ(w.lastStepKind, 1);
    // At the decrease limit the count no longer advances.
    w.nuIterStart = w.nu;
    w.penaltyDecreaseCount = w.penaltyDecreaseLimit;
    quarix::slqpAcceptStep(f.ctx(), nullptr, nullptr);
    EXPECT_EQ(w.largePenaltyCount, 0);
}

TEST(MeritAcceptStep, SecondOrderCorrectionJoinsTheStep) {
    StepFixture f;
    Iterate it = oneEqualityRow(1.0);
    it.n = 2;
    it.J = {1.0, 0.0};
    it.g = {0.0, 0.0};
    f.build(it);
    QxAsWorkState& w = f.w();
    w.stepKind = kAsStepSoc;
    w.d[0] = 3.0;
    w.d[1] = 0.0;
    w.socStep[0] = 0.0;
    w.socStep[1] = -4.0;
    quarix::slqpAcceptStep(f.ctx(), nullptr, nullptr);
    EXPECT_NEAR(w.dNorm2, 5.0, kTol);
    EXPECT_NEAR(w.dNormInf, 4.0, kTol);
}

TEST(MeritStepLength, FirstFactorThenHalvingOrCubic) {
    struct Case {
        int linesearch;
        int lastKind;
        double delta, dNorm;
        int trialsBefore;
        double alpha, expected;
    };
    const Case cases[] = {
        {1, 1, 1.0, 4.0, 0, 1.0, 0.25},   // min(0.5, Delta/||d||) after a non-SQP step
        {1, 1, 10.0, 4.0, 0, 1.0, 0.5},   // never above 0.5
        {1, 2, 1.0, 4.0, 0, 1.0, 0.5},    // after an SQP step
        {1, 1, 1.0, 0.0, 0, 1.0, 0.5},    // a zero step
        {1, 1, 1.0, 4.0, 1, 0.25, 0.125}, // later trials halve
        {3, 1, 1.0, 4.0, 2, 0.25, 0.125},
    };
    for (const Case& c : cases) {
        quarix::AsStepLengthInput in{};
        in.linesearch = c.linesearch;
        in.lastStepKind = c.lastKind;
        in.delta = c.delta;
        in.dNorm = c.dNorm;
        int32_t trials = c.trialsBefore;
        double prev = -1.0;
        EXPECT_DOUBLE_EQ(quarix::slqpLineSearchStep(in, &trials, c.alpha, &prev), c.expected);
        EXPECT_EQ(trials, c.trialsBefore + 1);
        EXPECT_EQ(prev, c.alpha);
    }
    // Interpolation: phi(a) = 1 - 2a + 2a^2 is its own cubic; minimiser 0.5.
    auto phi = [](double a) { return 1.0 - 2.0 * a + 2.0 * a * a; };
    quarix::AsStepLengthInput in{};
    in.linesearch = quarix::kLinesearchInterpolate;
    in.phi0 = 1.0;
    in.slope0 = -2.0;
    in.phi1 = phi(0.8);
    in.phi2 = phi(1.0);
    in.alphaPrev = 1.0;
    int32_t trials = 1;
    double prev = 0.0;
    EXPECT_NEAR(quarix::slqpLineSearchStep(in, &trials, 0.8, &prev), 0.5, 1e-10);
}

}  // namespace

namespace {

TEST(MeritTrial, RatioAndTheDataOfTheStepLengthRule) {
    // One equality row r = 2 (J = 1), f = 5; the trial has r = 0.5, f = 4.
    StepFixture f;
    f.build(oneEqualityRow(10.0));
    QxAsWorkState& w = f.w();
    w.objective = 5.0;
    w.violation = 2.0;
    w.objectiveTrial = 4.0;
    w.rTrial[0] = 0.5;
    w.predicted = 20.0;
    const double dir = -1.5;
    EXPECT_NEAR(quarix::slqpMeritTrial(f.ctx(), &dir), (10.0 * 1.5 + 1.0) / 20.0, kTol);
    EXPECT_NEAR(w.violationTrial, 0.5, kTol);
    EXPECT_NEAR(w.merit, 25.0, kTol);
    EXPECT_NEAR(w.meritTrial, 9.0, kTol);
    EXPECT_NEAR(w.actual, 16.0, kTol);
    EXPECT_NEAR(w.violationReduction, 1.5, kTol);
    EXPECT_NEAR(w.meritSlope, 1.5 + 10.0 * -1.5, kTol);  // g'd + nu w (r > 0)
    EXPECT_NEAR(w.meritAtX, 25.0, kTol);
    // A later trial keeps the slope and shifts the trial merits.
    w.lineSearchTrials = 1;
    w.rTrial[0] = 1.0;
    const double other = 5.0;
    quarix::slqpMeritTrial(f.ctx(), &other);
    EXPECT_NEAR(w.meritSlope, -13.5, kTol);
    EXPECT_NEAR(w.meritTrialPrev, 9.0, kTol);
    EXPECT_NEAR(w.meritTrialLast, 14.0, kTol);
}

TEST(MeritLinearViolation, OnlyLinearRowsCount) {
    // Rows: equality (linear), equality (quadratic), inequality (linear).
    Iterate it;
    it.n = 1;
    it.nEq = 2;
    it.nIneq = 1;
    it.J = {1.0, 1.0, 1.0};
    it.r = {0.0, 0.0, 0.0};
    StepFixture f;
    f.build(it);
    QxAsWorkState& w = f.w();
    int32_t types[] = {1, 2, -1};
    for (int i = 0; i < 3; ++i) w.rowCon[i] = i;
    f.ctx()->pre.cTypesSolver = types;
    const double r1[] = {-0.5, 9.0, -0.75}, r2[] = {0.25, -9.0, 3.0};
    EXPECT_EQ(quarix::slqpLinearViolationMax(f.ctx(), r1), 0.75);
    EXPECT_EQ(quarix::slqpLinearViolationMax(f.ctx(), r2), 0.25);
    f.ctx()->pre.cTypesSolver = nullptr;
}

}  // namespace
