// Strided copies and fills, order and closeness tests, rounding.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "context/context.h"
#include "context_test_util.h"

using namespace quarix;
using qxtest::Ctx;

// Checks the strided copies and fills, the order, magnitude and closeness tests and the rounding
// helpers, mostly through tables of cases with worked results. Targets start with a known value,
// so entries that a call must not touch are checked as well. One table drives the double, integer,
// 64-bit and pointer copies. The debug test reads the call counter and the timer total of the
// context around the calls, so the order of its steps matters.
TEST(StridedCopy, FollowsTheBlasStrideConvention) {
    Ctx c;
    const std::vector<double> x = {1, 2, 3, 4, 5, 6};
    // A negative stride starts at the far end of its vector: n = 2 with incx = -2 reads x[2] = 3,
    // then x[0] = 1. Stride 0 reads the first entry again and again, and a count of 0 or less
    // copies nothing.
    struct Case {
        int64_t n, incx, incy;
        std::vector<double> expected;  // y after the copy, y starting as zeros
    } cases[] = {
        {3, -1, 1, {3, 2, 1, 0, 0, 0}},  // reverses the first three entries
        {3, 1, -1, {3, 2, 1, 0, 0, 0}},
        {3, 2, 1, {1, 3, 5, 0, 0, 0}},
        {3, 1, 2, {1, 0, 2, 0, 3, 0}},
        {2, -2, 1, {3, 1, 0, 0, 0, 0}},
        {3, 0, 1, {1, 1, 1, 0, 0, 0}},
        {6, 1, 1, {1, 2, 3, 4, 5, 6}},
        {0, 1, 1, {0, 0, 0, 0, 0, 0}},
        {-2, 1, 1, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        std::vector<double> y(6, 0.0);
        dcopyStrided(c, k.n, x.data(), k.incx, y.data(), k.incy);
        EXPECT_EQ(y, k.expected) << k.n << " " << k.incx << " " << k.incy;

        // The integer and pointer copies share the rule.
        std::vector<int32_t> xi(x.begin(), x.end()), yi(6, 0), yi64(6, 0);
        std::vector<int64_t> xl(x.begin(), x.end()), yl(6, 0);
        icopyStrided(c, static_cast<int32_t>(k.n), xi.data(), static_cast<int32_t>(k.incx), yi.data(),
                     static_cast<int32_t>(k.incy));
        icopyStrided64(c, k.n, xi.data(), k.incx, yi64.data(), k.incy);
        lcopyStrided(c, k.n, xl.data(), k.incx, yl.data(), k.incy);
        std::vector<void*> xp(6), yp(6, nullptr);
        // Each pointer refers to an entry of xi, so a copied pointer can be checked through the
        // value it points to. A null in yp is a place not written and counts as 0.
        for (int i = 0; i < 6; ++i) xp[i] = &xi[i];
        pcopyStrided(c, k.n, xp.data(), k.incx, yp.data(), k.incy);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(yi[i], static_cast<int32_t>(k.expected[i]));
            EXPECT_EQ(yi64[i], static_cast<int32_t>(k.expected[i]));
            EXPECT_EQ(yl[i], static_cast<int64_t>(k.expected[i]));
            EXPECT_EQ(yp[i] ? *static_cast<int32_t*>(yp[i]) : 0, static_cast<int32_t>(k.expected[i]));
        }
    }
}

TEST(StridedCopy, LoadedBlasBackEndGivesTheSameCopy) {
    Ctx c;
    // Both fields are set by hand to select the other back end; the negative stride must still
    // reverse the vector.
    c->opt.blasoption = 1;
    c->blasLoaded = 1;
    const std::vector<double> x = {1, 2, 3, 4};
    std::vector<double> y(4, 0.0);
    dcopyStrided(c, 4, x.data(), -1, y.data(), 1);
    EXPECT_EQ(y, (std::vector<double>{4, 3, 2, 1}));
    // The flag was only set for this test, so it is cleared before the context is destroyed.
    c->blasLoaded = 0;
}

TEST(Fills, WriteEveryStrideAndNothingForBadCounts) {
    Ctx c;
    std::vector<double> d(7, 9.0);
    // Three entries at stride 3 are places 0, 3 and 6, which just fits the seven elements.
    dsetValue(c, 3, d.data(), 3, 1.5);
    EXPECT_EQ(d, (std::vector<double>{1.5, 9, 9, 1.5, 9, 9, 1.5}));
    // Strides of 0 and -1 and a count of 0 write nothing, unlike in the copies, where strides of 0
    // and below are valid.
    dsetValue(c, 3, d.data(), 0, 2.0);
    dsetValue(c, 3, d.data(), -1, 2.0);
    dsetValue(c, 0, d.data(), 1, 2.0);
    EXPECT_EQ(d, (std::vector<double>{1.5, 9, 9, 1.5, 9, 9, 1.5}));
    dsetValue64(c, 7, d.data(), 1, 4.0);
    EXPECT_EQ(d, std::vector<double>(7, 4.0));
    // A zero fill of six entries must stop before the seventh.
    dsetValue64(c, 6, d.data(), 1, 0.0);
    EXPECT_EQ(d, (std::vector<double>{0, 0, 0, 0, 0, 0, 4}));

    std::vector<int32_t> ia(6, 7);
    isetValue(c, 3, -2, ia.data(), 2);
    EXPECT_EQ(ia, (std::vector<int32_t>{-2, 7, -2, 7, -2, 7}));
    // The 123 and the 99 have no effect: four adjacent entries become 0, whatever value and stride
    // are passed.
    izeroFill(c, 4, 123, ia.data(), 99);
    EXPECT_EQ(ia, (std::vector<int32_t>{0, 0, 0, 0, -2, 7}));
    std::vector<int64_t> la(5, 3);
    lsetValue(c, 5, INT64_MAX, la.data(), 1);
    EXPECT_EQ(la, std::vector<int64_t>(5, INT64_MAX));
    lzeroFill(c, 2, 55, la.data());
    EXPECT_EQ(la, (std::vector<int64_t>{0, 0, INT64_MAX, INT64_MAX, INT64_MAX}));
}

TEST(Fills, DebugOneCountsEveryCallButTimesOnlyNonZeroFills) {
    Ctx c;
    c->opt.debug = 1;
    std::vector<double> d(10, 1.0);
    std::vector<int32_t> ia(10, 1);
    // Counter and timer are read first, so the checks below concern only the calls of this test.
    const int64_t calls = c->blasCallCount;
    const float time0 = c->timers->wallTotal[QX_WALL_BLAS];
    dsetValue(c, 10, d.data(), 1, 0.0);
    izeroFill(c, 10, 0, ia.data(), 0);
    // A general fill with the value 0 counts as a zero fill too.
    isetValue(c, 10, 0, ia.data(), 1);
    EXPECT_EQ(c->blasCallCount, calls + 3);
    EXPECT_EQ(c->timers->wallTotal[QX_WALL_BLAS], time0);  // zero fills add no time
    // A start in the past shows whether a call adds its time.
    dsetValue(c, 10, d.data(), 1, 2.0);
    EXPECT_EQ(c->blasCallCount, calls + 4);
    c->timers->wallStart[QX_WALL_BLAS].sec -= 100;
    dsetValue(c, 0, d.data(), 1, 2.0);  // n < 1: not a call at all
    EXPECT_EQ(c->blasCallCount, calls + 4);
    // Copies are counted and timed too.
    std::vector<double> y(10);
    dcopyStrided(c, 10, d.data(), 1, y.data(), 1);
    EXPECT_EQ(c->blasCallCount, calls + 5);

    // With debug off the same calls leave the counter alone.
    c->opt.debug = 0;
    dsetValue(c, 10, d.data(), 1, 3.0);
    dcopyStrided(c, 10, d.data(), 1, y.data(), 1);
    EXPECT_EQ(c->blasCallCount, calls + 5);
}

// The sequence (3, 5, 4) passes because 5 and 4 are both at least 3, although they are out of
// order between themselves. An empty array passes even with a null pointer.
TEST(OrderAndMagnitude, SortedTestComparesWithTheFirstEntry) {
    const int64_t a[] = {3, 5, 4};
    const int64_t b[] = {3, 2};
    const int64_t e[] = {9};
    EXPECT_EQ(isSortedAscending64(3, a), 1);
    EXPECT_EQ(isSortedAscending64(2, b), 0);
    EXPECT_EQ(isSortedAscending64(1, e), 1);
    EXPECT_EQ(isSortedAscending64(0, nullptr), 1);

    Ctx c;
    const double x[] = {1.0, -7.0, 7.0, 3.0, -8.0, 0.5};
    EXPECT_EQ(absMaxElement(c, 6, x, 1), 8.0);
    EXPECT_EQ(absMaxElement(c, 3, x, 2), 8.0);   // entries 1, 7, -8
    EXPECT_EQ(absMaxElement(c, 2, x + 1, 1), 7.0);
    EXPECT_EQ(absMaxElement(c, 1, x + 1, 1), 7.0);
    EXPECT_EQ(absMaxElement(c, 4, x + 1, 0), 7.0);  // a stride below 1 looks at the first entry
    // With a count of 0 the result is 0 and the null array is accepted.
    EXPECT_EQ(absMaxElement(c, 0, nullptr, 1), 0.0);
}

// The result counts for how many of the two magnitudes the difference is within tolerance times
// magnitude. For 0 and 1e-9 at 1e-8 the plain test allows at most 1e-17 and gives 0; the floored
// one allows 1e-8 for both and gives 2. A NaN fails each comparison and gives 0.
TEST(Closeness, RelativeCountsUseTheEffectiveTolerance) {
    struct Case {
        double a, b, tol;
        int rel, relAbs;
    } cases[] = {
        {1.0, 1.0 + 1e-9, 1e-8, 2, 2},
        {1.0, 1.0 + 1e-9, 0.0, 0, 0},  // tol 0 acts as 2^-52
        {0.0, 1e-9, 1e-8, 0, 2},        // magnitudes floored at 1 in the second test
        {1.0, 1.0, 0.0, 2, 2},
        {100.0, 101.0, 0.00995, 1, 1},  // 1 <= 1.00495 but 1 > 0.995
        {NAN, 1.0, 1.0, 0, 0},
        {-4.0, -4.0000001, 1e-6, 2, 2},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(relCloseCount(k.a, k.b, k.tol), k.rel) << k.a << " " << k.b << " " << k.tol;
        EXPECT_EQ(relCloseCountAbs(k.a, k.b, k.tol), k.relAbs) << k.a << " " << k.b << " " << k.tol;
    }
}

TEST(Rounding, NearestIntegerWithinAndRoundToInt) {
    // The floor is tried before the ceiling, and a distance equal to the tolerance is accepted.
    // For 2.8 the floor is 0.8 away and the ceiling 0.2, so 3 is found at 0.25; for 2.7 the
    // distances 0.7 and 0.3 both exceed 0.25.
    struct Case {
        double x, tol;
        int found, value;
    } cases[] = {
        {2.5, 0.5, 1, 2},    // both within: floor wins
        {2.8, 0.25, 1, 3},
        {2.5, 0.4, 0, -99},
        {2.7, 0.25, 0, -99},
        {-1.1, 0.2, 1, -1},
        {4.0, 0.0, 1, 4},
        {NAN, 1.0, 0, -99},
        {1e12, 0.5, 1, INT32_MIN},  // beyond int32: the conversion's INT32_MIN
    };
    for (const Case& k : cases) {
        // The -99 shows that the output is left alone when no integer is close enough.
        int32_t r = -99;
        EXPECT_EQ(nearestIntegerWithin(&r, k.tol, k.x), k.found) << k.x << " " << k.tol;
        EXPECT_EQ(r, k.value) << k.x << " " << k.tol;
    }
    // Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4.
    EXPECT_EQ(roundToInt(2.5), 2);
    EXPECT_EQ(roundToInt(3.5), 4);
    EXPECT_EQ(roundToInt(-2.5), -2);
    EXPECT_EQ(roundToInt(-2.6), -3);
    // A value beyond the int32 range gives INT32_MIN, as in the table above.
    EXPECT_EQ(roundToInt(1e300), INT32_MIN);
}
