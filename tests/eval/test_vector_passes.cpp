// The four-lane passes of the evaluations and maps: one odd entry at any
// position, in the blocks of four or in the tail after them, decides the
// scans; the copy leaves every entry as a one-entry loop would.
#include <gtest/gtest.h>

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

}  // namespace
