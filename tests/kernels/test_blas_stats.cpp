// The debug-1 statistics: every wrapper call past its quick return counts
// once and adds its wall time to timer slot 8; other debug levels record
// nothing; concurrent calls of one context keep an exact count.
#include <omp.h>

#include "kernel_test_util.h"
#include "kernels/kernels_internal.h"

using namespace quarix;
using namespace qxtest;

namespace {

// A few calls of different levels; quickReturns of them return at once.
int makeCalls(QX_context* ctx) {
    // The operands are large enough for real work in each counted call; their values do not matter
    // to the tests, which look only at the counter and the timers.
    const int n = 40;
    std::vector<double> a = randomVector(n * n, 30);
    std::vector<double> b = randomVector(n * n, 31);
    std::vector<double> c(n * n, 0.0);
    const double one = 1.0;
    const int k0 = 0;
    blasDdot(ctx, n, a.data(), 1, b.data(), 1);
    blasDaxpy(ctx, n, 2.0, a.data(), 1, b.data(), 1);
    blasIdamax(ctx, n, a.data(), 1);
    blasDgemm(ctx, kBlasNoTrans, kBlasNoTrans, &n, &n, &n, &one, a.data(), &n, b.data(), &n, &one, c.data(), &n);
    // Quick returns: nothing counted.
    blasDdot(ctx, 0, a.data(), 1, b.data(), 1);
    // Adding 0 times a vector changes nothing, and the largest of one entry needs no search, so
    // these calls end before the counter.
    blasDaxpy(ctx, n, 0.0, a.data(), 1, b.data(), 1);
    blasIdamax(ctx, 1, a.data(), 1);
    // This returns early only because beta is 1. With k = 0 and another beta, C would still have
    // to be scaled.
    blasDgemm(ctx, kBlasNoTrans, kBlasNoTrans, &n, &n, &k0, &one, a.data(), &n, b.data(), &n, &one, c.data(), &n);
    // Must equal the number of calls above the quick returns; update it when adding a call.
    return 4;
}

// Counting belongs to the wrappers, so the same total is expected whichever back end does the
// work.
TEST(BlasStats, DebugOneCountsAndTimesCallsPastTheQuickReturn) {
    for (Backend b : {Backend::Own, Backend::MathKit, Backend::Library}) {
        SCOPED_TRACE(backendName(b));
        TestContext tc;
        useBackend(tc, b);
        tc->opt.debug = 1;
        const int counted = makeCalls(tc);
        EXPECT_EQ(tc->blasCallCount, counted);
        EXPECT_GT(tc->timers->wallTotal[kTimerSlotBlas], 0.0f);
        // Time spent in BLAS must not leak into the neighbouring LINPACK slot.
        EXPECT_EQ(tc->timers->wallTotal[kTimerSlotLinpack], 0.0f);
    }
}

// Level 2 is included to show that the statistics belong to level 1 exactly, not to level 1 and
// above.
TEST(BlasStats, OtherDebugLevelsRecordNothing) {
    for (int debug : {0, 2}) {
        SCOPED_TRACE(debug);
        TestContext tc;
        tc->opt.debug = debug;
        makeCalls(tc);
        EXPECT_EQ(tc->blasCallCount, 0);
        EXPECT_EQ(tc->timers->wallTotal[kTimerSlotBlas], 0.0f);
    }
}

// A refused call is past the quick return, so it is counted although no product is computed.
TEST(BlasStats, BadParameterCallIsCountedToo) {
    TestContext tc;
    tc->opt.debug = 1;
    const int m = 3, n = 2, lda = 1, inc = 1;
    const double one = 1.0;
    const double a[6] = {};
    double y[3] = {};
    blasDgemvColMajor(tc, kBlasNoTrans, &m, &n, &one, a, &lda, a, &inc, &one, y, &inc);
    EXPECT_EQ(tc->blasCallCount, 1);
    EXPECT_EQ(tc.out, "WARNING:  Bad parameter for dgemv: 6\n");
}

TEST(BlasStats, ConcurrentCallsOfOneContextKeepAnExactCount) {
    TestContext tc;
    tc->opt.debug = 1;
    const std::vector<double> x = randomVector(64, 32);
    // The expected total, 4 * 2000 = 8000, follows from the iterations and holds even if fewer
    // threads are granted. An unprotected increment could lose updates here.
    const int threads = 4, perThread = 2000;
    double sink = 0.0;
#pragma omp parallel for num_threads(threads) reduction(+ : sink)
    for (int i = 0; i < threads * perThread; ++i) sink += blasDnrm2(tc, 64, x.data(), 1);
    EXPECT_GT(sink, 0.0);
    EXPECT_EQ(tc->blasCallCount, threads * perThread);
    EXPECT_GT(tc->timers->wallTotal[kTimerSlotBlas], 0.0f);
}

}  // namespace
