// The norm summed in a producing pass against vectorNorm2: the same bits
// for every tail length, with a range of magnitudes, and each entry asked
// for once, in order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "barrier/bar_norm_pass.h"
#include "context/qxlUtils.h"

using namespace quarix;

namespace {

uint64_t bitsOf(double v) {
    uint64_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

TEST(NormPass, SameBitsAsVectorNorm2ForEveryLength) {
    // Magnitudes far apart, so a different order of the sums would show.
    const double pattern[] = {1e-8, 3.0, -2.5e7, 0.1, -7.0, 1e12, 4.25, -1e-3, 0.7, 5e5, -0.0, 2.0};
    for (int32_t n = 0; n <= 12; ++n) {
        std::vector<double> v(pattern, pattern + n);
        std::vector<int32_t> asked;
        const double got = norm2Of(n, [&](int32_t i) {
            asked.push_back(i);
            return v[static_cast<size_t>(i)];
        });
        EXPECT_EQ(bitsOf(got), bitsOf(vectorNorm2(v.data(), n))) << "n = " << n;
        ASSERT_EQ(asked.size(), static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(asked[static_cast<size_t>(i)], i);
    }
}

TEST(NormPass, NonPositiveLengthIsZero) {
    int calls = 0;
    EXPECT_EQ(norm2Of(-3, [&](int32_t) { return ++calls, 1.0; }), 0.0);
    EXPECT_EQ(calls, 0);
}

}  // namespace
