// Quicksorts with carried arrays, counting sorts and the triplet sort.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "context/context.h"
#include "context/sort.h"

using namespace quarix;

// Runs the library's sorts on fixed and seeded random arrays and checks both the order and the
// record of where each entry came from. The quicksort tests start the carried array as 0, 1, 2,
// ..., so that afterwards carried[i] names the input place of the key at i. The counting sorts
// return the same kind of permutation, while sortTripletsCsr returns its inverse: pos[k] is the
// sorted place of input entry k. The triplet tests need a context, which Ctx owns, and the random
// one takes std::stable_sort as its reference.
TEST(QuickSort, PartExampleCarriesIndices) {
    double keys[] = {3, 1, 2};
    int32_t carried[] = {0, 1, 2};
    quickSortDoubleIdx(keys, carried, 0, 2);
    EXPECT_EQ(std::vector<double>(keys, keys + 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(std::vector<int32_t>(carried, carried + 3), (std::vector<int32_t>{1, 2, 0}));
}

TEST(QuickSort, RandomInputWithTiesKeepsPairs) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> d(-20, 20);
    // Keys have only 41 possible values, so 500 entries must contain ties. With n = 1 and n = 3
    // the sorted range is a single entry, with n = 2 it is the whole array.
    for (int n : {1, 2, 3, 10, 500}) {
        std::vector<int32_t> ki(n), ci(n);
        std::vector<double> kd(n);
        std::vector<int32_t> cd(n);
        for (int i = 0; i < n; ++i) {
            ki[i] = d(rng);
            ci[i] = i;
            kd[i] = d(rng) * 0.25;
            cd[i] = i;
        }
        const std::vector<int32_t> ki0 = ki;
        const std::vector<double> kd0 = kd;
        // Sort a middle range only: the outside stays.
        const int lo = n > 2 ? 1 : 0, hi = n > 2 ? n - 2 : n - 1;
        quickSortIntIdx(ki.data(), ci.data(), lo, hi);
        quickSortDoubleIdx(kd.data(), cd.data(), lo, hi);
        for (int i = 0; i < n; ++i) {
            // Equal keys may end up in either order, so the test asks only that each key still
            // sits beside the index it started with.
            EXPECT_EQ(ki[i], ki0[ci[i]]);
            EXPECT_EQ(kd[i], kd0[cd[i]]);
            if (i < lo || i > hi) {
                EXPECT_EQ(ci[i], i);
                EXPECT_EQ(cd[i], i);
            }
        }
        EXPECT_TRUE(std::is_sorted(ki.begin() + lo, ki.begin() + hi + 1));
        EXPECT_TRUE(std::is_sorted(kd.begin() + lo, kd.begin() + hi + 1));
        // The pair check alone would accept one index used twice among equal keys; comparing a
        // sorted copy with 0..n-1 rules that out.
        std::vector<int32_t> perm = ci;
        std::sort(perm.begin(), perm.end());
        for (int i = 0; i < n; ++i) EXPECT_EQ(perm[i], i);
    }
    // An empty or inverted range does nothing.
    int32_t k[] = {2, 1}, c[] = {0, 1};
    quickSortIntIdx(k, c, 1, 0);
    EXPECT_EQ(k[0], 2);
}

namespace {

// Thread body: sorts the keys n, n-1, ..., 1 with both quicksorts and returns arg if both results
// ascend, else null. The arrays live on the heap, which leaves the small stack to the frames of
// the sorts. The int behind arg must outlive the thread; the test joins before its n goes away.
void* sortReversed(void* arg) {
    const int n = *static_cast<int*>(arg);
    std::vector<int32_t> keys(n), carried(n);
    std::vector<double> dkeys(n);
    for (int i = 0; i < n; ++i) {
        keys[i] = n - i;
        dkeys[i] = n - i;
        carried[i] = i;
    }
    quickSortIntIdx(keys.data(), carried.data(), 0, n - 1);
    // The first call has already permuted carried. It only travels along here, and its content is
    // not examined.
    quickSortDoubleIdx(dkeys.data(), carried.data(), 0, n - 1);
    bool ok = std::is_sorted(keys.begin(), keys.end()) && std::is_sorted(dkeys.begin(), dkeys.end());
    return ok ? arg : nullptr;
}

}  // namespace

// Reverse-ordered input drives the first-key pivot to one-element splits; a
// depth-first recursion into the large side would need thousands of frames.
// The sort runs on a thread with a small stack.
TEST(QuickSort, ReverseOrderedInputDoesNotRecurseDeeply) {
    int n = 30000;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 KiB over 30000 keys is less than 9 bytes each, so a recursion with one frame per key
    // could not fit.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    // Fatal on failure, because the join below needs a thread that exists.
    ASSERT_EQ(pthread_create(&t, &attr, sortReversed, &n), 0);
    void* result = nullptr;
    pthread_join(t, &result);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(result, &n);
}

// Ordered comparisons with NaN are false, so no particular order can be expected of these keys.
// The test asks only that the sort ends and that the carried indices are still 0 to 5, each once.
TEST(QuickSort, NanKeysStayInRange) {
    double keys[] = {2.0, std::nan(""), 1.0, std::nan(""), 0.5, 3.0};
    int32_t carried[] = {0, 1, 2, 3, 4, 5};
    quickSortDoubleIdx(keys, carried, 0, 5);
    std::vector<int32_t> perm(carried, carried + 6);
    std::sort(perm.begin(), perm.end());
    EXPECT_EQ(perm, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

// Keys (2, 1, 2, 1) give perm (1, 3, 0, 2): stable.
TEST(CountingSort, StablePermutationInEveryVariant) {
    // The keys 0, 1, 2 occur 0, 2 and 2 times, so key 1 starts at place 0 and key 2 at place 2.
    // Entries 1 and 3 fill places 0 and 1, entries 0 and 2 fill places 2 and 3.
    const int32_t k0[] = {2, 1, 2, 1};
    int32_t sorted[4], perm[4], counts[3];
    countingSortInt(k0, sorted, perm, counts, 3, 4);
    EXPECT_EQ(std::vector<int32_t>(perm, perm + 4), (std::vector<int32_t>{1, 3, 0, 2}));
    EXPECT_EQ(std::vector<int32_t>(sorted, sorted + 4), (std::vector<int32_t>{1, 1, 2, 2}));

    int64_t perm64[4], counts64[3];
    int32_t sorted32[4];
    countingSortByKey32(k0, sorted32, perm64, counts64, 3, 4);
    EXPECT_EQ(std::vector<int64_t>(perm64, perm64 + 4), (std::vector<int64_t>{1, 3, 0, 2}));
    // The permutation is optional in this variant: with null only the sorted keys are written.
    countingSortByKey32(k0, sorted32, nullptr, counts64, 3, 4);
    EXPECT_EQ(std::vector<int32_t>(sorted32, sorted32 + 4), (std::vector<int32_t>{1, 1, 2, 2}));

    // Keys based at 1: (3, 2, 3, 2) in 1..3.
    const int64_t k1[] = {3, 2, 3, 2};
    int64_t sorted64[4];
    // These are the keys of k0 plus one, so the permutation is the same. counts64 still has 3
    // slots for a largest key of 3, which is why the base has to be 1 here.
    countingSortByKey(nullptr, k1, sorted64, perm64, counts64, 3, 4);
    EXPECT_EQ(std::vector<int64_t>(perm64, perm64 + 4), (std::vector<int64_t>{1, 3, 0, 2}));
    EXPECT_EQ(std::vector<int64_t>(sorted64, sorted64 + 4), (std::vector<int64_t>{2, 2, 3, 3}));
}

namespace {

// Owns a context for one test. The destructor also runs when a failed ASSERT leaves the test
// early, so the context is freed on that path too.
struct Ctx {
    QX_context* qc = QXL_new();
    ~Ctx() { QXL_free(&qc); }
};

}  // namespace

// The triplets (1,0,1), (0,2,2), (1,0,3) sort to input entries 1, 0, 2. The two at (1,0) then
// merge to the value 1 + 3 = 4, and nnz drops from 3 to 2.
TEST(TripletSort, PartExampleWithMerge) {
    Ctx c;
    int32_t a[] = {1, 0, 1}, b[] = {0, 2, 0};
    double v[] = {1, 2, 3};
    int64_t pos[3] = {0, 0, 0}, nnz = 3;
    sortTripletsCsr(c.qc, 1, 2, 3, &nnz, a, b, v, pos);
    EXPECT_EQ(nnz, 2);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 1);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(v[0], 2.0);
    EXPECT_EQ(v[1], 4.0);
    // The positions refer to the order before merging: input entry 2 keeps place 2, although only
    // two triplets remain.
    EXPECT_EQ(std::vector<int64_t>(pos, pos + 3), (std::vector<int64_t>{1, 0, 2}));
}

// The indices 4 and 7 are the largest that the dimensions 5 and 8 allow, and merging is on with
// nothing to merge.
TEST(TripletSort, SingleEntryIsUntouched) {
    Ctx c;
    int32_t a[] = {4}, b[] = {7};
    double v[] = {1.5};
    int64_t pos[1] = {0}, nnz = 1;
    sortTripletsCsr(c.qc, 1, 5, 8, &nnz, a, b, v, pos);
    EXPECT_EQ(nnz, 1);
    EXPECT_EQ(a[0], 4);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(v[0], 1.5);
    EXPECT_EQ(pos[0], 0);
}

// Random triplets with repeats: the order is (a, b, original index), the
// positions invert it, merging sums repeated positions, and the order alone
// is that order. Trials 10-12 come already in order (repeats included),
// where nothing may move; the last ones have many short rows, with one
// long enough for the merge sort in trial 15.
TEST(TripletSort, RandomInputAgainstStableSort) {
    Ctx c;
    std::mt19937 rng(31);
    for (int trial = 0; trial < 16; ++trial) {
        const bool shortRows = trial >= 13;
        // Trial 0 puts 5 entries on at most 1 x 2 positions, so repeats are certain. The short-row
        // trials spread 150, 170 and 190 entries over 60 rows, about three each.
        const int nA = shortRows ? 60 : 1 + trial, nB = shortRows ? 7 : 2 + 2 * trial,
                  n = shortRows ? 150 + 20 * (trial - 13) : 5 + 20 * trial;
        std::uniform_int_distribution<int> da(0, nA - 1), db(0, nB - 1);
        std::vector<int32_t> a(n), b(n);
        std::vector<double> v(n);
        std::vector<std::pair<int32_t, int32_t>> pairs(n);
        for (int k = 0; k < n; ++k) pairs[k] = {da(rng), db(rng)};
        // Entries 0, 3, ..., 57 all move to row 5, which gives that row at least 20 entries.
        if (trial == 15)
            for (int k = 0; k < 20; ++k) pairs[3 * k] = {5, db(rng)};
        if (trial >= 10 && !shortRows) std::sort(pairs.begin(), pairs.end());
        for (int k = 0; k < n; ++k) {
            a[k] = pairs[k].first;
            b[k] = pairs[k].second;
            // Distinct whole numbers show which entry went where, and their sums are exact in
            // double, so merged values can be compared with equality.
            v[k] = k + 1;
        }
        // idx[q] becomes the input index of the entry at sorted place q. Stability makes the input
        // index the last tie-breaker.
        std::vector<int> idx(n);
        for (int k = 0; k < n; ++k) idx[k] = k;
        std::stable_sort(idx.begin(), idx.end(),
                         [&](int x, int y) { return std::tie(a[x], b[x]) < std::tie(a[y], b[y]); });
        // The map iterates by (a, b), the same order the merged triplets must have, so the two can
        // be walked side by side below.
        std::map<std::pair<int, int>, double> sums;
        for (int k = 0; k < n; ++k) sums[{a[k], b[k]}] += v[k];

        // The order alone, the triplets left where they are.
        std::vector<int64_t> order(n, -1);
        // order starts at -1, so a place left unwritten would show even when the input is already
        // sorted.
        const bool moved = sortedTripletOrder(c.qc, nA, nB, n, a.data(), b.data(), order.data());
        for (int q = 0; q < n; ++q) ASSERT_EQ(order[q], idx[q]);
        // idx ascends only if it is the identity, so the return value must tell whether any entry
        // changes place.
        EXPECT_EQ(moved, !std::is_sorted(idx.begin(), idx.end()));

        for (int merge = 0; merge < 2; ++merge) {
            for (int withValues = 0; withValues < 2; ++withValues) {
                // The sort works in place, so each of the four combinations starts from fresh
                // copies. Null values are allowed with and without merging.
                std::vector<int32_t> sa = a, sb = b;
                std::vector<double> sv = v;
                std::vector<int64_t> pos(n, 0);
                int64_t nnz = n;
                sortTripletsCsr(c.qc, merge, nA, nB, &nnz, sa.data(), sb.data(), withValues ? sv.data() : nullptr,
                                pos.data());
                // This holds for merge = 1 as well, since pos describes the order before repeats
                // are summed.
                for (int q = 0; q < n; ++q) ASSERT_EQ(pos[idx[q]], q);
                if (!merge) {
                    ASSERT_EQ(nnz, n);
                    for (int q = 0; q < n; ++q) {
                        EXPECT_EQ(sa[q], a[idx[q]]);
                        EXPECT_EQ(sb[q], b[idx[q]]);
                        if (withValues) { EXPECT_EQ(sv[q], v[idx[q]]); }
                    }
                } else {
                    ASSERT_EQ(nnz, static_cast<int64_t>(sums.size()));
                    int q = 0;
                    for (const auto& e : sums) {
                        EXPECT_EQ(sa[q], e.first.first);
                        EXPECT_EQ(sb[q], e.first.second);
                        if (withValues) { EXPECT_EQ(sv[q], e.second); }
                        ++q;
                    }
                }
            }
        }
    }
}
