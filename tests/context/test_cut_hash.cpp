// Cut hash key, cubic interpolation step, index renumbering and rotations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "context/cut_hash.h"

using namespace quarix;

TEST(CutHashKey, PartExamplesAndInvariance) {
    const int32_t idx[] = {0, 3}, idxSwapped[] = {3, 0};
    const double c1[] = {1.0, 0.5}, c2[] = {2.0, 1.0}, c3[] = {0.5, 1.0};
    EXPECT_EQ(cutHashKey(2, idx, c1), 0x17C772C6Eull);
    EXPECT_EQ(cutHashKey(2, idx, c2), 0x17C772C6Eull);
    EXPECT_EQ(cutHashKey(2, idxSwapped, c3), 0x17C772C6Eull);
    EXPECT_NE(cutHashKey(2, idx, c3), 0x17C772C6Eull);

    const int32_t one[] = {5};
    const double neg[] = {-3.0}, unit[] = {1.0};
    EXPECT_EQ(cutHashKey(1, one, neg), cutHashKey(1, one, unit));
}

TEST(CutHashKey, EmptyAndZeroRows) {
    EXPECT_EQ(cutHashKey(0, nullptr, nullptr), 0u);
    EXPECT_EQ(cutHashKey(-2, nullptr, nullptr), static_cast<uint64_t>(-2));
    const int32_t idx[] = {1, 2};
    const double coef[] = {-1.0, 0.0};
    testing::internal::CaptureStdout();
    EXPECT_EQ(cutHashKey(2, idx, coef), ~0ull);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR : Max value in cut data is 0.\n");
}

TEST(CubicInterpolationStep, PartExamples) {
    // f(a) = 1 - 2a + a³: minimiser sqrt(2/3).
    auto f = [](double a) { return 1.0 - 2.0 * a + a * a * a; };
    EXPECT_NEAR(cubicInterpolationStep(-2.0, f(0), f(1.0), 1.0, f(0.5), 0.5), std::sqrt(2.0 / 3.0), 1e-14);
    // Minimiser 0.95 beyond 0.9·a1: the safeguard halves a1.
    auto g = [](double a) { return a * a * a / 3.0 - 0.9025 * a; };  // g' = a² - 0.9025
    EXPECT_EQ(cubicInterpolationStep(-0.9025, g(0), g(1.0), 1.0, g(0.5), 0.5), 0.5);
    // a1 = a2: no cubic.
    EXPECT_EQ(cubicInterpolationStep(-1.0, 1.0, 0.5, 2.0, 0.7, 2.0), 1.0);
    // f = 1 - a + a³: B = 0, A = 1, disc = 3, minimiser sqrt(1/3) accepted.
    auto h = [](double a) { return 1.0 - a + a * a * a; };
    EXPECT_NEAR(cubicInterpolationStep(-1.0, h(0), h(1.0), 1.0, h(0.5), 0.5), std::sqrt(1.0 / 3.0), 1e-14);
    // f = 1 + a - a³: the stationary point is negative; f = 1 + a + a³: none
    // (disc < 0). Both fall back to 0.5·a1.
    auto k = [](double a) { return 1.0 + a - a * a * a; };
    EXPECT_EQ(cubicInterpolationStep(1.0, k(0), k(1.0), 1.0, k(0.5), 0.5), 0.5);
    auto m = [](double a) { return 1.0 + a + a * a * a; };
    EXPECT_EQ(cubicInterpolationStep(1.0, m(0), m(1.0), 1.0, m(0.5), 0.5), 0.5);
}

// A = 0: the data lie on a quadratic; its minimiser is taken when it passes
// the safeguard.
TEST(CubicInterpolationStep, QuadraticData) {
    auto q = [](double a) { return 1.0 - a + a * a; };  // minimiser 0.5
    EXPECT_NEAR(cubicInterpolationStep(-1.0, q(0), q(1.0), 1.0, q(0.25), 0.25), 0.5, 1e-12);
    auto lin = [](double a) { return 1.0 - a; };  // A = B = 0
    EXPECT_EQ(cubicInterpolationStep(-1.0, lin(0), lin(1.0), 1.0, lin(0.5), 0.5), 0.5);
}

TEST(RangeRearrangements, PartExamples) {
    int32_t v[] = {10, 11, 12, 13, 14};
    rotateIntRange(v, 0, 1, 4, 0);
    EXPECT_EQ(std::vector<int32_t>(v, v + 5), (std::vector<int32_t>{12, 13, 14, 10, 11}));

    int32_t d[] = {1, 3, 2, 5};
    decrementIndicesAbove(0, 4, 2, d);
    EXPECT_EQ(std::vector<int32_t>(d, d + 4), (std::vector<int32_t>{1, 2, 2, 4}));
    int32_t e[] = {7, 7};
    decrementIndicesAbove(1, 1, 0, e);
    EXPECT_EQ(e[1], 7);
}

TEST(RangeRearrangements, RotationOffsetsAndNoOps) {
    int x = 0, y = 1, z = 2, w = 3;
    void* p[] = {&x, &y, &z, &w};
    // L = 3 entries from position 1, k = 1: (y, z, w) -> (z, w, y).
    rotatePtrRange(p, 4, 4, 6, 1);
    EXPECT_EQ(p[0], &x);
    EXPECT_EQ(p[1], &z);
    EXPECT_EQ(p[2], &w);
    EXPECT_EQ(p[3], &y);
    int32_t v[] = {1, 2, 3};
    rotateIntRange(v, 2, 1, 2, 0);  // k = 0
    rotateIntRange(v, 0, 2, 2, 0);  // c - b = 0
    EXPECT_EQ(std::vector<int32_t>(v, v + 3), (std::vector<int32_t>{1, 2, 3}));
}
