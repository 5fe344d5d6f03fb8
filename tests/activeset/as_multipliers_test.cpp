// Multiplier estimates: least-squares multipliers on every kit and the QR
// road with the sign rules of inequality rows and bounds, and the
// conversions between row multipliers and solver-space multipliers.
#include "activeset/as_test_util.h"

using astest::Fixture;

namespace {

// Working set: row 0 (equality) x0, row 1 (inequality) x1, and the lower
// bound of x2 (flag -1); the least-squares multipliers are g restricted to
// the working columns.
TEST(Multipliers, LeastSquaresSignRules) {
    const int solvers[] = {quarix::kLinsolverMa27, quarix::kLinsolverMa57, quarix::kLinsolverPardiso,
                           quarix::kLinsolverQr};
    for (int s : solvers) {
        SCOPED_TRACE(astest::kitName(s));
        Fixture f;
        const int n = 4;
        f.setup(s, n);
        astest::Working w;
        w.n = n;
        w.mW = 3;
        w.A = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        f.load(w);
        quarix::slqpAugAssemble(f.ctx(), 0);
        quarix::slqpAugFactor(f.ctx(), 0);
        const int working[] = {1, 1};
        const int bounds[] = {0, 0, -1, 0};
        const double g[] = {-1e-3, -1e-3, -2.0, 0.5};
        quarix::AsLsInput in{n, 2, 1, 1, 1e-6, working, bounds, g};
        std::vector<double> mu(6, 99.0);
        double maxAbs = 0.0;
        const int arg = quarix::slqpLsMultipliers(f.ctx(), in, mu.data(), &maxAbs);
        EXPECT_NEAR(mu[0], -1e-3, 1e-12);  // equality row keeps its sign
        EXPECT_EQ(mu[1], 0.0);             // inequality row below -tol
        EXPECT_EQ(mu[2 + 2], 0.0);         // single bound below -tol
        EXPECT_EQ(mu[2 + 0], 0.0);
        EXPECT_EQ(mu[2 + 3], 0.0);
        EXPECT_EQ(arg, 0);
        EXPECT_NEAR(maxAbs, 1e-3, 1e-12);
        // A fixed variable keeps its negative bound multiplier.
        const int fixedBounds[] = {0, 0, -2, 0};
        in.boundFlag = fixedBounds;
        quarix::slqpLsMultipliers(f.ctx(), in, mu.data(), &maxAbs);
        EXPECT_NEAR(mu[4], -2.0, 1e-10);
        EXPECT_NEAR(maxAbs, 2.0, 1e-10);
        EXPECT_EQ(quarix::slqpLsMultipliers(f.ctx(), in, mu.data(), &maxAbs), 4);
        // The QR road takes no augmented solve.
        if (s == quarix::kLinsolverQr) {
            EXPECT_EQ(f.ctx()->as.linsys.aug.nnz, 0);
        }
    }
}

// Constraints: equality, lower, upper, range (rows: eq first, then the
// inequality rows in order, the range's lower side first).
struct Model {
    int conType[4] = {kAsConEquality, kAsConLower, kAsConUpper, kAsConRange};
    int firstRow[4] = {1, 2, 3, 4};
};

TEST(Multipliers, RoundTripOfRangeAndSigns) {
    Fixture f;
    Model md;
    const double lambda[] = {3.0, -0.5, 0.25, 2.0};
    std::vector<double> mu(5 + 1, 0.0);
    quarix::slqpMultipliersFromUser(f.ctx(), 4, 1, md.conType, lambda, mu.data());
    EXPECT_EQ(mu[0], -3.0);
    EXPECT_EQ(mu[1], 0.5);
    EXPECT_EQ(mu[2], 0.25);
    EXPECT_EQ(mu[3], -1.0);  // the range's two rows
    EXPECT_EQ(mu[4], 1.0);
    const int status[5] = {0, 0, 0, 0, 0};
    const int flag[1] = {0}, cls[1] = {0};
    const double x[1] = {0.0}, lo[1] = {0.0}, up[1] = {0.0}, c[5] = {}, h[1] = {0.0};
    quarix::AsToUserInput in{1, 4, 1, 10.0, x, lo, up, md.firstRow, md.conType, status, flag, cls, mu.data(), 5, c, h};
    std::vector<double> back(5), raw(5), est(5);
    quarix::slqpMultipliersToUser(f.ctx(), in, back.data(), raw.data(), est.data());
    for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(back[j], lambda[j]) << j;
}

TEST(Multipliers, ViolatedRowsTakeThePenalty) {
    Fixture f;
    Model md;
    const double mu[6] = {0.7, 0.3, 0.2, 0.1, 0.4, 0.0};
    const double x[1] = {0.0}, lo[1] = {0.0}, up[1] = {0.0}, c[5] = {}, h[1] = {0.0};
    const int flag[1] = {0}, cls[1] = {0};
    struct Row {
        int status[5];
        double lambda[4];
    } rows[] = {
        {{1, 1, 1, 0, 0}, {10.0, -10.0, 10.0, 0.4 - 0.1}},
        {{-1, 0, 0, 1, 0}, {-10.0, -0.3, 0.2, -10.0}},
        {{0, 0, 0, 0, 1}, {-0.7, -0.3, 0.2, 10.0}},
    };
    for (const Row& r : rows) {
        quarix::AsToUserInput in{1, 4, 1, 10.0, x, lo, up, md.firstRow, md.conType, r.status, flag, cls, mu, 5, c, h};
        std::vector<double> lam(5), raw(5), est(5);
        quarix::slqpMultipliersToUser(f.ctx(), in, lam.data(), raw.data(), est.data());
        for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(lam[j], r.lambda[j]) << j;
        // The raw values ignore the status.
        EXPECT_DOUBLE_EQ(raw[1], -0.3);
        EXPECT_DOUBLE_EQ(raw[3], 0.3);
    }
}

TEST(Multipliers, BoundEstimatesByFlagAndClass) {
    Fixture f;
    struct Row {
        int flag, cls;
        double x, lo, up, mu, h, lambda, estimate;
    } rows[] = {
        {1, 2, 0, 0, 1, 0.5, 2.0, 0.5, 0.0},     // upper single: max(0, -h)
        {2, 4, 0, 0, 0, 0.5, 2.0, 0.5, -2.0},    // fixed: -h
        {-1, 1, 0, 0, 1, 0.5, -2.0, -0.5, 0.0},  // lower single: min(0, -h)
        {0, 0, 0, 0, 1, 0.0, 3.0, 0.0, 0.0},     // free
        {0, 1, 0, 0, 1, 0.0, -3.0, 0.0, 0.0},    // lower only, h < 0
        {0, 1, 0, 0, 1, 0.0, 3.0, 0.0, -3.0},
        {0, 2, 0, 0, 1, 0.0, 3.0, 0.0, 0.0},     // upper only, h > 0
        {0, 3, 0.2, 0, 1, 0.0, -1.0, 0.0, 0.0},  // nearer the lower bound, h < 0
        {0, 3, 0.8, 0, 1, 0.0, -1.0, 0.0, 1.0},  // nearer the upper bound, h < 0
        {0, 3, 0.8, 0, 1, 0.0, 1.0, 0.0, 0.0},
    };
    for (const Row& r : rows) {
        const int flag[1] = {r.flag}, cls[1] = {r.cls};
        const double x[1] = {r.x}, lo[1] = {r.lo}, up[1] = {r.up}, h[1] = {r.h}, mu[1] = {r.mu};
        quarix::AsToUserInput in{1, 0, 1, 1.0, x, lo, up, nullptr, nullptr, nullptr, flag, cls, mu, 0, nullptr, h};
        double lam = 9.0, raw = 9.0, est = 9.0;
        quarix::slqpMultipliersToUser(f.ctx(), in, &lam, &raw, &est);
        EXPECT_EQ(lam, r.lambda) << r.flag << " " << r.cls;
        EXPECT_EQ(raw, r.lambda);
        EXPECT_EQ(est, r.estimate) << r.flag << " " << r.cls << " " << r.x;
    }
}

}  // namespace

namespace {

// Rows 1 and 2 over three variables; the bound rows are the identity.
TEST(JacobianProducts, JacVecPenaltyAndModelGradient) {
    astest::Fixture f;
    const double vals[] = {1.0, 2.0, -1.0, 3.0};
    const int32_t rows[] = {1, 1, 2, 2}, vars[] = {1, 3, 2, 3};
    const quarix::AsRowJacobian J{2, 4, vals, rows, vars};
    const double v[] = {1.0, 2.0, 3.0};
    double jv[2];
    quarix::slqpJacVec(f.ctx(), J, v, jv);
    EXPECT_EQ(jv[0], 1.0 + 6.0);
    EXPECT_EQ(jv[1], -2.0 + 9.0);
    const double rowSigns[] = {1.0, -1.0}, boundSigns[] = {0.0, 1.0, -1.0}, g[] = {0.5, 0.5, 0.5};
    double out[3];
    quarix::slqpPenaltyGradient(f.ctx(), 3, J, 2.0, rowSigns, boundSigns, g, out);
    EXPECT_EQ(out[0], 0.5 + 2.0 * 1.0);
    EXPECT_EQ(out[1], 0.5 - 2.0 * -1.0 - 2.0);
    EXPECT_EQ(out[2], 0.5 + 2.0 * 2.0 - 2.0 * 3.0 + 2.0);
    // H d + g with a stored Hessian diag(1, 2, 3).
    f.ctx()->inUse.hessopt = quarix::kHessExact;
    f.setHessian({0, 1, 2}, {0, 1, 2}, {1.0, 2.0, 3.0});
    EXPECT_EQ(quarix::slqpModelGradient(f.ctx(), 3, nullptr, nullptr, v, g, out), 0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(out[j], (j + 1.0) * v[j] + 0.5);
}

}  // namespace
