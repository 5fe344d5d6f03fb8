// The barrier's sum of slack logarithms, taken as the logarithm of their
// product, near the limits of the type where a plain product would overflow
// or underflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "barrier/bar_log_sum.h"

namespace {

struct LogSumCase {
    const char* name;
    std::vector<double> values;  // one period, repeated
    int repeat;
};

class LogSumTest : public ::testing::TestWithParam<LogSumCase> {};

TEST_P(LogSumTest, MatchesTheSummedLogarithms) {
    const LogSumCase& c = GetParam();
    quarix::LogSum sum;
    double reference = 0.0, magnitude = 0.0;
    for (int k = 0; k < c.repeat; ++k)
        for (double v : c.values) {
            sum.add(v);
            reference += std::log(v);
            magnitude += std::fabs(std::log(v));
        }
    EXPECT_NEAR(sum.value(), reference, 1e-13 * std::max(1.0, magnitude)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Barrier, LogSumTest,
    ::testing::Values(LogSumCase{"ones", {1.0}, 10}, LogSumCase{"moderate", {0.5, 3.0, 7e-3, 1.25e4}, 25000},
                      LogSumCase{"huge", {1e300}, 1000}, LogSumCase{"tiny", {1e-300}, 1000},
                      LogSumCase{"subnormal", {5e-324, 1e-310}, 100},
                      LogSumCase{"alternating extremes", {1e-300, 1e300, 1e-200, 2.0}, 500},
                      LogSumCase{"largest", {1.7976931348623157e308}, 50}),
    [](const ::testing::TestParamInfo<LogSumCase>& i) {
        std::string s = i.param.name;
        for (char& ch : s)
            if (ch == ' ') ch = '_';
        return s;
    });

// The product is rescaled exactly where a plain range test on every factor
// and every product rescales it, also for factors at and next to the ends
// of the window: the sum keeps its bits, also where each factor is offered
// to the common step first and left to add only where that declines it.
TEST(LogSum, RescalesWhereThePlainRangeTestDoes) {
    const double small = 0x1p-400, large = 0x1p400;
    const std::vector<double> values = {small, large, std::nextafter(small, 0.0), std::nextafter(small, 1.0),
                                        std::nextafter(large, 0.0), std::nextafter(large, 2 * large), 1e300, 1e-300,
                                        5e-324, 0.75, 3.0, 0x1p-200, 0x1p200, 1.7976931348623157e308};
    for (size_t first = 0; first < values.size(); ++first) {
        quarix::LogSum sum, commonFirst;
        double product = 1.0;
        int64_t exponent = 0;
        const auto split = [&](double v) {
            if (v < small || v > large) {
                int e = 0;
                v = std::frexp(v, &e);
                exponent += e;
            }
            return v;
        };
        for (size_t k = 0; k < 3 * values.size(); ++k) {
            const double v = values[(first + k * (first + 1)) % values.size()];
            sum.add(v);
            if (!commonFirst.addWithinWindow(v)) commonFirst.add(v);
            product = split(product * split(v));
        }
        const double reference = std::log(product) + static_cast<double>(exponent) * 0.69314718055994530942;
        EXPECT_EQ(sum.value(), reference) << first;
        EXPECT_EQ(commonFirst.value(), reference) << first;
    }
}

TEST(LogSum, NoTermsSumToZero) { EXPECT_EQ(quarix::LogSum().value(), 0.0); }

}  // namespace
