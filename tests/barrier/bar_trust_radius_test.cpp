// Growth of the trust radius after accepted steps and its shrinking after
// rejected ones.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "barrier/bar_loop_calls.h"

using namespace quarix;

TEST(TrustRadius, EnlargementAfterAcceptedSteps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double ratio, radius, s;
        int32_t direct;
        double expected;
        int32_t unchanged;  // -1: left as it was (7 here)
    } cases[] = {
        {0.9, 1.0, 1.0, 0, 7.0, 0},      // exactly 0.9 takes the factor 7
        {0.95, 10.0, 1.0, 0, 10.0, 1},   // 7 s below the radius: unchanged
        {0.3, 1.0, 1.0, 0, 2.0, 0},      // exactly 0.3 takes the factor 2
        {0.5, 3.0, 1.0, 0, 3.0, 1},
        {0.29, 1.0, 5.0, 0, 1.0, -1},    // poor ratio: nothing changes
        {nan, 1.0, 5.0, 0, 1.0, -1},
        {0.1, 100.0, 3.0, 1, 6.0, -1},   // after a direct step 2 s, even when smaller
        {0.95, 1.0, 1e308, 0, std::numeric_limits<double>::max(), 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.ratio << " " << k.radius << " " << k.s << " " << k.direct);
        double ratio = k.ratio, radius = k.radius;
        int32_t unchanged = 7, direct = k.direct;
        enlargeTrustRadius(&ratio, &radius, &unchanged, &direct, k.s);
        EXPECT_EQ(radius, k.expected);
        EXPECT_EQ(unchanged, k.unchanged < 0 ? 7 : k.unchanged);
    }
}

TEST(TrustRadius, ShrinkingAfterRejectedSteps) {
    // Relative to min(prevTrustRadius, s): halved through the sixth
    // rejection, then 0.25, 0.125, ... from the seventh.
    const struct {
        int32_t stepType, k;
        double prev, s, expected;
    } cases[] = {
        {1, 1, 4.0, 2.0, 1.0}, {1, 6, 4.0, 8.0, 2.0}, {3, 6, 4.0, 8.0, 2.0}, {1, 7, 4.0, 8.0, 1.0},
        {1, 8, 4.0, 8.0, 0.5}, {3, 10, 32.0, 64.0, 1.0},
        {2, 3, 4.0, 1.0, 9.0},  // a rejected direct step keeps the radius
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stepType << " " << c.k);
        double radius = 9.0;
        int32_t unchanged = 1;
        shrinkTrustRadius(&radius, &unchanged, c.stepType, c.k, c.prev, c.s);
        EXPECT_EQ(radius, c.expected);
        EXPECT_EQ(unchanged, 0);
    }
    // A very long run of rejections ends at a tiny radius, not a trap.
    double radius = 1.0;
    int32_t unchanged = 1;
    shrinkTrustRadius(&radius, &unchanged, 1, 1 << 30, 1.0, 1.0);
    EXPECT_GE(radius, 0.0);
    EXPECT_LT(radius, 1e-300);
}
