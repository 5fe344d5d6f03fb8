// The Cauchy step with its multiple-LP scheme and messages, the
// minimum-norm and correction projections on every kit, and the step
// combination.
#include <cfloat>
#include <cmath>

#include "activeset/as_step_fixture.h"

using astest::Iterate;
using astest::StepFixture;

namespace {

constexpr double kTol = 1e-12;

// n = 1 without rows: M(step) = -step + step^2 / 2, least at 1.
Iterate scalarModel() {
    Iterate it;
    it.n = 1;
    it.g = {-1.0};
    it.H = {1.0};
    return it;
}

TEST(CauchyStep, SingleLpSearchAlongTheLpStep) {
    StepFixture f;
    f.build(scalarModel());
    QxAsWorkState& w = f.w();
    f.ctx()->inUse.algorithm = quarix::kAlgActive;
    w.multipleLpCount = 1;
    w.dLP[0] = 3.0;
    ASSERT_EQ(quarix::slqpCauchyStep(f.ctx()), 0);
    // a = 1 (M = 1.5) fails, a = 0.5: step 1.5, M = -0.375 <= -0.15.
    EXPECT_DOUBLE_EQ(w.cauchyAlpha, 0.5);
    EXPECT_NEAR(w.dCauchy[0], 1.5, kTol);
    EXPECT_NEAR(w.cauchyNorm, 1.5, kTol);
    EXPECT_NEAR(w.qCauchy, -0.375, kTol);
}

TEST(CauchyStep, SpecialCases) {
    struct Case {
        const char* what;
        int linearProgram, lpRepeat, fullLin;
        double expectedModel;
    };
    // nu = 2, violation 1.5.
    const Case cases[] = {{"linear problem", 1, 0, 0, 0.0}, {"full linearisation", 0, 0, 1, 3.0},
                          {"linear problem, LP repeated, full linearisation", 1, 1, 1, 3.0}};
    for (const Case& c : cases) {
        StepFixture f;
        Iterate it = scalarModel();
        it.nu = 2.0;
        f.build(it);
        QxAsWorkState& w = f.w();
        w.linearProgram = c.linearProgram;
        w.lpRepeat = c.lpRepeat;
        w.fullLinearization = c.fullLin;
        w.violation = 1.5;
        w.dLP[0] = 3.0;
        w.dCauchy[0] = 7.0;
        w.cauchyAlpha = 0.3;
        ASSERT_EQ(quarix::slqpCauchyStep(f.ctx()), 0) << c.what;
        EXPECT_EQ(w.cauchyAlpha, 0.0) << c.what;
        EXPECT_EQ(w.dCauchy[0], 0.0) << c.what;
        EXPECT_EQ(w.qCauchy, c.expectedModel) << c.what;
        EXPECT_EQ(w.qd, c.expectedModel) << c.what;
    }
    // The SQP direct step takes the whole QP step.
    StepFixture f;
    f.build(scalarModel());
    f.ctx()->inUse.algorithm = quarix::kAlgSqp;
    f.w().lineSearch = 1;
    f.w().dLP[0] = 3.0;
    ASSERT_EQ(quarix::slqpCauchyStep(f.ctx()), 0);
    EXPECT_EQ(f.w().cauchyAlpha, 1.0);
    EXPECT_EQ(f.w().dCauchy[0], 3.0);
}

TEST(CauchyStep, ModelModeTakesTheLpStepCutToTheTrustRegionAtItsQuadraticModel) {
    // g = (-1, 2), H = diag(1, 2), nu = 3; the equality row p0 + p1 (r = -1)
    // and the inequality row p0 (r = 0.5). At d = (2, -0.5): g'd = -3, the
    // equality row is left at 0.5, the inequality row is met, d'Hd = 4.5,
    // so Q = -3 + 3 * 0.5 + 2.25 = 0.75. At half of it: g'd = -1.5, the
    // equality row is left at -0.25, d'Hd = 1.125, Q = -0.1875. The mode
    // comes before the whole QP step of the SQP direct mode and after the
    // full-linearisation case; a ratio above 1 (SQP) never lengthens the step.
    struct Case {
        int fullLin;
        double ratio, alpha, model;
    };
    const Case cases[] = {{0, 1.0, 1.0, 0.75}, {0, 0.5, 0.5, -0.1875}, {0, 3.0, 1.0, 0.75}, {1, 1.0, 0.0, 6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        StepFixture f;
        Iterate it;
        it.n = 2;
        it.nEq = 1;
        it.nIneq = 1;
        it.J = {1.0, 1.0, 1.0, 0.0};
        it.r = {-1.0, 0.5};
        it.g = {-1.0, 2.0};
        it.H = {1.0, 0.0, 0.0, 2.0};
        it.nu = 3.0;
        f.build(it);
        QxAsWorkState& w = f.w();
        f.ctx()->inUse.algorithm = quarix::kAlgSqp;
        w.lineSearch = 1;
        w.modelCauchy = 1;
        w.fullLinearization = c.fullLin;
        w.cauchyRatio = c.ratio;
        w.violation = 2.0;
        w.multipleLpCount = 2;
        w.dLP[0] = 2.0;
        w.dLP[1] = -0.5;
        ASSERT_EQ(quarix::slqpCauchyStep(f.ctx()), 0);
        EXPECT_EQ(w.cauchyAlpha, c.alpha);
        EXPECT_NEAR(w.qCauchy, c.model, kTol);
        if (c.fullLin) continue;
        EXPECT_NEAR(w.dCauchy[0], 2.0 * c.alpha, kTol);
        EXPECT_NEAR(w.dCauchy[1], -0.5 * c.alpha, kTol);
        EXPECT_NEAR(w.cauchyNorm, c.alpha * std::sqrt(4.25), kTol);
    }
}

struct MultipleLpCase {
    double s, r, delta;
};

// The multiple-LP case with the previous Cauchy step s and its model value.
void runMultipleLp(StepFixture& f, const MultipleLpCase& c) {
    f.build(scalarModel());
    f.ctx()->inUse.algorithm = quarix::kAlgActive;
    f.ctx()->opt.outlev = 1;
    QxAsWorkState& w = f.w();
    w.multipleLpCount = 2;
    w.nDeg = 3;
    w.delta = c.delta;
    w.dLP[0] = c.r;
    w.dCauchy[0] = c.s;
    w.cauchyNorm = std::fabs(c.s);
    w.qCauchy = -c.s + 0.5 * c.s * c.s;
    w.lpRepeatRequest = 1;
    f.api.take();
    ASSERT_EQ(quarix::slqpCauchyStep(f.ctx()), 0);
}

TEST(CauchyStep, MultipleLpAlongTheChange) {
    StepFixture f;
    // ||r|| <= Delta: the whole change may be taken (maxalpha 1). Along
    // dd = 2.1 from 0.9: a = 0.25 gives step 1.425, M = -0.4096875, better
    // than the plain search (a = 0.5, M = -0.375).
    runMultipleLp(f, {0.9, 3.0, 10.0});
    QxAsWorkState& w = f.w();
    EXPECT_EQ(w.maxAlpha, 1.0);
    EXPECT_DOUBLE_EQ(w.cauchyAlpha, 0.25);
    EXPECT_NEAR(w.qCauchy, -0.4096875, kTol);
    EXPECT_NEAR(w.dCauchy[0], 1.425, kTol);
    EXPECT_NEAR(w.cauchyNorm, 1.425, kTol);
    EXPECT_DOUBLE_EQ(w.alphaCE, 0.5);
    EXPECT_EQ(w.lpRepeatRequest, 1);
    EXPECT_EQ(f.api.take(), "MultipleLPcnt=2 (ndeg=3), qCauchy=-4.096875e-01, maxalpha=1.000000e+00, alpha=2.500000e-01\n");
}

TEST(CauchyStep, MultipleLpBoundaryStep) {
    StepFixture f;
    // ||r|| = 5 > Delta = 2: the step to the boundary along dd = 4.8 from
    // 0.2 is 0.375 (0.2 + 0.375 * 4.8 = 2).
    runMultipleLp(f, {0.2, 5.0, 2.0});
    EXPECT_NEAR(f.w().maxAlpha, 0.375, kTol);
}

TEST(CauchyStep, MultipleLpPlainDirectionWins) {
    StepFixture f;
    // s = -1 lies outside Delta = 0.5: no step along the change; the plain
    // LP direction (a = 1, M = -0.5) replaces s. The second line prints its
    // values in this order: counter, ndeg, qCauchy, the plain bound,
    // alphaCE, qd, alpha.
    runMultipleLp(f, {-1.0, 1.0, 0.5});
    QxAsWorkState& w = f.w();
    EXPECT_EQ(w.maxAlpha, 0.0);
    EXPECT_EQ(w.qCauchy, -0.5);
    EXPECT_EQ(w.dCauchy[0], 1.0);
    EXPECT_EQ(w.lpRepeatRequest, 1);
    EXPECT_EQ(f.api.take(),
              "MultipleLPcnt=2 (ndeg=3), qCauchy=-5.000000e-01, maxalpha=1.000000e+00, alpha=1.000000e+00 "
              "(qd=1.500000e+00/alphaCE=0.000000e+00) ***\n");
}

TEST(CauchyStep, MultipleLpNothingGainedStopsTheLpRepeats) {
    StepFixture f;
    // s = 1 is already the model's minimiser: neither search improves it.
    runMultipleLp(f, {1.0, 2.0, 10.0});
    QxAsWorkState& w = f.w();
    EXPECT_EQ(w.lpRepeatRequest, 0);
    EXPECT_EQ(w.dCauchy[0], 1.0);
    EXPECT_EQ(w.qCauchy, -0.5);
    EXPECT_EQ(f.api.take(), "");
}

// Two variables, one working row p0 + p1 = 4 (r = -4).
class Projection : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        Iterate it;
        it.n = 2;
        it.nEq = 1;
        it.J = {1.0, 1.0};
        it.r = {-4.0};
        it.g = {0.0, 0.0};
        f.buildWorking(it, GetParam());
        f.factorAug();
    }
    quarix::AsProjectionInput input() {
        QxAsWorkState& w = f.w();
        return quarix::AsProjectionInput{2, 1, w.r, w.workingRow, w.boundFlag, w.x, lo, up};
    }
    StepFixture f;
    double lo[2] = {-100.0, -100.0};
    double up[2] = {100.0, 100.0};
};

TEST_P(Projection, MinimumNormStepAndItsCuts) {
    double p[2] = {0.0, 0.0}, pNorm = 0.0;
    // The minimum-norm step (2, 2) inside the radius.
    EXPECT_EQ(quarix::slqpMinNormStep(f.ctx(), input(), 0.8, 10.0, p, &pNorm, 1), 1.0);
    EXPECT_NEAR(p[0], 2.0, 1e-10);
    EXPECT_NEAR(p[1], 2.0, 1e-10);
    // Twice as long as the radius: cut to 0.8 of it.
    const double radius = std::sqrt(8.0) / 2.0;
    quarix::slqpMinNormStep(f.ctx(), input(), 0.8, radius, p, &pNorm, 0);
    EXPECT_NEAR(pNorm, 0.8 * radius, 1e-10);
    EXPECT_NEAR(p[0], p[1], 1e-10);
    // An upper bound 0.5 above x cuts it further when asked.
    up[1] = 0.5;
    const double tau = quarix::slqpMinNormStep(f.ctx(), input(), 0.8, 10.0, p, &pNorm, 1);
    EXPECT_NEAR(tau, 0.25, 1e-10);
    EXPECT_NEAR(p[1], 0.5, 1e-10);
}

TEST_P(Projection, CorrectionBlockedAtTheCurrentPoint) {
    double p[2] = {9.0, 9.0}, work[2];
    // x1 sits on its upper bound and the correction points out: tau = 0.
    up[1] = 0.0;
    ASSERT_EQ(quarix::slqpCorrectionStep(f.ctx(), input(), work, p), 0);
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[1], 0.0);
    // With room the whole correction is taken.
    up[1] = 100.0;
    ASSERT_EQ(quarix::slqpCorrectionStep(f.ctx(), input(), work, p), 0);
    EXPECT_NEAR(p[0], 2.0, 1e-10);
    EXPECT_NEAR(p[1], 2.0, 1e-10);
}

TEST_P(Projection, MixedIntegerCorrectionKeepsIntegersInPlace) {
    if (GetParam() == quarix::kLinsolverQr) GTEST_SKIP() << "the reduced system is a sparse-kit road";
    // x0 integer: only x1 takes up the residual, and the full system is
    // factored again afterwards.
    int32_t types[] = {1, 0};
    QX_context* ctx = f.ctx();
    ctx->pre.solverVarTypes = types;
    f.w().misqp = 1;
    double p[2] = {9.0, 9.0}, work[2];
    ASSERT_EQ(quarix::slqpCorrectionStep(ctx, input(), work, p), 0);
    EXPECT_EQ(p[0], 0.0);
    EXPECT_NEAR(p[1], 4.0, 1e-10);
    EXPECT_EQ(ctx->as.linsys.augVars, 2);
    ctx->pre.solverVarTypes = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Kits, Projection,
                         ::testing::Values(quarix::kLinsolverQr, quarix::kLinsolverMa27, quarix::kLinsolverMa57,
                                           quarix::kLinsolverPardiso),
                         [](const ::testing::TestParamInfo<int>& i) { return astest::kitName(i.param); });

TEST(CombineSteps, BaseScaledStepAndBox) {
    const double x[] = {0.0, 1.0, 2.0}, lo[] = {-1.0, 0.0, 2.0}, up[] = {1.0, 3.0, 2.5};
    const double base[] = {0.5, -0.5, 0.0}, s[] = {1.0, 1.0, 1.0}, d[] = {4.0, -4.0, 1.0};
    double t[3];
    // alpha = 0 with the base inside the box: the base itself.
    quarix::slqpCombineSteps(3, base, s, t, d, 0.0, x, lo, up, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t[i], base[i]) << i;
    // alpha = 1: clipped at the upper bound, the lower bound, the upper bound.
    quarix::slqpCombineSteps(3, base, s, t, d, 1.0, x, lo, up, 0);
    EXPECT_EQ(t[0], 1.0);
    EXPECT_EQ(t[1], -1.0);
    EXPECT_EQ(t[2], 0.5);
    // Plain: alpha (s + d), no box.
    quarix::slqpCombineSteps(3, base, s, t, d, 0.5, x, lo, up, 1);
    EXPECT_EQ(t[0], 2.5);
    EXPECT_EQ(t[1], -1.5);
    EXPECT_EQ(t[2], 1.0);
}

}  // namespace
