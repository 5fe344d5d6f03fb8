// The release of the active-set workspace: every array and kit engine goes
// (AddressSanitizer watches for leaks and double frees), PARDISO's handles
// get their release phase once, and a second release finds nothing.
#include "activeset/as_test_util.h"
#include "driver/driver_internal.h"

using astest::Fixture;

namespace {

class Release : public ::testing::TestWithParam<int> {};

TEST_P(Release, TwiceFreesNothingTheSecondTime) {
    Fixture f;
    QX_context* ctx = f.ctx();
    const int n = 6;
    f.setup(GetParam(), n, true);
    ctx->inUse.hessopt = quarix::kHessExact;
    f.setHessian({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 1});
    quarix::asMarkMissingDiagonals(ctx);
    quarix::asInitWorkState(ctx, n, 2, 3);
    f.load(astest::randomWorking(2, n, 3, false));
    quarix::slqpAugAssemble(ctx, 0);
    quarix::slqpAugFactor(ctx, 0);
    quarix::slqpKktAssemble(ctx, 0, 0, 0.0);
    quarix::slqpKktFactor(ctx);
    std::vector<double> rhs(n + 3, 1.0);
    quarix::slqpAugSolve(ctx, rhs.data(), 5, 1);
    QxAsLinsys& ls = ctx->as.linsys;
    const bool pardiso = GetParam() == quarix::kLinsolverPardiso;
    if (pardiso) {
        EXPECT_EQ(ls.aug.be.pardisoNeedsRelease, 1);
        EXPECT_EQ(ls.kkt.be.pardisoNeedsRelease, 1);
    }
    for (int round = 0; round < 2; ++round) {
        quarix::freeActiveSetWorkspace(ctx);
        for (const QxAsSystem* s : {&ls.aug, &ls.kkt}) {
            EXPECT_EQ(s->values, nullptr);
            EXPECT_EQ(s->stored, nullptr);
            EXPECT_EQ(s->refineWork, nullptr);
            EXPECT_EQ(s->be.rowStart, nullptr);
            EXPECT_EQ(s->be.pardisoNeedsRelease, 0);
            if (pardiso) {
                EXPECT_EQ(s->be.phase, -1);
            }
        }
        EXPECT_EQ(ls.wValues, nullptr);
        EXPECT_EQ(ls.missingDiag, nullptr);
        EXPECT_EQ(ctx->as.work.x, nullptr);
        EXPECT_EQ(ctx->as.work.mu, nullptr);
    }
    EXPECT_EQ(f.api.out, "");
}

INSTANTIATE_TEST_SUITE_P(Kits, Release, ::testing::Values(3, 4, 5, 6),
                         [](const ::testing::TestParamInfo<int>& i) { return astest::kitName(i.param); });

}  // namespace

namespace {

// A later solve on another kit starts from fresh arrays of that kit's form
// (PARDISO's rows are 64-bit, MA27's and MA57's index pairs 32-bit).
TEST(ReleaseOnKitChange, NextKitFactorsAfresh) {
    Fixture f;
    QX_context* ctx = f.ctx();
    const int n = 5;
    const astest::Working w = astest::randomWorking(6, n, 2, false);
    for (int kit : {quarix::kLinsolverPardiso, quarix::kLinsolverMa27, quarix::kLinsolverPardiso,
                    quarix::kLinsolverMa57}) {
        SCOPED_TRACE(astest::kitName(kit));
        f.setup(kit, n);
        f.load(w);
        quarix::slqpAugAssemble(ctx, 0);
        quarix::slqpAugFactor(ctx, 0);
        const QxAsSystem& K = ctx->as.linsys.aug;
        std::vector<double> b(static_cast<size_t>(K.dim), 1.0);
        const std::vector<double> ref = astest::denseSolve(astest::denseOf(K), b);
        quarix::slqpAugSolve(ctx, b.data(), 0, 1);
        EXPECT_LT(astest::maxDiff(ref, b.data()), 1e-10);
        EXPECT_EQ(K.be.pardisoNeedsRelease, kit == quarix::kLinsolverPardiso ? 1 : 0);
    }
}

}  // namespace
