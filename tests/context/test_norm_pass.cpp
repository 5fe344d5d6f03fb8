// The 2-norm summed in a producing pass: every tail length, a range of
// magnitudes against a long-double sum, each entry asked for once and in
// order, and vectorNorm2 giving the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "context/norm_pass.h"
#include "context/qxlUtils.h"

using namespace quarix;

namespace {

uint64_t bitsOf(double v) {
    uint64_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

TEST(NormPass, EveryLengthOnceInOrderAndAsVectorNorm2) {
    // Magnitudes far apart, so a lost term or a wrong lane would show.
    const double pattern[] = {1e-8, 3.0, -2.5e7, 0.1, -7.0, 1e12, 4.25, -1e-3, 0.7, 5e5, -0.0, 2.0};
    for (int32_t n = 0; n <= 12; ++n) {
        std::vector<double> v(pattern, pattern + n);
        std::vector<int32_t> asked;
        const double got = norm2Of(n, [&](int32_t i) {
            asked.push_back(i);
            return v[static_cast<size_t>(i)];
        });
        long double exact = 0.0L;
        for (double x : v) exact += static_cast<long double>(x) * x;
        EXPECT_NEAR(got, static_cast<double>(std::sqrt(exact)), 1e-15 * got) << "n = " << n;
        EXPECT_EQ(bitsOf(got), bitsOf(vectorNorm2(v.data(), n))) << "n = " << n;
        ASSERT_EQ(asked.size(), static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(asked[static_cast<size_t>(i)], i);
    }
}

TEST(NormPass, NonPositiveLengthIsZero) {
    int calls = 0;
    EXPECT_EQ(norm2Of(-3, [&](int32_t) { return ++calls, 1.0; }), 0.0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(vectorNorm2(nullptr, 5), 0.0);
}

}  // namespace
