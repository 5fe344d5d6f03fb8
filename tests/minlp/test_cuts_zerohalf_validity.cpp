// Zero-half cuts on random small all-integer systems: every cut holds at
// every integer point and cuts the point off; the same input gives the same
// cuts in every run and on concurrent threads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "cuts_test_util.h"
#include "zerohalf_test_util.h"

using namespace minlptest;

namespace {

// A few rows over up to 8 integer variables with small bounds, built
// around a fractional point so that the point satisfies them (it lies in
// the relaxation, not necessarily in the hull of the integer points).
bool randomSystem(std::mt19937& gen, ZhSystem* s) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const int n = pick(3, 8), rows = pick(2, 5);
    *s = ZhSystem{};
    for (int j = 0; j < n; ++j) {
        s->lb.push_back(pick(-1, 0));
        s->ub.push_back(s->lb.back() + pick(1, n > 6 ? 1 : 2));
        // Mostly halves, some arbitrary fractions, some values at a bound.
        const int kind = pick(0, 3);
        const int steps = 2 * (s->ub.back() - s->lb.back());
        s->x.push_back(kind == 0 ? std::uniform_real_distribution<double>(s->lb.back(), s->ub.back())(gen)
                                 : s->lb.back() + 0.5 * pick(0, steps));
    }
    for (int i = 0; i < rows; ++i) {
        ZhRow r{{}, "LLGE"[pick(0, 3)], 0};
        double ax = 0.0;
        for (int j = 0; j < n; ++j)
            if (pick(0, 2) != 0) {
                r.terms.emplace_back(j, pick(-3, 3));
                ax += r.terms.back().second * s->x[j];
            }
        const double near = std::round(ax);
        if (r.sense == 'E' && std::fabs(ax - near) > 1e-9) r.sense = 'L';
        if (r.sense == 'E')
            r.rhs = static_cast<int>(near);
        else if (r.sense == 'L')
            r.rhs = static_cast<int>(std::ceil(ax - 1e-9)) + pick(0, 1);
        else
            r.rhs = static_cast<int>(std::floor(ax + 1e-9)) - pick(0, 1);
        s->rows.push_back(r);
    }
    return !integerPoints(*s).empty();
}

double violationAt(const ZhCutValues& c, const std::vector<double>& x) {
    double a = 0.0;
    for (size_t k = 0; k < c.cols.size(); ++k) a += c.coefs[k] * x[c.cols[k]];
    return a - c.rhs;
}

}  // namespace

TEST(ZeroHalfValidity, CutsHoldAtEveryIntegerPointAndCutThePointOff) {
    CutsModel m{{kB}, {}};
    std::mt19937 gen(20261219);
    int systems = 0, cuts = 0, tabuCuts = 0;
    for (int trial = 0; trial < 400; ++trial) {
        ZhSystem s;
        if (!randomSystem(gen, &s)) continue;
        ++systems;
        const std::vector<std::vector<int>> points = integerPoints(s);
        for (const ZhCutValues& c : separate(m.qc, s)) {
            ++cuts;
            EXPECT_TRUE(holdsAt(c.cols, c.coefs, c.rhs, points)) << "trial " << trial;
            EXPECT_GT(violationAt(c, s.x), 0.0011) << "trial " << trial;
        }
        // The tabu search on its own, also where the cycles find cuts.
        const quarix::ZHinput in = s.input();
        quarix::ZHparitySystem ps;
        if (quarix::ZHbuildParitySystem(m.qc, in, &ps) != 0 || ps.oddEntries == 0) continue;
        for (const quarix::ZHcut& c : quarix::ZHtabuSearch(m.qc, ps, in).cuts) {
            ++tabuCuts;
            EXPECT_TRUE(holdsAt(c.columns, c.coef, c.rhs, points)) << "tabu trial " << trial;
            EXPECT_GT(violationAt(ZhCutValues{c.columns, c.coef, c.rhs, 'L'}, s.x), 0.0011) << "tabu trial " << trial;
        }
    }
    EXPECT_GT(systems, 100);
    EXPECT_GT(cuts, 20);
    EXPECT_GT(tabuCuts, 20);
}

TEST(ZeroHalfValidity, SameCutsInEveryRunAndOnConcurrentThreads) {
    std::mt19937 gen(7);
    std::vector<ZhSystem> systems;
    while (systems.size() < 40) {
        ZhSystem s;
        if (randomSystem(gen, &s)) systems.push_back(s);
    }
    CutsModel m{{kB}, {}};
    std::vector<std::vector<ZhCutValues>> first;
    for (ZhSystem& s : systems) first.push_back(separate(m.qc, s));
    for (size_t i = 0; i < systems.size(); ++i) EXPECT_EQ(separate(m.qc, systems[i]), first[i]);

    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<CutsModel>> contexts;
    for (int t = 0; t < kThreads; ++t) contexts.emplace_back(new CutsModel{{kB}, {}});
    std::vector<std::vector<std::vector<ZhCutValues>>> found(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<ZhSystem> mine = systems;
            for (int round = 0; round < 3; ++round)
                for (ZhSystem& s : mine) found[t].push_back(separate(contexts[t]->qc, s));
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
        for (size_t k = 0; k < found[t].size(); ++k) EXPECT_EQ(found[t][k], first[k % systems.size()]);
}
