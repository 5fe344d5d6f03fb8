// Dense Cholesky factorisation and solves, checked against LAPACK dpotrf and
// by residuals; the failure codes for pivots that are not positive or not
// finite, also inside a later block.
#include <functional>

#include "kernel_test_util.h"
#include "kernels/kernels_internal.h"

using namespace quarix;
using namespace qxtest;

namespace {

// Symmetric positive definite: B B' + n I.
std::vector<double> spdMatrix(int n, unsigned seed) {
    const std::vector<double> b = randomVector(static_cast<size_t>(n) * n, seed);
    std::vector<double> a = matmul(b, n, false, b, n, true, n, n, n);
    // B B' alone is only guaranteed to be semidefinite. The shift raises every eigenvalue to at
    // least n, which keeps all pivots clearly positive.
    for (int i = 0; i < n; ++i) at(a, n, i, i) += n;
    return a;
}

// The factor's triangle only (the other one is left as it was).
double triangleDifference(const std::vector<double>& x, const std::vector<double>& y, int n, int uplo) {
    double d = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if (uplo == kBlasUpper ? i <= j : i >= j) d = std::max(d, std::fabs(at(x, n, i, j) - at(y, n, i, j)));
    return d;
}

// The sizes lie on both sides of the block size: 50 and 64 fit in a single block, 150 is split
// into columns 1..64, 65..128 and 129..150. Solving afterwards checks that the factor is usable
// and not merely close to LAPACK's.
TEST(DenseCholesky, FactorMatchesLapackAndSolves) {
    for (int n : {50, 64, 150})  // 150 runs in blocks of 64
        for (int uplo : {kBlasUpper, kBlasLower}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " uplo " << uplo);
            TestContext tc;
            useBackend(tc, Backend::Library);
            const std::vector<double> a0 = spdMatrix(n, 100 + n);
            std::vector<double> a = a0, al = a0;
            // A value no routine would return, so that a call which forgets to set info is caught.
            int info = 99;
            const int syrkBefore = libraryCalls(tc, kBlasDsyrk);
            denseCholeskyFactor(tc, uplo, &n, a.data(), &n, &info);
            EXPECT_EQ(info, 0);
            // The symmetric rank-k update is used only between blocks, so its call count in the
            // user library tells whether the blocked path ran.
            EXPECT_EQ(libraryCalls(tc, kBlasDsyrk) > syrkBefore, n > 64);
            const char u = uplo == kBlasUpper ? 'U' : 'L';
            dpotrf_(&u, &n, al.data(), &n, &info);
            ASSERT_EQ(info, 0);
            // A Cholesky factor with positive diagonal is unique, so the two can be compared entry
            // by entry without aligning signs.
            EXPECT_LT(triangleDifference(a, al, n, uplo), kTightTol * n);

            const int nrhs = 3;
            const std::vector<double> b0 = randomVector(static_cast<size_t>(n) * nrhs, 7);
            std::vector<double> x = b0;
            // Works in place: x enters as the right-hand sides and leaves as the solution. The
            // residual below uses a0, because a now holds the factor.
            denseCholeskySolve(tc, uplo, &n, &nrhs, a.data(), &n, x.data(), &n, &info);
            EXPECT_EQ(info, 0);
            const std::vector<double> ax = matmul(a0, n, false, x, n, false, n, nrhs, n);
            EXPECT_LT(maxAbsDiff(ax, b0), kSolveTol);
        }
}

// On failure info is the 1-based column of the offending pivot. The 150 case puts it at column
// 100, the 36th column of the second block, so the routine has to add the 64 columns before that
// block to the position found inside it.
TEST(DenseCholesky, PivotThatIsNotPositiveAndFiniteStopsAtItsColumn) {
    struct Case { const char* name; int n; int column; double value; };
    const std::vector<Case> cases = {
        {"zero pivot", 5, 3, 0.0},
        {"negative pivot", 5, 1, -4.0},
        {"infinite pivot", 5, 4, INFINITY},
        {"NaN pivot", 5, 2, NAN},
        {"in the second block", 150, 100, -1e6},
    };
    for (const Case& c : cases)
        for (int uplo : {kBlasUpper, kBlasLower}) {
            SCOPED_TRACE(testing::Message() << c.name << " uplo " << uplo);
            TestContext tc;
            const int n = c.n;
            // Diagonal entries of a diagonal matrix are its pivots; in the
            // dense case the change makes the leading minor indefinite.
            std::vector<double> a = c.n > 10 ? spdMatrix(n, 5) : std::vector<double>(static_cast<size_t>(n) * n, 0.0);
            if (c.n <= 10)
                for (int i = 0; i < n; ++i) at(a, n, i, i) = 4.0;
            // Columns are counted from 1 in the table and from 0 in the array.
            at(a, n, c.column - 1, c.column - 1) = c.value;
            int info = 99;
            denseCholeskyFactor(tc, uplo, &n, a.data(), &n, &info);
            EXPECT_EQ(info, c.column);
            const double stored = at(a, n, c.column - 1, c.column - 1);
            if (c.n <= 10) {
                // NaN is unequal to itself, so this case needs isnan instead of EXPECT_EQ.
                if (std::isnan(c.value))
                    EXPECT_TRUE(std::isnan(stored));
                else
                    EXPECT_EQ(stored, c.value);  // the failing ajj is stored
                // Columns before the failing one are already factored, so the first entry is
                // sqrt(4) = 2, unless column 1 itself failed and still holds its bad value.
                EXPECT_EQ(at(a, n, 0, 0), c.column == 1 ? c.value : 2.0);
            } else {
                // In the dense matrix the stored pivot is the entry less the contributions of
                // earlier columns, so only its sign can be predicted.
                EXPECT_LE(stored, 0.0);
            }
        }
}

// Info is minus the position of the bad argument, counted without the context. Unlike the BLAS
// wrappers, these routines print nothing and leave reporting to the caller.
TEST(DenseCholesky, ArgumentErrorsAreSilentNegativeInfo) {
    TestContext tc;
    // The matrix is valid, so a routine that went on despite the bad argument would leave traces:
    // factoring turns the 4s into 2s, and solving with this array as the factor turns each 1 into
    // 1/16.
    double a[9] = {4, 0, 0, 0, 4, 0, 0, 0, 4}, b[3] = {1, 1, 1};
    const int n = 3, bad = -1, small = 2, one = 1;
    struct Case { const char* name; std::function<void(int*)> call; int info; };
    const std::vector<Case> cases = {
        {"factor uplo", [&](int* i) { denseCholeskyFactor(tc, 0, &n, a, &n, i); }, -1},
        {"factor n", [&](int* i) { denseCholeskyFactor(tc, 1, &bad, a, &n, i); }, -2},
        {"factor lda", [&](int* i) { denseCholeskyFactor(tc, 2, &n, a, &small, i); }, -4},
        {"unblocked lda", [&](int* i) { denseCholeskyUnblocked(tc, 1, &n, a, &small, i); }, -4},
        {"solve uplo", [&](int* i) { denseCholeskySolve(tc, 3, &n, &one, a, &n, b, &n, i); }, -1},
        {"solve nrhs", [&](int* i) { denseCholeskySolve(tc, 1, &n, &bad, a, &n, b, &n, i); }, -3},
        {"solve lda", [&](int* i) { denseCholeskySolve(tc, 1, &n, &one, a, &small, b, &n, i); }, -5},
        {"solve ldb", [&](int* i) { denseCholeskySolve(tc, 2, &n, &one, a, &n, b, &small, i); }, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int info = 99;
        c.call(&info);
        EXPECT_EQ(info, c.info);
    }
    EXPECT_EQ(std::vector<double>(a, a + 9), (std::vector<double>{4, 0, 0, 0, 4, 0, 0, 0, 4}));
    EXPECT_EQ(std::vector<double>(b, b + 3), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(tc.out, "");
}

TEST(DenseCholesky, BlasCallsAreCountedAtDebugOne) {
    TestContext tc;
    tc->opt.debug = 1;
    // Above the block size of 64, so calls from the blocked path are included in the count.
    const int n = 80;
    std::vector<double> a = spdMatrix(n, 3);
    int info = 99;
    denseCholeskyFactor(tc, kBlasLower, &n, a.data(), &n, &info);
    EXPECT_EQ(info, 0);
    EXPECT_GT(tc->blasCallCount, n);  // at least one product per column
    // The factorisation must not be booked as a LINPACK call; only the BLAS calls it makes are
    // counted.
    EXPECT_EQ(tc->linpackCallCount, 0);
}

}  // namespace
