// Knapsack cover and zero-half cuts inside the older branch and bound
// (mip_method 4) through QX_solve: the root derivations' log lines, the
// optima of the test models with the cuts at every node, and the final
// report's cut lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "context/context.h"
#include "support/mip_test_models.h"
#include "quarix.h"

namespace {

using miptest::Tm;

constexpr int kOlderBb = 4;
constexpr int kCutsRoot = 1;
constexpr int kCutsTree = 2;

class CutModel : public qxtest::ApiContext {
public:
    explicit CutModel(Tm which) : which_(which) {
        EXPECT_EQ(miptest::buildTm(qc, which), 0) << out;
        set("mip_method", kOlderBb);
    }
    void set(const char* name, int value) { EXPECT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
    bool saw(const std::string& text) const { return out.find(text) != std::string::npos; }
    // Solves and checks the incumbent against the model's optimum.
    void solveToOptimum() {
        const int rc = QX_solve(qc);
        EXPECT_TRUE(rc == 0 || rc == QX_RC_MIP_EXH_FEAS) << rc << "\n" << out;
        const miptest::TmShape& s = miptest::tmShape(which_);
        double f = 0.0;
        ASSERT_EQ(QX_get_mip_incumbent_obj(qc, &f), 0) << out;
        EXPECT_NEAR(f, s.fStar, 1e-6 * s.fStar);
        std::vector<double> x(s.xStar.size(), -1.0);
        ASSERT_EQ(QX_get_mip_incumbent_x(qc, x.data()), 0);
        for (size_t j = 0; j < x.size(); ++j) {
            if (s.types[j] == QX_VARTYPE_CONTINUOUS) continue;
            EXPECT_NEAR(x[j], s.xStar[j], 1e-6) << j;
        }
    }

private:
    Tm which_;
};

// The first cut count of a report line such as "  # of knapsack cuts = 3".
int reportCount(const std::string& out, const std::string& label) {
    const size_t at = out.find(label);
    if (at == std::string::npos) return -1;
    const size_t eq = out.find('=', at);
    return std::stoi(out.substr(eq + 1));
}

// With the root cutting-plane loop (AUTO) the two covers make TM3's root
// integral; without it the covers derived at the root are in the search's
// rows all the same, and where the root relaxation lands on a fractional
// point of its optimal face the branch and bound separates at its nodes.
TEST(BbCuts, KnapsackCoversAtEveryNodeKeepTm3Optimum) {
    for (const bool rootLoop : {true, false}) {
        SCOPED_TRACE(rootLoop);
        CutModel t(Tm::k3);
        t.set("mip_knapsack", kCutsTree);
        if (!rootLoop) t.set("mip_cutting_plane", 0);
        t.solveToOptimum();
        // TM3's capacity row gives its two covers at the root.
        EXPECT_TRUE(t.saw("Quarix derived 2 knapsack covers after examining 3 constraints\n")) << t.out;
        if (rootLoop) { EXPECT_FALSE(t.saw("Quarix using Branch and Bound method.\n")) << t.out; }
        EXPECT_GE(reportCount(t.out, "  # of knapsack cuts                = "), 2) << t.out;
        EXPECT_TRUE(t.saw("# of cuts                           = ")) << t.out;
    }
}

TEST(BbCuts, ZeroHalfRootCutOnTm2) {
    // 2z1 + 2z2 <= 5 gives z1 + z2 <= 2; the other row has no odd part.
    CutModel t(Tm::k2);
    t.set("mip_zerohalf", kCutsRoot);
    t.solveToOptimum();
    EXPECT_TRUE(t.saw("Quarix derived 1 zero-half cut after examining 2 constraints\n")) << t.out;
    EXPECT_FALSE(t.saw("  # of zerohalf cuts")) << "root cuts only: no node line";
}

TEST(BbCuts, ZeroHalfCutsAtEveryNodeKeepTm2Optimum) {
    CutModel t(Tm::k2);
    t.set("mip_zerohalf", kCutsTree);
    t.solveToOptimum();
    EXPECT_TRUE(t.saw("Quarix derived 1 zero-half cut after examining 2 constraints\n")) << t.out;
    EXPECT_GE(reportCount(t.out, "  # of zerohalf cuts                = "), 1) << t.out;
    EXPECT_GE(t.qc->mip.cutStats[kStatsZeroHalf].sepCalls, 1) << "separated inside the search";
}

// max 8x0 + 11x1 + 6x2 + 4x3 with 5x0 + 7x1 + 4x2 + 3x3 <= 14 over
// binaries: optimum 21 at (0, 1, 1, 1), a fractional relaxation, so the
// search branches and the lifted separator sees the nodes' points.
TEST(BbCuts, LiftedCoversAtTheNodesKeepTheKnapsackOptimum) {
    qxtest::ApiContext t;
    ASSERT_EQ(QX_add_vars(t.qc, 4, nullptr), 0);
    int c = -1;
    ASSERT_EQ(QX_add_con(t.qc, &c), 0);
    const double p[] = {8, 11, 6, 4}, w[] = {5, 7, 4, 3};
    for (int j = 0; j < 4; ++j) {
        ASSERT_EQ(QX_set_var_type(t.qc, j, QX_VARTYPE_BINARY), 0);
        ASSERT_EQ(QX_add_obj_linear_term(t.qc, j, p[j]), 0);
        ASSERT_EQ(QX_add_con_linear_term(t.qc, c, j, w[j]), 0);
    }
    ASSERT_EQ(QX_set_con_upbnd(t.qc, c, 14.0), 0);
    ASSERT_EQ(QX_set_obj_goal(t.qc, QX_OBJGOAL_MAXIMIZE), 0);
    ASSERT_EQ(QX_set_int_param_by_name(t.qc, "mip_method", kOlderBb), 0);
    ASSERT_EQ(QX_set_int_param_by_name(t.qc, "mip_knapsack", kCutsTree), 0);
    ASSERT_EQ(QX_set_int_param_by_name(t.qc, "mip_cutting_plane", 0), 0);
    const int rc = QX_solve(t.qc);
    EXPECT_TRUE(rc == 0 || rc == QX_RC_MIP_EXH_FEAS) << rc << "\n" << t.out;
    double f = 0.0;
    ASSERT_EQ(QX_get_mip_incumbent_obj(t.qc, &f), 0);
    EXPECT_NEAR(f, 21.0, 1e-6);
    // The node separator ran inside the search; an empty separation
    // stretches its interval, so it need not run at every node.
    const MINLPcutStats& k = t.qc->mip.cutStats[kStatsKnapsack];
    EXPECT_EQ(k.rootCuts, 2) << t.out;
    EXPECT_GE(k.sepCalls, 1);
    EXPECT_TRUE(t.out.find("  # of knapsack cuts                = ") != std::string::npos) << t.out;
}

// Random two-row 0-1 knapsacks under the search with covers at every node:
// the optimum is the one enumeration proves, so no cut at a node removed
// it, and the lifted separator handed cuts to the nodes' pools.
TEST(BbCuts, RandomKnapsacksKeepTheirEnumeratedOptimaWithNodeCovers) {
    constexpr int kItems = 10;
    std::mt19937 rng(5758);
    std::uniform_int_distribution<int> weight(2, 19), profit(1, 30);
    int nodeCuts = 0;
    for (int instance = 0; instance < 6; ++instance) {
        SCOPED_TRACE(instance);
        double w[2][kItems], cap[2], p[kItems];
        for (int j = 0; j < kItems; ++j) p[j] = profit(rng);
        for (int r = 0; r < 2; ++r) {
            double total = 0.0;
            for (int j = 0; j < kItems; ++j) total += (w[r][j] = weight(rng));
            cap[r] = std::floor(0.4 * total);
        }
        double best = 0.0;
        for (int mask = 0; mask < (1 << kItems); ++mask) {
            double value = 0.0, load[2] = {0.0, 0.0};
            for (int j = 0; j < kItems; ++j) {
                if ((mask >> j & 1) == 0) continue;
                value += p[j];
                load[0] += w[0][j];
                load[1] += w[1][j];
            }
            if (load[0] <= cap[0] && load[1] <= cap[1]) best = std::max(best, value);
        }
        qxtest::ApiContext t;
        ASSERT_EQ(QX_add_vars(t.qc, kItems, nullptr), 0);
        ASSERT_EQ(QX_add_cons(t.qc, 2, nullptr), 0);
        for (int j = 0; j < kItems; ++j) {
            ASSERT_EQ(QX_set_var_type(t.qc, j, QX_VARTYPE_BINARY), 0);
            ASSERT_EQ(QX_add_obj_linear_term(t.qc, j, p[j]), 0);
            for (int r = 0; r < 2; ++r) ASSERT_EQ(QX_add_con_linear_term(t.qc, r, j, w[r][j]), 0);
        }
        for (int r = 0; r < 2; ++r) ASSERT_EQ(QX_set_con_upbnd(t.qc, r, cap[r]), 0);
        ASSERT_EQ(QX_set_obj_goal(t.qc, QX_OBJGOAL_MAXIMIZE), 0);
        ASSERT_EQ(QX_set_int_param_by_name(t.qc, "mip_method", kOlderBb), 0);
        ASSERT_EQ(QX_set_int_param_by_name(t.qc, "mip_knapsack", kCutsTree), 0);
        ASSERT_EQ(QX_set_int_param_by_name(t.qc, "mip_cutting_plane", 0), 0);
        ASSERT_EQ(QX_set_int_param_by_name(t.qc, "mip_outlevel", 0), 0);
        const int rc = QX_solve(t.qc);
        EXPECT_TRUE(rc == 0 || rc == QX_RC_MIP_EXH_FEAS) << rc << "\n" << t.out;
        double f = 0.0;
        ASSERT_EQ(QX_get_mip_incumbent_obj(t.qc, &f), 0);
        EXPECT_NEAR(f, best, 1e-6);
        nodeCuts += t.qc->mip.cutStats[kStatsKnapsack].nodeCuts;
    }
    EXPECT_GT(nodeCuts, 0) << "covers from the nodes reached the pools";
}

}  // namespace

// Gomory cuts from the KKT system of the root relaxation: handed over to the
// root's pool once, counted on the report's line, and the optimum kept.
TEST(BbCuts, GomoryCutsOfTheRootKeepTheOptima) {
    for (const Tm which : {Tm::k1, Tm::k2}) {
        SCOPED_TRACE(miptest::tmShape(which).name);
        CutModel t(which);
        t.set("mip_gomory", kCutsRoot);
        t.set("mip_rootalg", 1);
        t.solveToOptimum();
        // The root's relaxation is fractional on both models: at least one
        // cut reaches the root's pool.
        EXPECT_GE(reportCount(t.out, "  # of gomory mixed-integer cuts        = "), 1) << t.out;
    }
}
