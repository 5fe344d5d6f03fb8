// LP2 at known optima: the multipliers satisfy the KKT conditions of the
// small LP (matching Clp's duals of the LP itself) and of the small QP
// with an active upper bound; the bound sides it chooses.
#include <cmath>

#include "as_lp_test_fixture.h"
#include "as_penalty_lp_fixture.h"

using namespace quarix;
using astest::LpPoint;

namespace {

constexpr double kKktTol = 1e-8;

struct MultiplierLp : astest::PenaltyLpFixture, ::testing::Test {
    // max_j |g_j - sum_i J_ij lambda_i - sigma_j z_j| (sigma +1 lower, -1 upper).
    double stationarity(const std::vector<double>& mu) {
        const int n = w().n, rows = w().nRows;
        std::vector<double> res(w().g, w().g + n);
        for (int64_t e = 0; e < w().nnzJ; ++e) res[w().jVars[e] - 1] -= w().jValues[e] * mu[w().jRows[e] - 1];
        for (int j = 0; j < n; ++j) {
            const int side = w().boundFlag[j];
            if (side != 0) res[j] -= (side < 0 ? 1.0 : -1.0) * mu[rows + j];
        }
        double worst = 0.0;
        for (double v : res) worst = std::max(worst, std::fabs(v));
        return worst;
    }
};

TEST_F(MultiplierLp, SmallLpMatchesClpDuals) {
    // Clp's own duals of the LP at x = 0 (it solves to x*) ...
    buildPoint(astest::smallLp(0.0, 0.0), 0);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 0), 0);
    w().lpSolvesSinceBuild = 1;
    ASSERT_EQ(slqpSolveLP(ctx()), 0);
    const double dual0 = w().lpDuals[0], dual1 = w().lpDuals[1];
    // ... and LP2 at x*.
    buildPoint(astest::smallLp(1.6, 1.2), 0);
    std::vector<double> mu(4, -1.0);
    ASSERT_EQ(slqpSolveMultiplierLP(ctx(), mu.data()), 0);
    EXPECT_NEAR(mu[0], 0.4, kKktTol);
    EXPECT_NEAR(mu[1], 0.2, kKktTol);
    EXPECT_NEAR(mu[0], dual0, kKktTol);
    EXPECT_NEAR(mu[1], dual1, kKktTol);
    EXPECT_NEAR(mu[2], 0.0, kKktTol);  // x far from its lower bound
    EXPECT_NEAR(mu[3], 0.0, kKktTol);
    EXPECT_EQ(w().boundFlag[0], -1);
    EXPECT_EQ(w().boundFlag[1], -1);
    EXPECT_LE(stationarity(mu), kKktTol);
}

TEST_F(MultiplierLp, SmallQpWithAnActiveUpperBound) {
    buildPoint(astest::smallQp(1.6, 0.4), 1);
    std::vector<double> mu(3, -1.0);
    ASSERT_EQ(slqpSolveMultiplierLP(ctx(), mu.data()), 0);
    EXPECT_EQ(w().boundFlag[0], 0);  // free: no multiplier
    EXPECT_EQ(w().boundFlag[1], 1);  // nearer its upper bound
    EXPECT_NEAR(mu[0], 0.4, kKktTol);
    EXPECT_EQ(mu[1], 0.0);
    EXPECT_NEAR(mu[2], 0.2, kKktTol);
    EXPECT_LE(stationarity(mu), kKktTol);
}

TEST_F(MultiplierLp, FixedVariableHasAFreeMultiplier) {
    // x1 fixed at 0.4: its multiplier takes the sign the gradient asks for.
    LpPoint p = astest::smallQp(1.6, 0.4);
    p.lo = {-1e20, 0.4};
    p.bndType = {0, 4};
    p.it.g = {-0.4, 0.6};  // a gradient that pushes x1 up
    buildPoint(p, 1);
    std::vector<double> mu(3, 0.0);
    ASSERT_EQ(slqpSolveMultiplierLP(ctx(), mu.data()), 0);
    EXPECT_EQ(w().boundFlag[1], -2);
    EXPECT_NEAR(mu[0], 0.4, kKktTol);
    EXPECT_NEAR(mu[2], 1.0, kKktTol);  // 0.6 = -0.4 + z
    EXPECT_LE(stationarity(mu), kKktTol);
}

TEST_F(MultiplierLp, CplexAndXpressGetTheSecondProblem) {
    struct Case { int32_t solver; const char* path; const char* load; };
    const Case cases[] = {{kLpsolverCplex, QX_FAKE_CPLEX, "copylp lp2 8 2 1 EE"},
                          {kLpsolverXpress, QX_FAKE_XPRESS, "loadlp64 prob2 lp2 8 2 EE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load);
        astest::Fake fake(c.path);
        astest::openWithFake(ctx(), c.solver, c.path);
        buildPoint(astest::smallLp(1.6, 1.2), 0, c.solver);
        fake.take();
        std::vector<double> mu(4, -1.0);
        ASSERT_EQ(slqpSolveMultiplierLP(ctx(), mu.data()), 0);
        const std::string log = fake.take();
        EXPECT_NE(log.find(c.load), std::string::npos) << log;
        EXPECT_EQ(log.find("lp1"), std::string::npos) << log;
        EXPECT_EQ(log.find("prob1"), std::string::npos) << log;
        lpEngineRelease(ctx());
    }
}

TEST_F(MultiplierLp, NegativeInequalityMultipliersBecomeZero) {
    // An engine answer with a negative G-row and bound multiplier (the fake
    // library returns what it is told): both are zeroed, with their lines at
    // debug 1; the positive ones stay.
    astest::Fake fake(QX_FAKE_XPRESS);
    astest::openWithFake(ctx(), kLpsolverXpress, QX_FAKE_XPRESS);
    buildPoint(astest::smallLp(1.6, 1.2), 0, kLpsolverXpress);
    ASSERT_EQ(w().nEq, 0);
    auto scriptSolution = reinterpret_cast<void (*)(const double*, int)>(dlsym(fake.lib, "fakeScriptSolution"));
    ASSERT_NE(scriptSolution, nullptr);
    const double answer[4] = {0.4, -0.5, -0.3, 0.2};
    scriptSolution(answer, 4);
    ctx()->opt.debug = kDebugProblem;
    api.take();
    std::vector<double> mu(4, -1.0);
    ASSERT_EQ(slqpSolveMultiplierLP(ctx(), mu.data()), 0);
    EXPECT_EQ(mu, (std::vector<double>{0.4, 0.0, 0.0, 0.2}));
    const std::string out = api.take();
    EXPECT_NE(out.find("Negative lambda constraint!, lambdaCon[1]=-5.000000e-01\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Negative lambda bound!, lambdaBound[0]=-3.000000e-01\n"), std::string::npos) << out;
    // Within -opttol a value is kept as it came.
    const double small[4] = {0.4, -0.5 * ctx()->opt.opttol, 0.1, 0.2};
    scriptSolution(small, 4);
    ASSERT_EQ(slqpSolveMultiplierLP(ctx(), mu.data()), 0);
    EXPECT_EQ(mu[1], -0.5 * ctx()->opt.opttol);
    lpEngineRelease(ctx());
}

}  // namespace
