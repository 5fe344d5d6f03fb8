// Step lengths to the boundary of the second-order cones: the known cases,
// a closed-form boundary root, and the centrality cut.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bar_rules_fixture.h"
#include "barrier/bar_cone.h"
#include "barrier/bar_direct_step.h"
#include "barrier/bar_form.h"

using qxtest::BarLayoutSpec;
using qxtest::BarRulesContext;

namespace {

BarLayoutSpec cones(const std::vector<int32_t>& sizes) {
    BarLayoutSpec s;
    s.coneSizes = sizes;
    return s;
}

double maxStep(BarRulesContext& t, const std::vector<double>& x, const std::vector<double>& dx) {
    double a = -1.0;
    EXPECT_EQ(quarix::SOConeMaxSteplength(t.ctx, x.data(), dx.data(), &a), 0);
    return a;
}

}  // namespace

TEST(ConeMaxSteplength, KnownCases) {
    struct Case {
        std::vector<double> x, dx;
        double tau, alpha;
    };
    const std::vector<Case> cases = {
        {{1, 0}, {-2, 0}, 0.9, 0.45},  // head rule and boundary rule both tau/2
        {{1, 0}, {1, 0}, 0.9, 1.0},    // into the cone: no limit
        {{2, 0}, {0, 1}, 0.6, 1.0},    // t = (0, 0.5): min(2 tau, 1)
        {{2, 0}, {0, 4}, 0.9, 0.45},   // t = (0, 2): tau/2, boundary at 0.5
    };
    for (const Case& c : cases) {
        BarRulesContext t(cones({2}));
        t.bar().muRule.tau = c.tau;
        EXPECT_NEAR(maxStep(t, c.x, c.dx), c.alpha, 1e-14);
    }
    BarRulesContext none(cones({}));
    EXPECT_EQ(maxStep(none, {}, {}), 1.0);
}

TEST(ConeMaxSteplength, MatchesTheClosedFormBoundaryRoot) {
    // With dx0 >= 0 the head rule never binds, so alpha = min(1, tau a*)
    // with a* the smallest positive root of det(x + a dx) = 0 over the cones.
    const std::vector<int32_t> sizes = {3, 4, 6};
    BarRulesContext t(cones(sizes));
    t.bar().muRule.tau = 0.99;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0), m(0.05, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> x(13), dx(13);
        double root = INFINITY;
        for (size_t k = 0; k < sizes.size(); ++k) {
            const int s = t.coneStart[k], n = sizes[k];
            double xt = 0, dt = 0, cross = 0;
            for (int j = 1; j < n; ++j) {
                x[s + j] = u(gen);
                dx[s + j] = 4.0 * u(gen);
                xt += x[s + j] * x[s + j];
                dt += dx[s + j] * dx[s + j];
                cross += x[s + j] * dx[s + j];
            }
            x[s] = std::sqrt(xt) + m(gen);
            dx[s] = 0.5 * m(gen);
            // det(x + a dx) = A a^2 + 2 B a + C.
            const double A = dx[s] * dx[s] - dt, B = x[s] * dx[s] - cross, C = x[s] * x[s] - xt;
            const double disc = B * B - A * C;
            if (disc < 0) continue;
            for (double sg : {-1.0, 1.0}) {
                const double a = (-B + sg * std::sqrt(disc)) / A;
                if (a > 0) root = std::min(root, a);
            }
        }
        const double want = std::min(1.0, 0.99 * root);
        EXPECT_NEAR(maxStep(t, x, dx), want, 1e-10 * want) << trial;
    }
}

TEST(ConeCenterCut, HalvesBothStepsForBadlyCentredCones) {
    BarRulesContext t(cones({2}));
    t.bar().muRule.mu = 1.0;
    // xt = x + 0.5 dx = (1, 0.9999995...) etc.: choose blocks whose dets
    // at the trial give det(xt) det(zt) = 1e-6 (sqrt 0.001 < 0.005), and
    // which stay as badly centred at the halved step.
    const double h = std::sqrt(1.0 - 1e-3);
    std::vector<double> x = {1, h}, dx = {0, 0}, z = {1, h}, dz = {0, 0};
    double aP = 0.5, aD = 0.5;
    EXPECT_EQ(quarix::SOConeSteplengthCenterCut(t.ctx, x.data(), dx.data(), &aP, z.data(), dz.data(), &aD), 0);
    EXPECT_EQ(aP, 0.125);
    EXPECT_EQ(aD, 0.125);

    // Well centred after one halving: the step that reaches the boundary
    // at the full length is fine at half of it.
    std::vector<double> x2 = {1, 0}, dx2 = {0, 1.999999}, z2 = {1, 0}, dz2 = {0, 0};
    aP = aD = 0.5;
    quarix::SOConeSteplengthCenterCut(t.ctx, x2.data(), dx2.data(), &aP, z2.data(), dz2.data(), &aD);
    // f = 1: det(xt) = 1 - 0.9999995^2 ~ 1e-6, sqrt(1e-6) < 0.005: cut; f =
    // 1/2: det = 1 - 0.25 = 0.75: fine.
    EXPECT_EQ(aP, 0.25);
    EXPECT_EQ(aD, 0.25);
}

TEST(ConeCenterCut, NegativeProductAndNoConesLeaveTheSteps) {
    BarRulesContext t(cones({2}));
    t.bar().muRule.mu = 1.0;
    // det(xt) < 0 and det(zt) > 0: the product is negative and does not fail.
    std::vector<double> x = {1, 2}, dx = {0, 0}, z = {1, 0}, dz = {0, 0};
    double aP = 0.5, aD = 0.3;
    quarix::SOConeSteplengthCenterCut(t.ctx, x.data(), dx.data(), &aP, z.data(), dz.data(), &aD);
    EXPECT_EQ(aP, 0.5);
    EXPECT_EQ(aD, 0.3);
    BarRulesContext none(cones({}));
    none.bar().muRule.mu = 1.0;
    quarix::SOConeSteplengthCenterCut(none.ctx, nullptr, nullptr, &aP, nullptr, nullptr, &aD);
    EXPECT_EQ(aP, 0.5);
    EXPECT_EQ(aD, 0.3);
}

TEST(ConeTrialPoint, BlocksKeepTheSlackFloorsDistanceToTheBoundary) {
    // (1, 0.9) + (0, 0.1) lands on the boundary (1, 1): its head is raised
    // so that det = floor^2; the interior block (2, 0) + (0, 1) stays.
    BarLayoutSpec s;
    s.n = 1;
    s.coneSizes = {2, 2};
    BarRulesContext t(s);
    QxBarrierFields& b = t.bar();
    b.it.slackFloor = 0.1;
    std::vector<double> xt = {0.5, 1, 0.9, 2, 0}, d = {0.25, 0, 0.1, 0, 1};
    quarix::makeTrialPoint(t.ctx, b.form.nVars, b.form.nPrimal, xt.data(), 1.0, d.data(), xt.data());
    EXPECT_DOUBLE_EQ(xt[0], 0.75);
    EXPECT_NEAR(xt[1], std::sqrt(1.01), 1e-14);
    EXPECT_DOUBLE_EQ(xt[2], 1.0);
    EXPECT_EQ(xt[3], 2.0);
    EXPECT_EQ(xt[4], 1.0);
}

TEST(ConeTrialPoint, QualityMovesALeavingBlockOntoItsBoundary) {
    // Cone block (1, 0) + 0.5 (0, 3) = (1, 1.5) is outside: it is rated as
    // (1.5, 1.5); with multipliers (2, 0) the complementarity is 3.
    BarLayoutSpec s;
    s.n = 1;
    s.coneSizes = {2};
    BarRulesContext t(s);
    t.x[t.conePrimal(0)] = 1.0;
    t.d[t.conePrimal(0) + 1] = 3.0;
    t.lambda[t.coneRow(0)] = 2.0;
    double pinf = -1, dinf = -1, compl_ = -1, cen = -1;
    const double q = quarix::barrierQualityFunction(t.ctx, 0, &pinf, &dinf, &compl_, 0.5, 0.5, &cen);
    EXPECT_DOUBLE_EQ(t.xTrial[t.conePrimal(0)], 1.5);
    EXPECT_DOUBLE_EQ(compl_, 3.0);
    EXPECT_DOUBLE_EQ(cen, 1.0);
    EXPECT_DOUBLE_EQ(q, 9.0);
}
