// The main loop's trust-region tasks at a fixed iterate: the normal step
// (kept after a rejection), the model gradient, the combined step and the
// order of the tasks.
#include "bar_trust_fixture.h"

#include "barrier/bar_loop_calls.h"

using namespace quarix;
using bartest::maxDiff;
using bartest::normv;
using bartest::TrustFixture;
using bartest::Vec;

namespace {

class TrustTasksTest : public TrustFixture {
public:
    int32_t task(int32_t t) {
        ctx->bar.loop.barrierTask = t;
        return qxGuard(ctx, [&] { return runTrustRegionTask(ctx); });
    }
    void makeCase() {
        make(2, 2, 0, 0, {{1.0, 0.0}, {0.0, 2.0}}, {1.0, 1.0});
        ctx->bar.lsys.factorCurrent = 1;
        ctx->bar.tr.trustRadius = 10.0;
    }
};

}  // namespace

TEST_F(TrustTasksTest, NormalStepTaskComputesOrKeepsTheStep) {
    makeCase();
    QxBarrierFields& b = ctx->bar;
    ASSERT_EQ(task(4), 0) << out;
    EXPECT_EQ(b.loop.barrierTask, 5);
    EXPECT_EQ(b.tr.normalStepKept, 0);
    EXPECT_EQ(b.tr.normalStepCode, kNormalNewton);
    EXPECT_LT(maxDiff(field(b.tr.dNormal), {-1.0, -0.5}), 1e-12);
    EXPECT_NEAR(b.tr.normalSqNorm, 1.25, 1e-12);
    // After a rejected CG step with a radius that still holds it, the step
    // is kept and the model gradient is not formed again.
    b.loop.stepRejected = 1;
    b.loop.stepType = 1;
    b.loop.nRejections = 1;
    augCalls = 0;
    ASSERT_EQ(task(4), 0) << out;
    EXPECT_EQ(b.tr.normalStepKept, 1);
    EXPECT_EQ(b.loop.barrierTask, 6);
    EXPECT_EQ(augCalls, 0);
    // A radius too small for it gives a new step.
    b.tr.trustRadius = 1.0;
    ASSERT_EQ(task(4), 0) << out;
    EXPECT_EQ(b.tr.normalStepKept, 0);
    EXPECT_LE(normv(field(b.tr.dNormal)), 0.8 + 1e-12);
}

TEST_F(TrustTasksTest, NormalStepTaskWithoutRows) {
    make(2, 0, 0, 0, {}, {});
    QxBarrierFields& b = ctx->bar;
    b.lsys.factorCurrent = 1;
    b.tr.dNormal[0] = 3.0;
    ASSERT_EQ(task(4), 0) << out;
    EXPECT_EQ(normv(field(b.tr.dNormal)), 0.0);
    EXPECT_EQ(b.tr.normalSqNorm, 0.0);
    EXPECT_EQ(b.loop.barrierTask, 5);
}

TEST_F(TrustTasksTest, ModelGradientTask) {
    makeCase();
    QxBarrierFields& b = ctx->bar;
    H = {{2.0, 1.0}, {1.0, 3.0}};
    gradPhi = {0.5, -1.0};
    b.tr.dNormal[0] = 1.0;
    b.tr.dNormal[1] = -1.0;
    ASSERT_EQ(task(5), 0) << out;
    EXPECT_EQ(b.loop.barrierTask, 6);
    EXPECT_LT(maxDiff(field(b.tr.gradModelN), {0.5 + 1.0, -1.0 - 2.0}), 1e-15);
    // With the preconditioner asked for but not set up for this case the
    // task goes on to the tangential step.
    ctx->opt.cg_precond = 1;
    b.loop.barrierTask = 5;
    ASSERT_EQ(task(5), 0) << out;
    EXPECT_EQ(b.loop.barrierTask, 6);
}

TEST_F(TrustTasksTest, CombinedStepTask) {
    // One variable is fixed with honoured bounds; one slack (index 3).
    make(3, 1, 1, 0, {{1.0, 1.0, 1.0, 0.0}, {1.0, 0.0, 0.0, -1.0}}, {0.0, 0.0});
    QxBarrierFields& b = ctx->bar;
    b.form.nFixed = 1;
    fixedIdx[0] = 2;
    honor[2] = 1;
    b.muRule.tau = 0.5;
    const Vec v{0.1, 0.2, 0.3, -0.2}, t{0.0, std::nan(""), 0.1, -0.8};
    for (int i = 0; i < 4; ++i) {
        b.tr.dNormal[i] = v[i];
        b.tr.dTangential[i] = t[i];
    }
    ctx->opt.debug = 1;
    ASSERT_EQ(task(7), 0) << out;
    ctx->opt.debug = 0;
    EXPECT_EQ(b.loop.barrierTask, 17);
    EXPECT_LT(maxDiff(field(b.it.d), {0.1, 0.0, 0.0, -1.0}), 1e-15);
    EXPECT_NE(out.find("WARNING: d[1] undefined\n"), std::string::npos) << out;
    // The restricted variant cuts the total step to the boundary: -1.0 -> -0.5.
    b.tr.cgRestricted = 1;
    b.tr.dTangential[1] = 0.0;
    ASSERT_EQ(task(7), 0) << out;
    EXPECT_LT(maxDiff(field(b.it.d), {0.05, 0.1, 0.0, -0.5}), 1e-15);
    EXPECT_LT(maxDiff(field(b.tr.dNormal), {0.05, 0.1, 0.15, -0.1}), 1e-15);
    // In the convex initial-point phase the radius is restored and the
    // slacks are shifted next.
    b.tr.cgRestricted = 0;
    b.loop.convexInitPt = 1;
    ctx->inUse.bar_initpt = 1;
    b.tr.prevTrustRadius = 4.0;
    b.tr.trustRadius = 1.0;
    ASSERT_EQ(task(7), 0) << out;
    EXPECT_EQ(b.loop.barrierTask, 10);
    EXPECT_EQ(b.tr.trustRadius, 4.0);
}

TEST_F(TrustTasksTest, OtherTasksAreRefused) {
    makeCase();
    EXPECT_NE(task(11), 0);
    EXPECT_EQ(ctx->returnCode, QX_RC_INTERNAL_ERROR);
    EXPECT_EQ(ctx->solveStatus, 5);
}

// Tasks 4 to 7 in turn: d = v + t with v the Newton step (J d = -c) and t
// the minimiser of (gradPhi + H v)'t + t'Ht/2 over J t = 0.
TEST_F(TrustTasksTest, TheFourTasksInTurn) {
    make(3, 1, 0, 0, {{1.0, 2.0, -1.0}}, {0.5});
    QxBarrierFields& b = ctx->bar;
    b.lsys.factorCurrent = 1;
    b.tr.trustRadius = 100.0;
    H = {{2.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 4.0}};
    gradPhi = {1.0, -1.0, 0.5};
    int32_t next = 4;
    for (int32_t guard = 0; guard < 4 && next != 17; ++guard) {
        ASSERT_EQ(task(next), 0) << out;
        next = b.loop.barrierTask;
    }
    ASSERT_EQ(next, 17);
    const Vec d = field(b.it.d), v = field(b.tr.dNormal);
    EXPECT_NEAR(Jv(d)[0], -0.5, 1e-12);
    // t solves [H J'; J 0] (t; y) = (-(gradPhi + H v); 0).
    const Vec hv = Hv(v);
    Vec rhs(4, 0.0);
    for (int i = 0; i < 3; ++i) rhs[i] = -(gradPhi[i] + hv[i]);
    const Vec s = bartest::denseSolve(bartest::kktOf(H, J), rhs);
    EXPECT_LT(maxDiff(field(b.tr.dTangential), Vec(s.begin(), s.begin() + 3)), 1e-9);
}
