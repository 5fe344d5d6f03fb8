// Pseudo-costs: the start from the objective gradient, observations from
// solved children and from strong branching, the average that replaces the
// unobserved costs, and the candidate score.
#include <gtest/gtest.h>

#include <cfloat>

#include "minlp/minlp.h"
#include "minlp_node_util.h"

using namespace minlptest;
using namespace quarix;

namespace {

constexpr double kTol = 1e-12;  // a few roundings of sums and quotients

// Integer, integer, binary, continuous; a parent below the root with its
// relaxation stored at x = (2.6, 1, 0, 0), objective 1.
class PseudoCosts : public ::testing::Test {
protected:
    PseudoCosts() : m({QXL_VARTYPE_INTEGER, QXL_VARTYPE_INTEGER, QXL_VARTYPE_BINARY, QXL_VARTYPE_CONTINUOUS}) {
        psc = PSCcreate(m.qc);
        const double gradient[] = {1.0, -2.0, 3.0, 4.0};
        PSCinitFromGradient(gradient, psc);
        root = make(nullptr);
        parent = make(root);
        const double x[] = {2.6, 1.0, 0.0, 0.0};
        NODEstoreSolution(x, parent, 1.0);
    }
    ~PseudoCosts() override {
        for (MINLPnode* n : made) NODEfree(n, 1, 0);
        PSCfree(psc);
    }
    MINLPnode* make(MINLPnode* p) {
        MINLPnode* n = NODEcreate(m.qc, static_cast<int>(made.size()), 0, nullptr, 0);
        NODEsetup(m.qc, n, p, QXL_OBJGOAL_MINIMIZE, 0, 0);
        made.push_back(n);
        return n;
    }
    // A child of p on variable j with bounds [a, b], solved to obj.
    MINLPnode* solvedChild(MINLPnode* p, int j, int dir, double a, double b, double obj) {
        MINLPnode* c = make(p);
        NODEsetVarDecision(c, m.qc, j, dir, m.lo.data(), m.up.data(), a, b, nullptr);
        const double x[] = {0.0, 0.0, 0.0, 0.0};
        NODEstoreSolution(x, c, obj);
        return c;
    }

    NodeContext m;
    MINLPpseudoCost* psc = nullptr;
    MINLPnode* root = nullptr;
    MINLPnode* parent = nullptr;
    std::vector<MINLPnode*> made;
};

TEST_F(PseudoCosts, GradientStart) {
    EXPECT_EQ(psc->initialised, 1);
    EXPECT_EQ(psc->average, -1.0);
    EXPECT_EQ(psc->downCost[1], 2.0);
    EXPECT_EQ(psc->upCost[2], 3.0);
    EXPECT_EQ(psc->downCost[3], -1.0);  // continuous
    EXPECT_EQ(PSCgetCount(psc, 0, kBranchDown), 0);
}

// 0.3 / (2.6 - 2) = 0.5, which then stands for every unobserved cost.
TEST_F(PseudoCosts, FirstObservationSetsTheAverage) {
    PSCupdate(m.qc, solvedChild(parent, 0, kBranchDown, 0.0, 2.0, 1.3), psc);
    EXPECT_EQ(PSCgetCount(psc, 0, kBranchDown), 1);
    EXPECT_EQ(PSCgetCount(psc, 0, kBranchUp), 0);
    EXPECT_NEAR(psc->downCost[0], 0.5, kTol);
    EXPECT_NEAR(psc->average, 0.5, kTol);
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(psc->downCost[j], 0.5, kTol) << j;
        EXPECT_NEAR(psc->upCost[j], 0.5, kTol) << j;
    }
    EXPECT_EQ(psc->upCost[3], -1.0);  // continuous variables keep theirs

    // Strong branching adds a second down observation: mean of 0.5 and 1.5.
    PSCrecord(m.qc, 0, kBranchDown, psc, 1.5);
    EXPECT_NEAR(psc->downCost[0], 1.0, kTol);
    EXPECT_NEAR(psc->average, 1.0, kTol);
    EXPECT_NEAR(psc->upCost[0], 1.0, kTol);
    EXPECT_EQ(PSCgetCount(psc, 0, kBranchDown), 2);
}

TEST_F(PseudoCosts, UpObservation) {
    // x1 = 1 in the parent: a lower bound 3 moves it by 2; the objective fell.
    PSCupdate(m.qc, solvedChild(parent, 1, kBranchUp, 3.0, 4.0, 0.2), psc);
    EXPECT_EQ(PSCgetCount(psc, 1, kBranchUp), 1);
    EXPECT_NEAR(psc->upCost[1], 0.4, kTol);
}

TEST_F(PseudoCosts, ChildrenThatRecordNothing) {
    // The new lower bound equals the parent's value.
    PSCupdate(m.qc, solvedChild(parent, 1, kBranchUp, 1.0, 4.0, 2.0), psc);
    // The parent holds no stored point.
    MINLPnode* bare = make(root);
    PSCupdate(m.qc, solvedChild(bare, 0, kBranchDown, 0.0, 2.0, 2.0), psc);
    // No variable decision.
    PSCupdate(m.qc, make(parent), psc);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(PSCgetCount(psc, j, kBranchDown), 0);
        EXPECT_EQ(PSCgetCount(psc, j, kBranchUp), 0);
    }
    EXPECT_EQ(psc->average, -1.0);
    EXPECT_EQ(psc->upCost[1], 2.0);
}

// 2 min(D, U) + max(D, U): D = 1, U = 3 gives 5; D = U = 2 gives 6.
TEST_F(PseudoCosts, Score) {
    psc->downCost[0] = 0.5;
    psc->upCost[0] = 1.5;
    EXPECT_DOUBLE_EQ(PSCscore(psc, 0, 2.0, 2.0), 5.0);
    EXPECT_DOUBLE_EQ(PSCscore(psc, 0, 4.0 / 3.0, 4.0), 6.0);
}

}  // namespace
