// Projected CG: each stopping rule and status on small problems with known
// solutions, with dense operators: augmented solves on zero- and one-based
// Jacobians, the dense QR projections and a preconditioned projection.
#include <cmath>

#include "context/fatal.h"

#include "test_pcg_support.h"

using namespace quarix;
using namespace qxtest;

namespace {

constexpr double kCgTol = 1e-9;  // exact-arithmetic CG on well-conditioned 3x3 and 4x4 data

// diag(1, 2, 3, 4) with a coupling; positive definite.
DenseProblem spd4(int m, std::vector<double> a = {}) {
    // The coupling leaves the leading block {1, 0.5; 0.5, 2} with determinant 1.75, so the matrix
    // stays positive definite. The argument a holds the m x 4 Jacobian column by column and is
    // empty when m is 0.
    std::vector<double> h(16, 0.0);
    for (int i = 0; i < 4; ++i) at(h, 4, i, i) = 1.0 + i;
    at(h, 4, 0, 1) = at(h, 4, 1, 0) = 0.5;
    return DenseProblem(4, m, h, a);
}

class Pcg : public ::testing::Test {
protected:
    TestContext tc;
};

TEST_F(Pcg, ZeroLinearTermGivesZeroStepWithoutProducts) {
    DenseProblem P = spd4(0);
    CgCall cg(tc, P, {0, 0, 0, 0});
    EXPECT_EQ(cg.run(100.0), 0);
    // A zero residual is reported as unusable, yet the call returns 0 and leaves a zero step.
    EXPECT_EQ(cg.res.status, kPcgUnusableResidual);
    EXPECT_EQ(cg.d, std::vector<double>(4, 0.0));
    EXPECT_EQ(P.hessCalls, 0);
}

TEST_F(Pcg, WithoutRowsItIsPlainTruncatedCg) {
    DenseProblem P = spd4(0);
    const std::vector<double> g{1.0, -2.0, 0.5, 3.0};
    CgCall cg(tc, P, g);
    EXPECT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(cg.res.status, kPcgConverged);
    // In exact arithmetic CG ends after at most as many iterations as there are variables, here
    // four.
    EXPECT_LE(cg.res.iterations, 4);
    EXPECT_EQ(P.augCalls, 0);
    EXPECT_LT(maxAbsDiff(cg.d, P.constrainedMinimiser(g)), kCgTol);
}

// One equality row, through each projection road.
struct Road {
    const char* name;
    int base;     // index base of the Jacobian
    bool denseQR;  // the augmented solve from the dense QR factors of A'
};

// The dense QR road: x1 = Z Z' b1 and x2 the least-squares multipliers of
// b1 (the second block of the right-hand side is not used).
void qrAugSolve(QX_context* ctx, void* data, const double* b1, const double*, double* x1, double* x2) {
    // data must point to the QR factors, not to the DenseProblem. b1 is read again for the
    // multipliers after x1 has been written, so the two arrays must not overlap.
    const auto& f = *static_cast<const QxDenseQRFactors*>(data);
    qrNullSpaceProject(ctx, f.rows, f.rank, f.q, f.lda, b1, x1);
    qrLeastSquaresMultipliers(ctx, f.rows, f.cols, f.rank, f.a, f.lda, f.jpvt, f.tau, f.work, f.lwork, b1, x2);
}

class PcgRoads : public ::testing::TestWithParam<Road> {};

TEST_P(PcgRoads, EqualityConstrainedMinimiser) {
    TestContext tc;
    const Road road = GetParam();
    // Read by columns, the Jacobian has the rows (1, 1, 1, 0) and (0, 1, 0, -1), which are
    // independent.
    DenseProblem P = spd4(2, {1.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0, -1.0});

    // Dense QR factors of A'.
    const int n = 4, m = 2, lwork = 256;
    std::vector<double> a(n * m), q(n * n), tau(n), work(lwork);
    std::vector<int> jpvt(m), invperm(m);
    int rank = 0;
    // Stores A' by columns: entry (i, j) of A goes to a[j + i*n], so each constraint row becomes
    // one column of length n.
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) a[j + i * n] = at(P.A, m, i, j);
    ASSERT_EQ(qrFactorJacobian(tc, n, m, a.data(), q.data(), n, 1e-12, jpvt.data(), invperm.data(), tau.data(), &rank,
                               work.data(), lwork),
              0);
    // Built after the factorization because rank is copied by value. The other members point into
    // the local vectors, which therefore have to last until run has returned.
    QxDenseQRFactors f{n, m, rank, n, a.data(), q.data(), jpvt.data(), tau.data(), work.data(), lwork};

    const std::vector<double> g{1.0, -2.0, 0.5, 3.0};
    CgCall cg(tc, P, g, road.base);
    if (road.denseQR) {
        // The Hessian product still reads the problem.
        cg.ops.augSolve = qrAugSolve;
        // All callbacks share this one data pointer. Once it points to the factors, the problem's
        // own Hessian product can no longer be used and has to be replaced as well.
        cg.ops.data = &f;
        cg.ops.hessTimes = [](QX_context*, void*, const double* p, double* hp) {
            // The lambda ignores its data argument and repeats the Hessian of spd4 as constants:
            // the diagonal 1 to 4 and the 0.5 coupling. A change to spd4 has to be made here too,
            // or the comparison with constrainedMinimiser fails.
            const double h[4] = {1.0, 2.0, 3.0, 4.0};
            for (int i = 0; i < 4; ++i) hp[i] = h[i] * p[i];
            hp[0] += 0.5 * p[1];
            hp[1] += 0.5 * p[0];
            return 0;
        };
    }
    EXPECT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(cg.res.status, kPcgConverged) << road.name;
    EXPECT_LT(maxAbsDiff(cg.d, P.constrainedMinimiser(g)), kCgTol) << road.name;
    // The counter proves which road was taken: the problem's own augmented solve must stay
    // untouched when the QR factors are used.
    if (road.denseQR) {
        EXPECT_EQ(P.augCalls, 0);
    } else {
        EXPECT_GT(P.augCalls, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Projections, PcgRoads,
                         ::testing::Values(Road{"zero based", 0, false}, Road{"one based", 1, false},
                                           Road{"dense QR", 0, true}, Road{"one based QR", 1, true}),
                         [](const ::testing::TestParamInfo<Road>& i) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "zero based" becomes "zero_based". The names
                             // must also stay distinct after this change.
                             std::string s = i.param.name;
                             for (char& c : s)
                                 if (c == ' ') c = '_';
                             return s;
                         });

TEST_F(Pcg, NegativeCurvatureInTheFirstIterationGoesToTheBoundary) {
    std::vector<double> h{1.0, 0.0, 0.0, -2.0};
    DenseProblem P(2, 0, h, {});
    // The first direction is p = (0, -3) with p'Hp = -18. Going to the boundary takes tau = 2/3,
    // since the squared radius is 4, and gives d = (0, -2).
    CgCall cg(tc, P, {0.0, 3.0});
    const double delta2 = 4.0;
    EXPECT_EQ(cg.run(delta2), 0);
    EXPECT_EQ(cg.res.status, kPcgNegativeCurvature);
    EXPECT_EQ(cg.res.iterations, 1);
    EXPECT_NEAR(cg.d[0], 0.0, kCgTol);
    EXPECT_NEAR(cg.d[1], -2.0, kCgTol);  // tau p with p = -g, ||d|| = 2
    EXPECT_EQ(cg.dFirst, cg.d);
}

TEST_F(Pcg, TrialExactlyOnTheBoundaryCountsAsReachingIt) {
    DenseProblem P(2, 0, {1.0, 0.0, 0.0, 1.0}, {});
    CgCall cg(tc, P, {-3.0, -4.0});
    EXPECT_EQ(cg.run(25.0), 0);  // the unconstrained minimiser (3, 4) has norm 5
    EXPECT_EQ(cg.res.status, kPcgBoundary);
    EXPECT_DOUBLE_EQ(cg.d[0], 3.0);
    EXPECT_DOUBLE_EQ(cg.d[1], 4.0);
}

TEST_F(Pcg, BoundaryReachedLaterStopsOnTheSphere) {
    DenseProblem P = spd4(0);
    CgCall cg(tc, P, {1.0, -2.0, 0.5, 3.0});
    // The full first step has g'g / g'Hg = 14.25 / 43.75, about 0.326, and a squared length of
    // about 1.51. That exceeds 0.5, so the step is cut back to the sphere.
    const double delta2 = 0.5;  // the minimiser lies well outside
    EXPECT_EQ(cg.run(delta2), 0);
    EXPECT_EQ(cg.res.status, kPcgBoundary);
    EXPECT_NEAR(norm2sq(cg.d), delta2, 1e-12);
}

TEST_F(Pcg, CgMaxitOneStopsAfterTheFirstIteration) {
    DenseProblem P = spd4(0);
    CgCall cg(tc, P, {1.0, -2.0, 0.5, 3.0});
    // The limit is tested after an iteration has been done, so a value of k allows k + 1
    // iterations.
    cg.set.maxIterations = 0;  // what cg_maxit 1 gives
    EXPECT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(cg.res.status, kPcgIterationLimit);
    EXPECT_EQ(cg.res.iterations, 1);
    EXPECT_EQ(cg.dFirst, cg.d);
}

TEST_F(Pcg, TimeLimitEndsWithMinusOne) {
    DenseProblem P = spd4(0);
    CgCall cg(tc, P, {1.0, -2.0, 0.5, 3.0});
    // A limit of zero is exceeded at once, but one iteration is still completed before the clock
    // stops the solve.
    cg.set.wallLimit = 0.0;
    EXPECT_EQ(cg.run(1e6), -1);
    EXPECT_EQ(cg.res.status, kPcgTimeLimit);
    EXPECT_EQ(cg.res.iterations, 1);
}

TEST_F(Pcg, InitialPointPhaseStopsAtCurvatureWithoutBoundaryMove) {
    DenseProblem P(2, 0, {-1.0, 0.0, 0.0, 1.0}, {});
    // Along p = (-3, 0) the curvature is -9. In this phase the step is not extended to the radius
    // of 10, so d stays zero; the tolerance is 1e-6 times the residual norm 3.
    CgCall cg(tc, P, {3.0, 0.0});
    cg.set.initialPhase = 1;
    EXPECT_EQ(cg.run(100.0), 0);
    EXPECT_EQ(cg.res.status, kPcgNegativeCurvature);
    EXPECT_EQ(cg.d, std::vector<double>(2, 0.0));
    EXPECT_DOUBLE_EQ(cg.res.tol, std::max(1e-10, 1e-6 * 3.0));
}

TEST_F(Pcg, HessianProductFailureReturnsOne) {
    DenseProblem P = spd4(0);
    P.hessFails = 1;
    CgCall cg(tc, P, {1.0, 0.0, 0.0, 0.0});
    // Only the return value 1 tells a failed product from a requested single iteration, since both
    // leave the same status.
    EXPECT_EQ(cg.run(1e6), 1);
    EXPECT_EQ(cg.res.status, kPcgOneIteration);
}

TEST_F(Pcg, SingleIterationOnRequest) {
    DenseProblem P = spd4(0);
    const std::vector<double> g{1.0, -2.0, 0.5, 3.0};
    CgCall cg(tc, P, g);
    cg.set.singleIteration = 1;
    EXPECT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(cg.res.status, kPcgOneIteration);
    EXPECT_EQ(cg.res.iterations, 1);
    // The Cauchy step -(g'g / g'Hg) g.
    const std::vector<double> hg = P.hessTimes(g.data());
    double gg = 0, ghg = 0;
    // Sums g'g = 14.25 and g'Hg = 43.75 in one pass; the expected step is then about -0.326 g.
    for (int i = 0; i < 4; ++i) gg += g[i] * g[i], ghg += g[i] * hg[i];
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(cg.d[i], -gg / ghg * g[i], kCgTol);
}

TEST_F(Pcg, StatusSevenContinuesWhereTheLastCallStopped) {
    DenseProblem P = spd4(0);
    const std::vector<double> g{1.0, -2.0, 0.5, 3.0};
    CgCall full(tc, P, g);
    ASSERT_EQ(full.run(1e6), 0);
    ASSERT_EQ(full.res.status, kPcgConverged);

    CgCall cg(tc, P, g);
    cg.set.maxIterations = 1;  // stops after two iterations
    ASSERT_EQ(cg.run(1e6), 0);
    ASSERT_EQ(cg.res.status, kPcgIterationLimit);
    ASSERT_EQ(cg.res.iterations, 2);
    // The limit has to be raised again before the second call, or it would stop the continued
    // solve as well.
    cg.set.maxIterations = full.set.maxIterations;
    // The status is an input here: kPcgContinue makes run pick up the vectors and the iteration
    // count left in cg instead of starting over. The final count therefore matches the
    // uninterrupted solve.
    cg.res.status = kPcgContinue;
    EXPECT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(cg.res.status, kPcgConverged);
    EXPECT_EQ(cg.res.iterations, full.res.iterations);
    EXPECT_LT(maxAbsDiff(cg.d, full.d), 1e-14);
}

TEST_F(Pcg, HugeResidualResetsToTheFirstStep) {
    DenseProblem P(2, 0, {1.0, 0.0, 0.0, 100.0}, {});
    // The first step length is 2/101, which turns the residual into about (-0.98, 0.98) times
    // 1e11, hardly smaller than before. The enormous squared radius keeps the boundary from ending
    // the solve first.
    CgCall cg(tc, P, {1e11, 1e11});  // rho = 2e22 and still 1.9e22 after one step
    EXPECT_EQ(cg.run(1e40), 0);
    EXPECT_EQ(cg.res.status, kPcgResidualTooLarge);
    EXPECT_EQ(cg.d, cg.dFirst);
    EXPECT_EQ(cg.res.refactorRequest, 1);
}

TEST_F(Pcg, UnusableInitialResiduals) {
    struct Case {
        const char* what;
        double gScale;
        int projectionMode;
        int canRaisePivot;
        int raise;
    } cases[] = {
        {"rho >= 1e100 asks for a larger pivot", 1e51, 0, 0, 1},
        {"negative rho with a pivot tolerance that can grow", 1.0, 2, 1, 1},
        {"negative rho with a pivot tolerance already large", 1.0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        // A new problem for each case starts the Hessian call counter at zero.
        DenseProblem P = spd4(1, {1.0, 1.0, 0.0, 0.0});
        P.projectionMode = c.projectionMode;
        // In the first case the projection on the null space of (1, 1, 0, 0) turns r into (-0.5,
        // 0.5, 1, 0) times 1e51, so rho is 1.5e102.
        CgCall cg(tc, P, {c.gScale, 0.0, -c.gScale, 0.0});
        cg.set.canRaisePivot = c.canRaisePivot;
        // Presetting both requests to 1 matters in the last case, where raisePivot must come back
        // as 0.
        cg.res.refactorRequest = cg.res.raisePivot = 1;  // a fresh solve clears the requests
        EXPECT_EQ(cg.run(1e6), 0) << c.what;
        EXPECT_EQ(cg.res.status, kPcgUnusableResidual) << c.what;
        EXPECT_EQ(cg.res.raisePivot, c.raise) << c.what;
        EXPECT_EQ(cg.d, std::vector<double>(4, 0.0)) << c.what;
        EXPECT_EQ(P.hessCalls, 0) << c.what;
        EXPECT_EQ(cg.res.refactorRequest, 1) << c.what << ": rho < 0 or rho >= 1e20";
    }
}

TEST_F(Pcg, MultiplierTermCorrectsTheFirstResidual) {
    // With A'lambda added, r = -(g - A'lambda); the row direction is
    // projected out, so the step is the same, but the multiplier estimate
    // of the first projection moves by lambda.
    DenseProblem P = spd4(1, {1.0, 1.0, 0.0, 0.0});
    const std::vector<double> g{1.0, -2.0, 0.5, 3.0};
    CgCall plain(tc, P, g);
    ASSERT_EQ(plain.run(1e6), 0);
    CgCall cg(tc, P, g);
    // One entry for the one row: it shifts the residual by 0.75 along (1, 1, 0, 0), which the
    // projection removes again.
    cg.lambda = {0.75};
    ASSERT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(tc->ker.cgResidualCorrected, 1);
    EXPECT_LT(maxAbsDiff(cg.d, plain.d), kCgTol);
}

// A preconditioned projection z := H^-1 r (no rows): one preconditioned
// iteration solves H d = -g, and the multiplier operator sees the later
// residuals.
TEST_F(Pcg, PreconditionedWithTheExactInverseConvergesInOneIteration) {
    // The determinant is 16, and solving H d = (-1, 3) gives d = (-11/16, 14/16) = (-0.6875,
    // 0.875).
    DenseProblem P(2, 0, {4.0, 2.0, 2.0, 5.0}, {});
    const std::vector<double> g{1.0, -3.0};
    CgCall cg(tc, P, g);
    // Static, so that the lambda can count without a capture. It keeps its value if the test is
    // repeated in one process, hence the reset below.
    static int multiplierCalls;
    multiplierCalls = 0;
    cg.ops.precondProject = [](QX_context*, void* data, const double* r, double* z, double*) {
        const DenseProblem* p = static_cast<const DenseProblem*>(data);
        // Solves on a copy, so the solver's residual is left as it was while z receives H^-1 r.
        const std::vector<double> x = denseSolve(p->H, p->n, std::vector<double>(r, r + p->n));
        std::copy(x.begin(), x.end(), z);
    };
    cg.ops.precondMultipliers = [](QX_context*, void*, const double*, const double*, double*) { ++multiplierCalls; };
    EXPECT_EQ(cg.run(1e6), 0);
    EXPECT_EQ(cg.res.status, kPcgConverged);
    EXPECT_EQ(cg.res.iterations, 1);
    EXPECT_EQ(P.augCalls, 0);
    EXPECT_EQ(multiplierCalls, 1);
    EXPECT_EQ(tc->ker.cgResidualCorrected, 0);
    EXPECT_LT(maxAbsDiff(cg.d, P.constrainedMinimiser(g)), kCgTol);
}

TEST_F(Pcg, MissingHessianProductIsAnInternalError) {
    DenseProblem P = spd4(0);
    CgCall cg(tc, P, {1.0, 0.0, 0.0, 0.0});
    // The missing callback has to surface as a QxFatal exception with the internal error code left
    // in the context, not as a status.
    cg.ops.hessTimes = nullptr;
    EXPECT_THROW(cg.run(1e6), QxFatal);
    EXPECT_EQ(tc->returnCode, QX_RC_INTERNAL_ERROR);
}

}  // namespace
