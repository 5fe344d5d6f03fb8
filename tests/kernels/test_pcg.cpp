// Projected CG: each stopping rule and status on small problems with known
// solutions, through the barrier's and the active-set method's services and
// the dense QR projections.
#include <cmath>

#include "test_pcg_support.h"

using namespace quarix;
using namespace qxtest;

namespace {

constexpr double kCgTol = 1e-9;  // exact-arithmetic CG on well-conditioned 3x3 and 4x4 data

// diag(1, 2, 3, 4) with a coupling; positive definite.
DenseProblem spd4(int m, std::vector<double> a = {}) {
    std::vector<double> h(16, 0.0);
    for (int i = 0; i < 4; ++i) at(h, 4, i, i) = 1.0 + i;
    at(h, 4, 0, 1) = at(h, 4, 1, 0) = 0.5;
    return DenseProblem(4, m, h, a);
}

class Pcg : public ::testing::Test {
protected:
    TestContext tc;
    void SetUp() override {
        tc->opt.cg_stoptol = 1e-12;
    }
};

TEST_F(Pcg, ZeroLinearTermGivesZeroStepWithoutProducts) {
    DenseProblem P = spd4(0);
    installProblem(tc, &P, 2);
    CgCall cg(tc, P, {0, 0, 0, 0});
    EXPECT_EQ(cg.run(100.0), 0);
    EXPECT_EQ(cg.status, kPcgUnusableResidual);
    EXPECT_EQ(cg.d, std::vector<double>(4, 0.0));
    EXPECT_EQ(P.hessCalls, 0);
}

TEST_F(Pcg, WithoutRowsItIsPlainTruncatedCg) {
    DenseProblem P = spd4(0);
    installProblem(tc, &P, 2);
    const std::vector<double> g{1.0, -2.0, 0.5, 3.0};
    CgCall cg(tc, P, g);
    EXPECT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(cg.status, kPcgConverged);
    EXPECT_LE(cg.iterations, 4);
    EXPECT_EQ(P.augCalls, 0);
    EXPECT_LT(maxAbsDiff(cg.d, P.constrainedMinimiser(g)), kCgTol);
}

// One equality row, through each of the three projection roads.
struct Road {
    const char* name;
    int algorithm;
    int linsolver;
};

class PcgRoads : public ::testing::TestWithParam<Road> {};

TEST_P(PcgRoads, EqualityConstrainedMinimiser) {
    TestContext tc;
    tc->opt.cg_stoptol = 1e-12;
    const Road road = GetParam();
    DenseProblem P = spd4(2, {1.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0, -1.0});
    installProblem(tc, &P, road.algorithm);
    tc->inUse.linsolver = road.linsolver;

    // Dense QR factors of A' for linsolver 3.
    const int n = 4, m = 2, lwork = 256;
    std::vector<double> a(n * m), q(n * n), tau(n), work(lwork);
    std::vector<int> jpvt(m), invperm(m);
    int rank = 0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) a[j + i * n] = at(P.A, m, i, j);
    ASSERT_EQ(qrFactorJacobian(tc, n, m, a.data(), q.data(), n, 1e-12, jpvt.data(), invperm.data(), tau.data(), &rank,
                               work.data(), lwork),
              0);
    const QxDenseQRFactors f{n, m, rank, n, a.data(), q.data(), jpvt.data(), tau.data(), work.data(), lwork};
    tc->bar.jacobianQR = f;
    tc->as.slqpQRFactors = f;

    const std::vector<double> g{1.0, -2.0, 0.5, 3.0};
    CgCall cg(tc, P, g);
    EXPECT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(cg.status, kPcgConverged) << road.name;
    EXPECT_LT(maxAbsDiff(cg.d, P.constrainedMinimiser(g)), kCgTol) << road.name;
    if (road.linsolver == 3) {
        EXPECT_EQ(P.augCalls, 0);
    } else {
        EXPECT_GT(P.augCalls, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Projections, PcgRoads,
                         ::testing::Values(Road{"barrier", 2, 4}, Road{"active set", 3, 4}, Road{"dense QR", 2, 3},
                                           Road{"active set QR", 3, 3}),
                         [](const ::testing::TestParamInfo<Road>& i) {
                             std::string s = i.param.name;
                             for (char& c : s)
                                 if (c == ' ') c = '_';
                             return s;
                         });

TEST_F(Pcg, NegativeCurvatureInTheFirstIterationGoesToTheBoundary) {
    std::vector<double> h{1.0, 0.0, 0.0, -2.0};
    DenseProblem P(2, 0, h, {});
    installProblem(tc, &P, 2);
    CgCall cg(tc, P, {0.0, 3.0});
    const double delta2 = 4.0;
    EXPECT_EQ(cg.run(delta2), 0);
    EXPECT_EQ(cg.status, kPcgNegativeCurvature);
    EXPECT_EQ(cg.iterations, 1);
    EXPECT_NEAR(cg.d[0], 0.0, kCgTol);
    EXPECT_NEAR(cg.d[1], -2.0, kCgTol);  // tau p with p = -g, ||d|| = 2
    EXPECT_EQ(cg.dFirst, cg.d);
}

TEST_F(Pcg, TrialExactlyOnTheBoundaryCountsAsReachingIt) {
    DenseProblem P(2, 0, {1.0, 0.0, 0.0, 1.0}, {});
    installProblem(tc, &P, 2);
    CgCall cg(tc, P, {-3.0, -4.0});
    EXPECT_EQ(cg.run(25.0), 0);  // the unconstrained minimiser (3, 4) has norm 5
    EXPECT_EQ(cg.status, kPcgBoundary);
    EXPECT_DOUBLE_EQ(cg.d[0], 3.0);
    EXPECT_DOUBLE_EQ(cg.d[1], 4.0);
}

TEST_F(Pcg, BoundaryReachedLaterStopsOnTheSphere) {
    DenseProblem P = spd4(0);
    installProblem(tc, &P, 2);
    CgCall cg(tc, P, {1.0, -2.0, 0.5, 3.0});
    const double delta2 = 0.5;  // the minimiser lies well outside
    EXPECT_EQ(cg.run(delta2), 0);
    EXPECT_EQ(cg.status, kPcgBoundary);
    EXPECT_NEAR(norm2sq(cg.d), delta2, 1e-12);
}

TEST_F(Pcg, CgMaxitOneStopsAfterTheFirstIteration) {
    tc->opt.cg_maxit = 1;
    DenseProblem P = spd4(0);
    installProblem(tc, &P, 2);
    CgCall cg(tc, P, {1.0, -2.0, 0.5, 3.0});
    EXPECT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(cg.status, kPcgIterationLimit);
    EXPECT_EQ(cg.iterations, 1);
    EXPECT_EQ(cg.dFirst, cg.d);
}

TEST_F(Pcg, TimeLimitEndsWithMinusOne) {
    tc->opt.maxtime_real = 0.0;
    DenseProblem P = spd4(0);
    installProblem(tc, &P, 2);
    CgCall cg(tc, P, {1.0, -2.0, 0.5, 3.0});
    EXPECT_EQ(cg.run(1e6), -1);
    EXPECT_EQ(cg.status, kPcgTimeLimit);
    EXPECT_EQ(cg.iterations, 1);
}

TEST_F(Pcg, InitialPointPhaseStopsAtCurvatureWithoutBoundaryMove) {
    tc->bar.initialPointFlag = 1;
    tc->inUse.bar_initpt = 1;
    DenseProblem P(2, 0, {-1.0, 0.0, 0.0, 1.0}, {});
    installProblem(tc, &P, 2);
    CgCall cg(tc, P, {3.0, 0.0});
    EXPECT_EQ(cg.run(100.0), 0);
    EXPECT_EQ(cg.status, kPcgNegativeCurvature);
    EXPECT_EQ(cg.d, std::vector<double>(2, 0.0));
    EXPECT_DOUBLE_EQ(cg.tol, std::max(1e-10, 1e-6 * 3.0));
}

TEST_F(Pcg, HessianProductFailureReturnsOne) {
    DenseProblem P = spd4(0);
    P.hessFails = 1;
    installProblem(tc, &P, 2);
    CgCall cg(tc, P, {1.0, 0.0, 0.0, 0.0});
    EXPECT_EQ(cg.run(1e6), 1);
    EXPECT_EQ(cg.status, kPcgOneIteration);
}

TEST_F(Pcg, SingleIterationOnRequestOfTheDirectAlgorithm) {
    tc->bar.singleIterationRequest = 1;
    DenseProblem P = spd4(0);
    installProblem(tc, &P, 1);
    const std::vector<double> g{1.0, -2.0, 0.5, 3.0};
    CgCall cg(tc, P, g);
    EXPECT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(cg.status, kPcgOneIteration);
    EXPECT_EQ(cg.iterations, 1);
    // The Cauchy step -(g'g / g'Hg) g.
    const std::vector<double> hg = P.hessTimes(g.data());
    double gg = 0, ghg = 0;
    for (int i = 0; i < 4; ++i) gg += g[i] * g[i], ghg += g[i] * hg[i];
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(cg.d[i], -gg / ghg * g[i], kCgTol);
}

TEST_F(Pcg, StatusSevenContinuesWhereTheLastCallStopped) {
    DenseProblem P = spd4(0);
    installProblem(tc, &P, 2);
    const std::vector<double> g{1.0, -2.0, 0.5, 3.0};
    CgCall full(tc, P, g);
    ASSERT_EQ(full.run(1e6), 0);
    ASSERT_EQ(full.status, kPcgConverged);

    CgCall cg(tc, P, g);
    tc->opt.cg_maxit = 2;  // K = 1: stops after two iterations
    ASSERT_EQ(cg.run(1e6), 0);
    ASSERT_EQ(cg.status, kPcgIterationLimit);
    ASSERT_EQ(cg.iterations, 2);
    tc->opt.cg_maxit = -1;
    cg.status = kPcgContinue;
    EXPECT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(cg.status, kPcgConverged);
    EXPECT_EQ(cg.iterations, full.iterations);
    EXPECT_LT(maxAbsDiff(cg.d, full.d), 1e-14);
}

TEST_F(Pcg, HugeResidualResetsToTheFirstStep) {
    DenseProblem P(2, 0, {1.0, 0.0, 0.0, 100.0}, {});
    installProblem(tc, &P, 2);
    CgCall cg(tc, P, {1e11, 1e11});  // rho = 2e22 and still 1.9e22 after one step
    EXPECT_EQ(cg.run(1e40), 0);
    EXPECT_EQ(cg.status, kPcgResidualTooLarge);
    EXPECT_EQ(cg.d, cg.dFirst);
    EXPECT_EQ(tc->bar.augRefactorRequest, 1);
}

TEST_F(Pcg, UnusableInitialResiduals) {
    struct Case {
        const char* what;
        double gScale;
        int projectionMode;
        double pivotTol;
        int raise;
    } cases[] = {
        {"rho >= 1e100 asks for a larger pivot", 1e51, 0, 0.9, 1},
        {"negative rho with a pivot tolerance that can grow", 1.0, 2, 0.5, 1},
        {"negative rho with a pivot tolerance already large", 1.0, 2, 0.6, 0},
    };
    for (const Case& c : cases) {
        DenseProblem P = spd4(1, {1.0, 1.0, 0.0, 0.0});
        P.projectionMode = c.projectionMode;
        installProblem(tc, &P, 2);
        tc->bar.augPivotTolerance = c.pivotTol;
        tc->bar.augRefactorRequest = 0;
        CgCall cg(tc, P, {c.gScale, 0.0, -c.gScale, 0.0});
        EXPECT_EQ(cg.run(1e6), 0) << c.what;
        EXPECT_EQ(cg.status, kPcgUnusableResidual) << c.what;
        EXPECT_EQ(cg.raisePivot, c.raise) << c.what;
        EXPECT_EQ(cg.d, std::vector<double>(4, 0.0)) << c.what;
        EXPECT_EQ(P.hessCalls, 0) << c.what;
        if (c.projectionMode == 2) {
            EXPECT_EQ(tc->bar.augRefactorRequest, 1) << c.what;
        }
    }
}

TEST_F(Pcg, MultiplierTermCorrectsTheFirstResidualOfTheBarrier) {
    // With A'lambda added, r = -(g - A'lambda); the row direction is
    // projected out, so the step is the same, but the multiplier estimate
    // of the first projection moves by lambda.
    DenseProblem P = spd4(1, {1.0, 1.0, 0.0, 0.0});
    installProblem(tc, &P, 2);
    const std::vector<double> g{1.0, -2.0, 0.5, 3.0};
    CgCall plain(tc, P, g);
    ASSERT_EQ(plain.run(1e6), 0);
    CgCall cg(tc, P, g);
    cg.lambda = {0.75};
    ASSERT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(tc->ker.cgResidualCorrected, 1);
    EXPECT_LT(maxAbsDiff(cg.d, plain.d), kCgTol);
}

TEST_F(Pcg, PreconditionedWithTheExactFactorConvergesInOneIteration) {
    // cg_precond 1 in the CG barrier: the incomplete factor is the exact
    // Cholesky factor of H, so one preconditioned iteration solves H d = -g.
    tc->opt.cg_precond = 1;
    DenseProblem P(2, 0, {4.0, 2.0, 2.0, 5.0}, {});  // L = [[2, 0], [1, 2]]
    installProblem(tc, &P, 2);
    double lValues[] = {1.0}, lDiag[] = {2.0, 2.0};
    int64_t lColPtr[] = {1, 2, 2};
    int32_t lRowInd[] = {2};
    QxPreconditionerRecord& pc = tc->bar.precond;
    pc = QxPreconditionerRecord{};
    pc.ns = 2;
    pc.lValues = lValues;
    pc.lDiag = lDiag;
    pc.lColPtr = lColPtr;
    pc.lRowInd = lRowInd;
    const std::vector<double> g{1.0, -3.0};
    CgCall cg(tc, P, g);
    EXPECT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(cg.status, kPcgConverged);
    EXPECT_EQ(cg.iterations, 1);
    EXPECT_LT(maxAbsDiff(cg.d, P.constrainedMinimiser(g)), kCgTol);
    pc = QxPreconditionerRecord{};
}

}  // namespace
