// Task nodes, the product's task base and the loop of a subtree task.
#include "treesearch/ts_quarix_task.h"
#include "treesearch/ts_toy.h"

namespace tstest {
namespace {

// A task gets its node only when it is added to the scheduler; until then its name is empty. The
// raw pointer stays valid after the move, since the scheduler then owns the same object.
TEST(TaskNode, RootAndChildrenGetDepthsIndicesAndPaths) {
    ToyScheduler s(threads(1));
    auto root = makeTask(s, Script{});
    ToyTask* raw = root.get();
    EXPECT_EQ(raw->get_node(), nullptr);
    EXPECT_EQ(raw->name(), "");
    s.add_task(nullptr, std::move(root));
    ASSERT_NE(raw->get_node(), nullptr);
    EXPECT_EQ(raw->get_node()->depth, 0);
    EXPECT_EQ(raw->get_node()->father, nullptr);
    EXPECT_EQ(raw->name(), "0");
    EXPECT_EQ(raw->priority(), std::vector<double>{});
    EXPECT_EQ(raw->node_value(), -1.0);

    // Paths need no scheduler: they join the child indices along the father links. Child index 2
    // under the root gives "0,2", and a node below it with the default index gives "0,2,0".
    AbstractTask::TaskNode third;
    third.father = raw->get_node();
    third.depth = 1;
    third.child_index = 2;
    AbstractTask::TaskNode below;
    below.father = std::make_shared<AbstractTask::TaskNode>(third);
    EXPECT_EQ(AbstractTask::node_path(third), "0,2");
    EXPECT_EQ(AbstractTask::node_path(below), "0,2,0");
}

// The smallest concrete task. Both constructors name AbstractTask themselves because it is a
// virtual base, which the most derived class has to initialise.
class ToyQuarixTask : public quarix::QuarixTask {
public:
    explicit ToyQuarixTask(AbstractMachineGlobalData* s) : AbstractTask(s), QuarixTask(s) {}
    explicit ToyQuarixTask(const QuarixTask* creator)
        : AbstractTask(creator->get_machine_global_data()), QuarixTask(creator) {}
    int64_t delay() const override { return 2; }
    void run() override {}
};

// A root task starts with -1 for tree and variant. The RENS mark is set before the second task is
// created, so a mark copied along with the tree would show.
TEST(QuarixTask, RootKeepsNoTreeAndCreatedTasksCopyTheirCreators) {
    ToyScheduler s(threads(1));
    ToyQuarixTask root(&s);
    EXPECT_NE(dynamic_cast<quarix::QuarixTask::TaskInfo*>(root.get_task_info()), nullptr);
    EXPECT_EQ(root.info().tree_index, -1);
    EXPECT_EQ(root.info().tree_variant, -1);
    EXPECT_FALSE(root.info().rens_mark);
    EXPECT_FALSE(root.info().rins_mark);
    EXPECT_FALSE(root.info().log.is_open());
    root.info().tree_index = 3;
    root.info().tree_variant = 1;
    root.info().rens_mark = true;
    ToyQuarixTask created(&root);
    EXPECT_EQ(created.get_machine_global_data(), &s);
    EXPECT_EQ(created.info().tree_index, 3);
    EXPECT_EQ(created.info().tree_variant, 1);
    EXPECT_FALSE(created.info().rens_mark) << "marks belong to the task kind, not the tree";
}

// One record for all tasks of a run: it carries the settings in and collects what was processed,
// created and published. The tree depth says down to which level the toy nodes have children.
std::shared_ptr<ToySubtreeTask::Shared> shared(DfsLocalNodeManager::Limits limits, int64_t tree_depth) {
    auto sh = std::make_shared<ToySubtreeTask::Shared>();
    sh->limits = limits;
    sh->tree_depth = tree_depth;
    return sh;
}

// The two sets differ in which of the first two limits is 0. With kRootOnly the manager is done
// after its start node and leaves the children for hand-off; with kLastChild it keeps one child
// and goes on.
const DfsLocalNodeManager::Limits kRootOnly{0, -1, -1, -1, -1, -1};
const DfsLocalNodeManager::Limits kLastChild{-1, 0, -1, -1, -1, -1};

// The start node lies at the full tree depth in both rounds and so gets no children. A node with a
// father is not counted as created by the task that starts on it, whereas the search root has no
// creator and is counted here.
TEST(SubtreeTask, PrunedNodeCountsAsCreatedOnlyAtTheSearchRoot) {
    for (bool search_root : {true, false}) {
        auto sh = shared(kRootOnly, search_root ? 0 : 1);
        std::shared_ptr<AbstractNode> start = makeRoot();
        if (!search_root) {
            auto below = std::make_shared<ToyNode>();
            below->father = start;
            below->depth = 1;
            start = below;
        }
        ToyScheduler s(threads(1));
        s.add_task(nullptr, std::make_unique<ToySubtreeTask>(&s, start, sh));
        s.run();
        EXPECT_EQ(s.final_data().processed_nodes, 1);
        EXPECT_EQ(s.final_data().created_nodes, search_root ? 1 : 0);
        EXPECT_EQ(s.final_data().max_depth, search_root ? 0 : 1);
    }
}

// The path numbers the tasks and the name follows the node, and the two run in opposite order
// here. The single thread makes the order of processing repeatable.
TEST(SubtreeTask, HandOffTasksAreChildrenInHandOffOrder) {
    auto sh = shared(kRootOnly, 1);
    ToyScheduler s(threads(1));
    s.add_task(nullptr, std::make_unique<ToySubtreeTask>(&s, makeRoot(), sh));
    s.run();
    ASSERT_EQ(sh->processed.size(), 3u);
    // The hand-off list from its last entry: node 0,1 becomes child task 0,0.
    EXPECT_EQ(sh->processed[1].task_path, "0,0");
    EXPECT_EQ(sh->processed[1].node_name, "0,1");
    EXPECT_EQ(sh->processed[1].task_name, "0,1");
    EXPECT_EQ(sh->processed[2].task_path, "0,1");
    EXPECT_EQ(sh->processed[2].node_name, "0,0");
}

// The stop is requested while the first node is processed. A manager that is done still goes
// through the end of the loop, so both children become tasks, though neither runs. A manager with
// a node left meets the stop at its next step and returns without hand-off or publishing.
TEST(SubtreeTask, StopDuringProcessingStillHandsOffWhenTheManagerIsDone) {
    struct Case {
        const char* name;
        DfsLocalNodeManager::Limits limits;
        int new_tasks;
        bool published;
    };
    const std::vector<Case> cases = {
        {"root only: done, so hand-off and publishing", kRootOnly, 2, true},
        {"last child kept: the next step returns", kLastChild, 0, false},
    };
    for (const Case& c : cases) {
        auto sh = shared(c.limits, 2);
        sh->on_process = [](ToySubtreeTask& t, const AbstractNode&) { t.scheduler->request_stop(); };
        ToyScheduler s(threads(1));
        s.add_task(nullptr, std::make_unique<ToySubtreeTask>(&s, makeRoot(), sh));
        s.run();
        EXPECT_EQ(sh->processed.size(), 1u) << c.name;
        EXPECT_EQ(sh->new_tasks, c.new_tasks) << c.name;
        EXPECT_EQ(sh->published.size(), c.published ? 1u : 0u) << c.name;
        EXPECT_TRUE(s.statuses.empty()) << c.name << ": stopped, so no stamp after 0 is entered";
    }
}

}  // namespace
}  // namespace tstest
