// Clones of the search and the parts of node processing that need no
// running search: copy sources and decision replay, the root's settings,
// the choice of hook, node names, task priorities and the hand-off rules.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "context/context.h"
#include "treesearch/ts_initial_task.h"
#include "treesearch/ts_sub_context.h"
#include "treesearch/ts_subtree_nlpbb.h"
#include "ts_blocks.h"

namespace {

using quarix::BranchingDecisionVariable;
using quarix::BuildContextUserParams;
using quarix::NodeNLPBB;
using quarix::QcHandle;
using tsblocks::kInt;
using tsblocks::Var;

// Reads through the public getter. A failed lookup is recorded as a test failure and gives 0, so
// the caller's comparison still runs.
double option(QX_context* qc, const char* name) {
    double v = 0.0;
    EXPECT_EQ(QX_get_double_param_by_name(qc, name, &v), 0) << name;
    return v;
}
int intOption(QX_context* qc, const char* name) {
    int v = 0;
    EXPECT_EQ(QX_get_int_param_by_name(qc, name, &v), 0) << name;
    return v;
}

// Builds a node by hand, one decision below its parent. The link goes upwards only: the child
// keeps its father alive, while the father does not learn of the child. For the bounds 2 and 5 the
// decision also gets their midpoint 3.5.
std::shared_ptr<NodeNLPBB> child(const std::shared_ptr<NodeNLPBB>& parent, int64_t j, double lo, double up) {
    auto c = std::make_shared<NodeNLPBB>();
    c->father = parent;
    c->depth = parent->depth + 1;
    c->decision = std::make_unique<BranchingDecisionVariable>(j, 0.5 * (lo + up), lo, up);
    return c;
}

// The search works on the context of main, the task on the search, and params holds bare pointers
// to both. The members are declared in that order so that they are destroyed in reverse, users
// first. Every variable starts at the fractional 1.5.
class SubContext : public ::testing::Test {
protected:
    SubContext() : main(std::vector<Var>(3, Var{1.5, 0.0, 5.0, kInt})) {
        data = tsblocks::searchOver(main.qc);
        task = std::make_unique<quarix::InitialTask>(data.get());
        params.machine_global_data = data.get();
        params.task = task.get();
    }
    tsblocks::Node main;
    std::unique_ptr<quarix::MachineGlobalData> data;
    std::unique_ptr<quarix::InitialTask> task;
    BuildContextUserParams params;
};

// The root's clone gets the much tighter ftol of 1e-15, its child's clone 1e-8. The clone is
// silent and single-threaded but keeps the integer types, as its solution must still be judged
// against them.
TEST_F(SubContext, RootCloneOfTheTopLevelSearch) {
    QcHandle clone;
    auto root = data->new_root_node(0, 1);
    quarix::createSubContext(clone, params, root.get(), true);
    ASSERT_TRUE(clone);
    EXPECT_EQ(option(clone.get(), "ftol"), 1e-15);
    EXPECT_EQ(clone->drv.rootSubproblem, 1);
    EXPECT_EQ(clone->isMipSubproblem, 1);
    EXPECT_EQ(intOption(clone.get(), "outlev"), 0);
    EXPECT_EQ(intOption(clone.get(), "cg_maxit"), 10);
    EXPECT_EQ(intOption(clone.get(), "mip_numthreads"), 1);
    ASSERT_NE(clone->mip.mipVarTypes, nullptr);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(clone->mip.mipVarTypes[j], kInt);
    // A node clone is no root relaxation.
    QcHandle other;
    auto c = child(root, 0, 0.0, 1.0);
    quarix::createSubContext(other, params, c.get(), false);
    EXPECT_EQ(option(other.get(), "ftol"), 1e-8);
    EXPECT_EQ(other->drv.rootSubproblem, 0);
}

// The nearest stored context above the node g is the root's, so the clone starts there and applies
// the decisions of c and then g. Both concern variable 0: [2, 5] followed by [2, 3] leaves the
// upper bound 3, while the reverse order would leave 5. The bound 4 on variable 2 exists only in
// the stored copy; a clone of the main context would show 5.
TEST_F(SubContext, DecisionsBelowTheStoredContextAreReplayedInOrder) {
    auto root = data->new_root_node(0, 1);
    QcHandle stored;
    quarix::createSubContext(stored, params, root.get(), false);
    stored->prob.xUpBnds[2] = 4.0;  // what the root's solve left, seen only through the stored copy
    // The handle gives up the context here, so the node can still use it when the handle goes out
    // of scope.
    root->stored_context = stored.release();
    auto c = child(root, 0, 2.0, 5.0);
    auto g = child(c, 0, 2.0, 3.0);
    QcHandle clone;
    quarix::createSubContext(clone, params, g.get(), false);
    EXPECT_EQ(clone->prob.xLoBnds[0], 2.0);
    EXPECT_EQ(clone->prob.xUpBnds[0], 3.0);
    EXPECT_EQ(clone->prob.xUpBnds[2], 4.0);
    // A name lists the decisions from the root downwards, each as variable, lower and upper bound.
    EXPECT_EQ(g->name(), "(0,2,5)_(0,2,3)");
    EXPECT_EQ(c->name(), "(0,2,5)");
    EXPECT_EQ(root->name(), "root");
}

// The child has no cuts of its own, so the root's single cut x0 + x1 <= 3 adds one row. With the
// last argument false the row count stays that of the main model.
TEST_F(SubContext, NodeCutsOrTheParentsAreAdded) {
    auto root = data->new_root_node(0, 1);
    root->cuts.push_back(std::make_shared<quarix::Cut>(quarix::kCutMixedIntegerRounding, std::vector<int32_t>{0, 1},
                                                       std::vector<double>{1.0, 1.0}, -1e20, 3.0));
    auto c = child(root, 2, 0.0, 1.0);
    QcHandle clone;
    quarix::createSubContext(clone, params, c.get(), true);
    EXPECT_EQ(clone->prob.numCons, main.qc->prob.numCons + 1);
    QcHandle plain;
    quarix::createSubContext(plain, params, c.get(), false);
    EXPECT_EQ(plain->prob.numCons, main.qc->prob.numCons);
}

// Each clone gets exactly one of the two hooks: the new-point callback in general, the LP hook for
// a linear model with mip_lpalg 3. The first clone also shows that a null node is accepted.
TEST_F(SubContext, HookByModelAndAlgorithm) {
    {
        QcHandle clone;
        quarix::createSubContext(clone, params, nullptr, false);
        EXPECT_NE(clone->newptCallback, nullptr);
        EXPECT_EQ(clone->lpHook, nullptr);
    }
    main.qc->pre.linearProgram = 1;
    main.qc->opt.mip_lpalg = 3;
    auto root = data->new_root_node(0, 1);
    auto c = child(root, 0, 0.0, 1.0);
    QcHandle clone;
    quarix::createSubContext(clone, params, c.get(), false);
    EXPECT_EQ(clone->lpHook, &quarix::subContextLpHook);
    EXPECT_EQ(clone->newptCallback, nullptr);
    main.qc->pre.linearProgram = 0;
}

// Practically nothing is left of a limit of 1e-9 seconds, so the clone gets the floor of 0.001.
TEST_F(SubContext, RemainingTimeHasAFloor) {
    main.qc->opt.mip_maxtimereal = 1e-9;
    QcHandle clone;
    quarix::createSubContext(clone, params, nullptr, false);
    EXPECT_EQ(option(clone.get(), "maxtime_real"), 0.001);
}

// The smaller priority goes first. The two nodes are chosen so that the rules disagree: r1 is
// deeper (7 against 3), r2 has the lower value (10 against 12). The rule is read at each call, so
// changing the option affects tasks that already exist.
TEST_F(SubContext, PrioritiesNamesAndHandOff) {
    auto r1 = data->new_root_node(0, 1);
    r1->depth = 7;
    r1->priority_value = 12.0;
    auto r2 = std::make_shared<NodeNLPBB>();
    r2->depth = 3;
    r2->priority_value = 10.0;
    // Set before the subtree tasks are built, because they copy the tree from their creator; the
    // name "0_1_root" starts with these two numbers.
    task->info().tree_index = 0;
    task->info().tree_variant = 1;
    quarix::SubtreeTaskNLPBB deep(task.get(), data->make_local_node_manager(r1), {});
    quarix::SubtreeTaskNLPBB shallow(task.get(), data->make_local_node_manager(r2), {});
    EXPECT_EQ(deep.name(), "0_1_root");
    main.qc->opt.mip_selectrule = 1;
    EXPECT_LT(deep.priority(), shallow.priority()) << "depth first: the deeper subtree";
    main.qc->opt.mip_selectrule = 2;
    EXPECT_LT(shallow.priority(), deep.priority()) << "best bound: the lower value";
    // A root has no decision that led to it and is refused as a hand-off; its child is accepted
    // below.
    EXPECT_THROW(deep.new_subtree_task(r1), std::runtime_error);
    auto c = child(r1, 0, 0.0, 1.0);
    EXPECT_NE(deep.new_subtree_task(c), nullptr);
    // The same child now fails, so the unknown rule alone is the cause.
    main.qc->opt.mip_selectrule = 9;
    EXPECT_THROW(deep.new_subtree_task(c), std::invalid_argument);
}

}  // namespace
