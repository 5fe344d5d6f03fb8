// The rules of an SQP step after its trial point was rejected: the QP step
// without its EQP part (kind 5), then backtracking along the QP step (kind
// 6) at most linesearch_maxtrials times; the next iteration after a rejected
// SQP step is an LP + EQP step, except in the mixed-integer mode.
#include <gtest/gtest.h>

#include <cmath>

#include "activeset/as_main.h"
#include "activeset/as_step_fixture.h"
#include "params/option_values.h"

namespace {

using astest::StepFixture;

// A QP step d_LP = (3, 4) at x = 0 with an EQP part in the rejected step.
void rejectedSqpStep(StepFixture& f) {
    astest::Iterate it;
    it.n = 2;
    it.g = {1.0, 1.0};
    f.build(it);
    QxAsWorkState& w = f.w();
    QX_context* ctx = f.ctx();
    ctx->inUse.algorithm = quarix::kAlgSqp;
    ctx->opt.linesearch = quarix::kLinesearchBacktrack;
    ctx->opt.linesearch_maxtrials = 3;
    w.sqpStep = 1;
    w.lineSearch = 1;
    w.eqpPart = 1;
    w.eqpScale = 0.7;
    w.lineSearchTrials = 0;
    w.alpha = 1.0;
    w.delta = 100.0;
    w.lastStepKind = 2;
    w.dLP[0] = 3.0;
    w.dLP[1] = 4.0;
    w.d[0] = w.d[1] = 9.0;
}

TEST(SqpStepRules, RetryWithoutEqpThenBacktrackAtMostMaxtrials) {
    StepFixture f;
    rejectedSqpStep(f);
    QxAsWorkState& w = f.w();
    ASSERT_TRUE(quarix::slqpRetryWithoutEqp(f.ctx()));
    EXPECT_EQ(w.stepKind, kAsStepSqpWithoutEqp);
    EXPECT_EQ(w.eqpPart, 0);
    EXPECT_EQ(w.eqpScale, 0.0);
    EXPECT_EQ(w.d[0], 3.0);
    EXPECT_EQ(w.d[1], 4.0);
    EXPECT_DOUBLE_EQ(w.dNorm2, 5.0);
    EXPECT_FALSE(quarix::slqpRetryWithoutEqp(f.ctx())) << "once per step";
    const double alphas[] = {0.5, 0.25, 0.125};
    for (const double a : alphas) {
        ASSERT_TRUE(quarix::slqpBacktrackSqpStep(f.ctx())) << a;
        EXPECT_EQ(w.stepKind, kAsStepLineSearch);
        EXPECT_DOUBLE_EQ(w.alpha, a);
        EXPECT_DOUBLE_EQ(w.d[1], 4.0 * a);
        EXPECT_DOUBLE_EQ(w.dNorm2, 5.0 * a);
        EXPECT_DOUBLE_EQ(w.dNormInf, 4.0 * a);
    }
    EXPECT_FALSE(quarix::slqpBacktrackSqpStep(f.ctx())) << "linesearch_maxtrials reached";
    EXPECT_EQ(w.lineSearchTrials, 3);
}

TEST(SqpStepRules, NeitherRuleOutsideItsCase) {
    const struct {
        const char* what;
        int sqpStep, eqpPart, lineSearch, misqp, algorithm;
        double dLP;
        bool retry, backtrack;
    } cases[] = {
        {"LP + EQP step", 0, 1, 1, 0, quarix::kAlgSqp, 3.0, false, true},
        {"no EQP part", 1, 0, 1, 0, quarix::kAlgSqp, 3.0, false, true},
        {"zero QP step", 1, 1, 1, 0, quarix::kAlgSqp, 0.0, false, true},
        {"line search off", 1, 1, 0, 0, quarix::kAlgSqp, 3.0, true, false},
        {"mixed-integer mode", 1, 1, 1, 1, quarix::kAlgSqp, 3.0, true, false},
        {"algorithm 3", 1, 1, 1, 0, quarix::kAlgActive, 3.0, true, false},
    };
    for (const auto& c : cases) {
        StepFixture f;
        rejectedSqpStep(f);
        QxAsWorkState& w = f.w();
        w.sqpStep = c.sqpStep;
        w.eqpPart = c.eqpPart;
        w.lineSearch = c.lineSearch;
        w.misqp = c.misqp;
        f.ctx()->inUse.algorithm = c.algorithm;
        w.dLP[0] = c.dLP;
        w.dLP[1] = 0.0;
        EXPECT_EQ(quarix::slqpRetryWithoutEqp(f.ctx()), c.retry) << c.what;
        EXPECT_EQ(quarix::slqpBacktrackSqpStep(f.ctx()), c.backtrack) << c.what;
        w.misqp = 0;
    }
}

TEST(SqpStepRules, StepKindAfterAcceptedAndRejectedSteps) {
    const struct {
        int sqpEnabled, accepted, misqp;
        int sqpStep, fallback;
    } cases[] = {
        {1, 1, 0, 1, 0},  // after an accepted step: an SQP step
        {1, 0, 0, 0, 1},  // after a rejected one: LP + EQP, the fallback marked
        {1, 0, 1, 1, 0},  // the mixed-integer mode always takes SQP steps
        {0, 1, 0, 0, 0},  // SQP off (algorithm 3, LPs)
    };
    for (const auto& c : cases) {
        StepFixture f;
        rejectedSqpStep(f);
        QxAsWorkState& w = f.w();
        f.ctx()->as.loop.sqpEnabled = c.sqpEnabled;
        w.stepAccepted = c.accepted;
        w.misqp = c.misqp;
        w.sqpFallback = 0;
        quarix::slqpChooseStepKind(f.ctx());
        EXPECT_EQ(w.sqpStep, c.sqpStep) << c.accepted << c.misqp;
        EXPECT_EQ(w.lineSearch, c.sqpStep);
        EXPECT_EQ(w.sqpFallback, c.fallback);
        w.misqp = 0;
    }
}

}  // namespace
