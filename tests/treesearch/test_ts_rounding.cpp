// Nearest-integer rounding with the bound adjustment.
#include <gtest/gtest.h>

#include "treesearch/ts_rounding.h"
#include "ts_blocks.h"

using tsblocks::kBin;
using tsblocks::kCont;
using tsblocks::kInt;
using tsblocks::Node;

// Each row expects the nearest integer, halves away from zero, and then at most one unit of
// correction towards a violated bound: 2.2 with lower bound 2.5 goes to 2 and on to 3, while -3
// with lower bound 0 stops at -2, still outside.
TEST(TsRounding, RoundFractional) {
    struct Row {
        const char* what;
        tsblocks::Var var;
        double tol;
        double rounded;
    };
    const Row rows[] = {
        {"half up", {2.5, -10.0, 10.0, kInt}, 1e-5, 3.0},
        {"half down", {-2.5, -10.0, 10.0, kInt}, 1e-5, -3.0},
        {"binary half", {0.5, 0.0, 1.0, kBin}, 1e-5, 1.0},
        {"binary below half", {0.49999, 0.0, 1.0, kBin}, 1e-5, 0.0},
        {"below the lower bound", {1.9, 2.0, 5.0, kInt}, 1e-5, 2.0},
        {"integral within tol", {1.999995, 2.0, 5.0, kInt}, 1e-5, 2.0},
        {"above the upper bound", {5.3, 2.0, 5.0, kInt}, 1e-5, 5.0},
        {"one unit only", {-3.0, 0.0, 5.0, kInt}, 1e-5, -2.0},
        // A fractional bound admits the integers inside it only.
        {"below a fractional lower bound", {2.2, 2.5, 5.0, kInt}, 1e-5, 3.0},
        {"at a fractional lower bound", {2.3, 2.3, 5.0, kInt}, 1e-5, 3.0},
        {"at a fractional upper bound", {4.7, 0.0, 4.7, kInt}, 1e-5, 4.0},
        {"bound integral within tol", {2.0, 2.000001, 5.0, kInt}, 1e-5, 2.0},
        {"continuous kept", {2.7, 2.5, 5.0, kCont}, 1e-5, 2.7},
        {"continuous outside kept", {-7.0, 2.5, 5.0, kCont}, 1e-5, -7.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Node node({r.var});
        node.setDouble("mip_integer_tol", r.tol);
        const double x[] = {r.var.x};
        // Exact equality works here because integer results are whole numbers and a continuous
        // value comes back unchanged, even -7.0 under a lower bound of 2.5.
        EXPECT_EQ(quarix::roundFractional(node.qc, x), std::vector<double>{r.rounded});
    }
}

TEST(TsRounding, RoundsTheGivenPointNotTheContexts) {
    Node node({{0.0, 0.0, 5.0, kInt}, {0.0, 0.0, 5.0, kCont}, {0.0, 0.0, 1.0, kBin}});
    // The context's own point is all zeros, so 4, 1.25 and 1 can come from this array alone.
    const double x[] = {3.6, 1.25, 0.7};
    EXPECT_EQ(quarix::roundFractional(node.qc, x), (std::vector<double>{4.0, 1.25, 1.0}));
    // Rounding returns a new vector and does not store it in the context.
    EXPECT_EQ(node.qc->prob.x[0], 0.0);
}
