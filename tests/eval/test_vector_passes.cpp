// The passes of the evaluations and maps: one odd entry at any position, in
// the blocks of four or in the tail after them, decides the scans; the copy
// leaves every entry as a one-entry loop would; the walk of a map places
// every entry as a loop over the entries does, whatever its removals and
// whether or not its blocks are runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "eval/vector_passes.h"

namespace {

TEST(VectorPasses, OneOddEntryAnywhereDecides) {
    const double kOdd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
    for (int32_t n : {0, 1, 3, 4, 5, 8, 11}) {
        std::vector<double> v(n);
        for (int32_t i = 0; i < n; ++i) v[i] = i % 2 == 0 ? 1e300 * (i + 1) : -0.0;
        std::vector<int32_t> map(n);
        std::iota(map.begin(), map.end(), 0);
        EXPECT_TRUE(quarix::allEntriesFinite(v.data(), n)) << n;
        EXPECT_TRUE(quarix::identityMap(map.data(), n)) << n;
        std::vector<double> to(n, 7.0);
        quarix::copyEntries(v.data(), to.data(), n);
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(std::signbit(to[i]), std::signbit(v[i])) << n << " " << i;
        EXPECT_EQ(to, v) << n;
        for (int32_t at = 0; at < n; ++at) {
            for (double odd : kOdd) {
                std::vector<double> w = v;
                w[at] = odd;
                EXPECT_FALSE(quarix::allEntriesFinite(w.data(), n)) << n << " " << at;
            }
            std::vector<int32_t> moved = map;
            moved[at] = at == 0 ? -1 : at - 1;
            EXPECT_FALSE(quarix::identityMap(moved.data(), n)) << n << " " << at;
        }
    }
}

TEST(VectorPasses, MapWalkPlacesEveryEntryAsTheLoopDoes) {
    // Compaction maps with removals at the start, inside a block, at a
    // block's edge and at the end; a map with a block that is no run
    // (indices out of order) and one of a single run.
    const std::vector<std::vector<int32_t>> removedSets = {{}, {0, 1}, {5}, {7, 8}, {15, 16, 17}, {20}};
    std::vector<std::vector<int64_t>> maps;
    for (const auto& removed : removedSets) {
        std::vector<int64_t> map;
        int64_t next = 0;
        for (int32_t j = 0; j < 21; ++j)
            map.push_back(std::find(removed.begin(), removed.end(), j) != removed.end() ? -1 : next++);
        maps.push_back(map);
    }
    maps.push_back({1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    maps.push_back({3, 4, 5, 6, 7, 8, 9, 10});
    for (const auto& map : maps) {
        const int64_t n = static_cast<int64_t>(map.size());
        std::vector<double> from(n);
        for (int64_t j = 0; j < n; ++j) from[j] = 0.5 + static_cast<double>(j);
        std::vector<double> expected(n + 3, -1.0), got(n + 3, -1.0);
        std::vector<int32_t> removedSeen(n, 0), removedExpected(n, 0);
        for (int64_t j = 0; j < n; ++j) {
            if (map[j] >= 0) expected[map[j]] = from[j];
            else removedExpected[j] = 1;
        }
        quarix::forEachMapped(
            map.data(), n, [&](int64_t j, int64_t i) { quarix::copyEight(from.data() + j, got.data() + i); },
            [&](int64_t j, int64_t i) { got[i] = from[j]; }, [&](int64_t j) { removedSeen[j] = 1; });
        EXPECT_EQ(got, expected);
        EXPECT_EQ(removedSeen, removedExpected);
    }
}

}  // namespace
