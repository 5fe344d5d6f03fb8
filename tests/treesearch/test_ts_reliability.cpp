// Reliability branching's decision from its records: scores, fixings from
// infeasible sides, an infeasible node, a single candidate, and a candidate
// whose bounds enclose no integer.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "treesearch/ts_strong_branching.h"
#include "ts_blocks.h"

namespace {

using quarix::StrongBranchingEvaluationResult;
using tsblocks::kInt;
using tsblocks::Var;

TEST(Reliability, ScoresRewardTheWeakerSide) {
    tsblocks::Node main(std::vector<Var>(1, Var{0.0, 0.0, 1.0, kInt}));
    auto data = tsblocks::searchOver(main.qc);
    EXPECT_DOUBLE_EQ(quarix::branchingScore(*data, 1.0, 10.0), 1.9);
    EXPECT_DOUBLE_EQ(quarix::branchingScore(*data, 3.0, 3.0), 3.0);
    main.qc->prob.objGoal = QX_OBJGOAL_MAXIMIZE;
    EXPECT_DOUBLE_EQ(quarix::branchingScore(*data, -1.0, -10.0), -1.9);
    EXPECT_DOUBLE_EQ(quarix::branchingScore(*data, -3.0, -3.0), -3.0);
    quarix::VariablePseudoCostInformation a, b;
    a.down_count = 1;
    b.up_count = 1;
    EXPECT_EQ(quarix::pseudoCostReliability(a, b), 1.0);
    EXPECT_EQ(quarix::pseudoCostReliability(a, a), 0.0);
}

class Decide : public ::testing::Test {
protected:
    Decide() : main(std::vector<Var>(3, Var{0.0, 0.0, 5.0, kInt})), results(3) {
        data = tsblocks::searchOver(main.qc);
    }
    quarix::BranchingDecisions decide(const std::vector<int64_t>& candidates) {
        return quarix::decideReliabilityBranching(*data, lo, up, x, candidates, results.data());
    }
    tsblocks::Node main;
    std::unique_ptr<quarix::MachineGlobalData> data;
    std::vector<StrongBranchingEvaluationResult> results;
    double lo[3] = {0.0, 0.0, 0.3};
    double up[3] = {5.0, 5.0, 0.9};
    double x[3] = {2.5, 1.4, 0.6};
};

TEST_F(Decide, BalancedCandidateWins) {
    results[0].down_gain = 1.0;
    results[0].up_gain = 10.0;
    results[1].down_gain = 3.0;
    results[1].up_gain = 3.0;
    EXPECT_EQ(tsblocks::children(decide({0, 1})),
              (std::vector<tsblocks::Child>{{1, 0.0, 1.0}, {1, 2.0, 5.0}}));
}

TEST_F(Decide, OneInfeasibleSideFixesTheOther) {
    results[0].evaluated = true;
    results[0].down_infeasible = true;
    results[0].up_objective = 7.0;
    results[1].evaluated = true;
    results[1].up_infeasible = true;
    results[1].down_objective = 6.0;
    const quarix::BranchingDecisions d = decide({0, 1});
    ASSERT_EQ(d.size(), 1u);
    const auto* fix = dynamic_cast<const quarix::BranchingDecisionVariables*>(d[0].get());
    ASSERT_NE(fix, nullptr);
    ASSERT_EQ(fix->decisions.size(), 2u);
    EXPECT_EQ(fix->decisions[0].lower, 3.0);
    EXPECT_EQ(fix->decisions[0].upper, 5.0);
    EXPECT_EQ(fix->decisions[0].bound, 7.0);
    EXPECT_EQ(fix->decisions[1].lower, 0.0);
    EXPECT_EQ(fix->decisions[1].upper, 1.0);
    EXPECT_EQ(fix->decisions[1].bound, 6.0);
}

TEST_F(Decide, BothSidesInfeasibleGiveNoChild) {
    results[1].evaluated = true;
    results[1].down_infeasible = true;
    results[1].up_infeasible = true;
    EXPECT_TRUE(decide({0, 1}).empty());
}

TEST_F(Decide, SingleCandidatesAndEmptyLists) {
    results[0].down_gain = 100.0;  // never scored
    EXPECT_EQ(tsblocks::children(decide({0})), (std::vector<tsblocks::Child>{{0, 0.0, 2.0}, {0, 3.0, 5.0}}));
    // Bounds 0.3 and 0.9 enclose no integer.
    EXPECT_TRUE(decide({2}).empty());
    try {
        decide({});
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No variable found to branch on in reliability branching.");
    }
}

}  // namespace
