// Knapsack covers: the root rows derived from the data, the lifted cover cut
// at a node, and the validity of both on random small rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cuts_test_util.h"

using namespace minlptest;

namespace {

// Ties a constraint store to a scope: it is created for the model's variable count and freed in
// the destructor. Pass it on by reference, since a copy would free the same handle twice.
struct KnapStore {
    explicit KnapStore(CutsModel& m) : s(quarix::LINCONScreate(m.qc->prob.numVars, 0, m.qc)) {}
    ~KnapStore() { quarix::LINCONSfree(s); }
    MINLPlinCons* s;
};

// A row of the store or the pool: coefficient per variable and bounds.
struct Linear {
    // Keyed by variable index, so two rows compare equal whatever order their entries were stored
    // in.
    std::map<int, double> a;
    double lo, up;
    // x must reach the largest index in the map; variables without an entry count as 0.
    double at(const std::vector<double>& x) const {
        double v = 0.0;
        for (const auto& t : a) v += t.second * x[t.first];
        return v;
    }
};

std::vector<Linear> storeRows(const KnapStore& store) {
    std::vector<Linear> rows;
    for (int e = 0; e < quarix::LINCONSgetNumEntries(store.s); ++e) {
        const LINCONSentry* entry = quarix::LINCONSgetEntry(store.s, e);
        EXPECT_EQ(entry->family, kMinlpCutKnapsack);
        const int at = quarix::LINCONSentryColStart(entry);
        // Coefficients are found through the entry but bounds through its row number; both are
        // copied, so the result outlives the store.
        Linear r{{}, quarix::LINCONSgetRowLoBnds(store.s)[entry->row], quarix::LINCONSgetRowUpBnds(store.s)[entry->row]};
        for (int k = 0; k < quarix::LINCONSentryLength(entry); ++k)
            r.a[quarix::LINCONSgetColIndices(store.s)[at + k]] = quarix::LINCONSgetValues(store.s)[at + k];
        rows.push_back(r);
    }
    return rows;
}

std::vector<Linear> poolRows(MINLPcutPool* pool) {
    std::vector<Linear> rows;
    // Cut i owns the entries from start[i] up to, but not including, start[i + 1].
    const int* start = quarix::poolGetRowStarts(pool);
    for (int i = 0; i < quarix::poolGetNumCuts(pool); ++i) {
        Linear r{{}, quarix::poolGetLoBnd(pool, i), quarix::poolGetUpBnd(pool, i)};
        for (int k = start[i]; k < start[i + 1]; ++k)
            r.a[quarix::poolGetColIndices(pool)[k]] = quarix::poolGetCoefs(pool)[k];
        rows.push_back(r);
    }
    return rows;
}

// The absent lower side is -DBL_MAX, and same() compares with ==, so expected coefficients and
// bounds must match exactly, without a tolerance.
Linear cardinality(const std::map<int, double>& a, double up) { return Linear{a, -DBL_MAX, up}; }
bool same(const Linear& p, const Linear& q) { return p.a == q.a && p.lo == q.lo && p.up == q.up; }

struct Derivation {
    // Starting at -1 keeps a count that the derivation never wrote from passing as 0.
    int examined = -1, derived = -1;
    std::vector<Linear> rows;
    std::string debug;
};

// Runs the root derivation into a fresh store, so rows and counts belong to this call alone; the
// rows are copied out before the store is freed. Tests that read the debug text keep level 1, as
// level 0 is expected to write none.
Derivation derive(CutsModel& m, int debugLevel = 1) {
    KnapStore store(m);
    Derivation d;
    d.debug = written([&](FILE* f) {
        quarix::CUTSaddKnapsack(m.qc, m.qc->prob.jacValues, debugLevel, f, store.s, &d.examined, &d.derived);
    });
    d.rows = storeRows(store);
    return d;
}

}  // namespace

TEST(KnapsackRoot, TheRowsOfTheSmallExamples) {
    struct Case {
        const char* name;
        std::vector<int> types;
        Row row;
        // Listed in the order in which the derivation stores them, because the rows are compared
        // index by index.
        std::vector<Linear> want;
        bool noUseful;
    };
    // The covers follow from the weights. In 3x0 + 5x1 + 4x2 <= 6 the lightest pair weighs 7, so
    // one item fits at most. In -2x0 + 3x1 <= 1, complementing x0 gives weights 2 and 3 with
    // capacity 3; one fits, and turning back yields -x0 + x1 <= 0. Weight 7 exceeds capacity 5, so
    // x0 is fixed at 0, and the remaining 2 + 2 fits. With weights 3, 5, 4, 6 and capacity 10, the
    // lightest triple weighs 12 and the pair 5 + 6 weighs 11, hence two rows.
    const std::vector<Case> cases = {
        {"cover of three", {kB, kB, kB}, {{{0, 3.0}, {1, 5.0}, {2, 4.0}}, -kInf, 6.0},
         {cardinality({{0, 1}, {1, 1}, {2, 1}}, 1.0)}, false},
        {"complemented item", {kB, kB}, {{{0, -2.0}, {1, 3.0}}, -kInf, 1.0},
         {cardinality({{0, -1}, {1, 1}}, 0.0)}, false},
        {"fixing row first", {kB, kB, kB}, {{{0, 7.0}, {1, 2.0}, {2, 2.0}}, -kInf, 5.0},
         {Linear{{{0, 1.0}}, 0.0, 0.0}}, true},
        {"dependent sets", {kB, kB, kB, kB}, {{{0, 3.0}, {1, 5.0}, {2, 4.0}, {3, 6.0}}, -kInf, 10.0},
         {cardinality({{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 2.0), cardinality({{1, 1}, {3, 1}}, 1.0)}, false},
        // Lower side only: 3x0 + 4x1 + 5x2 >= 6 reads with every item
        // complemented (capacity 12 - 6): at least two of them.
        {"lower side", {kB, kB, kB}, {{{0, 3.0}, {1, 4.0}, {2, 5.0}}, 6.0, kInf},
         {cardinality({{0, -1}, {1, -1}, {2, -1}}, -2.0)}, false},
        // ... and >= 10 leaves room for no item to be out: three fixing rows.
        {"lower side, all fixed", {kB, kB, kB}, {{{0, 3.0}, {1, 4.0}, {2, 5.0}}, 10.0, kInf},
         {Linear{{{2, 1.0}}, 1.0, 1.0}, Linear{{{1, 1.0}}, 1.0, 1.0}, Linear{{{0, 1.0}}, 1.0, 1.0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutsModel m(c.types, {c.row}, CutOptions{1});
        const Derivation d = derive(m);
        EXPECT_EQ(d.examined, 1);
        EXPECT_EQ(d.derived, static_cast<int>(c.want.size()));
        EXPECT_EQ(m.stats(kMinlpCutKnapsack).rootCuts, d.derived);
        ASSERT_EQ(d.rows.size(), c.want.size());
        // Order matters most for the lower side 10: the capacity is 12 - 10 = 2, each weight
        // exceeds it, and the fixing rows come heaviest first, x2, x1, x0.
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_TRUE(same(d.rows[i], c.want[i])) << "row " << i;
        EXPECT_EQ(d.debug.find("  -- No useful knapsack cuts exist.\n") != std::string::npos, c.noUseful) << d.debug;
    }
}

TEST(KnapsackRoot, DriverCountsAndDebugTrace) {
    // Each row leads to a different trace: the first yields two covers, in the second 1 + 1 stays
    // below 5, and the third has a single item. That makes 2 covers from 3 constraints.
    CutsModel m({kB, kB, kB, kB}, {{{{0, 3.0}, {1, 5.0}, {2, 4.0}, {3, 6.0}}, -kInf, 10.0},
                                   {{{0, 1.0}, {1, 1.0}}, -kInf, 5.0},
                                   {{{0, 2.0}}, -kInf, 1.0}},
                CutOptions{2});
    KnapStore store(m);
    int wanted = -1;
    // The report is compared as a whole, so anything printed earlier has to go first.
    m.out.clear();
    const std::string debug = written([&](FILE* f) {
        quarix::CUTSderiveRoot(4, 3, m.qc, m.qc->prob.jacValues, store.s, 1, f, &wanted);
    });
    EXPECT_EQ(m.out, "Quarix derived 2 knapsack covers after examining 3 constraints\n");
    EXPECT_EQ(wanted, 1);
    EXPECT_NE(debug.find("CUTSaddKnapsack is considering 3 candidate constraints.\n"), std::string::npos);
    EXPECT_NE(debug.find("  -- Added an extended dependent set cover inequality. NumNnz = 4\n"), std::string::npos);
    EXPECT_NE(debug.find("  -- Added another 1 dependent set covers. NumNnz = 2\n"), std::string::npos);
    EXPECT_NE(debug.find("  -- No useful knapsack cuts exist.\n"), std::string::npos);   // all fit
    EXPECT_NE(debug.find("  -- Candidate ignored, too short.\n"), std::string::npos);  // one item
    // A single item is passed over before any fixing row.
    EXPECT_EQ(storeRows(store).size(), 2u);
}

TEST(KnapsackRoot, UnsatisfiableRowStopsTheDerivation) {
    // x0 + x1 >= 3 cannot hold; the row after it is not examined.
    CutsModel m({kB, kB, kB}, {{{{0, 3.0}, {1, 5.0}, {2, 4.0}}, -kInf, 6.0},
                               {{{0, 1.0}, {1, 1.0}}, 3.0, kInf},
                               {{{1, 3.0}, {2, 5.0}, {0, 4.0}}, -kInf, 6.0}},
                CutOptions{1});
    m.out.clear();
    const Derivation d = derive(m, 0);
    // The count includes the third row although its cover is not derived. That row has the weights
    // of row 0 on other variables and would give a second cover, so derived == 1 shows the stop.
    EXPECT_EQ(d.examined, 3);
    EXPECT_EQ(d.derived, 1);
    EXPECT_EQ(m.out, "WARNING -- constraint 1 may be unsatisfiable, continuing.\n"
                     "  Knapsack cut analysis detected infeasibility.\n");
    EXPECT_EQ(d.debug, "");
}

TEST(KnapsackRoot, FormMovesOtherVariablesAndFixedBinaries) {
    // 3x0 + 5x1 + 4x2 + y <= 7 with y in [1, 4]: capacity 6; x3 fixed at 1
    // with coefficient 2 lowers it, x4 fixed at 0 leaves it unchanged.
    CutsModel m({kB, kB, kB, kC, kB, kB}, {{{{0, 3.0}, {1, 5.0}, {2, 4.0}, {3, 1.0}, {4, 2.0}, {5, 9.0}}, -kInf, 9.0}},
                CutOptions{1});
    // By index, variable 3 is y and enters with its least value 1, variable 4 is fixed at 1 and
    // variable 5 at 0. The capacity is 9 - 1*1 - 2*1 - 9*0 = 6, which leaves the cover of three.
    QxProblemData& p = m.qc->prob;
    p.xLoBnds[3] = 1.0;
    p.xUpBnds[3] = 4.0;
    p.xLoBnds[4] = p.xUpBnds[4] = 1.0;
    p.xLoBnds[5] = p.xUpBnds[5] = 0.0;
    const Derivation d = derive(m);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_TRUE(same(d.rows[0], cardinality({{0, 1}, {1, 1}, {2, 1}}, 1.0)));
    // A free continuous variable rules the row out.
    p.xLoBnds[3] = -kInf;
    p.xUpBnds[3] = kInf;
    // y has no finite least value now, so no capacity can be formed, and the row does not even
    // count as examined.
    const Derivation none = derive(m);
    EXPECT_EQ(none.examined, 0);
    EXPECT_TRUE(none.rows.empty());
}

TEST(KnapsackRoot, CandidateCapAndTimeLimit) {
    // One row more than the cap of 10000. The rows are identical, yet each stores its own cover:
    // duplicates are not merged.
    std::vector<Row> rows(10001, Row{{{0, 3.0}, {1, 5.0}, {2, 4.0}}, -kInf, 6.0});
    CutsModel m({kB, kB, kB}, rows, CutOptions{1});
    const Derivation d = derive(m, 0);
    EXPECT_EQ(d.examined, 10000);
    EXPECT_EQ(d.derived, 10000);
    // A limit of zero is already used up before the first row, so the same model now yields
    // nothing.
    m.qc->opt.mip_maxtimereal = 0.0;
    const Derivation late = derive(m, 0);
    EXPECT_EQ(late.examined, 0);
    EXPECT_EQ(late.derived, 0);
    EXPECT_TRUE(late.rows.empty());
}

TEST(KnapsackLifted, ThePointOfTheExampleGetsTheLiftedCover) {
    CutsModel m({kB, kB, kB}, {{{{0, 3.0}, {1, 4.0}, {2, 5.0}}, -kInf, 6.0}}, CutOptions{2});
    NodePool pool(m.qc);
    // Items 0 and 1 weigh 7 > 6, so x0 + x1 <= 1. With x2 = 1 only capacity 1 is left and neither
    // fits, so x2 is lifted with coefficient 1. The point gives 0.75 + 0.5 + 0.25 = 1.5, a
    // violation of 0.5.
    const std::vector<double> x{0.75, 0.5, 0.25};
    EXPECT_EQ(quarix::CUTSaddLiftedKnapsack(m.qc, m.qc, x.data(), nullptr, nullptr, pool.pool, 1), 0);
    const std::vector<Linear> cuts = poolRows(pool.pool);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_TRUE(same(cuts[0], cardinality({{0, 1}, {1, 1}, {2, 1}}, 1.0)));
    EXPECT_NEAR(cuts[0].at(x) - cuts[0].up, 0.5, 1e-12);
    EXPECT_EQ(m.stats(kMinlpCutKnapsack).nodeCuts, 1);
    EXPECT_EQ(m.stats(kMinlpCutKnapsack).sepCalls, 1);
}

TEST(KnapsackLifted, ComplementedItemsAndEqualityRows) {
    // 3x0 - 4x1 + 5x2 <= 2 is the example with x1 complemented; the
    // equality row beside it is never separated.
    CutsModel m({kB, kB, kB}, {{{{0, 3.0}, {1, -4.0}, {2, 5.0}}, -kInf, 2.0},
                               {{{0, 3.0}, {1, 4.0}, {2, 5.0}}, 6.0, 6.0}},
                CutOptions{2});
    NodePool pool(m.qc);
    // With 1 - x1 = 0.5 this is the same point in complemented form, and x0 + (1 - x1) + x2 <= 1
    // turns back into x0 - x1 + x2 <= 0. The equality row would give a second violated cover, so a
    // single cut shows that it was left alone.
    const std::vector<double> x{0.75, 0.5, 0.25};
    quarix::CUTSaddLiftedKnapsack(m.qc, m.qc, x.data(), nullptr, nullptr, pool.pool, 1);
    const std::vector<Linear> cuts = poolRows(pool.pool);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_TRUE(same(cuts[0], cardinality({{0, 1}, {1, -1}, {2, 1}}, 0.0)));
}

TEST(KnapsackLifted, PointsAHairOutsideTheBoxStillGetACut) {
    // x0 just above 1 gives the cover problem no negative profit.
    CutsModel m({kB, kB, kB}, {{{{0, 3.0}, {1, 4.0}, {2, 5.0}}, -kInf, 6.0}}, CutOptions{2});
    NodePool pool(m.qc);
    const std::vector<double> x{1.0 + 1e-7, 0.5, 0.1};
    quarix::CUTSaddLiftedKnapsack(m.qc, m.qc, x.data(), nullptr, nullptr, pool.pool, 1);
    const std::vector<Linear> cuts = poolRows(pool.pool);
    ASSERT_EQ(cuts.size(), 1u);
    // The lifted cover is violated by about 0.6 and the plain cover x0 + x1 <= 1 by about 0.5, so
    // the threshold accepts both.
    EXPECT_GT(cuts[0].at(x) - cuts[0].up, 0.4);
}

TEST(KnapsackLifted, SkipIntervalAndItsAutomaticUpdate) {
    // The last option sets the skip interval to 5. A call whose final argument is 0 only advances
    // the counter until five have been skipped; the sixth separates and resets the counter to 0.
    CutsModel m({kB, kB, kB}, {{{{0, 3.0}, {1, 4.0}, {2, 5.0}}, -kInf, 6.0}}, CutOptions{2, 0, 0, 0, 0, 0, 5});
    NodePool pool(m.qc);
    const std::vector<double> x{0.75, 0.5, 0.25};
    quarix::CUTSaddLiftedKnapsack(m.qc, m.qc, x.data(), nullptr, nullptr, pool.pool, 1);
    for (int call = 1; call <= 5; ++call) {
        quarix::CUTSaddLiftedKnapsack(m.qc, m.qc, x.data(), nullptr, nullptr, pool.pool, 0);
        EXPECT_EQ(m.stats(kMinlpCutKnapsack).skipCounter, call);
    }
    EXPECT_EQ(m.stats(kMinlpCutKnapsack).sepCalls, 1);
    quarix::CUTSaddLiftedKnapsack(m.qc, m.qc, x.data(), nullptr, nullptr, pool.pool, 0);
    EXPECT_EQ(m.stats(kMinlpCutKnapsack).sepCalls, 2);
    EXPECT_EQ(m.stats(kMinlpCutKnapsack).skipCounter, 0);
    // Automatic: a separation without a cut (an integral point) sets 32.
    m.set(CutOptions{2});
    // This point satisfies the row, so no valid cover can be violated there and the separation
    // ends without a cut.
    const std::vector<double> integral{1.0, 0.0, 0.0};
    quarix::CUTSaddLiftedKnapsack(m.qc, m.qc, integral.data(), nullptr, nullptr, pool.pool, 1);
    EXPECT_EQ(m.stats(kMinlpCutKnapsack).skipInterval, 32);
}

TEST(KnapsackLifted, DriverRunsItAtTheNodes) {
    CutsModel m({kB, kB, kB}, {{{{0, 3.0}, {1, 4.0}, {2, 5.0}}, -kInf, 6.0}}, CutOptions{2});
    NodePool pool(m.qc);
    const std::vector<double> x{0.75, 0.5, 0.25};
    // The expected result is -1 together with one cut in the pool, so this value does not mean
    // that nothing was added.
    EXPECT_EQ(quarix::CUTSseparate(m.qc, m.qc, 0, pool.pool, x.data(), nullptr, nullptr, 1), -1);
    EXPECT_EQ(quarix::poolGetNumCuts(pool.pool), 1);
}

// Every root row and every lifted cut holds at every binary point of the
// row; a lifted cut in the pool is violated at the point.
TEST(KnapsackValidity, RandomRowsAndPoints) {
    // A fixed seed and plain remainders instead of library distributions give the same trials on
    // every platform.
    std::mt19937 rng(1357);
    for (int trial = 0; trial < 60; ++trial) {
        // Between 2 and 12 variables, which keeps the full enumeration below at 4096 points or
        // fewer.
        const int n = 2 + static_cast<int>(rng() % 11);
        Row row{{}, -kInf, kInf};
        double positive = 0.0;
        for (int j = 0; j < n; ++j) {
            double a = 1.0 + rng() % 9;
            if (rng() % 4 == 0) a = -a;  // complemented item
            row.terms.push_back({j, a});
            if (a > 0) positive += a;
        }
        // positive is the largest activity the row can reach, and the factor runs from 0.2 to
        // 0.794, so a nonzero maximum always exceeds the right-hand side. With positive = 20 and
        // factor 0.5 the bound is 10. As rhs is never negative, the origin stays feasible.
        const double rhs = std::floor(positive * (0.2 + 0.6 * (rng() % 100) / 100.0));
        // Each fifth trial states the same row negated, with a lower side only: a*x <= rhs becomes
        // -a*x >= -rhs. The feasible points do not change.
        if (trial % 5 == 4) row.lo = -rhs; else row.up = rhs;
        if (trial % 5 == 4) for (auto& t : row.terms) t.second = -t.second;
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<int> types(n, kB);
        CutsModel m(types, {row}, CutOptions{2});
        const Derivation d = derive(m, 0);
        NodePool pool(m.qc);
        std::vector<double> x(n);
        for (int round = 0; round < 4; ++round) {
            // About a fifth of the coordinates are 0 or 1, the others lie in [0, 0.999]. The point
            // need not satisfy the row.
            for (double& v : x) v = (rng() % 5 == 0) ? static_cast<double>(rng() % 2) : (rng() % 1000) / 1000.0;
            // Cuts from earlier rounds were separated at other points and need not be violated
            // here, so only those added from this index on are checked.
            const int before = quarix::poolGetNumCuts(pool.pool);
            quarix::CUTSaddLiftedKnapsack(m.qc, m.qc, x.data(), nullptr, nullptr, pool.pool, 1);
            const std::vector<Linear> cuts = poolRows(pool.pool);
            for (size_t i = before; i < cuts.size(); ++i) EXPECT_GT(cuts[i].at(x) - cuts[i].up, 0.001);
        }
        std::vector<Linear> all = d.rows;
        for (const Linear& c : poolRows(pool.pool)) all.push_back(c);
        const Linear model{std::map<int, double>(), row.lo, row.up};
        // Bit j of s is the value of variable j, so the s printed on a failure identifies the
        // point.
        for (uint32_t s = 0; s < (1u << n); ++s) {
            std::vector<double> b(n);
            double act = 0.0;
            for (int j = 0; j < n; ++j) {
                b[j] = (s >> j) & 1u;
                act += row.terms[j].second * b[j];
            }
            // The coefficients are small integers, so act is exact and needs no tolerance.
            if (act > row.up || act < row.lo) continue;
            for (const Linear& r : all) {
                const double v = r.at(b);
                ASSERT_LE(v, r.up + 1e-9) << "point " << s;
                // Fixing rows are bounded on both sides, so the lower side is tested too; for
                // covers it is -DBL_MAX and holds trivially.
                ASSERT_GE(v, r.lo - 1e-9) << "point " << s;
            }
        }
        (void)model;
    }
}
