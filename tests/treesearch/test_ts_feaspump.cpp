// The feasibility pump's iteration on scripted solves: when it tests,
// flips, perturbs and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "treesearch/ts_heuristic_tasks.h"

namespace {

using quarix::PumpModel;
using quarix::PumpSolves;
using Point = std::vector<double>;

constexpr int32_t kGen = 1;
constexpr int32_t kBin = 2;

// Fixed problems feasible where `feasible` says; the distance solves give
// the scripted points in turn, the last one again and again.
class ScriptedSolves : public PumpSolves {
public:
    ScriptedSolves(PumpModel model, std::vector<Point> points, std::function<bool(const Point&)> feasible)
        : shape(std::move(model)), points(std::move(points)), feasible(std::move(feasible)) {}

    Outcome solve_fixed(const Point& rounded) override {
        fixed.push_back(rounded);
        return feasible(rounded) ? kFeasible : kGoOn;
    }
    Outcome solve_distance(const Point&) override {
        x = points[std::min(distances, points.size() - 1)];
        ++distances;
        return kGoOn;
    }
    const double* point() const override { return x.data(); }
    const PumpModel& model() const override { return shape; }
    Point round(const double* at) override {
        Point r(shape.types.size());
        for (size_t j = 0; j < r.size(); ++j) r[j] = std::round(at[j]);
        return r;
    }

    std::vector<Point> fixed;  // the roundings whose fixed problem was solved
    size_t distances = 0;

private:
    PumpModel shape;
    std::vector<Point> points;
    std::function<bool(const Point&)> feasible;
    Point x;
};

PumpModel binaries(size_t n) { return {std::vector<int32_t>(n, kBin), Point(n, 0.0), Point(n, 1.0)}; }

auto feasibleAt(const Point& p) {
    return [p](const Point& r) { return r == p; };
}
bool never(const Point&) { return false; }

}  // namespace

TEST(TsFeasPump, FirstRoundingFeasibleNeedsNoDistanceSolve) {
    ScriptedSolves s(binaries(2), {{0.5, 0.5}}, feasibleAt({1.0, 0.0}));
    const quarix::PumpResult r = quarix::runPumpIterations(s, {1.0, 0.0}, 100, true);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(s.distances, 0u);
    EXPECT_EQ(s.fixed, (std::vector<Point>{{1.0, 0.0}}));
}

TEST(TsFeasPump, NoCycleTestInTheFirstIterationThenAFlip) {
    // x* = 0.8 rounds to the start rounding 1: at k = 0 it is kept and
    // solved again; at k = 1 the repeat is flipped towards x*, to 0.
    ScriptedSolves s(binaries(1), {{0.8}}, feasibleAt({0.0}));
    const quarix::PumpResult r = quarix::runPumpIterations(s, {1.0}, 100, false);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(s.fixed, (std::vector<Point>{{1.0}, {1.0}, {0.0}}));
    EXPECT_EQ(r.perturbations, 0);
}

TEST(TsFeasPump, RepeatsBelowTheRootAndAtIt) {
    struct Case {
        const char* what;
        std::vector<Point> points;
        bool perturb;
        std::vector<Point> fixed;
        int64_t perturbations;
    };
    const Case cases[] = {
        // (0, 1) repeats; the flip of the farther x0 gives (1, 1), the
        // start rounding: a node with a father ends there.
        {"flip first, then the first repeat ends", {{0.4, 0.9}, {0.45, 0.8}}, false, {{1, 1}, {0, 1}}, 0},
        // One binary: every perturbation lands on 0 or 1, both in the
        // history, so the root perturbs 100 times and ends untested.
        {"the root perturbs 100 times", {{0.3}, {0.7}}, true, {{1}, {0}}, 100},
        {"below the root the same repeat ends at once", {{0.3}, {0.7}}, false, {{1}, {0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSolves s(binaries(c.points[0].size()), c.points, never);
        const Point start(c.points[0].size(), 1.0);
        const quarix::PumpResult r = quarix::runPumpIterations(s, start, 100, c.perturb);
        EXPECT_FALSE(r.found);
        EXPECT_EQ(s.fixed, c.fixed);
        EXPECT_EQ(r.perturbations, c.perturbations);
        EXPECT_EQ(r.iterations, 1);
    }
}

TEST(TsFeasPump, HundredIterationsWithoutAFeasibleFixing) {
    // A general integer moving on by one each time never repeats.
    PumpModel m{{kGen}, {0.0}, {1000.0}};
    std::vector<Point> points;
    for (int k = 0; k < 120; ++k) points.push_back({k + 2.1});
    ScriptedSolves s(m, points, never);
    const quarix::PumpResult r = quarix::runPumpIterations(s, {0.0}, 100, true);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.iterations, 100);
    EXPECT_EQ(s.fixed.size(), 100u);
    EXPECT_EQ(s.distances, 100u);
}

TEST(TsFeasPump, FlipCandidates) {
    struct Case {
        const char* what;
        PumpModel model;
        Point rounded;
        Point x;
        int64_t chosen;
    };
    const Case cases[] = {
        {"a binary before a farther general integer", {{kGen, kBin}, {0, 0}, {9, 1}}, {3, 1}, {2.55, 0.8}, 1},
        {"a later general never displaces a binary", {{kBin, kGen}, {0, 0}, {1, 9}}, {1, 3}, {0.8, 2.55}, 0},
        {"the farther of one type", {{kBin, kBin, kBin}, {0, 0, 0}, {1, 1, 1}}, {1, 0, 1}, {0.8, 0.3, 0.6}, 2},
        {"ties to the lower index", {{kBin, kBin}, {0, 0}, {1, 1}}, {1, 1}, {0.7, 0.7}, 0},
        {"a single-value range is never flipped", {{kGen, kBin}, {2, 0}, {2, 1}}, {2, 1}, {2.4, 1.0}, -1},
        {"equal to x is no candidate", {{kBin}, {0}, {1}}, {1}, {1.0}, -1},
        {"the move must stay in the range", {{kGen}, {0}, {3}}, {3}, {3.4}, -1},
        {"continuous variables are not candidates", {{0, kBin}, {0, 0}, {9, 1}}, {3, 0}, {1.0, 0.1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quarix::pumpFlipCandidate(c.model, c.rounded, c.x.data()), c.chosen);
    }
}

TEST(TsFeasPump, SameIntegerAssignment) {
    const std::vector<int32_t> types = {kBin, 0, kGen};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(quarix::sameIntegerAssignment(types, {1, 0.5, 3}, {1, 0.7, 3}));
    EXPECT_FALSE(quarix::sameIntegerAssignment(types, {1, 0.5, 3}, {1, 0.5, 2}));
    EXPECT_FALSE(quarix::sameIntegerAssignment(types, {nan, 0, 3}, {nan, 0, 3}));
    EXPECT_TRUE(quarix::sameIntegerAssignment(types, {1, nan, 3}, {1, 0, 3}));
}

TEST(TsFeasPump, PerturbationMovesFarCandidatesAlways) {
    // A distance above 0.5 moves whatever the draw; none of 0 moves nothing.
    PumpModel m{{kBin, kBin, kGen}, {0, 0, 2}, {1, 1, 2}};
    std::mt19937_64 engine(0);
    for (int k = 0; k < 20; ++k) {
        Point rounded = {1, 0, 2};
        const Point x = {0.4, 0.0, 2.6};
        quarix::pumpPerturb(m, &rounded, x.data(), engine);
        EXPECT_EQ(rounded, (Point{0, 0, 2}));
    }
    for (int k = 0; k < 1000; ++k) {
        const double r = quarix::pumpDraw(engine);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}
