// The linear-row store: appends, row entries and their chain, the copy into
// a subproblem's rows and the dump.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

#include "context/cut_hash.h"
#include "minlp/minlp.h"
#include "minlp_models.h"

using namespace minlptest;

namespace {

// Lets the unique_ptr release the store through LINCONSfree instead of delete, so each test gives
// it back even when an ASSERT leaves the test early.
struct StoreRelease {
    void operator()(MINLPlinCons* s) const { quarix::LINCONSfree(s); }
};
using StorePtr = std::unique_ptr<MINLPlinCons, StoreRelease>;

// Gives each test its own empty store over 8 variables. The store is built from the context's
// handle, so ctx has to stay declared before store: members are constructed in that order and
// destroyed in reverse, which frees the store while its context still exists.
class MinlpLinCons : public ::testing::Test {
protected:
    MinlpLinCons() : store(quarix::LINCONScreate(8, 3, ctx.qc)) {}

    // One row as a cut separator adds it: its entry, then the row.
    int addCut(int family, std::vector<int> cols, std::vector<double> vals, double lo, double up) {
        const int len = static_cast<int>(cols.size());
        // The entry is made before its row is appended, so the row and start positions it reports
        // are those the row is about to take. It is kept as an index because the entry table can
        // move when it grows.
        const int e = quarix::LINCONSnewEntry(store.get(), family, len);
        quarix::LINCONShashEntry(store.get(), quarix::LINCONSgetEntry(store.get(), e), len, cols.data(), vals.data());
        // Row numbers count from 0 within the added block, so a single row has zeros here whatever
        // the store already holds.
        const std::vector<int> rows(cols.size(), 0);
        quarix::LINCONSaddRows(1, &lo, &up, len, rows.data(), cols.data(), vals.data(), store.get());
        return e;
    }

    qxtest::ApiContext ctx;
    StorePtr store;
};

}  // namespace

TEST_F(MinlpLinCons, NewStoreIsEmpty) {
    MINLPlinCons* s = store.get();
    EXPECT_EQ(quarix::LINCONSgetNumRows(s), 0);
    EXPECT_EQ(quarix::LINCONSgetNumNonzeros(s), 0);
    EXPECT_EQ(quarix::LINCONSgetNumEntries(s), 0);
    // An empty store has no last entry, so a caller has to test for null before it starts a walk
    // along the chain.
    EXPECT_EQ(quarix::LINCONSgetLastEntry(s), nullptr);
    EXPECT_EQ(s->capacity, 100);
    EXPECT_EQ(written([&](FILE* f) { quarix::LINCONSdump(f, s, ""); }),
              "--- BEGIN DUMP of MINLP linear constraints -----------\n"
              "  Number of variables   = 8\n"
              "  Number of constraints = 0\n"
              "  Number of nonzeroes = 0\n"
              "---   END DUMP of MINLP linear constraints -----------\n");
}

TEST_F(MinlpLinCons, BlockRowsAreShiftedBehindTheStoredOnes) {
    const std::vector<double> lo(5, 0.0), up(5, 1.0);
    const std::vector<int> rows{0, 1, 2, 3, 4}, cols{0, 1, 2, 3, 4};
    const std::vector<double> vals{1, 1, 1, 1, 1};
    quarix::LINCONSaddRows(5, lo.data(), up.data(), 5, rows.data(), cols.data(), vals.data(), store.get());
    const double lo2[] = {-1.0, 2.0}, up2[] = {3.0, 4.0};
    const int rows2[] = {0, 1, 1}, cols2[] = {6, 7, 2};
    const double vals2[] = {2.5, -1.0, 0.5};
    quarix::LINCONSaddRows(2, lo2, up2, 3, rows2, cols2, vals2, store.get());
    EXPECT_EQ(quarix::LINCONSgetNumRows(store.get()), 7);
    EXPECT_EQ(quarix::LINCONSgetNumNonzeros(store.get()), 8);
    // The second block's rows 0, 1, 1 land behind five stored rows and become 5, 6, 6. Column
    // numbers are not shifted: the 7 below stays 7.
    EXPECT_EQ(std::vector<int>(store->rowIndex + 5, store->rowIndex + 8), (std::vector<int>{5, 6, 6}));
    EXPECT_EQ(quarix::LINCONSgetColIndices(store.get())[6], 7);
    EXPECT_EQ(quarix::LINCONSgetValues(store.get())[5], 2.5);
    EXPECT_EQ(quarix::LINCONSgetRowLoBnds(store.get())[5], -1.0);
    EXPECT_EQ(quarix::LINCONSgetRowUpBnds(store.get())[6], 4.0);
}

TEST_F(MinlpLinCons, EntriesChainAndTheTableGrows) {
    // The modulo keeps both columns within the 8 variables; i = 7 gives columns 7 and 0. These
    // cuts leave 99 rows and 99 * 2 = 198 nonzeros.
    for (int i = 0; i < 99; ++i) addCut(kMinlpCutClique, {i % 8, (i + 1) % 8}, {1.0, 1.0}, -DBL_MAX, 1.0);
    EXPECT_EQ(store->capacity, 100);  // the 99th entry (index 98) fits
    const int e = addCut(kMinlpCutKnapsack, {0, 3, 5}, {2.0, 3.0, 4.0}, -DBL_MAX, 6.0);
    EXPECT_EQ(e, 99);
    // Growth comes with the 100th entry, at index 99, and doubles the table.
    EXPECT_EQ(store->capacity, 200);
    MINLPlinCons* s = store.get();
    // -1 marks the oldest entry and ends the chain.
    EXPECT_EQ(quarix::LINCONSentryPrev(quarix::LINCONSgetEntry(s, 0)), -1);
    EXPECT_EQ(quarix::LINCONSentryPrev(quarix::LINCONSgetEntry(s, 1)), 0);
    const LINCONSentry* last = quarix::LINCONSgetLastEntry(s);
    ASSERT_EQ(last, quarix::LINCONSgetEntry(s, 99));  // re-aimed into the grown table
    EXPECT_EQ(quarix::LINCONSentryRow(last), 99);
    EXPECT_EQ(quarix::LINCONSentryLength(last), 3);
    // The 99 earlier cuts hold two nonzeros each, so this one starts at 198 in both the column and
    // the value arrays.
    EXPECT_EQ(quarix::LINCONSentryColStart(last), 198);
    EXPECT_EQ(quarix::LINCONSentryValStart(last), 198);
    const int cols[] = {0, 3, 5};
    const double vals[] = {2.0, 3.0, 4.0};
    EXPECT_EQ(quarix::LINCONSentryHashKey(last), quarix::cutHashKey(3, cols, vals));
    // MINLPrun's walk: newest to oldest.
    std::vector<int> seen;
    for (int i = last->index; i >= 0; i = quarix::LINCONSentryPrev(quarix::LINCONSgetEntry(s, i))) seen.push_back(i);
    ASSERT_EQ(seen.size(), 100u);
    for (int k = 0; k < 100; ++k) EXPECT_EQ(seen[k], 99 - k);
}

TEST_F(MinlpLinCons, CopyRowsBehindASubproblemsOwn) {
    addCut(kMinlpCutClique, {1, 2}, {1.0, 1.0}, -DBL_MAX, 1.0);
    addCut(kMinlpCutZeroHalf, {0, 4, 7}, {1.0, -2.0, 1.0}, -3.0, 5.0);
    // Sized for a subproblem with 10 rows and 4 nonzeros of its own plus the two cuts with 2 + 3
    // nonzeros: 12 rows and 9 nonzeros. The -9 fill reveals a write in front of the offset.
    std::vector<int> marks(12, 0), rowIdx(9, -9), colIdx(9, -9);
    std::vector<double> lo(12, 0.0), up(12, 0.0), vals(9, 0.0);
    quarix::LINCONScopyRows(store.get(), 10, 4, marks.data(), lo.data(), up.data(), rowIdx.data(), colIdx.data());
    quarix::LINCONScopyValues(store.get(), 4, vals.data());
    // Only the copied rows, 10 and 11, get a mark.
    EXPECT_EQ(marks, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(lo[10], -DBL_MAX);
    EXPECT_EQ(up[10], 1.0);
    EXPECT_EQ(lo[11], -3.0);
    EXPECT_EQ(std::vector<int>(rowIdx.begin() + 4, rowIdx.end()), (std::vector<int>{10, 10, 11, 11, 11}));
    EXPECT_EQ(std::vector<int>(colIdx.begin() + 4, colIdx.end()), (std::vector<int>{1, 2, 0, 4, 7}));
    // The second cut's values begin at 4 + 2 = 6, behind the subproblem's four and the first cut's
    // two.
    EXPECT_EQ(vals[6], 1.0);
    EXPECT_EQ(vals[7], -2.0);
    EXPECT_EQ(rowIdx[3], -9);
}

TEST_F(MinlpLinCons, DumpBoundForms) {
    // One row for each bound form: both finite, lower only, upper only, neither. A bound of
    // magnitude 1e20 already counts as infinite and is left out, but a row without a finite lower
    // bound prints its upper one regardless, so the last row shows 1e30.
    const double lo[] = {-1.0, 2.0, -1e20, -1e30}, up[] = {3.0, 1e20, 3.0, 1e30};
    const int rows[] = {0, 3}, cols[] = {1, 7};
    const double vals[] = {1.0, -0.5};
    quarix::LINCONSaddRows(4, lo, up, 2, rows, cols, vals, store.get());
    EXPECT_EQ(written([&](FILE* f) { quarix::LINCONSdump(f, store.get(), "linearisations"); }),
              "--- BEGIN DUMP of MINLP linear constraints -----------\n"
              "linearisations\n"
              "  Number of variables   = 8\n"
              "  Number of constraints = 4\n"
              "   -1.0000000000000000e+00 <= c[0] <=   3.0000000000000000e+00\n"
              "    2.0000000000000000e+00 <= c[1]\n"
              "                              c[2] <=   3.0000000000000000e+00\n"
              "                              c[3] <=   1.0000000000000000e+30\n"
              "  Number of nonzeroes = 2\n"
              "  jac[   0,   1] =   1.0000000000000000e+00\n"
              "  jac[   3,   7] =  -5.0000000000000000e-01\n"
              "---   END DUMP of MINLP linear constraints -----------\n");
}
