// The cut pool: its sizes and growth, the hash table, duplicate tests, the
// scope counts and the sort by activity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <set>
#include <vector>

#include "minlp_pool_util.h"

using namespace minlptest;

namespace {

// Cut i over 20 variables: two or three distinct columns and coefficients,
// so that no two of the first few thousand are equal.
void distinctCut(int i, std::vector<int>* cols, std::vector<double>* coefs) {
    *cols = {i % 20, (i / 20) % 20 == i % 20 ? (i % 20 + 1) % 20 : (i / 20) % 20};
    *coefs = {1.0 + (i % 7), 2.0 + i / 400};
}

// Lookup result as a vector. The array poolCutsWithKey returns belongs to the caller, so it is
// copied and then freed here. An unused slot gives a null array with n = 0, which becomes an empty
// vector.
std::vector<int> cutsWithKey(MINLPcutPool* pool, uint64_t key) {
    int n = -1;
    int* idx = quarix::poolCutsWithKey(pool, key, &n);
    std::vector<int> out(idx, idx + n);
    quarix::freeIntArray(&idx);
    return out;
}

}  // namespace

// The request is first brought into the range 1 to poolSizeLimit(). That value is the number of
// hash slots, and the pool gets ten cut slots for each of them.
TEST(MinlpCutPool, SizesOfARequest) {
    struct Row {
        int requested, slots, hashSlots;
    };
    // 1024 is cut down to 100, giving 1000 slots and 100 hash slots; 7 passes unchanged and gives
    // 70 and 7; 0 is raised to 1 and gives 10 and 1.
    for (const Row& r : {Row{1024, 1000, 100}, Row{7, 70, 7}, Row{100, 1000, 100}, Row{1, 10, 1}, Row{0, 10, 1}}) {
        SCOPED_TRACE(r.requested);
        PoolOf p(5, r.requested);
        EXPECT_EQ(p.pool->capacity, r.slots);
        EXPECT_EQ(p.pool->hashSlots, r.hashSlots);
        EXPECT_EQ(quarix::poolGetNumCuts(p.pool), 0);
        // The row starts hold one entry more than there are cuts, so even an empty pool has a
        // first entry, and it is 0.
        EXPECT_EQ(quarix::poolGetRowStarts(p.pool)[0], 0);
    }
    EXPECT_EQ(quarix::poolSizeLimit(), 100);
}

// A cut is made in two steps: poolReserveCut hands out the index with neutral values, then
// poolAddRow stores the entries and bounds under that index.
TEST(MinlpCutPool, ReservedSlot) {
    PoolOf p(3, 1);
    int i = -1;
    ASSERT_EQ(quarix::poolReserveCut(p.pool, &i), 0);
    EXPECT_EQ(i, 0);
    // All bits set stands for "no key yet"; the open bounds below exclude no point until the row
    // is stored.
    EXPECT_EQ(quarix::poolGetHashKey(p.pool, 0), ~uint64_t(0));
    EXPECT_EQ(quarix::poolGetLoBnd(p.pool, 0), -DBL_MAX);
    EXPECT_EQ(quarix::poolGetUpBnd(p.pool, 0), DBL_MAX);
    EXPECT_EQ(quarix::poolGetScope(p.pool, 0), 0);
    // A start of -1 marks a reserved slot whose row has not been written.
    EXPECT_EQ(quarix::poolGetRowStarts(p.pool)[0], -1);
    // A cut reserved without a key is not in the hash table.
    const int cols[] = {0, 2};
    const double coefs[] = {1.0, 1.0};
    ASSERT_EQ(quarix::poolAddRow(p.pool, 2, 0, cols, coefs, -DBL_MAX, 1.0), 0);
    EXPECT_EQ(quarix::poolHashSlotUsed(p.pool, quarix::poolGetHashKey(p.pool, 0)), 0);
    // The end of cut 0 is the start of the next one: 0 + 2 entries = 2.
    EXPECT_EQ(quarix::poolGetRowStarts(p.pool)[1], 2);
}

// A request of 100 gives 1000 slots, so the 1001st cut is the one that forces growth. Both the
// slots and the hash table double.
TEST(MinlpCutPool, GrowthKeepsEveryCutAndKey) {
    PoolOf p(20, 100);
    std::vector<uint64_t> keys;
    std::vector<int> cols;
    std::vector<double> coefs;
    for (int i = 0; i < 1001; ++i) {
        // With 1000 cuts stored the pool is exactly full but has not grown yet; growth waits for
        // the reservation that finds no slot.
        if (i == 1000) {
            EXPECT_EQ(p.pool->capacity, 1000);
            EXPECT_EQ(p.pool->hashSlots, 100);
        }
        distinctCut(i, &cols, &coefs);
        // Each cut gets its own upper bound, 1 + i, so a bound that ended up at another index
        // during growth would show below.
        EXPECT_EQ(p.add(cols, coefs, -DBL_MAX, 1.0 + i), i);
        keys.push_back(quarix::poolGetHashKey(p.pool, i));
    }
    EXPECT_EQ(p.pool->capacity, 2000);
    EXPECT_EQ(p.pool->hashSlots, 200);
    EXPECT_EQ(quarix::poolGetNumGlobalCuts(p.pool), 1001);
    const int* starts = quarix::poolGetRowStarts(p.pool);
    for (int i = 0; i < 1001; ++i) {
        // Cuts are filed by key modulo the number of hash slots, so going from 100 to 200 slots
        // moves some of them, and a lookup succeeds only if the table was refilled. The result may
        // also hold other cuts of the same slot, hence a search for i instead of a comparison with
        // a single index.
        const std::vector<int> found = cutsWithKey(p.pool, keys[i]);
        EXPECT_NE(std::find(found.begin(), found.end(), i), found.end()) << "cut " << i;
        distinctCut(i, &cols, &coefs);
        // The length of a cut is not stored here but follows from two neighbouring starts.
        ASSERT_EQ(starts[i + 1] - starts[i], 2);
        EXPECT_EQ(quarix::poolGetColIndices(p.pool)[starts[i] + 1], cols[1]);
        EXPECT_EQ(quarix::poolGetCoefs(p.pool)[starts[i] + 1], coefs[1]);
        EXPECT_EQ(quarix::poolGetUpBnd(p.pool, i), 1.0 + i);
    }
}

// The column and coefficient arrays grow by need: long cuts beyond their
// first room are all kept.
TEST(MinlpCutPool, LongCutsGrowTheEntryArrays) {
    const int n = 60;
    // A request of 2 gives 20 slots, so the 40 cuts outgrow the slots as well as the entry arrays,
    // which must hold 40 * 60 = 2400 entries.
    PoolOf p(n, 2);
    std::vector<int> cols(n);
    std::iota(cols.begin(), cols.end(), 0);
    const int64_t firstRoom = p.pool->entryRoom;
    for (int i = 0; i < 40; ++i) p.add(cols, std::vector<double>(n, 1.0 + i), -DBL_MAX, 1.0);
    EXPECT_GT(p.pool->entryRoom, firstRoom);
    EXPECT_EQ(p.pool->nonzeros, 40 * n);
    // Rows lie one after another without gaps: the last coefficient of cut 1 is at 1 * 60 + 59 =
    // 119 and must be 2.0.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(quarix::poolGetCoefs(p.pool)[i * n + n - 1], 1.0 + i);
}

// Over 100000 variables an empty pool of 1000 slots stays near a megabyte
// (its scratch array is most of it) instead of n entries per slot, and a
// cut over every variable is still stored whole.
TEST(MinlpCutPool, ManyVariablesTakeRoomByNeed) {
    const int n = 100000;
    PoolOf p(n, 1024);
    ASSERT_EQ(p.pool->capacity, 1000);
    // At most 16 entries per slot are set aside at the start, 16000 in all, where n per slot would
    // be 100 million.
    EXPECT_LE(p.pool->entryRoom, int64_t(16) * 1000);
    std::vector<int> cols(n);
    std::iota(cols.begin(), cols.end(), 0);
    std::vector<double> coefs(n, 1.0);
    // The last coefficient differs from the rest, so a row that was cut short or filled with a
    // constant would be noticed.
    coefs[n - 1] = 2.0;
    const int i = p.add(cols, coefs, -DBL_MAX, 1.0);
    // A short cut after the long one checks that the next row starts where the long one ended, at
    // 100000.
    const int second = p.add({3, 5}, {1.0, 1.0}, -DBL_MAX, 1.0);
    EXPECT_EQ(quarix::poolGetRowStarts(p.pool)[i + 1], n);
    EXPECT_EQ(quarix::poolGetCoefs(p.pool)[n - 1], 2.0);
    EXPECT_EQ(quarix::poolGetColIndices(p.pool)[quarix::poolGetRowStarts(p.pool)[second] + 1], 5);
    EXPECT_EQ(p.pool->nonzeros, n + 2);
}

TEST(MinlpCutPool, CutsSharingAHashSlot) {
    // 70 slots and 7 hash slots: the 30 cuts cause no growth, so the modulus stays 7 throughout
    // the test.
    PoolOf p(20, 7);
    std::vector<int> cols;
    std::vector<double> coefs;
    std::vector<std::vector<int>> bySlot(7);
    for (int i = 0; i < 30; ++i) {
        distinctCut(i, &cols, &coefs);
        p.add(cols, coefs, -DBL_MAX, 1.0);
        bySlot[quarix::poolGetHashKey(p.pool, i) % 7].push_back(i);
    }
    for (int s = 0; s < 7; ++s) {
        if (bySlot[s].empty()) continue;
        // The key of the first cut is enough to fetch the whole slot: the lookup gives every cut
        // filed there, in order of insertion. A caller looking for duplicates still has to compare
        // the cuts themselves.
        const uint64_t key = quarix::poolGetHashKey(p.pool, bySlot[s][0]);
        EXPECT_EQ(quarix::poolHashSlotUsed(p.pool, key), 1);
        EXPECT_EQ(cutsWithKey(p.pool, key), bySlot[s]);  // the earlier cut first
    }
    // Thirty cuts in seven slots must share at least one; the check keeps the test meaningful if
    // the numbers are changed.
    ASSERT_TRUE(std::any_of(bySlot.begin(), bySlot.end(), [](const std::vector<int>& v) { return v.size() > 1; }));

    PoolOf empty(3, 7);
    int n = -1;
    EXPECT_EQ(quarix::poolHashSlotUsed(empty.pool, 12345), 0);
    EXPECT_EQ(quarix::poolCutsWithKey(empty.pool, 12345, &n), nullptr);
    EXPECT_EQ(n, 0);
}

// Two cuts are the same when they have the same columns with exactly equal coefficients, in
// whatever order, and matching bounds. Bounds at or beyond the given infinity match each other
// whatever their size.
TEST(MinlpCutPool, SameCutCases) {
    PoolOf p(6, 1);
    const double inf = 1e20;
    struct Case {
        const char* name;
        std::vector<int> candCols;
        std::vector<double> candCoefs;
        double candLo, candUp;
        std::vector<int> storedCols;
        std::vector<double> storedCoefs;
        double storedLo, storedUp;
        int same;
    };
    // Coefficients are compared without a tolerance: 2 + 1e-15 is a different double from 2, so
    // that pair is not the same. 1e30 and 1e25 both exceed 1e20 and count as one infinity, while 5
    // against 1e30 does not match. Column 9 does not exist in a model of 6 variables, and the
    // answer is then 0.
    const std::vector<Case> cases = {
        {"other column order", {0, 3, 5}, {1, 2, 3}, -inf, 4, {5, 0, 3}, {3, 1, 2}, -inf, 4, 1},
        {"coefficient off by 1e-15", {0, 3}, {1, 2}, -inf, 4, {0, 3}, {1, 2 + 1e-15}, -inf, 4, 0},
        {"both upper bounds infinite", {1, 2}, {1, 1}, 0, 1e30, {1, 2}, {1, 1}, 0, 1e25, 1},
        {"one upper bound infinite", {1, 2}, {1, 1}, 0, 5, {1, 2}, {1, 1}, 0, 1e30, 0},
        {"lower bounds differ", {1, 2}, {1, 1}, 0, 5, {1, 2}, {1, 1}, 1, 5, 0},
        {"lengths differ", {1, 2}, {1, 1}, 0, 5, {1, 2, 3}, {1, 1, 1}, 0, 5, 0},
        {"other columns", {1, 2}, {1, 1}, 0, 5, {1, 4}, {1, 1}, 0, 5, 0},
        {"column outside the model", {1, 9}, {1, 1}, 0, 5, {1, 2}, {1, 1}, 0, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The upper bounds come before the lower ones in this call, candidate before stored in
        // each pair.
        EXPECT_EQ(quarix::poolIsSameCut(p.pool, p.qc, 6, int(c.candCols.size()), int(c.storedCols.size()),
                                        c.candCols.data(), c.candUp, c.storedUp, c.candLo, c.storedLo, inf,
                                        c.storedCols.data(), c.candCoefs.data(), c.storedCoefs.data()),
                  c.same);
        // The scratch array is left as it was found.
        EXPECT_TRUE(std::all_of(p.pool->scratch, p.pool->scratch + 6, [](double v) { return v == 0.0; }));
    }
}

TEST(MinlpCutPool, UnknownScopeGoesThroughTheLog) {
    PoolOf p(3, 1);
    const int i = p.add({0, 1}, {1.0, 1.0}, -DBL_MAX, 1.0);
    ASSERT_EQ(quarix::poolGetNumGlobalCuts(p.pool), 1);
    // Drops what was logged so far, so the comparison below sees only the message of poolSetScope.
    p.out.clear();
    testing::internal::CaptureStdout();
    quarix::poolSetScope(p.pool, i, 3);
    const std::string stdoutText = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.out, "ERROR: scope 3 of cut 0 is unknown.\n");
    EXPECT_EQ(stdoutText, "");
    // The unknown scope is stored all the same, but neither count changes: the cut stays counted
    // as global until a known scope is set.
    EXPECT_EQ(quarix::poolGetScope(p.pool, i), 3);
    EXPECT_EQ(quarix::poolGetNumGlobalCuts(p.pool), 1);
    EXPECT_EQ(quarix::poolGetNumLocalCuts(p.pool), 0);
    quarix::poolSetScope(p.pool, i, kPoolScopeLocal);
    EXPECT_EQ(quarix::poolGetNumLocalCuts(p.pool), 1);
}

// Without a pool the counts are 0 and the arrays null. The two calls that make cuts differ:
// poolReserveCut answers -1, poolNewHashedCut 0.
TEST(MinlpCutPool, NullPool) {
    int i = 7;
    EXPECT_EQ(quarix::poolGetNumCuts(nullptr), 0);
    EXPECT_EQ(quarix::poolGetNumLocalCuts(nullptr), 0);
    EXPECT_EQ(quarix::poolGetNumGlobalCuts(nullptr), 0);
    EXPECT_EQ(quarix::poolReserveCut(nullptr, &i), -1);
    EXPECT_EQ(quarix::poolNewHashedCut(nullptr, &i, 5), 0);
    EXPECT_EQ(quarix::poolGetColIndices(nullptr), nullptr);
    EXPECT_EQ(quarix::poolGetRowStarts(nullptr), nullptr);
    EXPECT_EQ(quarix::poolGetCoefs(nullptr), nullptr);
    EXPECT_EQ(quarix::poolGetLoBnds(nullptr), nullptr);
    EXPECT_EQ(quarix::poolGetUpBnds(nullptr), nullptr);
}

TEST(MinlpCutPool, CopyRowIntoASubproblem) {
    PoolOf p(8, 1);
    p.add({0, 1}, {1.0, 1.0}, -DBL_MAX, 1.0);
    // The second cut is the one copied, as its entries start at 2 in the pool; a copy that forgot
    // this offset would pick up the first cut's columns.
    const int i = p.add({7, 2, 4}, {2.0, -1.0, 0.5}, -3.0, 6.0);
    std::vector<int> marks(4, 0), rowIdx(6, -1), colIdx(6, -1);
    std::vector<double> lo(4, 0.0), up(4, 0.0), vals(6, 0.0);
    // 12 is the row number written beside each entry, 2 the place in marks and the bound arrays,
    // and 3 the first place in the row and column index arrays. poolCopyCoefs must get the same 3
    // for values and columns to line up.
    quarix::poolCopyRow(p.pool, i, 12, 2, 3, marks.data(), lo.data(), up.data(), rowIdx.data(), colIdx.data());
    quarix::poolCopyCoefs(p.pool, i, 3, vals.data());
    EXPECT_EQ(marks, (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(lo[2], -3.0);
    EXPECT_EQ(up[2], 6.0);
    EXPECT_EQ(rowIdx, (std::vector<int>{-1, -1, -1, 12, 12, 12}));
    EXPECT_EQ(colIdx, (std::vector<int>{-1, -1, -1, 7, 2, 4}));
    EXPECT_EQ(vals, (std::vector<double>{0, 0, 0, 2.0, -1.0, 0.5}));
}

// ---- Sort by activity -----------------------------------------------------

namespace {

// Eight cuts over four variables; at x = (1, 1, 1, 1) cuts 2 and 5 are
// violated and the others lie at distinct scaled distances, cut 7 with all
// coefficients zero (norm taken as 1e-6).
void fillSortPool(PoolOf& p) {
    // In the notes s is the row's value at x and d the distance to the nearer bound divided by the
    // Euclidean norm of the coefficients. For cut 4 that is min(0.5 - 0, 0 + 0.25) / sqrt(2),
    // about 0.18.
    p.add({0, 1}, {1, 1}, -DBL_MAX, 2.5);             // 0: s 2, d 0.5/sqrt2
    p.add({0}, {1}, 0.0, DBL_MAX);                    // 1: s 1, d 1
    p.add({0, 1, 2}, {1, 1, 1}, -DBL_MAX, 2.0);       // 2: s 3 > 2, violated
    p.add({3}, {2}, -DBL_MAX, 10.0);                  // 3: s 2, d 8/2 = 4
    p.add({1, 2}, {1, -1}, -0.25, 0.5);               // 4: s 0, d min(.5,.25)/sqrt2
    p.add({2, 3}, {1, 1}, 3.0, DBL_MAX);              // 5: s 2 < 3, violated
    p.add({2}, {3}, -DBL_MAX, 3.3);                   // 6: s 3, d 0.3/3 = 0.1
    p.add({0, 3}, {0, 0}, -DBL_MAX, 1e-8);            // 7: s 0, d 1e-8/1e-6 = 0.01
}

// Violated cuts first in their current order, then the others by
// increasing activity (distinct here).
std::vector<int> expectedOrder(const MINLPcutPool* pool) {
    std::vector<int> violated, rest;
    // Tags and activities are those of the last sort, so this must run after it. Walking the
    // pool's order keeps the violated cuts in the sequence they have there.
    for (int p = 0; p < pool->count; ++p) (pool->tag[pool->order[p]] == -1 ? violated : rest).push_back(pool->order[p]);
    std::stable_sort(rest.begin(), rest.end(),
                     [pool](int a, int b) { return pool->activity[a] < pool->activity[b]; });
    violated.insert(violated.end(), rest.begin(), rest.end());
    return violated;
}

std::vector<int> orderOf(const MINLPcutPool* pool) {
    const int* o = quarix::poolGetOrder(pool);
    return std::vector<int>(o, o + pool->count);
}

void expectInverse(const MINLPcutPool* pool) {
    // order maps a position to a cut and position maps a cut back; the sort has to update both
    // together.
    for (int p = 0; p < pool->count; ++p) EXPECT_EQ(pool->position[pool->order[p]], p);
}

}  // namespace

// The parameter is the number of threads the sort may use.
class MinlpPoolSort : public ::testing::TestWithParam<int> {};

TEST_P(MinlpPoolSort, ViolatedFirstThenByActivity) {
    PoolOf p(4, 1);
    p.qc->numThreadsInUse = GetParam();
    fillSortPool(p);
    const double x[] = {1, 1, 1, 1};
    testing::internal::CaptureStdout();
    quarix::poolSortCutsByActivity(p.pool, 4, x, 1e20);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Cuts 2 and 5 are violated and lead; the rest follow by distance: 0.01, 0.1, 0.18, 0.35, 1
    // and 4.
    EXPECT_EQ(orderOf(p.pool), (std::vector<int>{2, 5, 7, 6, 4, 0, 1, 3}));
    EXPECT_EQ(p.pool->tag[2], -1);
    EXPECT_EQ(p.pool->tag[5], -1);
    EXPECT_NEAR(p.pool->activity[7], 0.01, 1e-12);
    EXPECT_NEAR(p.pool->activity[3], 4.0, 1e-12);
    expectInverse(p.pool);
}

// A second sort starts from the first one's order: tag and activity are
// read by cut, whatever the position.
TEST_P(MinlpPoolSort, SortedPoolSortsAgain) {
    PoolOf p(4, 1);
    p.qc->numThreadsInUse = GetParam();
    fillSortPool(p);
    const double x1[] = {1, 1, 1, 1};
    quarix::poolSortCutsByActivity(p.pool, 4, x1, 1e20);
    const std::vector<int> before = orderOf(p.pool);
    // The second sort has to start from a shuffled order to test anything: position 2 now holds
    // cut 7, so a tag read by position would belong to another cut.
    ASSERT_EQ(before, (std::vector<int>{2, 5, 7, 6, 4, 0, 1, 3}));
    // At x = (2, 0, 0, 0) only cut 5 is violated; the others' scaled
    // distances: 2 0, 7 0.01, 4 0.18, 0 0.35, 6 1.1, 1 2, 3 5.
    const double x2[] = {2, 0, 0, 0};
    quarix::poolSortCutsByActivity(p.pool, 4, x2, 1e20);
    EXPECT_EQ(orderOf(p.pool), (std::vector<int>{5, 2, 7, 4, 0, 6, 1, 3}));
    EXPECT_EQ(p.pool->tag[5], -1);
    // At the new point cut 2 has the value 2, exactly its upper bound. Touching a bound is no
    // violation, so its tag turns from -1 to 1 and it leads the rest with distance 0.
    EXPECT_EQ(p.pool->tag[2], 1);
    expectInverse(p.pool);
}

INSTANTIATE_TEST_SUITE_P(Threads, MinlpPoolSort, ::testing::Values(1, 4));

TEST(MinlpPoolSortThreads, OneAndFourThreadsAgree) {
    std::vector<int> orders[2];
    int t = 0;
    for (int threads : {1, 4}) {
        // A request of 10 gives 100 slots, enough for the 90 cuts without growth.
        PoolOf p(20, 10);
        p.qc->numThreadsInUse = threads;
        std::vector<int> cols;
        std::vector<double> coefs;
        for (int i = 0; i < 90; ++i) {
            distinctCut(i, &cols, &coefs);
            // The bounds from 3 to 15 give both kinds of cut: cut 0 has the value 0.2 against 3,
            // while cut 19 has 11.4 against 9 and is violated.
            p.add(cols, coefs, -DBL_MAX, 3.0 + (i % 13));
        }
        std::vector<double> x(20);
        for (int j = 0; j < 20; ++j) x[j] = 0.1 * j;
        quarix::poolSortCutsByActivity(p.pool, 20, x.data(), 1e20);
        // Sorting again at the same point makes the threads start from an already sorted order.
        quarix::poolSortCutsByActivity(p.pool, 20, x.data() , 1e20);
        orders[t++] = orderOf(p.pool);
        EXPECT_EQ(orders[t - 1], expectedOrder(p.pool)) << threads;
    }
    // The complete orders must agree, including the sequence of the violated cuts and of equal
    // activities, which the comparison with expectedOrder takes from the pool itself.
    EXPECT_EQ(orders[0], orders[1]);
}

// Sizes beyond the 32-bit positions take the out-of-memory exit before any
// block is sized, in the pool and in the store alike.
TEST(MinlpCutPool, ImpossibleSizesTakeTheOutOfMemoryExit) {
    PoolOf p(4, 1);
    const int cols[] = {0, 1};
    const double coefs[] = {1.0, 1.0};
    int index = -1;
    ASSERT_EQ(quarix::poolReserveCut(p.pool, &index), 0);
    // Two more entries would end at INT32_MAX + 1, one past what a 32-bit position can hold.
    p.pool->nextPosition = INT32_MAX - 1;
    // qxGuard turns the out-of-memory exit into a return code the test can compare.
    EXPECT_EQ(quarix::qxGuard(p.qc, [&] { return quarix::poolAddRow(p.pool, 2, index, cols, coefs, 0.0, 1.0); }),
              QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(p.pool->rowStart[index], -1);  // nothing written
    p.pool->nextPosition = 0;

    const int32_t slots = p.pool->capacity, count = p.pool->count;
    // With count equal to capacity the pool looks full, so the reservation has to compute a larger
    // size, which no longer fits. The arrays behind it still have their real, small size, so the
    // true numbers are put back before p is used or released.
    p.pool->capacity = p.pool->count = INT32_MAX - 500;  // the next reservation must grow
    EXPECT_EQ(quarix::qxGuard(p.qc, [&] { return quarix::poolReserveCut(p.pool, &index); }), QX_RC_OUT_OF_MEMORY);
    p.pool->capacity = slots;
    p.pool->count = count;

    MINLPlinCons* store = quarix::LINCONScreate(4, 0, p.qc);
    // The same limit for the store: adding two rows to INT32_MAX - 1 goes past the 32-bit range.
    store->rows = INT32_MAX - 1;
    const double lo[] = {0, 0}, up[] = {1, 1};
    const int rows[] = {0, 1};
    EXPECT_EQ(quarix::qxGuard(p.qc, [&] {
                  quarix::LINCONSaddRows(2, lo, up, 2, rows, cols, coefs, store);
                  return 0;
              }),
              QX_RC_OUT_OF_MEMORY);
    // Still null: the size check came before the first allocation.
    EXPECT_EQ(store->rowLoBnds, nullptr);
    quarix::LINCONSfree(store);
}
