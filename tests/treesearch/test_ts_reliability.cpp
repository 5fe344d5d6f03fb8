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

// The weaker side carries most of the weight: gains 1 and 10 give 0.9 * 1 + 0.1 * 10 = 1.9, less
// than the 3.0 of a balanced 3 and 3. When maximizing, the gains are negative and the weaker side
// is the one nearer zero, so the scores mirror to -1.9 and -3.0.
TEST(Reliability, ScoresRewardTheWeakerSide) {
    tsblocks::Node main(std::vector<Var>(1, Var{0.0, 0.0, 1.0, kInt}));
    auto data = tsblocks::searchOver(main.qc);
    EXPECT_DOUBLE_EQ(quarix::branchingScore(*data, 1.0, 10.0), 1.9);
    EXPECT_DOUBLE_EQ(quarix::branchingScore(*data, 3.0, 3.0), 3.0);
    main.qc->prob.objGoal = QX_OBJGOAL_MAXIMIZE;
    EXPECT_DOUBLE_EQ(quarix::branchingScore(*data, -1.0, -10.0), -1.9);
    EXPECT_DOUBLE_EQ(quarix::branchingScore(*data, -3.0, -3.0), -3.0);
    // Reliability needs both directions: a has only a down count and b only an up count, so the
    // pair (a, b) reaches 1, while (a, a) has no up count and stays at 0.
    quarix::VariablePseudoCostInformation a, b;
    a.down_count = 1;
    b.up_count = 1;
    EXPECT_EQ(quarix::pseudoCostReliability(a, b), 1.0);
    EXPECT_EQ(quarix::pseudoCostReliability(a, a), 0.0);
}

// Shared node for the decisions. Variable 0 at 2.5 splits into [0, 2] and [3, 5], variable 1 at
// 1.4 into [0, 1] and [2, 5]. Variable 2 lies in [0.3, 0.9], where neither rounding of 0.6 fits.
// The search data is built over main's context, so main is declared before it and destroyed after
// it.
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

// Candidate 0 has the larger total gain, 11 against 6, but scores 1.9 against 3.0, so the split is
// made on variable 1 around 1.4.
TEST_F(Decide, BalancedCandidateWins) {
    results[0].down_gain = 1.0;
    results[0].up_gain = 10.0;
    results[1].down_gain = 3.0;
    results[1].up_gain = 3.0;
    EXPECT_EQ(tsblocks::children(decide({0, 1})),
              (std::vector<tsblocks::Child>{{1, 0.0, 1.0}, {1, 2.0, 5.0}}));
}

// Each infeasible side leaves one usable half, so nothing needs splitting: both tightenings go
// into a single child. Variable 0 loses its down side and keeps [3, 5] with the up objective 7 as
// bound; variable 1 loses its up side and keeps [0, 1] with bound 6.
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

// One candidate with no feasible side proves the whole node infeasible, whatever the record of
// candidate 0 says, so the list of children is empty.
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
    // An empty candidate list must throw rather than return no children, because an empty result
    // already stands for an infeasible node.
    try {
        decide({});
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No variable found to branch on in reliability branching.");
    }
}

}  // namespace

namespace {

TEST(ReliabilityCandidates, HighestPriorityThenBinariesThenFractionality) {
    // x0 integer 2.5, x1 integer 1.1, x2 binary 0.3, x3 integer 3.4, x4 fixed at 2.5.
    tsblocks::Node node({Var{2.5, 0.0, 5.0, kInt}, Var{1.1, 0.0, 5.0, kInt}, Var{0.3, 0.0, 1.0, tsblocks::kBin},
                         Var{3.4, 0.0, 5.0, kInt}, Var{2.5, 2.3, 2.7, kInt}});
    // Binaries first: only x2, although x0 is nearer to a half.
    EXPECT_EQ(quarix::reliabilityCandidates(node.qc, 1e-5), (std::vector<int64_t>{2}));
    // The highest priority decides before the binary rule: x0 and x3 hold it,
    // the nearer to a half first; x4 cannot move.
    node.setPriorities({2, 1, 1, 2, 2});
    // Distances to the nearest integer are 0.5 for x0 and 0.4 for x3, hence the order. x4 shares
    // their priority and is also at a half, but [2.3, 2.7] holds no integer.
    EXPECT_EQ(quarix::reliabilityCandidates(node.qc, 1e-5), (std::vector<int64_t>{0, 3}));
    // Equal fractionality keeps index order.
    node.setPriorities({1, 1, 0, 1, 1});
    // x0, x1 and x3 are now all 0.4 away from an integer. The binary x2 has the lower priority 0,
    // so it drops out before the binary rule could favour it.
    node.setPoint({2.4, 1.6, 0.3, 3.4, 2.5});
    EXPECT_EQ(quarix::reliabilityCandidates(node.qc, 1e-5), (std::vector<int64_t>{0, 1, 3}));
    // A value within the tolerance is integral.
    node.setPoint({2.4, 1.6, 0.3, 3.00001, 2.5});
    // 3.00001 is about 1e-5 from 3, well inside the wider tolerance of 1e-4 passed here, so x3 is
    // no longer a candidate.
    EXPECT_EQ(quarix::reliabilityCandidates(node.qc, 1e-4), (std::vector<int64_t>{0, 1}));
}

TEST(ReliabilityCandidates, TheLimitCountsReliableCandidates) {
    struct Case {
        std::vector<double> reliability;
        int64_t limit;
        std::vector<int64_t> kept, strong;
    };
    std::vector<double> tenReliableThenTwo(10, 1.0);
    tenReliableThenTwo.push_back(0.0);
    tenReliableThenTwo.push_back(0.0);
    std::vector<int64_t> firstTen;
    for (int64_t j = 0; j < 10; ++j) firstTen.push_back(j);
    // Reliable candidates are kept even beyond the limit but use up its places; unreliable ones
    // get only the places left and must then be strong branched. With limit 2, candidate 0 takes
    // one place and the reliable 1 the other, so 2 and 3 are dropped. A reliability of 0.5 is not
    // yet enough, so candidate 1 of the last case is measured too.
    const Case cases[] = {
        {tenReliableThenTwo, 10, firstTen, {}},  // ten reliable: no strong branching
        {{0.0, 1.0, 0.0, 0.0}, 2, {0, 1}, {0}},
        {{0.0, 1.0, 0.0, 3.0}, 0, {1, 3}, {}},  // limit 0 keeps only reliable ones
        {{0.0, 0.0, 0.0}, -4, {}, {}},          // a negative limit counts as 0
        {{0.0, 0.5, 0.0}, 5, {0, 1, 2}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> candidates;
        // Candidates are numbered by position, so the expected lists can be read as indices into
        // the reliability vector.
        for (size_t k = 0; k < c.reliability.size(); ++k) candidates.push_back(static_cast<int64_t>(k));
        std::vector<int64_t> kept, strong;
        quarix::splitByReliability(candidates, c.reliability, c.limit, &kept, &strong);
        EXPECT_EQ(kept, c.kept) << "limit " << c.limit;
        EXPECT_EQ(strong, c.strong) << "limit " << c.limit;
    }
}

}  // namespace

namespace {

TEST(StrongBranchingTasks, NamesAndChildNumbers) {
    tsblocks::Node main(std::vector<Var>(3, Var{1.5, 0.0, 5.0, kInt}));
    auto data = tsblocks::searchOver(main.qc);
    tsblocks::NodeTask creator(data.get(), 1);
    creator.info().tree_index = 2;
    auto root = data->new_root_node(2, 1);
    // Set before the children are made: each child's entry in child_bounds starts from the
    // parent's bound, which gives the two 4.0 checked below.
    root->bound = 4.0;
    auto down = quarix::makeChildNode(root, 0, 2, 1,
                                      std::make_unique<quarix::BranchingDecisionVariable>(2, 1.5, 0.0, 1.0), true);
    auto up = quarix::makeChildNode(root, 1, 2, 2,
                                    std::make_unique<quarix::BranchingDecisionVariable>(2, 1.5, 2.0, 5.0), true);
    EXPECT_EQ(down->number, 1);
    EXPECT_EQ(up->number, 2);
    // The first of two children has one sibling still to come, the second none.
    EXPECT_EQ(down->later_siblings, 1);
    EXPECT_EQ(up->later_siblings, 0);
    EXPECT_EQ(root->child_bounds, (std::vector<double>{4.0, 4.0}));

    quarix::StrongBranchingTask deciding(&creator, down, main.qc, {0, 2});
    EXPECT_EQ(deciding.name(), down->name() + "_strong_branching");
    // The evaluation receives plain pointers to the child node and the deciding task, so both are
    // created before it and outlive it.
    quarix::StrongBranchingEvaluationTask evaluation(&creator, down.get(), 2, &deciding);
    EXPECT_EQ(evaluation.name(), "2_1_" + down->name() + "_strong_branching_2");
    // The deciding task copies the node context's point for the evaluations.
    EXPECT_EQ(deciding.get_point(), (std::vector<double>{1.5, 1.5, 1.5}));
}

}  // namespace
