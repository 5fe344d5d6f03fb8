// The line searches on the merit model: the backtracking search stops at
// the first sufficient decrease, the bounded search extrapolates at most to
// the full step and within 30 trials, clips into the bounds and backtracks
// to zero when nothing decreases.
#include "activeset/as_step_fixture.h"

using astest::Iterate;
using astest::StepFixture;

namespace {

constexpr double kTol = 1e-12;

// n = 1 without rows: M(step) = g step + h step^2 / 2.
Iterate scalarModel(double g, double h) {
    Iterate it;
    it.n = 1;
    it.g = {g};
    it.H = {h};
    return it;
}

TEST(ModelLineSearch, StopsAtTheFirstSufficientDecrease) {
    StepFixture f;
    f.build(scalarModel(-1.0, 4.0));
    // M(a) = 2a^2 - a <= -0.1 a holds first at a = 0.25 (1 and 0.5 fail).
    const double q = 1.0;
    double step = 0.0, alpha = 0.0, model = 0.0;
    f.w().modelSearchFresh = 1;
    ASSERT_EQ(quarix::slqpModelLineSearch(f.ctx(), {nullptr, &q, 1.0, 0.0, 0.1}, &step, &alpha, &model), 0);
    EXPECT_DOUBLE_EQ(alpha, 0.25);
    EXPECT_NEAR(model, -0.125, kTol);
    EXPECT_NEAR(step, 0.25, kTol);
    EXPECT_NEAR(f.w().modelLinearRef, -1.0, kTol);  // linear model of the first trial
    EXPECT_EQ(f.w().modelSearchFresh, 0);
}

TEST(ModelLineSearch, NoDecreaseEndsAtZero) {
    StepFixture f;
    f.build(scalarModel(1.0, 0.0));
    const double q = 1.0;
    double step = 9.0, alpha = 9.0, model = 9.0;
    f.w().modelSearchFresh = 1;
    ASSERT_EQ(quarix::slqpModelLineSearch(f.ctx(), {nullptr, &q, 1.0, 0.0, 0.1}, &step, &alpha, &model), 0);
    EXPECT_EQ(alpha, 0.0);
    EXPECT_EQ(model, 0.0);
    EXPECT_EQ(step, 0.0);
}

// The bounded search of one variable at x = 0 along e = 1 on the model
// g step + h step^2 / 2, from the base (0 when null).
struct Bounded {
    double step = 0.0, alpha = 0.0, model = 0.0;
    int32_t trials = 0;
};

Bounded runBounded(double g, double h, double eqpFraction, const double* base, double alpha0, double m0,
                   double up = 10.0) {
    StepFixture f;
    f.build(scalarModel(g, h));
    f.w().eqpFraction = eqpFraction;
    const double e = 1.0, lo = -10.0;
    Bounded r;
    EXPECT_EQ(quarix::slqpBoundedModelLineSearch(f.ctx(), {base, &e, alpha0, m0, 0.1}, &lo, &up, &r.step, &r.alpha,
                                                 &r.model, &r.trials),
              0);
    return r;
}

TEST(BoundedModelLineSearch, ExtrapolationNeverPastTheFullStep) {
    // A model that falls all the way to the full step (and beyond).
    for (double alpha0 : {0.3, 1.0, 2.0, 0.7}) {
        const Bounded r = runBounded(-1.0, 0.0, 0.5, nullptr, alpha0, 0.0);
        EXPECT_DOUBLE_EQ(r.alpha, 1.0) << alpha0;
        EXPECT_NEAR(r.model, -1.0, kTol);
        EXPECT_LE(r.trials, 30);
    }
}

TEST(BoundedModelLineSearch, AtMostThirtyTrialsOfExtrapolation) {
    // From 1e-12 the doubling restarts at 1e-8 and needs 27 more trials to
    // reach the full step: 29 in all, within the limit of 30.
    const Bounded r = runBounded(-1.0, 0.0, 0.5, nullptr, 1e-12, 0.0);
    EXPECT_EQ(r.trials, 29);
    EXPECT_EQ(r.alpha, 1.0);
    EXPECT_NEAR(r.step, 1.0, kTol);
    EXPECT_NEAR(r.model, -1.0, kTol);
}

TEST(BoundedModelLineSearch, WorseExtrapolationKeepsTheBest) {
    // M(a) = -a + a^2: best at 0.5; from 0.25 the doubling reaches 0.5,
    // then 1 is worse and 0.5 is restored.
    const Bounded r = runBounded(-1.0, 2.0, 0.5, nullptr, 0.25, 0.0);
    EXPECT_DOUBLE_EQ(r.alpha, 0.5);
    EXPECT_NEAR(r.step, 0.5, kTol);
    EXPECT_NEAR(r.model, -0.25, kTol);
    EXPECT_EQ(r.trials, 3);
}

TEST(BoundedModelLineSearch, ClipsIntoTheBoundsAndBacktracks) {
    // Without extrapolation (EQP fraction 1) the first trial stands; the
    // step stops at the upper bound 0.4.
    const Bounded clipped = runBounded(-1.0, 0.0, 1.0, nullptr, 1.0, 0.0, 0.4);
    EXPECT_EQ(clipped.alpha, 1.0);
    EXPECT_NEAR(clipped.step, 0.4, kTol);
    EXPECT_EQ(clipped.trials, 1);
    // A rising model: backtracking to alpha = 0, the base step and M0.
    const double base = 0.25;
    const Bounded rising = runBounded(1.0, 0.0, 1.0, &base, 1.0, 0.2);
    EXPECT_EQ(rising.alpha, 0.0);
    EXPECT_EQ(rising.model, 0.2);
    EXPECT_NEAR(rising.step, 0.25, kTol);
}

}  // namespace

namespace {

TEST(EqpLineSearch, PlainAndBoundedSearchFromTheCauchyStep) {
    for (int bounded : {0, 1}) {
        StepFixture f;
        f.build(scalarModel(-1.0, 1.0));
        QxAsWorkState& w = f.w();
        QX_context* ctx = f.ctx();
        ctx->opt.debug = quarix::kDebugProblem;
        ctx->opt.outlev = 1;
        double lo[] = {-10.0}, up[] = {0.6};
        ctx->pre.xLoBndsSolver = lo;
        ctx->pre.xUpBndsSolver = up;
        // Cauchy step 0.2 (M = -0.18), EQP step 0.8 towards the minimiser 1.
        w.dCauchy[0] = 0.2;
        w.qCauchy = -0.18;
        w.dEqp[0] = 0.8;
        w.alpha = bounded ? 1.0 : 0.5;
        f.api.take();
        ASSERT_EQ(quarix::slqpEqpLineSearch(ctx), 0);
        if (bounded) {
            // The upper bound 0.6 clips the full step.
            EXPECT_EQ(w.alphaD, 1.0);
            EXPECT_NEAR(w.d[0], 0.6, kTol);
            EXPECT_NEAR(w.qd, -0.42, kTol);
            EXPECT_EQ(w.lineSearchTrials, 1);
        } else {
            EXPECT_EQ(w.alphaD, 1.0);
            EXPECT_NEAR(w.d[0], 1.0, kTol);
            EXPECT_NEAR(w.qd, -0.5, kTol);
        }
        EXPECT_EQ(f.api.take(), "");
        ctx->pre.xLoBndsSolver = ctx->pre.xUpBndsSolver = nullptr;
    }
}

}  // namespace
