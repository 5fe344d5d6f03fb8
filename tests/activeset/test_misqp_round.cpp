// Projection into the bounds and rounding of the integer and binary
// variables of a point (the mixed-integer SQP mode and the multistart's
// mixed-integer start points).
#include <gtest/gtest.h>

#include <cstdint>

#include "activeset/activeset.h"
#include "quarix.h"

namespace {

using quarix::misqpProjectRoundIntegers;

constexpr int32_t kCont = QX_VARTYPE_CONTINUOUS;
constexpr int32_t kInt = QX_VARTYPE_INTEGER;
constexpr int32_t kBin = QX_VARTYPE_BINARY;

TEST(MisqpRound, RoundsToTheNearerIntegerInsideTheBounds) {
    const struct {
        int32_t type;
        double lo, up, x;
        double rounded;
        int changed;
    } cases[] = {
        {kInt, 0, 10, 2.5, 2, 1},     // a tie goes down
        {kInt, 3, 10, 2.5, 3, 1},     // moved to its bound first
        {kInt, 0, 2.9, 2.7, 2, 1},    // the ceiling lies outside
        {kInt, 2.2, 10, 2.3, 3, 1},   // the floor lies outside
        {kInt, 0, 10, 2.6, 3, 1},
        {kInt, -10, 10, -2.5, -3, 1},
        {kBin, 0, 1, 0.5, 0, 1},
        {kBin, 0, 1, 0.7, 1, 1},
        {kInt, 0, 10, 4.0, 4, 0},     // integral and inside: unchanged
        {kCont, 0, 10, 2.5, 2.5, 0},
        {kCont, 0, 10, 12.0, 10, 1},  // a continuous one is only projected
        {kCont, 0, 10, -1.0, 0, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.type << " " << k.x << " in [" << k.lo << ", " << k.up << "]");
        double x = k.x;
        EXPECT_EQ(misqpProjectRoundIntegers(nullptr, 1, 1, &k.type, &k.lo, &k.up, &x), k.changed);
        EXPECT_EQ(x, k.rounded);
        // Without the apply flag the point stays; the answer is the same.
        double y = k.x;
        EXPECT_EQ(misqpProjectRoundIntegers(nullptr, 0, 1, &k.type, &k.lo, &k.up, &y), k.changed);
        EXPECT_EQ(y, k.x);
    }
}

TEST(MisqpRound, WholePointAndNoTypes) {
    const int32_t types[] = {kInt, kCont, kBin};
    const double lo[] = {0, 0, 0}, up[] = {5, 5, 1};
    double x[] = {1.4, 1.4, 0.2};
    EXPECT_EQ(misqpProjectRoundIntegers(nullptr, 1, 3, types, lo, up, x), 1);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], 1.4);
    EXPECT_EQ(x[2], 0.0);
    // No type array: every variable is continuous.
    double z[] = {1.4, 6.0, 0.2};
    EXPECT_EQ(misqpProjectRoundIntegers(nullptr, 1, 3, nullptr, lo, up, z), 1);
    EXPECT_EQ(z[0], 1.4);
    EXPECT_EQ(z[1], 5.0);
}

}  // namespace
