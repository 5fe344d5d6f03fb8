// The tangential step: in the null space of J and inside the ball left by
// the normal step it lowers the model g't + t'Ht/2 (to its dense
// constrained minimiser when the ball allows); the slack protection and the
// checks of the fallback from a rejected direct step; the CG time limit.
#include "bar_kkt_system_fixture.h"
#include "bar_trust_fixture.h"

#include "barrier/bar_loop_calls.h"
#include "barrier/bar_tangential_step.h"
#include "kernels/iterative.h"

using namespace quarix;
using bartest::Dense;
using bartest::dotv;
using bartest::maxDiff;
using bartest::normv;
using bartest::TrustFixture;
using bartest::Vec;
using bartest::KktSystemTest;

namespace {

class TangentialStepTest : public TrustFixture {
public:
    Vec g;

    // Four variables, one equality row, a convex model with distinct
    // curvatures (the CG needs several iterations).
    void makeModel() {
        make(4, 1, 0, 0, {{1.0, 1.0, 1.0, 1.0}}, {0.0});
        H = {{2.0, 0.3, 0.0, 0.0}, {0.3, 1.0, 0.0, 0.0}, {0.0, 0.0, 3.0, 0.0}, {0.0, 0.0, 0.0, 5.0}};
        g = {1.0, -2.0, 0.5, 3.0};
        setGradient(g);
    }
    void setGradient(const Vec& grad) {
        for (size_t i = 0; i < grad.size(); ++i) ctx->bar.tr.gradModelN[i] = grad[i];
    }
    double model(const Vec& t) const { return dotv(g, t) + 0.5 * dotv(t, Hv(t)); }
    // Minimiser of the model over J t = 0 (dense KKT solve).
    Vec constrainedMinimiser() const {
        const size_t n = g.size(), m = J.size();
        Vec rhs(n + m, 0.0);
        for (size_t i = 0; i < n; ++i) rhs[i] = -g[i];
        const Vec s = bartest::denseSolve(bartest::kktOf(H, J), rhs);
        return Vec(s.begin(), s.begin() + n);
    }
    int32_t run() {
        return qxGuard(ctx, [&] { return computeTangentialStep(ctx); });
    }
    Vec t() const { return field(ctx->bar.tr.dTangential); }
};

}  // namespace

TEST_F(TangentialStepTest, MinimisesTheModelInTheNullSpaceWithinTheRadius) {
    for (double delta : {100.0, 0.3}) {
        SCOPED_TRACE(delta);
        makeModel();
        QxBarrierFields& b = ctx->bar;
        b.tr.trustRadius = delta;
        b.tr.normalSqNorm = 0.04;
        ASSERT_EQ(run(), 0) << out << " rc " << ctx->returnCode << " status " << b.tr.pcgStatus;
        const Vec tt = t();
        EXPECT_NEAR(b.tr.tangentialRadiusSq, delta * delta - 0.04, 1e-12);
        EXPECT_LT(std::fabs(Jv(tt)[0]), 1e-12);
        EXPECT_LE(dotv(tt, tt), b.tr.tangentialRadiusSq * (1 + 1e-12));
        EXPECT_LT(model(tt), 0.0);
        const Vec ref = constrainedMinimiser();
        if (delta > 1.0) {
            EXPECT_EQ(b.tr.pcgStatus, kPcgConverged);
            EXPECT_LT(maxDiff(tt, ref), 1e-9);
        } else {
            EXPECT_EQ(b.tr.pcgStatus, kPcgBoundary);
            EXPECT_NEAR(dotv(tt, tt), b.tr.tangentialRadiusSq, 1e-12);
            EXPECT_GT(model(tt), model(ref));
        }
        EXPECT_GE(b.tr.cgIterations, 1);
    }
}

TEST_F(TangentialStepTest, NegativeRadiusIsReportedAndTreatedAsZero) {
    const struct {
        double excess;
        bool message;
    } cases[] = {{0.0, false}, {1e-12, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.excess);
        makeModel();
        QxBarrierFields& b = ctx->bar;
        ctx->opt.debug = 1;
        b.tr.trustRadius = 0.5;
        b.tr.normalSqNorm = 0.25 + k.excess;
        out.clear();
        ASSERT_EQ(run(), 0) << out;
        ctx->opt.debug = 0;
        EXPECT_EQ(b.tr.tangentialRadiusSq, 0.0);
        EXPECT_EQ(out.find("ERROR: negative trust region radius for tangential step!\n") != std::string::npos,
                  k.message)
            << out;
        EXPECT_EQ(normv(t()), 0.0);
    }
}

// A time limit met inside the CG loop ends the iteration with -401 at a
// feasible point and -411 otherwise.
TEST_F(TangentialStepTest, CgTimeLimit) {
    for (bool feasible : {true, false}) {
        SCOPED_TRACE(feasible);
        makeModel();
        QxBarrierFields& b = ctx->bar;
        ctx->opt.maxtime_real = -1.0;
        ctx->opt.feastol = 1e-6;
        b.it.feasError = feasible ? 0.0 : 1.0;
        ctx->returnCode = 0;
        EXPECT_EQ(run(), 1) << out;
        EXPECT_EQ(b.tr.pcgStatus, kPcgTimeLimit);
        EXPECT_EQ(ctx->returnCode, feasible ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS);
        // Through the main loop's task the solve ends.
        ctx->returnCode = 0;
        ctx->solveStatus = 0;
        b.loop.barrierTask = 6;
        EXPECT_NE(qxGuard(ctx, [&] { return runTrustRegionTask(ctx); }), 0);
        EXPECT_EQ(ctx->solveStatus, 5);
    }
}

// One variable and one inequality slack (component 1); v = (0, -0.2), tau
// 0.5: the slack of v + u may not fall below -0.5.
class SlackProtectionTest : public TangentialStepTest {
public:
    void setUpCase(const Vec& tv, const Vec& pC, const Vec& grad, const Dense& hess, int32_t iterations,
                   int32_t status, int32_t kktBased) {
        make(1, 0, 1, 0, {{1.0, -1.0}}, {0.0});
        QxBarrierFields& b = ctx->bar;
        b.muRule.tau = 0.5;
        b.tr.dNormal[0] = 0.0;
        b.tr.dNormal[1] = -0.2;
        for (int i = 0; i < 2; ++i) {
            b.tr.dTangential[i] = tv[i];
            b.tr.firstCgIterate[i] = pC[i];
        }
        g = grad;
        setGradient(grad);
        H = hess;
        b.tr.cgIterations = iterations;
        b.tr.pcgStatus = status;
        kkt = kktBased;
    }
    int32_t protect() {
        return qxGuard(ctx, [&] { return protectTangentialSlacks(ctx, kkt != 0); });
    }
    int32_t kkt = 0;
};

TEST_F(SlackProtectionTest, OutcomesOfTheSlackProtection) {
    const Dense I{{1.0, 0.0}, {0.0, 1.0}}, Z{{0.0, 0.0}, {0.0, 0.0}};
    const struct {
        const char* name;
        Vec t, pC, g;
        Dense H;
        int32_t iterations, status, kkt;
        int32_t code;
        Vec expected;
    } cases[] = {
        // One CG iteration: simply scaled back by alpha = 0.3 / 0.6.
        {"one iteration", {1.0, -0.6}, {0.2, -0.1}, {-1.0, 0.0}, I, 1, kPcgBoundary, 0, 1, {0.5, -0.3}},
        {"reset to first", {1.0, -0.6}, {0.2, -0.1}, {-1.0, 0.0}, I, 4, kPcgResidualTooLarge, 0, 1, {0.5, -0.3}},
        // The segment point pC + 0.4 (t - pC) = (0.52, -0.3) has the lower model.
        {"segment point", {1.0, -0.6}, {0.2, -0.1}, {-1.0, 0.0}, I, 3, kPcgConverged, 0, 3, {0.52, -0.3}},
        // The cut t (0.5, -0.3) has the lower model.
        {"cut t", {1.0, -0.6}, {0.2, -0.1}, {0.0, 1.0}, I, 3, kPcgConverged, 0, 2, {0.5, -0.3}},
        // Equal models keep the cut t.
        {"tie", {1.0, -0.6}, {0.2, -0.1}, {0.0, 0.0}, Z, 3, kPcgConverged, 0, 2, {0.5, -0.3}},
        // The first iterate breaks the bound too: cut by 0.3 / 0.4.
        {"cut first", {1.0, -0.6}, {0.1, -0.4}, {1.0, 0.0}, I, 3, kPcgConverged, 0, 1, {0.075, -0.3}},
        // In the fallback even one iteration is compared.
        {"fallback", {1.0, -0.6}, {0.2, -0.1}, {-1.0, 0.0}, I, 1, kPcgBoundary, 1, 3, {0.52, -0.3}},
        // Nothing below the bound: untouched.
        {"inside", {1.0, -0.2}, {0.2, -0.1}, {-1.0, 0.0}, I, 3, kPcgConverged, 0, 0, {1.0, -0.2}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        setUpCase(k.t, k.pC, k.g, k.H, k.iterations, k.status, k.kkt);
        hessCalls = 0;
        ASSERT_EQ(protect(), 0) << out;
        EXPECT_EQ(ctx->bar.tr.tangentialSlackCode, k.code);
        EXPECT_LT(maxDiff(t(), k.expected), 1e-14);
        EXPECT_GE(ctx->bar.tr.dNormal[1] + t()[1], -0.5 - 1e-14);
        const bool compared = k.code == 2 || k.code == 3 || (k.code == 1 && std::string(k.name) == "cut first");
        EXPECT_EQ(hessCalls, compared ? 2 : 0);
    }
}

// The fallback from a rejected direct step: with a regularised KKT matrix a
// KKT-based step that increases the linearised constraint norm gives way to
// the projected-CG step.
TEST_F(TangentialStepTest, FallbackKktStepThatRaisesTheResidualIsReplaced) {
    for (double reg : {0.0, 1e-8}) {
        SCOPED_TRACE(reg);
        make(3, 1, 0, 0, {{1.0, 1.0, 1.0}}, {0.5});
        QxBarrierFields& b = ctx->bar;
        ctx->inUse.algorithm = 1;
        g = {1.0, -1.0, 0.5};
        setGradient(g);
        // v: the Newton step, c + J v = 0.
        for (int i = 0; i < 3; ++i) b.tr.dNormal[i] = -0.5 / 3.0;
        b.tr.normalSqNorm = 3 * std::pow(0.5 / 3.0, 2);
        b.it.normC = 0.5;
        b.tr.trustRadius = 100.0;
        b.loop.lambdaFromStep = 1;
        b.lsys.kkt.reg = reg;
        kktOverride = true;
        kktCalls = 0;
        kktT = {1.0, 0.0, 0.0};
        kktDLambda = {0.0};
        ASSERT_EQ(run(), 0) << out;
        EXPECT_EQ(kktCalls, 1);
        if (reg > 0.0) {
            EXPECT_EQ(b.loop.lambdaFromStep, 0);
            EXPECT_EQ(b.loop.lambdaFromStepAux, 0);
            EXPECT_LT(std::fabs(Jv(t())[0]), 1e-12);
            EXPECT_LT(maxDiff(t(), constrainedMinimiser()), 1e-9);
            EXPECT_LT(b.tr.cred, 0.0);
        } else {
            EXPECT_EQ(b.loop.lambdaFromStep, 1);
            EXPECT_LT(maxDiff(t(), kktT), 1e-15);
            EXPECT_LT(maxDiff(field(b.tr.savedTangentialStep), kktT), 1e-15);
        }
    }
}

// In the fallback the multiplier step is cut so that no inequality or bound
// multiplier loses more than the fraction tau of its value.
TEST_F(TangentialStepTest, FallbackMultiplierStepCut) {
    make(1, 0, 1, 1, {{1.0, -1.0, 0.0}, {1.0, 0.0, -1.0}}, {0.0, 0.0});
    QxBarrierFields& b = ctx->bar;
    b.muRule.tau = 0.9;
    lambda = {1.0, 2.0};
    b.it.lambda = lambda.data();
    b.it.dLambda[0] = -2.0;
    b.it.dLambda[1] = -1.0;
    cutMultiplierStep(ctx);
    EXPECT_NEAR(b.it.dLambda[0], -0.9, 1e-15);
    EXPECT_NEAR(b.it.dLambda[1], -0.45, 1e-15);
    // Undefined entries become 0 (with a warning under debug).
    ctx->opt.debug = 1;
    b.it.dLambda[0] = std::nan("");
    b.it.dLambda[1] = 0.5;
    cutMultiplierStep(ctx);
    ctx->opt.debug = 0;
    EXPECT_EQ(b.it.dLambda[0], 0.0);
    EXPECT_EQ(b.it.dLambda[1], 0.5);
    EXPECT_NE(out.find("WARNING: dlambda[0] undefined\n"), std::string::npos) << out;
    // A kept normal step keeps the multiplier step as it is.
    b.tr.normalStepKept = 1;
    b.it.dLambda[0] = -5.0;
    cutMultiplierStep(ctx);
    EXPECT_EQ(b.it.dLambda[0], -5.0);
}

// Through the barrier's own factored augmented system and Hessian products
// the converged tangential step is the dense minimiser of the model over
// J t = 0.
TEST_F(KktSystemTest, TangentialStepThroughTheFactoredAugmentedSystem) {
    for (int32_t form : {0, 1, 2}) {
        SCOPED_TRACE(form);
        make({6, 2, 3, 1, 4, 11u});
        ASSERT_EQ(buildAug(form, kBackendMA57), 0) << out;
        QxBarrierFields& b = ctx->bar;
        ctx->inUse.algorithm = 2;
        ctx->opt.cg_stoptol = 1e-12;
        ctx->opt.maxtime_real = 1e8;
        ctx->opt.maxtimecpu = 1e8;
        timerStart(ctx->timers, QX_WALL_SOLVE);
        cpuTimerStart(ctx->timers, QX_CPU_SOLVE);
        b.tr.trustRadius = 1e3;
        b.tr.normalSqNorm = 0.0;
        b.tr.cgRestricted = 1;
        b.lsys.factorCurrent = 1;
        ASSERT_EQ(qxGuard(ctx, [&] {
                      allocCgVectors(ctx);
                      allocTrustRegionVectors(ctx);
                      return 0;
                  }),
                  0);
        const size_t n = static_cast<size_t>(b.form.nPrimal), m = static_cast<size_t>(b.form.nRows);
        std::vector<double> g(n);
        for (size_t i = 0; i < n; ++i) b.tr.gradModelN[i] = g[i] = std::cos(0.7 * i + 0.3);
        ASSERT_EQ(qxGuard(ctx, [&] { return computeTangentialStep(ctx); }), 0) << out;
        EXPECT_EQ(b.tr.pcgStatus, kPcgConverged);
        // Dense reference: [W J'; J 0] (t; y) = (-g; 0), W the Hessian with
        // lambda*s on the slacks.
        bartest::Dense K = fullSystem(false, rowRegs(0.0, 0.0, true));
        for (int32_t i = 0; i < b.form.nVars; ++i) K[i][i] -= pertH;
        std::vector<double> rhs(n + m, 0.0);
        for (size_t i = 0; i < n; ++i) rhs[i] = -g[i];
        const std::vector<double> s = bartest::denseSolve(K, rhs);
        const std::vector<double> ref(s.begin(), s.begin() + n), t(b.tr.dTangential, b.tr.dTangential + n);
        EXPECT_LT(bartest::relErr(t, ref), 1e-8);
        freeTrustRegionVectors(ctx);
        for (double** p : {&b.hess.hessD, &b.tr.dNormal, &b.tr.dTangential, &b.tr.savedNewtonStep, &b.tr.tangentialWork,
                           &b.tr.gradModelN})
            freeDoubleArray(p);
        for (double*& p : b.tr.normalWork) freeDoubleArray(&p);
        b.tr.cgVectorsReady = 0;
        freeAugStructure(ctx);
    }
}
