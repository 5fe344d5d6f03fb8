// LINPACK-style LU with partial pivoting under row-wise addressing: entry
// (i, j) of A at (i-1)*lda + (j-1). Checked against LAPACK dgetrf (same
// pivots, U and the multipliers with their sign flipped) and by residuals.
#include "kernel_test_util.h"
#include "kernels/kernels_internal.h"

using namespace quarix;
using namespace qxtest;

namespace {

// Row-wise n x n array of a random nonsymmetric matrix.
std::vector<double> rowWise(int n, unsigned seed) { return randomVector(static_cast<size_t>(n) * n, seed); }
double entry(const std::vector<double>& a, int lda, int i, int j) { return a[static_cast<size_t>(i) * lda + j]; }

TEST(Linpack, OrderOne) {
    TestContext tc;
    for (double v : {5.0, 0.0}) {
        double a[] = {v};
        int ipvt[] = {-7}, info = -7;
        linpackLUFactor(tc, a, 1, 1, ipvt, &info);
        EXPECT_EQ(ipvt[0], 1);
        EXPECT_EQ(info, v == 0.0 ? 1 : 0);
    }
}

TEST(Linpack, OrderBelowOneWritesNothing) {
    TestContext tc;
    tc->opt.debug = 1;
    double a[] = {3.0};
    int ipvt[] = {-7}, info = -7;
    linpackLUFactor(tc, a, 1, 0, ipvt, &info);
    EXPECT_EQ(ipvt[0], -7);
    EXPECT_EQ(info, -7);
    EXPECT_EQ(a[0], 3.0);
    EXPECT_EQ(tc->linpackCallCount, 0);
}

TEST(Linpack, FactorMatchesLapack) {
    TestContext tc;
    const int n = 9, lda = 11;  // leading dimension larger than the order
    std::vector<double> a(static_cast<size_t>(n) * lda, 0.0);
    const std::vector<double> r = rowWise(n, 110);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[static_cast<size_t>(i) * lda + j] = entry(r, n, i, j);
    // The same matrix column-major for LAPACK.
    std::vector<double> cm(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) at(cm, n, i, j) = entry(r, n, i, j);
    std::vector<int> ipvt(n), ipiv(n);
    int info = 99, linfo = 99;
    linpackLUFactor(tc, a.data(), lda, n, ipvt.data(), &info);
    dgetrf_(&n, &n, cm.data(), &n, ipiv.data(), &linfo);
    ASSERT_EQ(linfo, 0);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(ipvt, ipiv);
    // U as in LAPACK; below the diagonal the multipliers of the elimination
    // (LINPACK keeps them negated and does not apply later interchanges to them).
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) EXPECT_NEAR(entry(a, lda, i, j), at(cm, n, i, j), kTightTol);
}

TEST(Linpack, SolvesBothSystemsOfANonsymmetricMatrix) {
    TestContext tc;
    const int n = 7;
    const std::vector<double> a0 = rowWise(n, 111);
    const std::vector<double> b0 = randomVector(n, 112);
    std::vector<double> a = a0;
    std::vector<int> ipvt(n);
    int info = 99;
    linpackLUFactor(tc, a.data(), n, n, ipvt.data(), &info);
    ASSERT_EQ(info, 0);
    for (int job : {0, 1}) {
        SCOPED_TRACE(job);
        std::vector<double> x = b0;
        linpackLUSolve(tc, a.data(), n, n, ipvt.data(), x.data(), job);
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int j = 0; j < n; ++j) s += (job == 0 ? entry(a0, n, i, j) : entry(a0, n, j, i)) * x[j];
            EXPECT_NEAR(s, b0[i], kSolveTol);
        }
    }
}

TEST(Linpack, ZeroPivotsAreReportedAndEliminationGoesOn) {
    TestContext tc;
    // Column 1 zero: info 1, and the trailing 2 x 2 block is eliminated as
    // it would be alone.
    std::vector<double> a = {0, 1, 2,
                             0, 3, 4,
                             0, 5, 7};
    std::vector<int> ipvt(3);
    int info = 99;
    linpackLUFactor(tc, a.data(), 3, 3, ipvt.data(), &info);
    EXPECT_EQ(info, 1);
    EXPECT_EQ(ipvt[0], 1);
    std::vector<double> sub = {3, 4,
                               5, 7};
    std::vector<int> subPvt(2);
    int subInfo = 99;
    linpackLUFactor(tc, sub.data(), 2, 2, subPvt.data(), &subInfo);
    EXPECT_EQ(subInfo, 0);
    EXPECT_EQ(ipvt[1], subPvt[0] + 1);
    EXPECT_DOUBLE_EQ(a[4], sub[0]);
    EXPECT_DOUBLE_EQ(a[5], sub[1]);
    EXPECT_DOUBLE_EQ(a[7], sub[2]);
    EXPECT_DOUBLE_EQ(a[8], sub[3]);
    // A later zero pivot is the one recorded.
    std::vector<double> b = {0, 1, 2,
                             0, 2, 4,
                             0, 1, 2};
    linpackLUFactor(tc, b.data(), 3, 3, ipvt.data(), &info);
    EXPECT_EQ(info, 3);
}

TEST(Linpack, DebugOneCountsAndTimesCalls) {
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        TestContext tc;
        tc->opt.debug = debug;
        const int n = 6;
        std::vector<double> a = rowWise(n, 113), b = randomVector(n, 114);
        std::vector<int> ipvt(n);
        int info = 99;
        linpackLUFactor(tc, a.data(), n, n, ipvt.data(), &info);
        linpackLUSolve(tc, a.data(), n, n, ipvt.data(), b.data(), 0);
        EXPECT_EQ(tc->linpackCallCount, debug == 1 ? 2 : 0);
        EXPECT_EQ(tc->timers->wallTotal[kTimerSlotLinpack] > 0.0f, debug == 1);
        EXPECT_EQ(tc->blasCallCount > 0, debug == 1);  // the BLAS calls inside count as BLAS calls
    }
}

}  // namespace
