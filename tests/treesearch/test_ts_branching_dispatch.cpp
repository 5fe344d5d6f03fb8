// The branching dispatcher: the tree variant, the rules 4 to 8, GUB
// branching first with its fallback, the rules that take rule 2 and the
// reference-point rules without a reference point.
#include <gtest/gtest.h>

#include "api/api.h"
#include "context/context.h"
#include "ts_blocks.h"

using tsblocks::Child;
using tsblocks::children;
using tsblocks::kBin;
using tsblocks::kInt;
using tsblocks::Node;
using tsblocks::NodeTask;

using Children = std::vector<Child>;

namespace {

// Four integers in [0, 10] at 2.2, 6.6, 3.5 and 4.3, with c = (1, 0, 0, 0)
// and the row 0 <= x0 + x1 <= 20, and the reference point (2.6, 7.9, 3.5, 0)
// where a test adds it. Each rule picks another variable or value:
const Children kMostFractional = {{2, 0.0, 3.0}, {2, 4.0, 10.0}};           // x2 at 3.5
const Children kGuidedByNode = {{0, 0.0, 1.0}, {0, 3.0, 10.0}, {0, 2.0, 2.0}};  // x0 nearest to 2
const Children kVectorLength = {{1, 0.0, 5.0}, {1, 7.0, 10.0}, {1, 6.0, 6.0}};  // the first with c = 0, a row
const Children kCoefficient = {{2, 0.0, 2.0}, {2, 4.0, 10.0}, {2, 3.0, 3.0}};   // the first in no row
const Children kGuidedByReference = {{0, 0.0, 2.0}, {0, 4.0, 10.0}, {0, 3.0, 3.0}};
const Children kLineSearch = {{3, 0.0, 4.0}, {3, 6.0, 10.0}, {3, 5.0, 5.0}};
const std::vector<double> kReference = {2.6, 7.9, 3.5, 0.0};

// Binaries x0 to x3 of one GUB equality set, two of them fractional.
const std::vector<std::vector<int64_t>> kGubSplit = {{0, 2}, {1, 3}};

class DispatchTest : public ::testing::Test {
protected:
    DispatchTest()
        : node({{2.2, 0.0, 10.0, kInt}, {6.6, 0.0, 10.0, kInt}, {3.5, 0.0, 10.0, kInt}, {4.3, 0.0, 10.0, kInt}}),
          binaries({{0.5, 0.0, 1.0, kBin}, {0.5, 0.0, 1.0, kBin}, {0.0, 0.0, 1.0, kBin}, {0.0, 0.0, 1.0, kBin}}),
          gub({{{0, 1, 2, 3}, true}}),
          search(tsblocks::searchOver(main.qc, gub)),
          treeBeforeRestart(search.get(), 0),
          tree(search.get(), 1) {
        node.qc->prob.objGradValues[0] = 1.0;
        node.addLinearRows({{1.0, 1.0, 0.0, 0.0}}, {0.0}, {20.0});
    }

    quarix::BranchingDecisions dispatch(const NodeTask& task, const Node& on) {
        return quarix::makeBranchingDecisions(task, on.qc);
    }
    void addReference() {
        EXPECT_EQ(quarix::qxGuard(node.qc, [&] {
                      quarix::addReferencePoint(node.qc, kReference.data());
                      return 0;
                  }),
                  0);
    }

    Node main{{{0.0, 0.0, 1.0, kBin}}};
    Node node;
    Node binaries;
    tsblocks::GubRecord gub;
    std::unique_ptr<quarix::MachineGlobalData> search;
    NodeTask treeBeforeRestart;
    NodeTask tree;
};

}  // namespace

TEST_F(DispatchTest, VariantZeroBranchesMostFractionally) {
    addReference();
    for (int rule = 0; rule <= 8; ++rule) {
        node.setRule(rule);
        node.setInt("mip_gub_branch", rule % 2);
        binaries.setRule(rule);
        binaries.setInt("mip_gub_branch", 1);
        EXPECT_EQ(children(dispatch(treeBeforeRestart, node)), kMostFractional) << "rule " << rule;
        EXPECT_EQ(children(dispatch(treeBeforeRestart, binaries)), (Children{{0, 0.0, 0.0}, {0, 1.0, 1.0}}));
    }
}

TEST_F(DispatchTest, RulesFourToEight) {
    addReference();
    const std::pair<int, Children> rows[] = {{4, kGuidedByNode},
                                             {5, kVectorLength},
                                             {6, kCoefficient},
                                             {7, kGuidedByReference},
                                             {8, kLineSearch}};
    for (const auto& r : rows) {
        node.setRule(r.first);
        EXPECT_EQ(children(dispatch(tree, node)), r.second) << "rule " << r.first;
        // GUB branching is never tried for them.
        binaries.setRule(r.first);
        binaries.setInt("mip_gub_branch", 1);
        EXPECT_NO_THROW(children(dispatch(tree, binaries))) << "rule " << r.first;
    }
}

TEST_F(DispatchTest, ReferenceRulesWithoutAReferencePointSteerByTheNode) {
    ASSERT_EQ(node.qc->api.numRefPoints, 0);
    for (int rule : {7, 8}) {
        node.setRule(rule);
        EXPECT_EQ(children(dispatch(tree, node)), kGuidedByNode) << "rule " << rule;
    }
}

TEST_F(DispatchTest, GubFirstThenTheRule) {
    binaries.setInt("mip_gub_branch", 1);
    for (int rule : {0, 1, 2, 3}) {
        binaries.setRule(rule);
        EXPECT_EQ(tsblocks::gubLists(dispatch(tree, binaries)), kGubSplit) << "rule " << rule;
    }
    // x1 fixed: three free variables, the set no longer qualifies.
    binaries.qc->prob.xUpBnds[1] = 0.0;
    binaries.qc->prob.x[1] = 0.0;
    binaries.setRule(1);
    EXPECT_EQ(children(dispatch(tree, binaries)), (Children{{0, 0.0, 0.0}, {0, 1.0, 1.0}}));
    // GUB branching off: the rule at once.
    binaries.qc->prob.xUpBnds[1] = 1.0;
    binaries.qc->prob.x[1] = 0.5;
    binaries.setInt("mip_gub_branch", 0);
    EXPECT_EQ(children(dispatch(tree, binaries)), (Children{{0, 0.0, 0.0}, {0, 1.0, 1.0}}));
}

// "auto" and "strong" have no rule of their own: they branch as rule 2,
// reliability branching, which runs only in the subtree task of the node
// (it adds strong-branching tasks and marks the node).
TEST_F(DispatchTest, AutoAndStrongBranchAsRuleTwo) {
    for (int rule : {0, 2, 3}) {
        node.setRule(rule);
        EXPECT_THROW(dispatch(tree, node), std::logic_error) << "rule " << rule;
    }
}

TEST(TsDispatch, GubNeedsTheSearchData) {
    Node node({{0.5, 0.0, 1.0, kBin}, {0.5, 0.0, 1.0, kBin}, {0.0, 0.0, 1.0, kBin}, {0.0, 0.0, 1.0, kBin}});
    node.setInt("mip_gub_branch", 1);
    node.setRule(1);
    Node main({{0.0, 0.0, 1.0, kBin}});
    // A search without GUB sets: the rule.
    auto search = tsblocks::searchOver(main.qc);
    NodeTask task(search.get(), 1);
    EXPECT_EQ(children(quarix::makeBranchingDecisions(task, node.qc)), (Children{{0, 0.0, 0.0}, {0, 1.0, 1.0}}));
    // A task of another scheduler cannot reach GUB sets.
    treesearch::AbstractMachineGlobalData other{treesearch::AbstractMachineGlobalData::Parameters{}};
    NodeTask stray(&other, 1);
    EXPECT_THROW(quarix::makeBranchingDecisions(stray, node.qc), std::logic_error);
}
