// Clique cuts: the root derivation into the linear-row store and the row
// selection and cut limit of the node separator.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "cuts_test_util.h"

using namespace minlptest;

namespace {

// Runs the derivation on the values in prob.jacValues and returns the number of derived cuts. It
// expects success, so a run that should stop early has to call CUTSaddCliqueRoot itself. The start
// value -1 shows up in the caller's checks if the count is not written.
int deriveRoot(CutsModel& m, Store& store, int* examined) {
    int derived = -1;
    EXPECT_EQ(quarix::CUTSaddCliqueRoot(m.qc, m.qc->prob.jacValues, 0, nullptr, store.s, examined, &derived), 0);
    return derived;
}

}  // namespace

TEST(CutsCliqueRoot, PairwiseConflictsGiveTheTriangleClique) {
    // No two of the three binaries can be 1 together, so x0 + x1 + x2 <= 1 is valid although no
    // single row states it. The point (0.5, 0.5, 0.5) meets each pair row with 1 but gives 1.5 in
    // the clique.
    CutsModel m({kB, kB, kB}, {{{{0, 1.0}, {1, 1.0}}, -kInf, 1.0},
                               {{{1, 1.0}, {2, 1.0}}, -kInf, 1.0},
                               {{{0, 1.0}, {2, 1.0}}, -kInf, 1.0}});
    Store store(m);
    int examined = -1;
    const int derived = deriveRoot(m, store, &examined);
    EXPECT_EQ(examined, 3);
    ASSERT_GE(derived, 1);
    EXPECT_EQ(m.stats(kMinlpCutClique).rootCuts, derived);
    bool triangle = false;
    // The number and order of the derived cuts are left open. The family is checked on each entry,
    // while one entry of length 3 with the right contents is enough for the triangle.
    for (int e = 0; e < quarix::LINCONSgetNumEntries(store.s); ++e) {
        const LINCONSentry* entry = quarix::LINCONSgetEntry(store.s, e);
        EXPECT_EQ(entry->family, kMinlpCutClique);
        // The entry's column start indexes both the column and the value array, while the row
        // bounds below are indexed by entry->row.
        const int at = quarix::LINCONSentryColStart(entry);
        if (quarix::LINCONSentryLength(entry) != 3) continue;
        std::vector<int> cols(quarix::LINCONSgetColIndices(store.s) + at,
                              quarix::LINCONSgetColIndices(store.s) + at + 3);
        // Sorting the copy makes the comparison independent of the stored order. The values need
        // no matching reordering because the three are compared with the same 1.0.
        std::sort(cols.begin(), cols.end());
        const double* v = quarix::LINCONSgetValues(store.s) + at;
        triangle = triangle || (cols == std::vector<int>{0, 1, 2} && v[0] == 1.0 && v[1] == 1.0 && v[2] == 1.0 &&
                                quarix::LINCONSgetRowUpBnds(store.s)[entry->row] == 1.0 &&
                                quarix::LINCONSgetRowLoBnds(store.s)[entry->row] == -DBL_MAX);
    }
    EXPECT_TRUE(triangle);
}

TEST(CutsCliqueRoot, OnlyAllIntegerLinearRowsAreExamined) {
    // x0 + x1 + x2 <= 1 over binaries is examined; x0 + x1 + y <= 1 and the
    // quadratic row are not.
    CutsModel m({kB, kB, kB, kC}, {{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, -kInf, 1.0},
                                   {{{0, 1.0}, {1, 1.0}, {3, 1.0}}, -kInf, 1.0},
                                   {{{1, 1.0}}, -kInf, 1.0, 0.0, Form::kQuadratic}});
    Store store(m);
    int examined = -1;
    deriveRoot(m, store, &examined);
    EXPECT_EQ(examined, 1);
}

TEST(CutsCliqueRoot, AtMostTenThousandRowsByIndex) {
    // The rows are identical and 2000 more than the limit, so the count is of rows looked at, not
    // of distinct conflicts.
    std::vector<Row> rows(12000, Row{{{0, 1.0}, {1, 1.0}}, -kInf, 1.0});
    CutsModel m({kB, kB}, rows);
    Store store(m);
    int examined = -1;
    deriveRoot(m, store, &examined);
    EXPECT_EQ(examined, 10000);
}

TEST(CutsCliqueRoot, ReachedTimeLimitLeavesTheCountsAtZero) {
    CutsModel m({kB, kB}, {{{{0, 1.0}, {1, 1.0}}, -kInf, 1.0}});
    // A limit of zero seconds has already been reached at the first check.
    m.qc->opt.mip_maxtimereal = 0.0;
    Store store(m);
    int examined = -1, derived = -1;
    // The counts start at -1, so the zeros below prove that they are written even when the call
    // returns -1.
    EXPECT_EQ(quarix::CUTSaddCliqueRoot(m.qc, m.qc->prob.jacValues, 0, nullptr, store.s, &examined, &derived), -1);
    EXPECT_EQ(examined, 0);
    EXPECT_EQ(derived, 0);
}

TEST(CutsCliqueNode, RowsWithOneEntryOrALargeRightHandSideAreNotHandedOver) {
    // 2 x0 + x1 <= 3, x0 <= 1, x0 + x1 <= 1, x1 + x2 <= 1 (not usable: violated).
    CutsModel m({kB, kB, kB}, {{{{0, 2.0}, {1, 1.0}}, -kInf, 3.0},
                               {{{0, 1.0}}, -kInf, 1.0},
                               {{{0, 1.0}, {1, 1.0}}, -kInf, 1.0},
                               {{{1, 1.0}, {2, 1.0}}, -kInf, 1.0}});
    // The row values at x are 1.5 <= 3, 0.5 <= 1, 1.0 <= 1 (active) and 1.25 > 1 (violated). Only
    // the third row has two entries, a small right-hand side and no violation.
    const std::vector<double> x{0.5, 0.5, 0.75};
    RowSet s;
    ASSERT_EQ(quarix::CUTSgatherRows(m.qc, m.qc, &s.rows, nullptr, x.data(), quarix::kGatherModelRows), 0);
    std::vector<int> selected(s.rows.count);
    // The fourth argument picks the rule: 1 for cliques, 0 for MIR. The result lists positions in
    // the gathered set, which need not be model row numbers, so the row is recognized by its
    // columns.
    const int n = quarix::cutsSelectRows(m.qc, &s.rows, x.data(), 1, selected.data());
    ASSERT_EQ(n, 1);
    EXPECT_EQ(s.columns(selected[0]), (std::vector<int>{0, 1}));
    EXPECT_EQ(s.rows.upBnds[selected[0]], 1.0);
    // The MIR rule keeps every usable row with a finite upper bound.
    EXPECT_EQ(quarix::cutsSelectRows(m.qc, &s.rows, x.data(), 0, selected.data()), 3);
}

TEST(CutsCliqueNode, OnlyTheFirstTenCutsAreOffered) {
    CutsModel m({kB, kB}, {});
    NodePool pool(m.qc);
    const std::vector<double> x{0.75, 0.75};
    // Fifteen distinct cuts k x0 + k x1 <= k, all violated but the fifth.
    std::vector<std::vector<std::pair<int, double>>> cuts;
    std::vector<double> rhs;
    // At (0.75, 0.75) cut k has the value 1.5k against k, a violation of 0.5k. The fifth has 7.5
    // against 10 and is satisfied.
    for (int k = 1; k <= 15; ++k) {
        cuts.push_back({{0, double(k)}, {1, double(k)}});
        rhs.push_back(k == 5 ? 2.0 * k : double(k));
    }
    CutList list(m.qc, cuts, rhs);
    quarix::cutsOfferCliqueCuts(m.qc, m.qc, pool.pool, &list.list, x.data());
    // The limit counts cuts offered, not cuts accepted: the satisfied fifth uses up one of the ten
    // places, and the eleventh does not replace it.
    EXPECT_EQ(quarix::poolGetNumCuts(pool.pool), 9);
    EXPECT_EQ(m.stats(kMinlpCutClique).nodeCuts, 9);
    // The list itself is not shortened.
    EXPECT_EQ(list.list.count, 15);
}

TEST(CutsCliqueNode, NoCutFoundSetsTheAutomaticIntervalTo32) {
    // A point that satisfies every clique: nothing to cut off.
    CutsModel m({kB, kB, kB}, {{{{0, 1.0}, {1, 1.0}}, -kInf, 1.0},
                               {{{1, 1.0}, {2, 1.0}}, -kInf, 1.0}});
    NodePool pool(m.qc);
    // Both rows are active with value 1, and x0 and x2 are not in conflict, so no larger clique
    // exists that could be violated.
    const std::vector<double> x{0.0, 1.0, 0.0};
    RowSet s;
    ASSERT_EQ(quarix::CUTSgatherRows(m.qc, m.qc, &s.rows, pool.pool, x.data(), quarix::kGatherModelRows), 0);
    EXPECT_EQ(quarix::CUTSaddClique(m.qc, m.qc, x.data(), nullptr, nullptr, pool.pool, &s.rows, 1), 0);
    EXPECT_EQ(m.stats(kMinlpCutClique).sepCalls, 1);
    EXPECT_EQ(m.stats(kMinlpCutClique).skipInterval, 32);
    EXPECT_EQ(quarix::poolGetNumCuts(pool.pool), 0);
}
