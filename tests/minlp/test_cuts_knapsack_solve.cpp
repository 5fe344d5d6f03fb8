// The exact 0-1 knapsack solver against independent oracles (a dynamic
// program over integral weights, enumeration for real-valued items) and its
// entry's trivial cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "api/api_test_util.h"
#include "context/fatal.h"
#include "minlp/cuts_steps.h"

namespace {

using quarix::KNAPitem;

std::vector<KNAPitem> makeItems(const std::vector<double>& p, const std::vector<double>& w) {
    std::vector<KNAPitem> items;
    for (size_t i = 0; i < p.size(); ++i) items.push_back({p[i], w[i], -1, static_cast<int32_t>(i)});
    return items;
}

// Best profit by a dynamic program over capacities 0..c (integral weights).
double oracleDp(const std::vector<double>& p, const std::vector<int>& w, int c) {
    std::vector<double> best(static_cast<size_t>(c) + 1, 0.0);
    for (size_t i = 0; i < p.size(); ++i)
        for (int r = c; r >= w[i]; --r) best[r] = std::max(best[r], best[r - w[i]] + p[i]);
    return best[c];
}

// Best profit by enumeration (at most 20 items).
double oracleEnum(const std::vector<double>& p, const std::vector<double>& w, double c) {
    double best = 0.0;
    const size_t n = p.size();
    for (uint32_t s = 0; s < (1u << n); ++s) {
        double ps = 0.0, ws = 0.0;
        for (size_t i = 0; i < n; ++i)
            if (s >> i & 1u) {
                ps += p[i];
                ws += w[i];
            }
        if (ws <= c) best = std::max(best, ps);
    }
    return best;
}

// The chosen set in the caller's numbering (by tag), with its sums.
struct Chosen {
    double profit = 0.0, weight = 0.0;
    int undefined = 0;
};
Chosen chosen(const std::vector<KNAPitem>& items, const std::vector<double>& p, const std::vector<double>& w) {
    Chosen c;
    for (const KNAPitem& it : items) {
        EXPECT_EQ(it.profit, p[it.tag]);  // tags travel with their items
        if (it.chosen == 1) {
            c.profit += p[it.tag];
            c.weight += w[it.tag];
        } else if (it.chosen != 0) {
            ++c.undefined;
        }
    }
    return c;
}

class KnapSolve : public ::testing::Test {
protected:
    qxtest::ApiContext api;
    QX_context* ctx() { return api.qc; }
};

TEST_F(KnapSolve, IntegralWeightsMatchTheDynamicProgram) {
    std::mt19937 rng(57);
    quarix::KnapTable table{};
    quarix::knapAllocTable(ctx(), &table);
    for (int trial = 0; trial < 120; ++trial) {
        // Up to 60 items, and a few past the 64 decisions a state records.
        const int n = trial % 10 == 9 ? 65 + static_cast<int>(rng() % 80) : 2 + static_cast<int>(rng() % 59);
        std::vector<double> p(n), w(n);
        std::vector<int> wi(n);
        const int kind = trial % 3;  // uncorrelated, weakly and strongly correlated
        double total = 0.0;
        for (int i = 0; i < n; ++i) {
            wi[i] = 1 + static_cast<int>(rng() % 100);
            w[i] = wi[i];
            total += w[i];
            const double noise = static_cast<double>(rng() % 21) - 10.0;
            p[i] = kind == 0 ? 1.0 + rng() % 100 : kind == 1 ? std::max(1.0, w[i] + noise) : w[i] + 10.0;
        }
        const int c = std::max(1, static_cast<int>(total * (0.1 + 0.8 * (rng() % 100) / 100.0)));
        std::vector<KNAPitem> items = makeItems(p, w);
        double exact = -1.0;
        const int64_t z =
            quarix::knapSolveWith(ctx(), trial % 2 == 0 ? &table : nullptr, items.data(), n, 1, 1, c, -1, 1e10, &exact);
        const double want = oracleDp(p, wi, c);
        ASSERT_EQ(z, static_cast<int64_t>(want)) << "trial " << trial;
        const Chosen got = chosen(items, p, w);
        EXPECT_EQ(got.undefined, 0);
        EXPECT_LE(got.weight, c);
        EXPECT_NEAR(got.profit, want, 1e-9 * want);
    }
    quarix::knapFreeTable(&table);
}

TEST_F(KnapSolve, RealValuedItemsMatchEnumeration) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.05, 10.0);
    for (int trial = 0; trial < 150; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 20);
        std::vector<double> p(n), w(n);
        double total = 0.0;
        for (int i = 0; i < n; ++i) {
            w[i] = u(rng);
            p[i] = trial % 2 == 0 ? u(rng) * 1000.0 : w[i] * 1000.0;  // odd trials: all equally efficient
            total += w[i];
        }
        const double c = total * (0.2 + 0.6 * (rng() % 100) / 100.0);
        std::vector<KNAPitem> items = makeItems(p, w);
        double exact = -1.0;
        const int64_t z = quarix::knapSolveWith(ctx(), nullptr, items.data(), n, 1, 1, c, -1, 1e10, &exact);
        const double want = oracleEnum(p, w, c);
        const Chosen got = chosen(items, p, w);
        EXPECT_LE(got.weight, c * (1 + 1e-15)) << "trial " << trial;
        EXPECT_NEAR(got.profit, want, 1e-9 * want) << "trial " << trial;
        EXPECT_LE(std::llabs(z - static_cast<int64_t>(want)), 1) << "trial " << trial;
    }
}

// Larger instances: the core expands over many intervals and past the 64
// changes a state records, the state list grows past the sizes at which the
// divisibility step and the dynamic heuristic run. Weights in steps of a
// tenth (a divisor that is not a whole number) are checked by the dynamic
// program on the tenths.
TEST_F(KnapSolve, LargeInstancesMatchTheDynamicProgram) {
    struct Case {
        const char* what;
        int n;
        int kind;       // 0 uncorrelated, 1 weakly, 2 strongly correlated, 3 equal efficiency
        int step;       // weights are multiples of step (in tenths when tenths is set)
        int maxWeight;
        bool tenths;
        bool define;
    };
    const Case cases[] = {
        {"uncorrelated", 400, 0, 1, 300, false, true},
        {"weakly correlated", 300, 1, 1, 300, false, true},
        {"strongly correlated", 200, 2, 1, 300, false, true},
        {"strongly correlated, lifting form", 200, 2, 1, 300, false, false},
        {"equal efficiency", 150, 3, 1, 300, false, true},
        {"equal efficiency, wide weights", 100, 3, 1, 10000, false, true},
        {"weights in threes", 100, 3, 3, 3000, false, true},
        {"weights in tenths", 200, 2, 1, 300, true, true},
        {"weights in three tenths", 150, 1, 3, 300, true, true},
    };
    std::mt19937 rng(1320);
    quarix::KnapTable table{};
    quarix::knapAllocTable(ctx(), &table);
    for (const Case& cs : cases)
        for (int trial = 0; trial < 3; ++trial) {
            const int n = cs.n;
            std::vector<double> p(n), w(n);
            std::vector<int> wi(n);
            int total = 0;
            for (int i = 0; i < n; ++i) {
                wi[i] = cs.step * (1 + static_cast<int>(rng() % (cs.maxWeight / cs.step)));
                w[i] = cs.tenths ? wi[i] / 10.0 : wi[i];
                total += wi[i];
                const double noise = static_cast<double>(rng() % 21) - 10.0;
                const double base = cs.tenths ? w[i] * 10.0 : w[i];
                p[i] = cs.kind == 0   ? 1.0 + rng() % cs.maxWeight
                       : cs.kind == 1 ? std::max(1.0, base + noise)
                       : cs.kind == 2 ? base + cs.maxWeight / 10
                                      : 2.0 * base;
            }
            // A capacity off the weights' divisor; in tenths half a tenth
            // above a whole one, so that no sum of rounded tenths lands on it.
            const int ci = total / 2 + 1 + static_cast<int>(rng() % 7);
            const double c = cs.tenths ? (ci + 0.5) / 10.0 : ci;
            std::vector<KNAPitem> items = makeItems(p, w);
            const int64_t z = quarix::knapSolveWith(ctx(), &table, items.data(), n, cs.define ? 1 : 0, 1, c, -1,
                                                    1e10, nullptr);
            const double want = oracleDp(p, wi, ci);
            ASSERT_EQ(z, static_cast<int64_t>(want)) << cs.what << ", trial " << trial;
            const Chosen got = chosen(items, p, w);
            if (cs.define) {
                EXPECT_EQ(got.undefined, 0) << cs.what;
                EXPECT_LE(got.weight, c * (1 + 1e-15)) << cs.what << ", trial " << trial;
                EXPECT_NEAR(got.profit, want, 1e-9 * want) << cs.what << ", trial " << trial;
            }
        }
    quarix::knapFreeTable(&table);
}

// Even weights at one efficiency and an odd capacity: no bound prunes
// until the single odd item, slightly less efficient, completes the best
// packing, long after more than 64 items have come in. The chosen set then
// needs the changes the states no longer record.
TEST_F(KnapSolve, ChangesOlderThanTheRecordAreFoundAgain) {
    std::mt19937 rng(64);
    quarix::KnapTable table{};
    quarix::knapAllocTable(ctx(), &table);
    for (int trial = 0; trial < 5; ++trial) {
        const int n = 160;
        std::vector<double> p, w;
        std::vector<int> wi;
        int total = 0;
        for (int i = 0; i < n; ++i) {
            wi.push_back(2 * (2 + static_cast<int>(rng() % 19)));
            total += wi.back();
        }
        wi.push_back(1);
        wi.push_back(2);
        for (int x : wi) w.push_back(x);
        for (int i = 0; i < n; ++i) p.push_back(1000.0 * w[i]);
        p.push_back(999.0);  // the odd item
        p.push_back(1000.0);  // the least efficient item, which the first core takes
        const int c = 2 * (total / 4) + 1 + 2 * static_cast<int>(rng() % 5);  // odd
        std::vector<KNAPitem> items = makeItems(p, w);
        const int64_t z =
            quarix::knapSolveWith(ctx(), &table, items.data(), n + 2, 1, 1, c, -1, 1e10, nullptr);
        const double want = oracleDp(p, wi, c);
        ASSERT_EQ(z, static_cast<int64_t>(want)) << "trial " << trial;
        ASSERT_EQ(want, 1000.0 * (c - 1) + 999.0);
        const Chosen got = chosen(items, p, w);
        EXPECT_EQ(got.undefined, 0);
        EXPECT_LE(got.weight, c);
        EXPECT_EQ(got.profit, want) << "trial " << trial;
    }
    quarix::knapFreeTable(&table);
}

TEST_F(KnapSolve, EntryCasesDecideWithoutTheCore) {
    // Capacity 0 or less: -1, flags untouched.
    for (double c : {0.0, -3.0}) {
        std::vector<KNAPitem> items = makeItems({1, 2}, {1, 1});
        EXPECT_EQ(quarix::KNAPsolve(ctx(), items.data(), 2, 1, 1, c, -1, 1e10), -1);
        for (const KNAPitem& it : items) EXPECT_EQ(it.chosen, -1);
    }
    // Out by weight, out by zero profit, in by zero weight: nothing in play.
    std::vector<KNAPitem> items = makeItems({3, 0, 4}, {2, 1, 0});
    EXPECT_EQ(quarix::KNAPsolve(ctx(), items.data(), 3, 0, 1, 1.0, -1, 1e10), 4);
    for (const KNAPitem& it : items) EXPECT_EQ(it.chosen, it.tag == 2 ? 1 : 0);
    // All items fit: every flag 1 whatever define says, the sum truncated.
    items = makeItems({1.5, 2.25}, {1, 1});
    EXPECT_EQ(quarix::KNAPsolve(ctx(), items.data(), 2, 0, 1, 5.0, -1, 1e10), 3);
    for (const KNAPitem& it : items) EXPECT_EQ(it.chosen, 1);
    // Negative data is refused.
    items = makeItems({1, -1}, {1, 1});
    EXPECT_EQ(quarix::KNAPsolve(ctx(), items.data(), 2, 1, 1, 1.0, -1, 1e10), -1);
    items = makeItems({1, 1}, {1, -1});
    EXPECT_EQ(quarix::KNAPsolve(ctx(), items.data(), 2, 1, 1, 1.0, -1, 1e10), -1);
}

TEST_F(KnapSolve, DefineZeroLeavesTheCoreItemsUndefined) {
    const std::vector<double> p{6, 5, 4, 0}, w{3, 3, 2, 1};
    std::vector<KNAPitem> items = makeItems(p, w);
    EXPECT_EQ(quarix::KNAPsolve(ctx(), items.data(), 4, 0, 1, 5.0, -1, 1e10), 10);
    for (const KNAPitem& it : items) EXPECT_EQ(it.chosen, it.tag == 3 ? 0 : -1);
}

TEST_F(KnapSolve, CoreBounds) {
    quarix::KnapTable table{};
    quarix::knapAllocTable(ctx(), &table);
    // lb = ub (ub not 0): lb at once, nothing defined.
    std::vector<KNAPitem> items = makeItems({6, 5, 4}, {3, 3, 2});
    EXPECT_EQ(quarix::KNAPsolveCore(ctx(), &table, items.data(), 3, 1, 1, 5.0, 7.0, 7.0), 7.0);
    for (const KNAPitem& it : items) EXPECT_EQ(it.chosen, -1);
    // ub 0: the Dantzig bound serves, and the optimum is still found.
    EXPECT_EQ(quarix::KNAPsolveCore(ctx(), &table, items.data(), 3, 1, 1, 5.0, -1.0, 0.0), 10.0);
    // Nothing better than lb: lb comes back.
    EXPECT_EQ(quarix::KNAPsolveCore(ctx(), &table, items.data(), 3, 1, 1, 5.0, 50.0, 1e10), 50.0);
    // Everything fits (as in an inner solve): all chosen, or lb when that
    // is no better; no items: lb.
    items = makeItems({1.5, 2.0}, {1, 2});
    EXPECT_EQ(quarix::KNAPsolveCore(ctx(), &table, items.data(), 2, 0, 1, 3.0, 4.0, 1e10), 4.0);
    for (const KNAPitem& it : items) EXPECT_EQ(it.chosen, -1);
    EXPECT_EQ(quarix::KNAPsolveCore(ctx(), &table, items.data(), 2, 1, 1, 3.0, -1.0, 1e10), 3.5);
    for (const KNAPitem& it : items) EXPECT_EQ(it.chosen, 1);
    EXPECT_EQ(quarix::KNAPsolveCore(ctx(), &table, items.data(), 0, 1, 1, 3.0, -1.0, 1e10), -1.0);
    quarix::knapFreeTable(&table);
}

TEST_F(KnapSolve, TooManyStatesEndTheSolveAsAnInternalError) {
    // Equal efficiencies and distinct weights defeat both dominance and the
    // bound: the state list grows past a small table.
    quarix::KnapTable table{};
    quarix::knapAllocTable(ctx(), &table);
    table.capacity = 64;
    std::vector<double> p, w;
    for (int i = 0; i < 20; ++i) {
        w.push_back(1.0 + std::ldexp(1.0, i) * 1e-3);
        p.push_back(w.back());
    }
    std::vector<KNAPitem> items = makeItems(p, w);
    try {
        quarix::knapSolveWith(ctx(), &table, items.data(), 20, 1, 1, 10.5, -1, 1e10, nullptr);
        ADD_FAILURE() << "no internal error";
    } catch (const quarix::QxFatal& f) {
        EXPECT_EQ(f.code, -600);
    }
    table.capacity = quarix::kKnapStates;
    quarix::knapFreeTable(&table);
}

}  // namespace
