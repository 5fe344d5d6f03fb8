// The diving, RENS, RINS, local-branching, mutation and repair tasks: their
// restrictions of the problem, the cutoff they give the nested search, and
// runs in a search whose root task starts the task under test, on a small
// nonlinear model whose integer optimum is known.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/model.h"
#include "context/context.h"
#include "context/timers.h"
#include "params/params.h"
#include "quarix.h"
#include "treesearch/ts_entry.h"
#include "treesearch/ts_lns_tasks.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_sub_context.h"
#include "ts_blocks.h"

namespace {

using quarix::MachineGlobalData;
using tsblocks::kBin;
using tsblocks::kCont;
using tsblocks::kInt;
using tsblocks::Var;
using Data = MachineGlobalData::TimeStampData;
using Stamp = treesearch::AbstractMachineGlobalData::AbstractTimeStampData;

// ---- restrictions ----

TEST(RensRestriction, BoundsAroundTheRelaxationValue) {
    const struct {
        double x, lo, up, new_lo, new_up;
    } cases[] = {
        {2.0000001, 0.0, 5.0, 2.0, 2.0},  // within the tolerance: fixed
        {2.3, 0.0, 5.0, 2.0, 3.0},
        {2.3, 2.5, 5.0, 2.5, 3.0},        // cut by the node's own bounds
        {0.5, 0.0, 1.0, 0.0, 1.0},        // a binary keeps both values
        {-1.99999999, -5.0, 5.0, -2.0, -2.0},
    };
    for (const auto& c : cases) {
        double lo = 0.0, up = 0.0;
        quarix::rensBounds(c.x, 1e-5, c.lo, c.up, &lo, &up);
        EXPECT_EQ(lo, c.new_lo) << c.x;
        EXPECT_EQ(up, c.new_up) << c.x;
    }
}

TEST(RinsRestriction, FixesOnlyIntegralValuesThatRoundLikeTheReference) {
    const struct {
        double v, r;
        bool fixes;
    } cases[] = {
        {3.0, 2.6, true}, {3.0, 2.4, false}, {2.7, 3.0, false}, {2.0000001, 2.4, true},
        {2.5, 3.0, false},  // 2.5 is not integral
        {-2.0, -2.5, false}, {-3.0, -2.5, true},  // halves away from zero
    };
    for (const auto& c : cases) EXPECT_EQ(quarix::rinsFixes(c.v, c.r, 1e-5), c.fixes) << c.v << " " << c.r;
}

// ---- cutoff ----

double cutoffOf(QX_context* q) {
    double c = 0.0;
    EXPECT_EQ(QX_get_double_param(q, quarix::optionIdOfName("mip_cutoff"), &c), 0);
    return c;
}

TEST(IncumbentCutoff, NoneSetOrTighterOnly) {
    const struct {
        int goal;
        double preset;  // DBL_MAX: none
        double f;
        double expected;
    } cases[] = {
        {0, DBL_MAX, 5.0, 5.0}, {1, DBL_MAX, 5.0, 5.0},  // none in force: any goal takes f
        {0, 7.0, 5.0, 5.0},     {0, 3.0, 5.0, 3.0},      // a tighter caller cutoff stays
        {1, 3.0, 5.0, 5.0},     {1, 7.0, 5.0, 7.0},
        {0, 5.0, 5.0, 5.0},
    };
    for (const auto& c : cases) {
        tsblocks::Node q(std::vector<Var>(1, Var{0.0, 0.0, 1.0, kInt}));
        q.qc->prob.objGoal = c.goal;
        if (c.preset != DBL_MAX) q.setDouble("mip_cutoff", c.preset);
        quarix::applyIncumbentCutoff(q.qc, c.f, "Failed to set cutoff in RENS.");
        EXPECT_EQ(cutoffOf(q.qc), c.expected) << c.goal << " " << c.preset;
    }
}

// ---- search data, tasks and the root task of a test search ----

// A task of tree 0, variant 1 that is never run: the creator of tasks
// built outside a search.
std::unique_ptr<tsblocks::NodeTask> creatorOver(MachineGlobalData& data) {
    auto t = std::make_unique<tsblocks::NodeTask>(&data, 1);
    t->info().tree_index = 0;
    return t;
}

TEST(ImprovementTasks, LocalBranchingBeforeMutation) {
    tsblocks::Node main(std::vector<Var>(2, Var{1.0, 0.0, 3.0, kInt}));
    auto data = tsblocks::searchOver(main.qc);
    auto creator = creatorOver(*data);
    const std::vector<double> x = {1.0, 2.0};
    auto s = std::make_shared<quarix::Solution>(data.get(), x.data(), nullptr, 1.0, 0.0, 0.0, "LEAF");
    const struct {
        int lns;
        std::vector<std::string> names;
    } cases[] = {
        {12, {"_localbranching", "mutation"}}, {4, {"_localbranching"}}, {8, {"mutation"}},
        {1, {}}, {2, {}}, {3, {}}, {0, {}},
    };
    for (const auto& c : cases) {
        main.qc->opt.mip_heuristic_lns = c.lns;
        std::vector<std::string> names;
        for (const auto& t : quarix::createImprovementTasks(creator.get(), s)) {
            names.push_back(t->name());
            EXPECT_EQ(dynamic_cast<quarix::QuarixTask&>(*t).info().tree_variant, 1);
            EXPECT_EQ(t->delay(), 2);
        }
        EXPECT_EQ(names, c.names) << c.lns;
    }
}

// ---- local branching ----

// The linear terms of row r of q: (variable, coefficient) in order.
std::vector<std::pair<int, double>> rowTerms(QX_context* q, int r) {
    std::vector<std::pair<int, double>> terms;
    const QX_model* m = q->model;
    for (int64_t k = 0; k < m->jacEntryCount; ++k)
        if (m->jacEntryCons[k] == r) terms.emplace_back(m->jacEntryVars[k], m->jacEntryCoefs[k]);
    return terms;
}

double conBound(QX_context* q, int r, bool lower) {
    double v = 0.0;
    EXPECT_EQ(lower ? QX_get_con_lobnd(q, r, &v) : QX_get_con_upbnd(q, r, &v), 0);
    return v;
}

TEST(LocalBranching, CentresAtBoundsGiveOneRowWithShiftedBounds) {
    // Binaries at 0, 1, 1 and integers at their bounds 0 and 4; a fixed
    // general integer (equal bounds) and a continuous variable take no part.
    const std::vector<Var> vars = {{0, 0, 1, kBin}, {1, 0, 1, kBin}, {1, 0, 1, kBin}, {0, 0, 4, kInt},
                                   {4, 0, 4, kInt}, {2, 2, 2, kInt}, {0.3, 0, 1, kCont}};
    tsblocks::Node main(vars);
    auto data = tsblocks::searchOver(main.qc);
    auto creator = creatorOver(*data);
    const std::vector<double> centre = {0.0, 1.0, 1.0 - 1e-9, 1e-9, 4.0, 2.0, 0.3};
    quarix::LocalBranchingTask task(creator.get(), centre.data());
    tsblocks::Node q(vars);
    task.add_local_branching_constraint(q.qc);
    ASSERT_EQ(q.qc->prob.numCons, 1);
    EXPECT_EQ(q.qc->prob.numVars, 7) << "no deviation variable";
    const auto terms = rowTerms(q.qc, 0);
    const std::vector<std::pair<int, double>> expected = {{0, 1.0}, {1, -1.0}, {2, -1.0}, {3, 0.25}, {4, -0.25}};
    EXPECT_EQ(terms, expected);
    // m = 3 variables at their upper bound: 1 - m and 10 - m.
    EXPECT_EQ(conBound(q.qc, 0, true), -2.0);
    EXPECT_EQ(conBound(q.qc, 0, false), 7.0);
    EXPECT_EQ(task.get_centre().size(), 7u);
}

TEST(LocalBranching, CentreInsideTheRangeAddsDeviationVariablesAndALink) {
    const struct {
        Var var;
        double c, weight, p_up, q_up;
    } cases[] = {
        {{0, 0, 1, kBin}, 0.4, 1.0, 0.6, 0.4},
        {{0, 0, 4, kInt}, 2.0, 0.25, 2.0, 2.0},
        {{0, -DBL_MAX, DBL_MAX, kInt}, 2.0, 0.0, DBL_MAX, DBL_MAX},  // weight 0: the distance is unchanged
    };
    for (const auto& c : cases) {
        tsblocks::Node main(std::vector<Var>(1, c.var));
        auto data = tsblocks::searchOver(main.qc);
        auto creator = creatorOver(*data);
        quarix::LocalBranchingTask task(creator.get(), &c.c);
        tsblocks::Node q(std::vector<Var>(1, c.var));
        task.add_local_branching_constraint(q.qc);
        ASSERT_EQ(q.qc->prob.numVars, 3) << c.c;
        ASSERT_EQ(q.qc->prob.numCons, 2) << c.c;
        std::vector<std::pair<int, double>> distance;
        if (c.weight != 0.0) distance = {{1, c.weight}, {2, c.weight}};
        EXPECT_EQ(rowTerms(q.qc, 0), distance) << c.c;
        EXPECT_EQ(rowTerms(q.qc, 1), (std::vector<std::pair<int, double>>{{0, 1.0}, {1, -1.0}, {2, 1.0}})) << c.c;
        EXPECT_EQ(conBound(q.qc, 0, true), 1.0);
        EXPECT_EQ(conBound(q.qc, 0, false), 10.0);
        EXPECT_EQ(conBound(q.qc, 1, true), c.c);
        EXPECT_EQ(conBound(q.qc, 1, false), c.c);
        EXPECT_NEAR(q.upper(1), c.p_up, 1e-12);
        EXPECT_NEAR(q.upper(2), c.q_up, 1e-12);
        EXPECT_EQ(q.lower(1), 0.0);
        EXPECT_EQ(q.lower(2), 0.0);
        EXPECT_EQ(task.get_centre(), (std::vector<double>{c.c, 0.0, 0.0}));
    }
}

TEST(LocalBranching, DeviationVariablesOfAGrownCloneHaveSavedTypes) {
    // A clone keeps the types the search saved; the variables that local
    // branching adds get theirs too, continuous, for the nested search.
    tsblocks::Node main(std::vector<Var>(1, Var{0, 0, 4, kInt}));
    auto data = tsblocks::searchOver(main.qc);
    auto creator = creatorOver(*data);
    const double centre = 2.0;
    quarix::LocalBranchingTask task(creator.get(), &centre);
    quarix::BuildContextUserParams params;
    params.machine_global_data = data.get();
    params.task = creator.get();
    quarix::QcHandle clone;
    quarix::createSubContext(clone, params, nullptr, false);
    task.add_local_branching_constraint(clone.get());
    ASSERT_EQ(clone->prob.numVars, 3);
    ASSERT_NE(clone->mip.mipVarTypes, nullptr);
    EXPECT_EQ(clone->mip.mipVarTypes[0], kInt);
    EXPECT_EQ(clone->mip.mipVarTypes[1], kCont);
    EXPECT_EQ(clone->mip.mipVarTypes[2], kCont);
}

// ---- mutation ----

// An engine that gives the listed words, then the words of a real engine.
struct ScriptedEngine {
    std::vector<uint64_t> words;
    size_t next = 0;
    uint64_t operator()() { return next < words.size() ? words[next++] : 0; }
};

TEST(Mutation, DrawRejectsTheTwoTopWords) {
    ScriptedEngine e{{UINT64_MAX, UINT64_MAX - 1, UINT64_MAX - 2, (UINT64_MAX >> 1) - 1, UINT64_MAX >> 1}};
    EXPECT_EQ(quarix::mutationDraw(e), 1) << "2^64 - 3 is kept";
    EXPECT_EQ(e.next, 3u);
    EXPECT_EQ(quarix::mutationDraw(e), 0);
    EXPECT_EQ(quarix::mutationDraw(e), 1) << "2^63 - 1 itself";
}

TEST(Mutation, FixingsFollowTheSeedAndRoundHalvesAway) {
    const std::vector<Var> vars = {{0, -5, 5, kInt}, {0, 0, 1, kCont}, {0, -5, 5, kInt}, {0, 0, 1, kBin},
                                   {0, -5, 5, kInt}, {0, -5, 5, kInt}};
    tsblocks::Node main(vars);
    const std::vector<double> x = {2.5, 0.3, -2.5, 1.0, 2.5, -2.5};
    for (uint64_t seed : {0u, 1u, 7u, 113u}) {
        const std::vector<double> a = quarix::mutationFixings(main.qc, main.qc, x.data(), seed);
        const std::vector<double> b = quarix::mutationFixings(main.qc, main.qc, x.data(), seed);
        ASSERT_EQ(a.size(), 6u);
        // The draws of the seed, one per integer variable in index order.
        std::mt19937_64 engine(seed);
        for (int i : {0, 2, 3, 4, 5}) {
            const bool fixed = quarix::mutationDraw(engine) == 0;
            const double expected = std::round(x[static_cast<size_t>(i)]);
            if (fixed) {
                EXPECT_EQ(a[static_cast<size_t>(i)], expected) << seed << " " << i;
            } else {
                EXPECT_TRUE(std::isnan(a[static_cast<size_t>(i)])) << seed << " " << i;
            }
            EXPECT_EQ(std::isnan(a[static_cast<size_t>(i)]), std::isnan(b[static_cast<size_t>(i)]));
        }
        EXPECT_TRUE(std::isnan(a[1])) << "a continuous variable is never fixed";
    }
    // 2.5 and -2.5 round away from zero wherever they are fixed.
    bool seen_up = false, seen_down = false;
    for (uint64_t seed = 0; seed < 16; ++seed) {
        const std::vector<double> a = quarix::mutationFixings(main.qc, main.qc, x.data(), seed);
        for (double v : {a[0], a[4]})
            if (!std::isnan(v)) seen_up |= v == 3.0;
        for (double v : {a[2], a[5]})
            if (!std::isnan(v)) seen_down |= v == -3.0;
    }
    EXPECT_TRUE(seen_up);
    EXPECT_TRUE(seen_down);
}

// ---- repair ----

TEST(Repair, FixingsStayInsideTheBounds) {
    const std::vector<Var> vars = {{0, 0, 3, kInt}, {0, 0, 3, kInt}, {0, -2, 2, kInt}, {0, 0, 1, kBin}, {0, 0, 1, kCont}};
    tsblocks::Node q(vars);
    const std::vector<double> point = {5.7, 1.5, -7.2, 0.4, 0.37};
    const std::vector<double> r = quarix::repairFixings(q.qc, point.data());
    EXPECT_EQ(r, (std::vector<double>{3.0, 2.0, -2.0, 0.0, 0.37}));
}

}  // namespace
