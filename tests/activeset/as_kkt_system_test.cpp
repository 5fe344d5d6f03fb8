// The KKT system [H + sigma I  A'; A  -delta I]: inertia against LAPACK on
// random indefinite Hessians and working sets, the shift of missing
// diagonals by Hessian option, the Hessian block of the nested QP, and the
// explicit zero constraint diagonal.
#include "activeset/as_test_util.h"

using astest::Fixture;

namespace {

// A random symmetric indefinite H (upper triangle, 0-based) with a few
// diagonals left out.
void randomHessian(Fixture& f, unsigned seed, int n, std::vector<int>* missing) {
    // The fixed seed makes the matrix repeatable, so a failing seed can be rerun on its own.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    std::vector<int> r, c;
    std::vector<double> v;
    // Only pairs with i <= j are visited, so no position is entered twice, not even after the swap
    // of the triangles below.
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) {
            const bool diag = i == j;
            // With n = 7 this leaves out the diagonals of variables 1 and 4.
            if (diag && i % 3 == 1) {
                missing->push_back(i);
                continue;
            }
            // Drops about half of the off-diagonals; a diagonal that got this far is always kept.
            if (!diag && u(gen) < 0.0) continue;
            // Either triangle may come in.
            if (u(gen) > 0.0) {
                r.push_back(i);
                c.push_back(j);
            } else {
                r.push_back(j);
                c.push_back(i);
            }
            v.push_back(u(gen));
        }
    f.setHessian(r, c, v);
}

class KktKits : public ::testing::TestWithParam<int> {};

TEST_P(KktKits, NegativeEigenvaluesMatchDsyev) {
    const int kit = GetParam();
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(astest::kitName(kit) + " seed " + std::to_string(seed));
        Fixture f;
        // Seeds 1 to 6 give 1, 2, 3, 0, 1 and 2 working rows, so the system without constraints is
        // covered too.
        const int n = 7, mW = static_cast<int>(seed % 4);
        f.setup(kit, n);
        f.ctx()->inUse.hessopt = quarix::kHessExact;
        std::vector<int> missing;
        randomHessian(f, seed, n, &missing);
        // Runs after the Hessian is set and before assembly, which has to give the marked
        // variables a diagonal entry for sigma.
        quarix::asMarkMissingDiagonals(f.ctx());
        f.load(astest::randomWorking(seed + 100, n, mW, false));
        // The shifts are 0.25, 0.5 and 0 in turn, so seeds 3 and 6 run without one.
        const double sigma = 0.25 * (seed % 3);
        quarix::slqpKktAssemble(f.ctx(), 0, 0, sigma);
        quarix::slqpKktFactor(f.ctx());
        const QxAsSystem& K = f.ctx()->as.linsys.kkt;
        ASSERT_EQ(K.dim, n + mW);
        EXPECT_EQ(K.singularCount, 0);
        // The reference count comes from the assembled entries, not from H and A, so this checks
        // the factorization and not the assembly.
        EXPECT_EQ(K.negEig, astest::negativeEigenvalues(astest::denseOf(K), K.dim));
        // And the solve agrees with LAPACK.
        std::vector<double> b(static_cast<size_t>(K.dim));
        for (int i = 0; i < K.dim; ++i) b[static_cast<size_t>(i)] = 1.0 + 0.1 * i;
        const std::vector<double> ref = astest::denseSolve(astest::denseOf(K), b);
        ASSERT_FALSE(ref.empty());
        // The solve overwrites its right-hand side, so it works on a copy.
        std::vector<double> v = b;
        quarix::slqpKktSolve(f.ctx(), v.data(), 0, 1);
        // Starting at 1 keeps the tolerance absolute for small solutions and makes it relative for
        // large ones.
        double scale = 1.0;
        for (double x : ref) scale = std::max(scale, std::fabs(x));
        EXPECT_LT(astest::maxDiff(ref, v.data()), 1e-8 * scale);
    }
}

// The kit name becomes part of the test name, so it must be unique and hold only characters
// GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Kits, KktKits, ::testing::ValuesIn(astest::kKits),
                         [](const ::testing::TestParamInfo<int>& i) { return astest::kitName(i.param); });

// Diagonal entries counted on variable j of the Hessian block.
int diagonalEntries(const QxAsSystem& K, int j) {
    // The kits differ in index base; j is always 0-based.
    const int base = K.zeroBased ? 0 : 1;
    int count = 0;
    // Repeated entries count separately, so an expected count of 1 also rules out a duplicate
    // diagonal.
    for (int64_t e = 0; e < K.nnz; ++e) count += K.rowIdx[e] - base == j && K.colIdx[e] - base == j;
    return count;
}

TEST(KktSystem, MissingDiagonalsShiftedUnderExactAndGaussNewtonOnly) {
    const int options[] = {quarix::kHessExact, quarix::kHessBfgs, quarix::kHessSr1, quarix::kHessProductFindiff,
                           quarix::kHessProduct, quarix::kHessLbfgs, quarix::kHessGaussNewton};
    for (int h : options) {
        Fixture f;
        f.setup(quarix::kLinsolverMa27, 3);
        f.ctx()->inUse.hessopt = h;
        f.setHessian({0, 0}, {0, 2}, {4.0, 1.0});  // variables 1 and 2 miss their diagonal
        quarix::asMarkMissingDiagonals(f.ctx());
        quarix::slqpKktAssemble(f.ctx(), 1, 0, 0.5);
        const QxAsSystem& K = f.ctx()->as.linsys.kkt;
        const bool shifted = h == quarix::kHessExact || h == quarix::kHessGaussNewton;
        EXPECT_EQ(diagonalEntries(K, 1), shifted ? 1 : 0) << h;
        EXPECT_EQ(diagonalEntries(K, 2), shifted ? 1 : 0) << h;
        // Variable 0 brings its own diagonal, so no option may append a second entry for it.
        EXPECT_EQ(diagonalEntries(K, 0), 1) << h;
    }
}

TEST(KktSystem, HessianBlockOfTheNestedQp) {
    Fixture f;
    f.setup(quarix::kLinsolverMa57, 3);
    f.ctx()->inUse.hessopt = quarix::kHessExact;
    // Lower-triangle entries come in; variable 1 has no diagonal.
    f.setHessian({0, 2, 2}, {0, 0, 2}, {2.0, -1.0, 3.0});
    quarix::asMarkMissingDiagonals(f.ctx());
    f.load(astest::randomWorking(4, 3, 2, false));
    quarix::slqpKktAssemble(f.ctx(), 1, 1, 1e-8);
    const QxAsSystem& K = f.ctx()->as.linsys.kkt;
    // Three entries come from H and one is added for variable 1. The two loaded working rows
    // contribute nothing, which is why the dimension stays 3.
    ASSERT_EQ(K.nnz, 4);
    EXPECT_EQ(K.nnzCopy, 4);
    EXPECT_EQ(K.dim, 3);
    // The entry given as (2, 0) is expected as (0, 2), and the added diagonal comes last.
    const int rows[] = {0, 0, 2, 1}, cols[] = {0, 2, 2, 1};
    const double vals[] = {2.0 + 1e-8, -1.0, 3.0 + 1e-8, 1e-8};
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(K.rowIdx[e], rows[e]) << e;
        EXPECT_EQ(K.colIdx[e], cols[e]) << e;
        EXPECT_EQ(K.values[e], vals[e]) << e;
    }
}

TEST(KktSystem, ZeroDeltaStillWritesConstraintDiagonals) {
    Fixture f;
    f.setup(quarix::kLinsolverPardiso, 4);
    f.ctx()->inUse.hessopt = quarix::kHessExact;
    f.setHessian({0, 1, 2, 3}, {0, 1, 2, 3}, {1.0, 1.0, 1.0, 1.0});
    quarix::asMarkMissingDiagonals(f.ctx());
    f.load(astest::randomWorking(9, 4, 3, false));
    quarix::slqpKktAssemble(f.ctx(), 0, 0, 0.0);
    const QxAsSystem& K = f.ctx()->as.linsys.kkt;
    EXPECT_EQ(f.ctx()->as.linsys.delta, 0.0);
    int zeros = 0;
    // The indices are 1-based here: variables are 1 to 4 and the working rows 5 to 7, so an index
    // above 4 on the diagonal belongs to a constraint.
    for (int64_t e = 0; e < K.nnz; ++e)
        if (K.rowIdx[e] > 4 && K.rowIdx[e] == K.colIdx[e]) {
            EXPECT_EQ(K.values[e], 0.0);
            ++zeros;
        }
    EXPECT_EQ(zeros, 3);
    // H = I with three rows of A: three negative eigenvalues.
    quarix::slqpKktFactor(f.ctx());
    // Eliminating the variables leaves -A A', which is negative definite for independent rows and
    // so adds one negative eigenvalue per row.
    EXPECT_EQ(K.negEig, 3);
}

}  // namespace
