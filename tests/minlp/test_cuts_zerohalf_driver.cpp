// Zero-half cuts through the driver's stores: the single-row rule at the
// root into the linear-row store, and the node filters, the skip interval
// and the hand-over to the pool.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "cuts_test_util.h"
#include "minlp/cuts_zerohalf.h"

using namespace minlptest;

namespace {

// Builds tiny models with hand-computable rows and compares the zero-half cuts derived from them
// with worked results. At the root, cuts are derived from single model rows into a linear-row
// store, and storedRows copies them out for exact comparison. At the nodes, fillRows builds a row
// set which, together with a point, goes to the input filter or the separator; the checks then
// read the pool and the per-family counters. Those counters live in the model, so successive calls
// on one model build on each other, and the order of calls within a test matters.
struct StoredRow {
    std::vector<int> cols;
    std::vector<double> coefs;
    double lo, up;
};

// Column indices and values of all entries sit in shared arrays, so an entry is cut out by its
// start and length. Its bounds are instead looked up through entry->row.
std::vector<StoredRow> storedRows(const Store& store) {
    std::vector<StoredRow> rows;
    for (int e = 0; e < quarix::LINCONSgetNumEntries(store.s); ++e) {
        const LINCONSentry* entry = quarix::LINCONSgetEntry(store.s, e);
        EXPECT_EQ(entry->family, kMinlpCutZeroHalf);
        const int at = quarix::LINCONSentryColStart(entry), len = quarix::LINCONSentryLength(entry);
        rows.push_back({{quarix::LINCONSgetColIndices(store.s) + at, quarix::LINCONSgetColIndices(store.s) + at + len},
                        {quarix::LINCONSgetValues(store.s) + at, quarix::LINCONSgetValues(store.s) + at + len},
                        quarix::LINCONSgetRowLoBnds(store.s)[entry->row],
                        quarix::LINCONSgetRowUpBnds(store.s)[entry->row]});
    }
    return rows;
}

// A row set as the gathering makes it.
void fillRows(QX_context* ctx, MINLPcutRows& r, const std::vector<Row>& rows) {
    const int count = static_cast<int>(rows.size());
    r.count = count;
    // The two pointer arrays must exist before the loop, which hangs one index array and one value
    // array per row into them. An empty row gets length 0 and copies nothing.
    quarix::allocPtrArray(ctx, reinterpret_cast<void***>(&r.columns), count);
    quarix::allocPtrArray(ctx, reinterpret_cast<void***>(&r.coefs), count);
    quarix::allocIntArray(ctx, &r.length, count);
    quarix::allocDoubleArray(ctx, &r.loBnds, count);
    quarix::allocDoubleArray(ctx, &r.upBnds, count);
    for (int k = 0; k < count; ++k) {
        r.length[k] = static_cast<int>(rows[k].terms.size());
        r.loBnds[k] = rows[k].lo;
        r.upBnds[k] = rows[k].up;
        quarix::allocIntArray(ctx, &r.columns[k], r.length[k]);
        quarix::allocDoubleArray(ctx, &r.coefs[k], r.length[k]);
        for (int e = 0; e < r.length[k]; ++e) {
            r.columns[k][e] = rows[k].terms[e].first;
            r.coefs[k][e] = rows[k].terms[e].second;
        }
    }
}

// At (0.5, 0.5, 0.5) each row is tight. Their sum is 2x0 + 2x1 + 2x2 <= 3; halving and rounding
// down gives x0 + x1 + x2 <= 1, which the point violates with 1.5.
const std::vector<Row> kTriangle{{{{0, 1.0}, {1, 1.0}}, -kInf, 1.0},
                                 {{{1, 1.0}, {2, 1.0}}, -kInf, 1.0},
                                 {{{0, 1.0}, {2, 1.0}}, -kInf, 1.0}};

}  // namespace

TEST(ZeroHalfRoot, SingleRowRule) {
    struct Case {
        std::vector<int> types;
        Row row;
        std::vector<double> coefs;  // the stored row, empty for none
        double up;
        int examined;
    };
    // Dividing 2x0 + 2x1 <= 3 by 2 leaves 1.5, rounded down to 1. With 4 on the right the division
    // is exact, so nothing is gained and no row is stored. A finite lower bound is used by
    // negating the row: >= -3 becomes -2x0 - 2x1 <= 3, hence -x0 - x1 <= 1. Rows with a continuous
    // column or a fractional coefficient do not even count as examined.
    const Case cases[] = {
        {{kI, kI}, {{{0, 2.0}, {1, 2.0}}, -kInf, 3.0}, {1.0, 1.0}, 1.0, 1},
        {{kI, kI}, {{{0, 2.0}, {1, 2.0}}, -kInf, 4.0}, {}, 0.0, 1},
        {{kI, kI}, {{{0, 2.0}, {1, 3.0}}, -kInf, 5.0}, {}, 0.0, 1},
        {{kI, kI}, {{{0, 2.0}, {1, 2.0}}, -3.0, kInf}, {-1.0, -1.0}, 1.0, 1},
        {{kI, kI}, {{{0, 2.0}, {1, 2.0}}, -kInf, -3.0}, {}, 0.0, 1},  // negative rhs: no divisor from it
        {{kI, kC}, {{{0, 2.0}, {1, 2.0}}, -kInf, 3.0}, {}, 0.0, 0},
        {{kI, kI}, {{{0, 2.0}, {1, 2.5}}, -kInf, 3.0}, {}, 0.0, 0},
        {{kI, kI}, {{{0, 4.0}, {1, 4.0}}, -kInf, 6.0}, {1.0, 1.0}, 1.0, 1},  // gcd 2 first
    };
    for (const Case& c : cases) {
        CutsModel m(c.types, {c.row});
        Store store(m);
        // Starting at -1 shows that the call writes both counts, even when the result is zero.
        int examined = -1, derived = -1;
        quarix::CUTSderiveZeroHalf(m.qc, m.qc->prob.jacValues, store.s, &examined, &derived);
        SCOPED_TRACE(c.row.up);
        EXPECT_EQ(examined, c.examined);
        const std::vector<StoredRow> rows = storedRows(store);
        EXPECT_EQ(derived, static_cast<int>(rows.size()));
        EXPECT_EQ(m.stats(kMinlpCutZeroHalf).rootCuts, c.examined > 0 ? derived : 0);
        if (c.coefs.empty()) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        // The assertion must stop the test here, since the checks below index rows[0].
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].cols, (std::vector<int>{0, 1}));
        EXPECT_EQ(rows[0].coefs, c.coefs);
        EXPECT_EQ(rows[0].up, c.up);
        // A stored cut is one-sided with an upper bound, also when it came from the lower bound of
        // its row.
        EXPECT_EQ(rows[0].lo, -DBL_MAX);
    }
}

TEST(ZeroHalfRoot, AtMostTenThousandCandidates) {
    // One row more than the limit. The rows are identical, yet each examined one yields its own
    // cut, so duplicates are not merged here.
    std::vector<Row> rows(10001, Row{{{0, 2.0}, {1, 2.0}}, -kInf, 3.0});
    CutsModel m({kI, kI}, rows);
    Store store(m);
    int examined = -1, derived = -1;
    quarix::CUTSderiveZeroHalf(m.qc, m.qc->prob.jacValues, store.s, &examined, &derived);
    EXPECT_EQ(examined, 10000);
    EXPECT_EQ(derived, 10000);
}

TEST(ZeroHalfRoot, DriverPrintsTheCounts) {
    CutOptions o;
    o.zerohalf = 1;
    // The first row gives x0 + x1 <= 2, as 5 / 2 rounds down to 2. The second is examined but
    // yields nothing, which keeps the two printed counts apart.
    CutsModel m({kI, kI}, {{{{0, 2.0}, {1, 2.0}}, -kInf, 5.0}, {{{0, 1.0}, {1, -1.0}}, -kInf, 1.0}}, o);
    Store store(m);
    // Discards output from the setup, so that the exact comparison below sees the driver's line
    // alone.
    m.take();
    int wanted = -1;
    EXPECT_EQ(quarix::CUTSderiveRoot(2, 2, m.qc, m.qc->prob.jacValues, store.s, 0, nullptr, &wanted), 0);
    EXPECT_EQ(m.take(), "Quarix derived 1 zero-half cut after examining 2 constraints\n");
    EXPECT_EQ(wanted, 0);  // zero-half cuts at the root ask for no node cuts
    const std::vector<StoredRow> rows = storedRows(store);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].coefs, (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(rows[0].up, 2.0);
}

TEST(ZeroHalfRoot, ReachedTimeLimitLeavesDerivedAtZero) {
    CutsModel m({kI, kI}, {{{{0, 2.0}, {1, 2.0}}, -kInf, 3.0}});
    // A limit of zero has already been reached when the call starts. The same row gives a cut in
    // SingleRowRule, so the zero comes from the limit.
    m.qc->opt.mip_maxtimereal = 0.0;
    Store store(m);
    int examined = -1, derived = -1;
    quarix::CUTSderiveZeroHalf(m.qc, m.qc->prob.jacValues, store.s, &examined, &derived);
    EXPECT_EQ(derived, 0);
    EXPECT_EQ(quarix::LINCONSgetNumRows(store.s), 0);
}

TEST(ZeroHalfNode, RowFilters) {
    CutsModel m({kI, kI, kI, kC}, {{{{0, 1.0}}, -kInf, 3.0}});
    const std::vector<double> x{0.5, 0.5, 0.5, 0.5};
    // Infinite bounds have no integer form; they show up below as -1000000000 and 1000000000 in
    // the separator's bound arrays.
    m.qc->prob.xLoBnds[2] = -1e20;
    m.qc->prob.xUpBnds[2] = 1e20;
    RowSet set;
    fillRows(m.qc, set.rows,
             {{{{0, 1.0}, {1, 1.0}}, 0.0, 1.0},        // ranged: dropped
              {{{0, 1.0}, {1, 1.0}}, 1.0, 1.0},        // equality: 'E', rhs 1
              {{{0, 1.0}, {1, 1.0}}, -kInf, 1.5},      // 'L', rhs ceil 2
              {{{0, 1.0}, {1, 1.0}}, 0.5, kInf},       // 'G', rhs floor 0
              {{{0, 1.0}, {1, 1.0}}, -kInf, kInf},     // free: dropped
              {{{0, 1.0}, {2, 1.0}}, -kInf, 1.0},      // unbounded variable: dropped
              {{{0, 1.0}, {3, 1.0}}, -kInf, 1.0},      // continuous: dropped
              {{{0, 2.5}, {1, 1.0}}, -kInf, 3.0},      // fractional coefficient: dropped
              {{{0, 3e9}, {1, 1.0}}, -kInf, 3e9},      // beyond 32 bits: dropped
              {{{0, 1.0}, {1, 1.0}}, -kInf, 0.5},      // violated at x: dropped
              {{}, -kInf, 1.0}});                      // empty: dropped
    quarix::ZHinputArrays w;
    ASSERT_EQ(quarix::zhInputFromRows(m.qc, &set.rows, x.data(), &w), 3);
    EXPECT_EQ(w.sourceRow, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(w.sense, (std::vector<char>{'E', 'L', 'G'}));
    // Right-hand sides are rounded outwards, 1.5 up to 2 for 'L' and 0.5 down to 0 for 'G', which
    // only loosens the row and so keeps it valid.
    EXPECT_EQ(w.rhs, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(w.start, (std::vector<int>{0, 2, 4}));
    // Bounds are kept for all four columns, including those whose rows were dropped, so column
    // indices need no renumbering.
    EXPECT_EQ(w.lb, (std::vector<int>{0, 0, -1000000000, 0}));
    EXPECT_EQ(w.ub, (std::vector<int>{3, 3, 1000000000, 3}));
}

TEST(ZeroHalfNode, LongRowSetsPassTheMiddleOver) {
    CutsModel m({kB, kB}, {{{{0, 1.0}, {1, 1.0}}, -kInf, 1.0}});
    // The model has one constraint, so the set holds 5001 rows. The first row and the last 2000
    // are kept: index 0, then 3001 to 5000.
    const int count = m.qc->prob.numCons + 5000;
    RowSet set;
    fillRows(m.qc, set.rows, std::vector<Row>(count, Row{{{0, 1.0}, {1, 1.0}}, -kInf, 1.0}));
    const std::vector<double> x{0.5, 0.5};
    quarix::ZHinputArrays w;
    ASSERT_EQ(quarix::zhInputFromRows(m.qc, &set.rows, x.data(), &w), 1 + 2000);
    EXPECT_EQ(w.sourceRow[0], 0);
    EXPECT_EQ(w.sourceRow[1], 1 + 3000);
    EXPECT_EQ(w.sourceRow.back(), count - 1);
}

TEST(ZeroHalfNode, CutsReachThePoolAndTheIntervalFollowsTheResult) {
    // A factor of -1 selects the automatic interval, while 5 fixes it whatever the search finds.
    for (int skipfactor : {-1, 5}) {
        CutOptions o;
        o.zerohalf = 2;
        o.skipfactor = skipfactor;
        CutsModel m({kB, kB, kB}, kTriangle, o);
        NodePool pool(m.qc);
        RowSet set;
        fillRows(m.qc, set.rows, kTriangle);
        const std::vector<double> half{0.5, 0.5, 0.5};
        EXPECT_EQ(quarix::CUTSaddZeroHalf(m.qc, m.qc, half.data(), pool.pool, &set.rows, 1), 0);
        EXPECT_GE(quarix::poolGetNumCuts(pool.pool), 1);
        EXPECT_GE(m.stats(kMinlpCutZeroHalf).nodeCuts, 1);
        EXPECT_EQ(m.stats(kMinlpCutZeroHalf).sepCalls, 1);
        if (skipfactor == 5) {
            EXPECT_EQ(m.stats(kMinlpCutZeroHalf).skipInterval, 5);
        }

        // At an integer point nothing is found: the automatic interval is 32.
        const std::vector<double> corner{1.0, 0.0, 0.0};
        // With 1 as the last argument this call searches at once although the interval may be 5;
        // SkipCounterAndEmptyRowSets passes 0 to have calls skipped.
        EXPECT_EQ(quarix::CUTSaddZeroHalf(m.qc, m.qc, corner.data(), pool.pool, &set.rows, 1), 0);
        EXPECT_EQ(m.stats(kMinlpCutZeroHalf).skipInterval, skipfactor == -1 ? 32 : 5);
        EXPECT_EQ(m.stats(kMinlpCutZeroHalf).sepCalls, 2);
    }
}

TEST(ZeroHalfNode, SkipCounterAndEmptyRowSets) {
    CutOptions o;
    o.zerohalf = 2;
    o.skipfactor = 3;
    CutsModel m({kB, kB, kB}, kTriangle, o);
    NodePool pool(m.qc);
    RowSet set;
    fillRows(m.qc, set.rows, kTriangle);
    const std::vector<double> half{0.5, 0.5, 0.5};
    // With an interval of 3, three calls only raise the counter to 1, 2 and 3. The fourth finds it
    // full, resets it to 0 and performs the first real separation.
    for (int call = 1; call <= 3; ++call) {
        quarix::CUTSaddZeroHalf(m.qc, m.qc, half.data(), pool.pool, &set.rows, 0);
        EXPECT_EQ(m.stats(kMinlpCutZeroHalf).skipCounter, call);
    }
    quarix::CUTSaddZeroHalf(m.qc, m.qc, half.data(), pool.pool, &set.rows, 0);
    EXPECT_EQ(m.stats(kMinlpCutZeroHalf).skipCounter, 0);
    EXPECT_EQ(m.stats(kMinlpCutZeroHalf).sepCalls, 1);

    o.skipfactor = -1;
    // Setting the options also restarts the counters: sepCalls was 1 above and is 0 below. A call
    // with an empty row set is not counted as a separation, but lengthens the automatic interval
    // like a search without cuts.
    m.set(o);
    RowSet empty;
    quarix::CUTSaddZeroHalf(m.qc, m.qc, half.data(), pool.pool, &empty.rows, 1);
    EXPECT_EQ(m.stats(kMinlpCutZeroHalf).skipInterval, 32);
    EXPECT_EQ(m.stats(kMinlpCutZeroHalf).sepCalls, 0);
}

TEST(ZeroHalfNode, DriverRunsTheSeparatorAtNodes) {
    CutOptions o;
    o.zerohalf = 2;
    // No row set is passed in this test, so the driver has to gather the triangle from the model's
    // own constraints.
    CutsModel m({kB, kB, kB}, kTriangle, o);
    NodePool pool(m.qc);
    const std::vector<double> half{0.5, 0.5, 0.5};
    EXPECT_EQ(quarix::CUTSseparate(m.qc, m.qc, 1, pool.pool, half.data(), nullptr, nullptr, 1), 0);
    EXPECT_EQ(m.stats(kMinlpCutZeroHalf).sepCalls, 1);
    EXPECT_GE(m.stats(kMinlpCutZeroHalf).nodeCuts, 1);
}
