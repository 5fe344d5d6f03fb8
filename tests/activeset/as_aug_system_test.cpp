// The augmented system [I A'; A -delta I] on every kit and the dense QR
// road: solutions against LAPACK, the empty working set, the regularised
// retry and its limit, the regularisation rule, the refined solve, and the
// reduced mode of the mixed-integer step.
#include <cmath>
#include <limits>

#include "activeset/as_test_util.h"

using astest::Fixture;
using astest::Working;

namespace {

constexpr double kTol = 1e-9;  // solves of well-conditioned systems

struct Case {
    const char* name;
    int n;
    int mW;
    bool rankDeficient;
};
const Case kCases[] = {{"full rank", 9, 4, false}, {"rank deficient", 9, 4, true}, {"empty working set", 7, 0, false}};

class AugKits : public ::testing::TestWithParam<int> {};

// Right-hand side (g, b) of the AUG dimension.
std::vector<double> rhsOf(int dim, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::vector<double> v(static_cast<size_t>(dim));
    for (double& x : v) x = u(gen);
    return v;
}

TEST_P(AugKits, SolutionsMatchDenseSolve) {
    const int kit = GetParam();
    for (const Case& c : kCases) {
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(astest::kitName(kit) + " " + c.name + " seed " + std::to_string(seed));
            Fixture f;
            f.setup(kit, c.n);
            f.load(astest::randomWorking(seed, c.n, c.mW, c.rankDeficient));
            quarix::slqpAugAssemble(f.ctx(), 0);
            quarix::slqpAugFactor(f.ctx(), 0);
            const QxAsLinsys& ls = f.ctx()->as.linsys;
            ASSERT_EQ(ls.augDim, c.n + c.mW);
            // A singular system was retried once with delta > 0.
            EXPECT_EQ(ls.aug.singularCount, c.rankDeficient ? 1 : 0);
            EXPECT_EQ(ls.delta > 0.0, c.rankDeficient);
            const std::vector<double> b = rhsOf(ls.augDim, seed + 10);
            const std::vector<double> ref = astest::denseSolve(astest::denseOf(ls.aug), b);
            ASSERT_FALSE(ref.empty());
            std::vector<double> v = b;
            quarix::slqpAugSolve(f.ctx(), v.data(), 0, 1);
            double scale = 1.0;
            for (double r : ref) scale = std::max(scale, std::fabs(r));
            EXPECT_LT(astest::maxDiff(ref, v.data()), (c.rankDeficient ? 1e-6 : kTol) * scale);
            if (c.mW == 0) {
                EXPECT_LT(astest::maxDiff(b, v.data()), 1e-15);  // the identity
            }
        }
    }
}

// Three singular factorisations: from then on every assembly carries
// -delta < 0 on the constraint diagonal and no retry is made.
TEST_P(AugKits, RegularisedAfterThreeSingularFactorisations) {
    Fixture f;
    f.setup(GetParam(), 8);
    f.load(astest::randomWorking(5, 8, 4, true));
    QxAsLinsys& ls = f.ctx()->as.linsys;
    for (int call = 1; call <= 5; ++call) {
        quarix::slqpAugAssemble(f.ctx(), 0);
        if (call >= 4) {
            ASSERT_GT(ls.delta, 0.0) << call;
            for (int64_t e = ls.aug.nnz - ls.mW; e < ls.aug.nnz; ++e) EXPECT_EQ(ls.aug.values[e], -ls.delta);
        } else {
            EXPECT_EQ(ls.delta, 0.0) << call;
        }
        quarix::slqpAugFactor(f.ctx(), 0);
        EXPECT_EQ(ls.aug.singularCount, std::min(call, 3)) << call;
    }
}

// At debug 1 every analysis and factorisation is counted: a singular system
// is analysed and factored twice (the retry), a regular one once; the
// backsolves start their timer slot only then.
TEST_P(AugKits, DebugCountsAnalysesAndFactorisations) {
    for (bool deficient : {false, true}) {
        Fixture f;
        f.setup(GetParam(), 6);
        f.ctx()->opt.debug = quarix::kDebugProblem;
        f.load(astest::randomWorking(8, 6, 3, deficient));
        quarix::slqpAugAssemble(f.ctx(), 0);
        quarix::slqpAugFactor(f.ctx(), 0);
        EXPECT_EQ(f.ctx()->as.numAnalyze, deficient ? 2 : 1);
        EXPECT_EQ(f.ctx()->as.numFactor, deficient ? 2 : 1);
    }
    for (int debug : {0, int{quarix::kDebugProblem}}) {
        Fixture f;
        f.setup(GetParam(), 6);
        f.ctx()->opt.debug = debug;
        f.load(astest::randomWorking(8, 6, 3, false));
        quarix::slqpAugAssemble(f.ctx(), 0);
        quarix::slqpAugFactor(f.ctx(), 0);
        ASSERT_NE(f.ctx()->timers, nullptr);
        QxTimeVal& start = f.ctx()->timers->wallStart[quarix::QX_WALL_AUG_BACKSOLVE];
        start = QxTimeVal{0, 0};
        std::vector<double> v = rhsOf(6 + 3, 5u);
        quarix::slqpAugSolve(f.ctx(), v.data(), 0, 1);
        EXPECT_EQ(start.sec != 0 || start.usec != 0, debug != 0) << "debug " << debug;
    }
}

INSTANTIATE_TEST_SUITE_P(Kits, AugKits, ::testing::ValuesIn(astest::kKits),
                         [](const ::testing::TestParamInfo<int>& i) { return astest::kitName(i.param); });

TEST(AugSystem, RegularisationRule) {
    Fixture f;
    f.setup(quarix::kLinsolverMa27, 3);
    QX_context* ctx = f.ctx();
    QxAsSystem sys{};
    EXPECT_EQ(quarix::asRegularisation(ctx, sys), 0.0);
    sys.regularize = 1;
    struct Row {
        int iter;
        double feas, opt, delta;
    } rows[] = {
        {0, 1e-7, 1e-8, 1e-8},   // d = 1e-15 at the first iteration
        {0, 1e-6, 0.0, 1e-14},
        {1, 1e-7, 0.0, 1e-15},
        {3, 10.0, 1.0, 1e-8},    // capped
    };
    for (const Row& r : rows) {
        ctx->numIters = r.iter;
        ctx->absFeasError = r.feas;
        ctx->absOptError = r.opt;
        EXPECT_DOUBLE_EQ(quarix::asRegularisation(ctx, sys), r.delta) << r.iter << " " << r.feas;
    }
    sys.regularize = 0;
    sys.singularCount = 3;
    EXPECT_DOUBLE_EQ(quarix::asRegularisation(ctx, sys), 1e-8);
}

// The rank with the tolerance 1e-8, and at a point without errors (where
// only the rounding level of R separates a dependent row).
TEST(AugSystem, DenseQrRecordsRank) {
    for (const Case& c : kCases) {
        for (double err : {1.0, 0.0}) {
            Fixture f;
            f.setup(quarix::kLinsolverQr, c.n);
            f.ctx()->absFeasError = err;
            f.load(astest::randomWorking(7, c.n, c.mW, c.rankDeficient));
            quarix::slqpAugAssemble(f.ctx(), 0);  // nothing to assemble
            EXPECT_EQ(f.ctx()->as.linsys.aug.nnz, 0);
            quarix::slqpAugFactor(f.ctx(), 0);
            EXPECT_EQ(f.ctx()->as.linsys.qr.rank, c.mW - (c.rankDeficient ? 1 : 0)) << c.name << " " << err;
            if (c.mW > 0) {
                EXPECT_DOUBLE_EQ(f.ctx()->as.linsys.qr.rankTol, 1e-8 * err);
            }
        }
    }
}

// A fake system K = I whose solve returns scale[k] times its right-hand
// side on call k: the residual after pass p is prod(1 - scale) |b|.
struct FakeSolve {
    std::vector<double> scale;
    int calls = 0;
};
quarix::AsRefineOps fakeOps(FakeSolve* f) {
    return {f,
            [](void* d, double* rhs) {
                FakeSolve* s = static_cast<FakeSolve*>(d);
                const double k = s->scale[static_cast<size_t>(std::min<int>(s->calls, (int)s->scale.size() - 1))];
                ++s->calls;
                for (int i = 0; i < 2; ++i) rhs[i] *= k;
            },
            [](void*, const double* z, double* out) {
                out[0] = z[0];
                out[1] = z[1];
            }};
}

TEST(AugSystem, RefinementKeepsBestSolution) {
    // Relative residuals 0.1, 0.01, 0.1, 1, ...: never below 1e-6; the best
    // (pass 2, x = 0.99 b) comes back, not the last.
    FakeSolve fs{{0.9, 0.9, -9.0, -9.0, -9.0, -9.0, -9.0}};
    std::vector<double> v = {3.0, 4.0}, work(8);
    quarix::asRefinedSolve(2, v.data(), 5, fakeOps(&fs), work.data());
    EXPECT_NEAR(v[0], 0.99 * 3.0, 1e-12);
    EXPECT_NEAR(v[1], 0.99 * 4.0, 1e-12);
    EXPECT_EQ(fs.calls, 6);  // the first solve and five corrections
}

TEST(AugSystem, RefinementMeasuresSmallRightHandSidesAbsolutely) {
    // |b| = 0.5: the residual 7.5e-7 passes with r0 = 1 (it would not
    // relative to |b|).
    FakeSolve fs{{1.0 - 1.5e-6, 1.0}};
    std::vector<double> v = {0.3, 0.4}, work(8);
    quarix::asRefinedSolve(2, v.data(), 5, fakeOps(&fs), work.data());
    EXPECT_EQ(fs.calls, 1);
    EXPECT_NEAR(v[0], 0.3 * (1.0 - 1.5e-6), 1e-15);
}

TEST(AugSystem, NonFiniteComponentsBecomeZero) {
    for (int kit : astest::kKits) {
        Fixture f;
        f.setup(kit, 4);
        f.load(astest::randomWorking(1, 4, 0, false));
        quarix::slqpAugAssemble(f.ctx(), 0);
        quarix::slqpAugFactor(f.ctx(), 0);
        std::vector<double> v = {std::numeric_limits<double>::quiet_NaN(), 1.0, 2.0, 3.0};
        quarix::slqpAugSolve(f.ctx(), v.data(), 0, 1);
        EXPECT_EQ(v[0], 0.0) << astest::kitName(kit);
        EXPECT_NEAR(v[3], 3.0, 1e-14);
    }
}

TEST(AugSystem, ReducedModeLeavesIntegerColumnsOut) {
    Fixture f;
    const int n = 5;
    f.setup(quarix::kLinsolverMa27, n);
    QX_context* ctx = f.ctx();
    const Working w = astest::randomWorking(3, n, 2, false);
    f.load(w);
    quarix::allocIntArray(ctx, &ctx->pre.solverVarTypes, n);
    const int types[] = {0, 1, 0, 2, 0};
    for (int j = 0; j < n; ++j) ctx->pre.solverVarTypes[j] = types[j];
    const QxAsLinsys& ls = ctx->as.linsys;
    // Without the mixed-integer SQP flag, mode 1 is mode 0.
    quarix::slqpAugAssemble(ctx, 1);
    EXPECT_EQ(ls.augDim, n + 2);
    ctx->as.work.misqp = 1;
    quarix::slqpAugAssemble(ctx, 1);
    ASSERT_EQ(ls.augVars, 3);
    EXPECT_EQ(ls.augDim, 5);
    // Kept variables 0, 2, 4 are rows 1, 2, 3; their entries only.
    int64_t expected = 3 + 2;
    const int rowOf[] = {1, 0, 2, 0, 3};
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < n; ++j) expected += (w.at(k, j) != 0.0 && rowOf[j] != 0);
    EXPECT_EQ(ls.aug.nnz, expected);
    for (int64_t e = 0; e < ls.aug.nnz; ++e) {
        if (ls.aug.colIdx[e] <= 3) continue;
        const int k = ls.aug.colIdx[e] - 3 - 1, r = ls.aug.rowIdx[e];
        if (r > 3) continue;  // constraint diagonal
        const int j = r == 1 ? 0 : (r == 2 ? 2 : 4);
        EXPECT_EQ(ls.aug.values[e], w.at(k, j));
    }
    quarix::slqpAugFactor(ctx, 1);
    std::vector<double> v = {1, 2, 3, 4, 5};
    const std::vector<double> ref = astest::denseSolve(astest::denseOf(ls.aug), v);
    quarix::slqpAugSolve(ctx, v.data(), 0, 1);
    EXPECT_LT(astest::maxDiff(ref, v.data()), kTol);
}

}  // namespace
