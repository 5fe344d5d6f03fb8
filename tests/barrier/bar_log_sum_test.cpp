// The barrier's sum of slack logarithms, taken as the logarithm of their
// product, near the limits of the type where a plain product would overflow
// or underflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

TEST(LogSum, NoTermsSumToZero) { EXPECT_EQ(quarix::LogSum().value(), 0.0); }

}  // namespace
