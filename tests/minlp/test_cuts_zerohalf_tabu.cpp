// The zero-half tabu search: start rows, the reactive prohibition period
// and the search's own cuts.
#include <gtest/gtest.h>

#include <vector>

#include "cuts_test_util.h"
#include "zerohalf_test_util.h"

using namespace minlptest;

namespace {

quarix::ZHparitySystem withSlacks(const std::vector<double>& slacks) {
    quarix::ZHparitySystem ps;
    ps.rows = static_cast<int>(slacks.size());
    ps.slack = slacks;
    return ps;
}

}  // namespace

TEST(ZeroHalfTabu, StartRowRules) {
    const std::vector<int32_t> never(3, -1000000000);
    struct Case {
        std::vector<double> slacks;
        std::vector<int> candidates;  // the list the draw picks from
    };
    const Case cases[] = {
        {{0.0, 0.0, 0.0}, {0, 1, 2}},  // all tight: any row by the draw
        {{0.5, 0.2, 0.2}, {1}},        // the first of the smallest slack
        {{0.5, 0.0, 0.0}, {0, 1, 2}},  // 0.5 was listed before the tight rows came
    };
    for (const Case& c : cases) {
        quarix::ZHrandom random, copy;
        const int expected = c.candidates[copy.next() % c.candidates.size()];
        EXPECT_EQ(quarix::zhTabuStartRow(withSlacks(c.slacks), never, &random), expected);
        EXPECT_EQ(random.state, copy.state);  // exactly one draw per choice
    }
    // Rows moved before are passed over; with none left the draw picks any row.
    quarix::ZHrandom random, copy;
    EXPECT_EQ(quarix::zhTabuStartRow(withSlacks({0.5, 0.2, 0.2}), {-1000000000, 4, 2}, &random), 0);
    EXPECT_EQ(quarix::zhTabuStartRow(withSlacks({0.5, 0.2, 0.2}), {1, 4, 2}, &random),
              static_cast<int>((copy.next(), copy.next()) % 3));
}

TEST(ZeroHalfTabu, PeriodRules) {
    struct Case {
        int period, rows, raised;
    };
    const Case raise[] = {{3, 10, 4}, {20, 30, 22}, {20, 23, 21}, {3, 3, 1}, {1, 3, 1}};
    for (const Case& c : raise) EXPECT_EQ(quarix::zhTabuRaisePeriod(c.period, c.rows), c.raised) << c.period;
    EXPECT_EQ(quarix::zhTabuLowerPeriod(20), 18);
    EXPECT_EQ(quarix::zhTabuLowerPeriod(5), 4);
    EXPECT_EQ(quarix::zhTabuLowerPeriod(3), 3);
}

TEST(ZeroHalfTabu, SearchFindsTheTriangleCliqueDirectly) {
    CutsModel m{{kB}, {}};
    ZhSystem s;
    s.lb = {0, 0, 0, 0};
    s.ub = {1, 1, 1, 1};
    s.x = {0.5, 0.5, 0.5, 0.5};
    s.rows = {{{{0, 1}, {1, 1}}, 'L', 1}, {{{1, 1}, {2, 1}}, 'L', 1}, {{{0, 1}, {2, 1}}, 'L', 1},
              {{{2, 1}, {3, 1}}, 'L', 1}, {{{1, 1}, {3, 1}}, 'L', 1}};
    const quarix::ZHinput in = s.input();
    quarix::ZHparitySystem ps;
    ASSERT_EQ(quarix::ZHbuildParitySystem(m.qc, in, &ps), 0);
    const quarix::ZHcutList list = quarix::ZHtabuSearch(m.qc, ps, in);
    ASSERT_FALSE(list.cuts.empty());
    EXPECT_LE(list.cuts.size(), 100u);
    const std::vector<std::vector<int>> points = integerPoints(s);
    bool clique = false;
    for (const quarix::ZHcut& c : list.cuts) {
        EXPECT_EQ(c.sense, 'L');
        EXPECT_GT(c.violation, 0.0011);
        EXPECT_TRUE(holdsAt(c.columns, c.coef, c.rhs, points));
        clique = clique || (c.columns == std::vector<int>{0, 1, 2} && c.coef == std::vector<int>{1, 1, 1} && c.rhs == 1);
    }
    EXPECT_TRUE(clique);
}

TEST(ZeroHalfTabu, AddAndRemoveLimits) {
    struct Case {
        bool inside;
        int rowCount, rows;
        bool allowed;
    };
    const Case cases[] = {{true, 1, 5, false}, {true, 2, 5, true},  {false, 4, 5, false},
                          {false, 3, 5, true}, {false, 0, 1, false}, {true, 0, 3, false}};
    for (const Case& c : cases)
        EXPECT_EQ(quarix::zhTabuMoveAllowed(c.inside, c.rowCount, c.rows), c.allowed)
            << c.inside << " " << c.rowCount << " " << c.rows;
}

TEST(ZeroHalfCaps, HundredCutsAndHundredMoves) {
    // Pairwise conflicts among 16 binaries at 0.5: 560 triangles, each an
    // odd cycle of weight 0 and a clique cut; the shortest-path trees reach
    // more than 100 of them.
    CutsModel m{{kB}, {}};
    ZhSystem s;
    const int n = 16;
    s.lb.assign(n, 0);
    s.ub.assign(n, 1);
    s.x.assign(n, 0.5);
    for (int i = 0; i < n; ++i)
        for (int k = i + 1; k < n; ++k) s.rows.push_back({{{i, 1}, {k, 1}}, 'L', 1});
    const quarix::ZHinput in = s.input();
    quarix::ZHparitySystem ps;
    ASSERT_EQ(quarix::ZHbuildParitySystem(m.qc, in, &ps), 0);
    EXPECT_EQ(quarix::ZHbasicSeparation(m.qc, ps, in).cuts.size(), 100u);
    const quarix::ZHcutList tabu = quarix::ZHtabuSearch(m.qc, ps, in);
    EXPECT_EQ(tabu.moves, 100);
    EXPECT_LE(tabu.cuts.size(), 100u);
    EXPECT_FALSE(tabu.cuts.empty());
    EXPECT_EQ(separate(m.qc, s).size(), 100u);
}
