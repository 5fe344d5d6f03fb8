// The zero-half separator: parity system, cheapest weakenings, the
// separation graph's edges and the odd-cycle cuts.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "cuts_test_util.h"
#include "zerohalf_test_util.h"

using namespace minlptest;

namespace {

// Any context serves as the allocator of the separator.
class ZeroHalf : public ::testing::Test {
protected:
    CutsModel m{{kB}, {}};
    QX_context* work() { return m.qc; }
};

// Three binaries in pairwise conflicts.
ZhSystem triangle(double x) {
    ZhSystem s;
    s.lb = {0, 0, 0};
    s.ub = {1, 1, 1};
    s.x = {x, x, x};
    s.rows = {{{{0, 1}, {1, 1}}, 'L', 1}, {{{1, 1}, {2, 1}}, 'L', 1}, {{{0, 1}, {2, 1}}, 'L', 1}};
    return s;
}

}  // namespace

TEST_F(ZeroHalf, TriangleGivesTheCliqueWithViolationOneHalf) {
    ZhSystem s = triangle(0.5);
    int code = 0;
    const std::vector<ZhCutValues> cuts = separate(work(), s, &code);
    EXPECT_EQ(code, 1);
    const ZhCutValues clique{{0, 1, 2}, {1, 1, 1}, 1, 'L'};
    EXPECT_NE(std::find(cuts.begin(), cuts.end(), clique), cuts.end());
    quarix::ZHparitySystem ps;
    ASSERT_EQ(quarix::ZHbuildParitySystem(work(), s.input(), &ps), 0);
    const quarix::ZHcutList list = quarix::ZHbasicSeparation(work(), ps, s.input());
    bool found = false;
    for (const quarix::ZHcut& c : list.cuts)
        if (c.columns == std::vector<int>{0, 1, 2}) {
            found = true;
            EXPECT_NEAR(c.violation, 0.5, 1e-12);
        }
    EXPECT_TRUE(found);
}

TEST_F(ZeroHalf, ColumnAtABoundIsDeletedAndFlipsTheParityOfItsOddRows) {
    // x1 sits at its upper bound 1 (within 1e-6): it leaves the odd columns
    // and flips the parity of the rows where its reduced coefficient is odd.
    ZhSystem s;
    s.lb = {0, 0, 0};
    s.ub = {1, 1, 1};
    s.x = {0.5, 1.0 - 1e-7, 0.25};
    s.rows = {{{{0, 1}, {1, 1}, {2, 1}}, 'L', 2},   // x1 odd: parity 0 -> 1
              {{{0, 2}, {1, 2}, {2, 4}}, 'L', 6},   // gcd 2: x1 odd, rhs 3 odd -> 0
              {{{0, 1}, {1, 2}, {2, 1}}, 'L', 3}};  // x1 even: parity stays 1
    quarix::ZHparitySystem ps;
    ASSERT_EQ(quarix::ZHbuildParitySystem(work(), s.input(), &ps), 0);
    EXPECT_EQ(ps.colDeleted, (std::vector<int16_t>{0, 1, 0}));
    EXPECT_EQ(ps.possible[1], quarix::kZhWeakOdd);
    EXPECT_EQ(ps.oddType[1], quarix::kZhUpper);
    EXPECT_EQ(ps.gcd, (std::vector<int64_t>{1, 2, 1}));
    EXPECT_EQ(ps.rhsParity, (std::vector<int16_t>{1, 0, 1}));
    EXPECT_EQ(ps.oddCount, (std::vector<int32_t>{2, 1, 2}));
    EXPECT_EQ(ps.oddEntries, 5);
    EXPECT_EQ(std::vector<int32_t>(ps.oddColumns.begin(), ps.oddColumns.begin() + 2), (std::vector<int32_t>{0, 2}));
}

TEST_F(ZeroHalf, DuplicateParityRowsKeepTheSmallerSlackAndDropTheEarlierOnATie) {
    // Four rows with odd columns {0, 1} and odd right-hand side at (0.2, 0.2).
    ZhSystem s;
    s.lb = {0, 0};
    s.ub = {1, 1};
    s.x = {0.2, 0.2};
    s.rows = {{{{0, 1}, {1, 1}}, 'L', 1},   // slack 0.6: row 1 is tighter
              {{{0, 3}, {1, 1}}, 'L', 1},   // slack 0.2: ties with row 2, goes
              {{{0, 1}, {1, 3}}, 'L', 1},   // slack 0.2: kept
              {{{0, 1}, {1, 1}}, 'L', 1}};  // slack 0.6: row 2 is tighter
    quarix::ZHparitySystem ps;
    ASSERT_EQ(quarix::ZHbuildParitySystem(work(), s.input(), &ps), 0);
    EXPECT_DOUBLE_EQ(ps.slack[1], ps.slack[2]);
    EXPECT_EQ(ps.rowDeleted, (std::vector<int16_t>{1, 1, 0, 1}));
    // A different parity keeps both rows.
    s.rows[3] = {{{0, 1}, {1, 1}}, 'G', 0};
    quarix::ZHparitySystem other;
    ASSERT_EQ(quarix::ZHbuildParitySystem(work(), s.input(), &other), 0);
    EXPECT_EQ(other.rowDeleted[3], 0);
}

TEST_F(ZeroHalf, InfeasibleRowsEmptySystemsAndZeroRows) {
    ZhSystem s = triangle(0.5);
    s.rows.push_back({{{0, 1}, {1, 1}}, 'E', 2});  // misses by 1
    int code = 0;
    EXPECT_TRUE(separate(work(), s, &code).empty());
    EXPECT_EQ(code, -1);
    s.rows.back() = {{{0, 1}, {1, 1}}, 'E', 1};
    s.x[0] = 0.5 + 2e-6;  // misses by 2e-6
    EXPECT_TRUE(separate(work(), s, &code).empty());
    EXPECT_EQ(code, -1);

    // Every odd column at a bound: no odd entries, nothing searched.
    ZhSystem bound = triangle(0.0);
    EXPECT_TRUE(separate(work(), bound, &code).empty());
    EXPECT_EQ(code, 0);

    // A row of zeros has no divisor and is deleted, not divided by zero.
    ZhSystem zero = triangle(0.5);
    zero.rows.push_back({{{0, 0}, {1, 0}}, 'L', 0});
    quarix::ZHparitySystem ps;
    ASSERT_EQ(quarix::ZHbuildParitySystem(work(), zero.input(), &ps), 0);
    EXPECT_EQ(ps.rowDeleted[3], 1);
    EXPECT_NE(separate(work(), zero, &code).size(), 0u);
    EXPECT_EQ(code, 1);

    // The divisor of a row at the edge of the 32-bit range is 2^31; the
    // row reads x0 + x1 <= 1 and, as tight as row 0, replaces it.
    ZhSystem edge = triangle(0.5);
    edge.rows.push_back({{{0, INT32_MIN}, {1, INT32_MIN}}, 'G', INT32_MIN});
    ASSERT_EQ(quarix::ZHbuildParitySystem(work(), edge.input(), &ps), 0);
    EXPECT_EQ(ps.gcd[3], int64_t{1} << 31);
    EXPECT_EQ(ps.rowDeleted[0], 1);
    EXPECT_EQ(ps.rowDeleted[3], 0);
    EXPECT_NE(separate(work(), edge, &code).size(), 0u);
}

TEST_F(ZeroHalf, ColumnWeakenings) {
    struct Case {
        int lb, ub;
        double x;
        int possible, evenType, oddType;
        double evenLoss, oddLoss, minLoss;
    };
    const Case cases[] = {
        {0, 1, 0.3, quarix::kZhWeakBoth, quarix::kZhLower, quarix::kZhUpper, 0.3, 0.7, 0.3},
        {0, 2, 0.4, quarix::kZhWeakEven, quarix::kZhLower, 0, 0.4, 0.0, 0.4},   // both even, nearer lower
        {0, 2, 1.6, quarix::kZhWeakEven, quarix::kZhUpper, 0, 0.4, 0.0, 0.4},   // nearer upper
        {1, 3, 1.5, quarix::kZhWeakOdd, 0, quarix::kZhLower, 0.0, 0.5, 0.5},    // tie: lower
        {0, 5, 0.5, quarix::kZhWeakEven, quarix::kZhLower, 0, 0.5, 0.0, 0.5},   // far from ub
        {1, 5, 4.5, quarix::kZhWeakOdd, 0, quarix::kZhUpper, 0.0, 0.5, 0.5},    // far from lb
        {0, 5, 2.5, quarix::kZhWeakNone, 0, 0, 0.0, 0.0, 2.5},
    };
    for (const Case& c : cases) {
        ZhSystem s;
        s.lb = {c.lb};
        s.ub = {c.ub};
        s.x = {c.x};
        quarix::ZHparitySystem ps;
        ASSERT_EQ(quarix::ZHbuildParitySystem(work(), s.input(), &ps), 0);
        SCOPED_TRACE(c.x);
        EXPECT_EQ(ps.possible[0], c.possible);
        if (c.possible == quarix::kZhWeakEven || c.possible == quarix::kZhWeakBoth) {
            EXPECT_EQ(ps.evenType[0], c.evenType);
            EXPECT_NEAR(ps.evenLoss[0], c.evenLoss, 1e-12);
        }
        if (c.possible == quarix::kZhWeakOdd || c.possible == quarix::kZhWeakBoth) {
            EXPECT_EQ(ps.oddType[0], c.oddType);
            EXPECT_NEAR(ps.oddLoss[0], c.oddLoss, 1e-12);
        }
        EXPECT_NEAR(ps.minLoss[0], c.minLoss, 1e-12);
    }
}

TEST_F(ZeroHalf, BestWeakeningOnHandWorkedSequences) {
    // Column 0: both (even lower 0.3, odd upper 0.7); column 1: odd only
    // (upper 3, 0.2); column 2: even only (lower, 0.1); column 3: none.
    ZhSystem s;
    s.lb = {0, 1, 0, 0};
    s.ub = {1, 3, 2, 9};
    s.x = {0.3, 2.8, 0.1, 4.0};
    quarix::ZHparitySystem ps;
    ASSERT_EQ(quarix::ZHbuildParitySystem(work(), s.input(), &ps), 0);
    ASSERT_EQ(ps.possible, (std::vector<int16_t>{2, 1, 0, -1}));
    double e = 0, o = 0;
    quarix::ZHweakening we, wo;
    // Start even with slack 0.1. After column 0: even 0.4 (lower), odd 0.8
    // (upper). After column 1 (odd, 0.2, switch): even 1.0, odd 0.6.
    const int cols01[] = {0, 1};
    EXPECT_EQ(quarix::ZHbestWeakening(work(), 2, cols01, 0, 0.1, &e, &o, &we, &wo, 0, 0, ps), quarix::kZhWeakBoth);
    EXPECT_NEAR(e, 1.0, 1e-12);
    EXPECT_NEAR(o, 0.6, 1e-12);
    // Odd 0.6 = lower on column 0 (0.3, stay even) then column 1 up (switch).
    EXPECT_EQ(wo.type, (std::vector<int16_t>{quarix::kZhLower, quarix::kZhUpper}));
    // Even 1.0 = upper on column 0 (to odd) then column 1 (back to even).
    EXPECT_EQ(we.type, (std::vector<int16_t>{quarix::kZhUpper, quarix::kZhUpper}));
    // Only violated: the even result of 1.0 is too large.
    EXPECT_EQ(quarix::ZHbestWeakening(work(), 2, cols01, 0, 0.1, &e, &o, &we, &wo, 0, 1, ps), quarix::kZhWeakOdd);
    // Only odd never gives the even result.
    EXPECT_EQ(quarix::ZHbestWeakening(work(), 1, cols01 + 1, 1, 0.0, &e, &o, &we, &wo, 1, 0, ps), quarix::kZhWeakNone);
    EXPECT_NEAR(e, 0.2, 1e-12);
    // Column 2 adds 0.1 to both; the unreachable even state (1e9 + 0.1)
    // stays out even without only violated. Column 3 has no weakening.
    const int cols2[] = {2};
    EXPECT_EQ(quarix::ZHbestWeakening(work(), 1, cols2, 1, 0.5, &e, &o, &we, &wo, 0, 0, ps), quarix::kZhWeakOdd);
    EXPECT_NEAR(o, 0.6, 1e-12);
    EXPECT_NEAR(e, 1e9 + 0.1, 1e-3);
    EXPECT_EQ(quarix::ZHbestWeakening(work(), 1, cols2, 1, 0.5, &e, &o, &we, &wo, 0, 1, ps), quarix::kZhWeakOdd);
    const int cols23[] = {2, 3};
    EXPECT_EQ(quarix::ZHbestWeakening(work(), 2, cols23, 0, 0.0, &e, &o, &we, &wo, 0, 0, ps), quarix::kZhWeakNone);
    // With only violated, a state pair above 0.9999 stops at once.
    const int cols1[] = {1};
    EXPECT_EQ(quarix::ZHbestWeakening(work(), 1, cols1, 0, 0.9, &e, &o, &we, &wo, 0, 1, ps), quarix::kZhWeakNone);
}

TEST_F(ZeroHalf, GraphEdgesFromRowsAndBounds) {
    // Column 0 at 0.3 in [0, 1]: lower-bound edge even 0.3, upper-bound edge
    // odd 0.7. Column 1 at 2.5 in [0, 5] is far from both bounds: no bound
    // edge. The row x0 + x1 + 2 x2 <= 3 has the odd columns 0 and 1: one odd
    // edge between them weighted by its slack 0.
    ZhSystem s;
    s.lb = {0, 0, 0};
    s.ub = {1, 5, 1};
    s.x = {0.3, 2.5, 0.1};
    s.rows = {{{{0, 1}, {1, 1}, {2, 2}}, 'L', 3}};
    quarix::ZHparitySystem ps;
    ASSERT_EQ(quarix::ZHbuildParitySystem(work(), s.input(), &ps), 0);
    std::vector<quarix::ZHedge> edges;
    quarix::ZHbasicSeparation(work(), ps, s.input(), &edges);
    const int special = 3;
    int bound = 0;
    for (const quarix::ZHedge& e : edges) {
        if (e.row == 0) {
            EXPECT_EQ(e.from, 0);
            EXPECT_EQ(e.to, 1);
            EXPECT_EQ(e.parity, 1);
            EXPECT_NEAR(e.weight, 3.0 - 0.3 - 2.5 - 0.2, 1e-12);
            continue;
        }
        EXPECT_EQ(e.row, -1);
        EXPECT_EQ(e.to, special);
        if (e.from != 0) continue;
        ++bound;
        EXPECT_NEAR(e.weight, e.parity == 0 ? 0.3 : 0.7, 1e-12);
    }
    EXPECT_EQ(bound, 2);
}

TEST_F(ZeroHalf, LongRowsAreWeakenedDownToTwoOddColumns) {
    // x0 + x1 + x2 <= 1 at (0.5, 0.5, 0): x2 sits at 0 and leaves; with
    // x2 = 0.2 the pair (0, 1) takes x2 to its lower bound (even, +0.2).
    ZhSystem s;
    s.lb = {0, 0, 0};
    s.ub = {1, 1, 1};
    s.x = {0.4, 0.4, 0.2};
    s.rows = {{{{0, 1}, {1, 1}, {2, 1}}, 'L', 1}};
    quarix::ZHparitySystem ps;
    ASSERT_EQ(quarix::ZHbuildParitySystem(work(), s.input(), &ps), 0);
    std::vector<quarix::ZHedge> edges;
    quarix::ZHbasicSeparation(work(), ps, s.input(), &edges);
    bool pair01 = false;
    for (const quarix::ZHedge& e : edges)
        if (e.row == 0 && e.from == 0 && e.to == 1 && e.parity == 1) {
            pair01 = true;
            EXPECT_NEAR(e.weight, 0.2, 1e-12);
        }
    EXPECT_TRUE(pair01);
}
