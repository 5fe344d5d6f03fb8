// The Jacobian QR path: the rank-revealing factorisation (A P = Q R, Q
// orthogonal, rank by the tolerance) and the solves on its factors, checked
// against solutions of the normal equations (LAPACK dgesv) and by their
// defining properties, on full-rank, rank-deficient and wide matrices.
#include "kernel_test_util.h"
#include "kernels/kernels_internal.h"

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
                       const int* ldb, int* info);

using namespace quarix;
using namespace qxtest;

namespace {

// Everything qrFactorJacobian produces, for an m x n matrix.
struct Factored {
    int m = 0, n = 0, rank = -1, info = 99;
    std::vector<double> a0, a, q, tau, work;
    std::vector<int> jpvt, invperm;
};

Factored factor(QX_context* ctx, const std::vector<double>& a0, int m, int n, double rankTol, int lwork = 0) {
    Factored f;
    f.m = m;
    f.n = n;
    f.a0 = a0;
    f.a = a0;
    f.q.assign(static_cast<size_t>(m) * m, -9.0);  // exactly m x m: overruns show under the sanitizer
    f.tau.assign(std::max(1, std::min(m, n)), 0.0);
    f.jpvt.assign(n, -1);
    f.invperm.assign(n, -1);
    const int optimal = std::max(2 * n + (n + 1) * 32, std::max(1, m) * 32);
    f.work.assign(std::max(optimal, lwork), 0.0);
    f.info = qrFactorJacobian(ctx, m, n, f.a.data(), f.q.data(), m, rankTol, f.jpvt.data(), f.invperm.data(),
                              f.tau.data(), &f.rank, f.work.data(), lwork > 0 ? lwork : optimal);
    return f;
}

// x solving M x = rhs for a small square M (LAPACK).
std::vector<double> solveSquare(std::vector<double> mat, int n, std::vector<double> rhs) {
    std::vector<int> ipiv(n);
    const int one = 1;
    int info = 99;
    dgesv_(&n, &one, mat.data(), &n, ipiv.data(), rhs.data(), &n, &info);
    EXPECT_EQ(info, 0);
    return rhs;
}

std::vector<double> matvec(const std::vector<double>& a, int m, int n, bool trans, const std::vector<double>& x) {
    return matmul(a, m, trans, x, trans ? m : n, false, trans ? n : m, 1, trans ? m : n);
}

TEST(QrJacobian, FactorIsRankRevealingAndOrthogonal) {
    TestContext tc;
    const int m = 9, n = 6;
    const Factored f = factor(tc, randomVector(m * n, 120), m, n, 1e-8);
    EXPECT_EQ(f.info, 0);
    EXPECT_EQ(f.rank, n);
    // invperm is the inverse permutation of jpvt.
    for (int i = 0; i < n; ++i) EXPECT_EQ(f.invperm[f.jpvt[i] - 1], i);
    // Q'Q = I and Q R = A P.
    const std::vector<double> qtq = matmul(f.q, m, true, f.q, m, false, m, m, m);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) EXPECT_NEAR(at(qtq, m, i, j), i == j ? 1.0 : 0.0, kTightTol);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double s = 0.0;
            for (int l = 0; l <= std::min(j, m - 1); ++l) s += at(f.q, m, i, l) * at(f.a, m, l, j);
            EXPECT_NEAR(s, at(f.a0, m, i, f.jpvt[j] - 1), kTightTol);
        }
    for (int i = 0; i < n; ++i) EXPECT_GE(at(f.a, m, i, i), 0.0);
    EXPECT_EQ(tc.out, "");
}

TEST(QrJacobian, SolvesOnAFullRankMatrix) {
    TestContext tc;
    const int m = 9, n = 6;
    Factored f = factor(tc, randomVector(m * n, 121), m, n, 1e-8);
    ASSERT_EQ(f.rank, n);
    const std::vector<double> ata = matmul(f.a0, m, true, f.a0, m, false, n, n, m);

    // Least squares: x = (A'A)^-1 A'b.
    const std::vector<double> b = randomVector(m, 122);
    std::vector<double> x(n, 0.0);
    EXPECT_EQ(qrLeastSquaresMultipliers(tc, m, n, f.rank, f.a.data(), m, f.jpvt.data(), f.tau.data(),
                                        f.work.data(), static_cast<int>(f.work.size()), b.data(), x.data()),
              0);
    EXPECT_LT(maxAbsDiff(x, solveSquare(ata, n, matvec(f.a0, m, n, true, b))), kSolveTol);

    // Minimum norm: y = A (A'A)^-1 g solves A'y = g.
    const std::vector<double> g = randomVector(n, 123);
    std::vector<double> y(m, 5.0);
    EXPECT_EQ(qrLeastSquaresSolve(tc, m, n, f.rank, f.a.data(), f.q.data(), m, f.invperm.data(), g.data(), y.data()), 0);
    EXPECT_LT(maxAbsDiff(y, matvec(f.a0, m, n, false, solveSquare(ata, n, g))), kSolveTol);

    // Null-space projection: v - A (A'A)^-1 A'v; A'out = 0 and projecting
    // again changes nothing.
    const std::vector<double> v = randomVector(m, 124);
    std::vector<double> out(m, 5.0), twice(m, 5.0);
    qrNullSpaceProject(tc, m, f.rank, f.q.data(), m, v.data(), out.data());
    std::vector<double> want = matvec(f.a0, m, n, false, solveSquare(ata, n, matvec(f.a0, m, n, true, v)));
    for (int i = 0; i < m; ++i) want[i] = v[i] - want[i];
    EXPECT_LT(maxAbsDiff(out, want), kSolveTol);
    EXPECT_LT(maxAbs(matvec(f.a0, m, n, true, out)), kSolveTol);
    qrNullSpaceProject(tc, m, f.rank, f.q.data(), m, out.data(), twice.data());
    EXPECT_LT(maxAbsDiff(out, twice), kTightTol);

    // R'R z = r in pivoted order.
    const std::vector<double> r = randomVector(n, 125);
    std::vector<double> z(n, 5.0);
    qrSolveDense(tc, m, n, f.rank, f.a.data(), m, r.data(), z.data());
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) {
            double rtr = 0.0;  // (R'R)(i, j)
            for (int l = 0; l <= std::min(i, j); ++l) rtr += at(f.a, m, l, i) * at(f.a, m, l, j);
            s += rtr * z[j];
        }
        EXPECT_NEAR(s, r[i], kSolveTol);
    }
}

TEST(QrJacobian, RankDeficientMatrixUsesTheLeadingBlock) {
    const int m = 8, n = 5;
    std::vector<double> a0 = randomVector(m * n, 126);
    for (int i = 0; i < m; ++i) at(a0, m, i, 3) = at(a0, m, i, 0) - 2.0 * at(a0, m, i, 1);  // column 4 dependent
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        TestContext tc;
        tc->opt.debug = debug;
        Factored f = factor(tc, a0, m, n, 1e-8);
        EXPECT_EQ(f.rank, 4);
        EXPECT_EQ(tc.out, debug == 1 ? "Jacobian matrix is rank deficient: numRows=8, numCols=5 rank=4, "
                                       "rankTol=1.000000e-08\n"
                                     : "");
        // The basic least-squares solution: zero at the last pivoted column,
        // still a solution of the normal equations.
        const std::vector<double> b = randomVector(m, 127);
        std::vector<double> x(n, 5.0);
        qrLeastSquaresMultipliers(tc, m, n, f.rank, f.a.data(), m, f.jpvt.data(), f.tau.data(), f.work.data(),
                                  static_cast<int>(f.work.size()), b.data(), x.data());
        EXPECT_EQ(x[f.jpvt[n - 1] - 1], 0.0);
        std::vector<double> res = matvec(a0, m, n, false, x);
        for (int i = 0; i < m; ++i) res[i] -= b[i];
        EXPECT_LT(maxAbs(matvec(a0, m, n, true, res)), kSolveTol);
        // The projection onto the null space of A' still annihilates A'.
        const std::vector<double> v = randomVector(m, 128);
        std::vector<double> out(m);
        qrNullSpaceProject(tc, m, f.rank, f.q.data(), m, v.data(), out.data());
        EXPECT_LT(maxAbs(matvec(a0, m, n, true, out)), kSolveTol);
    }
}

TEST(QrJacobian, ZeroColumnIsPivotedLastAndNotCounted) {
    TestContext tc;
    const int m = 6, n = 4;
    std::vector<double> a0 = randomVector(m * n, 129);
    for (int i = 0; i < m; ++i) at(a0, m, i, 1) = 0.0;
    const Factored f = factor(tc, a0, m, n, 0.0);
    EXPECT_EQ(f.jpvt[n - 1], 2);
    EXPECT_EQ(f.rank, 3);
}

TEST(QrJacobian, ToleranceAboveTheLargestDiagonalGivesRankZero) {
    TestContext tc;
    const int m = 5, n = 3;
    Factored f = factor(tc, randomVector(m * n, 130), m, n, 1e10);
    ASSERT_EQ(f.rank, 0);
    const std::vector<double> b = randomVector(m, 131);
    std::vector<double> x(n, 5.0), y(m, 5.0), out(m, 5.0);
    qrLeastSquaresMultipliers(tc, m, n, 0, f.a.data(), m, f.jpvt.data(), f.tau.data(), f.work.data(),
                              static_cast<int>(f.work.size()), b.data(), x.data());
    EXPECT_EQ(x, std::vector<double>(n, 0.0));
    qrLeastSquaresSolve(tc, m, n, 0, f.a.data(), f.q.data(), m, f.invperm.data(), b.data(), y.data());
    EXPECT_EQ(y, std::vector<double>(m, 0.0));
    qrNullSpaceProject(tc, m, 0, f.q.data(), m, b.data(), out.data());
    EXPECT_LT(maxAbsDiff(out, b), kTightTol);
}

TEST(QrJacobian, WideMatrix) {
    TestContext tc;
    const int m = 4, n = 7;
    Factored f = factor(tc, randomVector(m * n, 132), m, n, 1e-8);
    EXPECT_EQ(f.info, 0);
    EXPECT_EQ(f.rank, m);
    // Full row rank: A x = b exactly, with zeros beyond the rank in pivoted order.
    const std::vector<double> b = randomVector(m, 133);
    std::vector<double> x(n, 5.0);
    qrLeastSquaresMultipliers(tc, m, n, f.rank, f.a.data(), m, f.jpvt.data(), f.tau.data(), f.work.data(),
                              static_cast<int>(f.work.size()), b.data(), x.data());
    EXPECT_LT(maxAbsDiff(matvec(f.a0, m, n, false, x), b), kSolveTol);
    for (int i = m; i < n; ++i) EXPECT_EQ(x[f.jpvt[i] - 1], 0.0);
    // A'y = g for the m pivoted columns that R11 covers (Q has only m columns).
    const std::vector<double> g = randomVector(n, 134);
    std::vector<double> y(m, 5.0);
    qrLeastSquaresSolve(tc, m, n, f.rank, f.a.data(), f.q.data(), m, f.invperm.data(), g.data(), y.data());
    const std::vector<double> aty = matvec(f.a0, m, n, true, y);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(aty[f.jpvt[i] - 1], g[f.jpvt[i] - 1], kSolveTol);
    // m = rank: nothing is left in the null space of A'.
    std::vector<double> out(m, 5.0);
    qrNullSpaceProject(tc, m, f.rank, f.q.data(), m, b.data(), out.data());
    EXPECT_EQ(out, std::vector<double>(m, 0.0));
}

TEST(QrJacobian, FailuresAreReportedAtDebugOneAndReturned) {
    const int m = 8, n = 5;
    const std::vector<double> a0 = randomVector(m * n, 135);
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        TestContext tc;
        tc->opt.debug = debug;
        // Enough workspace to form Q (m) but not for the pivoted factorisation (3n+1).
        Factored f = factor(tc, a0, m, n, 1e-8, 10);
        EXPECT_EQ(f.info, -8);
        EXPECT_EQ(tc.out.rfind(debug == 1 ? "*** QR Jacobian factor failed with status -8\n" : "", 0), 0u);
        if (debug == 0) {
            EXPECT_EQ(tc.out, "");
        }
        tc.out.clear();
        // Multiplication by Q' with no workspace at all.
        Factored g = factor(tc, a0, m, n, 1e-8);
        tc.out.clear();
        std::vector<double> b = randomVector(m, 136), x(n, 5.0);
        EXPECT_EQ(qrLeastSquaresMultipliers(tc, m, n, g.rank, g.a.data(), m, g.jpvt.data(), g.tau.data(),
                                            g.work.data(), 0, b.data(), x.data()),
                  -12);
        EXPECT_EQ(x, std::vector<double>(n, 5.0));
        EXPECT_EQ(tc.out, debug == 1 ? "QR LS solve failed with status -12\n" : "");
    }
}

}  // namespace
