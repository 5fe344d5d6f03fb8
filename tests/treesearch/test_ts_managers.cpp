// The task order of the breadth-first task manager and the depth-first local
// node manager with its hand-off limits.
#include "treesearch/ts_toy.h"

namespace tstest {
namespace {

using Node = AbstractTask::TaskNode;

// Depth follows from the father, so a chain must be built from the root outwards; a node without a
// father is a root at depth 0. The child index defaults to 0 and matters only where siblings are
// compared.
std::shared_ptr<Node> node(int64_t id, std::shared_ptr<Node> father = nullptr, int64_t child_index = 0) {
    auto n = std::make_shared<Node>();
    n->id = id;
    n->father = father;
    n->depth = father ? father->depth + 1 : 0;
    n->child_index = child_index;
    return n;
}

// A toy task with a priority and a hand-made node, never submitted.
std::unique_ptr<ToyTask> unsubmitted(ToyScheduler& s, std::vector<double> priority, std::shared_ptr<Node> n,
                                     const std::string& label) {
    Script script;
    script.label = label;
    script.priority = std::move(priority);
    auto t = makeTask(s, script);
    t->set_node(std::move(n));
    return t;
}

TEST(TaskOrder, PrioritiesFirstThenNodes) {
    ToyScheduler s(threads(1));
    const auto root0 = node(0), root1 = node(1);
    const auto a = node(2, root0, 0), b = node(3, root0, 1), c = node(4, root1, 0);
    // The innermost call runs first, so ids 9, 8, 7, 6 and 5 get depths 1 to 5. The rival in the
    // "deeper node" case, node 10 over 11 over a, reaches only depth 3 and therefore leaves later,
    // although it hangs under the root with the smaller id.
    const auto deep = node(5, node(6, node(7, node(8, node(9, root1)))));  // depth 5 under root 1
    struct Case {
        const char* name;
        std::vector<double> pa;
        std::shared_ptr<Node> na;
        std::vector<double> pb;
        std::shared_ptr<Node> nb;
    };
    // In each case the first task leaves before the second.
    const std::vector<Case> cases = {
        {"shorter prefix", {1.0}, a, {1.0, 0.5}, b},
        {"first element", {1.0, 9.0}, b, {2.0}, a},
        {"deeper node", {}, deep, {}, node(10, node(11, a))},
        {"siblings by index", {}, a, {}, b},
        {"fathers decide", {}, b, {}, c},
        {"roots by id", {}, root0, {}, root1},
    };
    for (const Case& k : cases) {
        auto x = unsubmitted(s, k.pa, k.na, "x");
        auto y = unsubmitted(s, k.pb, k.nb, "y");
        // Both directions are checked because a strict order may hold only one way; a comparison
        // that answers true for both would break any sorted container built on it.
        EXPECT_TRUE(treesearch::compare_tasks(*x, *y)) << k.name;
        EXPECT_FALSE(treesearch::compare_tasks(*y, *x)) << k.name;
    }
    auto x = unsubmitted(s, {}, a, "x");
    EXPECT_FALSE(treesearch::compare_tasks(*x, *x)) << "irreflexive";
}

TEST(TaskOrder, BfsManagerPopsInOrderAndNullWhenEmpty) {
    ToyScheduler s(threads(1));
    treesearch::BfsMachineTaskManager manager(&s);
    const auto root = node(0);
    int index = 0;
    // Tasks p0 to p3 get the priorities 3, 1, 2 and 1. p1 and p3 tie at 1.0, so their child
    // indices 1 and 3 put p1 first, followed by p2 and then p0.
    for (double p : {3.0, 1.0, 2.0, 1.0}) {
        manager.push(unsubmitted(s, {p}, node(index + 1, root, index), "p" + std::to_string(index)));
        ++index;
    }
    EXPECT_EQ(manager.size(), 4);
    // Looking at the top must not remove it: the loop below still expects all four names.
    EXPECT_EQ(manager.top()->name(), "p1");
    std::vector<std::string> order;
    while (manager.size() > 0) order.push_back(manager.pop()->name());
    EXPECT_EQ(order, (std::vector<std::string>{"p1", "p3", "p2", "p0"}));
    EXPECT_EQ(manager.pop(), nullptr);
    EXPECT_EQ(manager.top(), nullptr);
    // Each popped task is used only within its own statement, so none may be left alive once the
    // manager is empty.
    EXPECT_EQ(ToyTask::live, 0);
}

// The caller must keep the later-sibling count consistent with the index: three children carry 2,
// 1 and 0. The node is only linked to its father here; it enters a manager through add_node.
std::shared_ptr<ToyNode> child(const std::shared_ptr<AbstractNode>& father, int64_t index, int64_t later,
                               double value = 0.0) {
    auto n = std::make_shared<ToyNode>();
    n->father = father;
    n->depth = father->depth + 1;
    n->child_index = index;
    n->later_siblings = later;
    n->node_value = value;
    return n;
}

using Limits = DfsLocalNodeManager::Limits;

TEST(NodeManager, NamesFollowChildIndices) {
    auto root = makeRoot();
    // The root's number must not show up in the name, which is "0" for the root followed by the
    // child index of each step down.
    root->number = 7;
    auto c = child(root, 2, 0);
    EXPECT_EQ(root->name(), "0");
    EXPECT_EQ(child(c, 0, 1)->name(), "0,2,0");
}

TEST(NodeManager, LaterSiblingLimitKeepsOnlyTheLastChild) {
    auto root = makeRoot();
    // Only the later-sibling limit is in force; -1 leaves a limit off. With the limit at 0, c0 (2
    // later siblings) and c1 (1) go to the hand-off list, while c2 (0) stays on the stack.
    DfsLocalNodeManager m(root, Limits{-1, 0, -1, -1, -1, -1});
    EXPECT_EQ(m.next_node(), root);
    const auto c0 = child(root, 0, 2), c1 = child(root, 1, 1), c2 = child(root, 2, 0);
    for (const auto& c : {c0, c1, c2}) m.add_node(c);
    // The size covers the stack and the hand-off list together, so it can be positive while the
    // manager is already done.
    EXPECT_EQ(m.size(), 3);
    EXPECT_FALSE(m.is_done());
    // The stack first, then the hand-off list from its last entry.
    EXPECT_EQ(m.next_node(), c2);
    EXPECT_TRUE(m.is_done());
    EXPECT_EQ(m.next_node(), c1);
    EXPECT_EQ(m.next_node(), c0);
    // The two counted pops are the root and c2.
    EXPECT_EQ(m.popped_nodes(), 2) << "hand-off nodes are not counted";
    EXPECT_THROW(m.next_node(), std::logic_error);
}

TEST(NodeManager, RelativeDepthLimitHandsOffEveryChild) {
    auto root = makeRoot();
    // A relative depth of 0 allows just the root itself. Both children lie one level below it and
    // are handed off, which leaves the stack empty and the manager done with two nodes still to
    // give away.
    DfsLocalNodeManager m(root, Limits{0, -1, -1, -1, -1, -1});
    m.next_node();
    m.add_node(child(root, 0, 1));
    m.add_node(child(root, 1, 0));
    EXPECT_TRUE(m.is_done());
    EXPECT_EQ(m.size(), 2);
    EXPECT_EQ(m.get_limits().max_relative_depth, 0);
}

TEST(NodeManager, LargerValuesAtEqualDepthComeFirst) {
    // Both push orders are tried because plain last-in-first-out would already return 5.0 first
    // for the pair 3.0, 5.0; only the reversed pair shows that the value decides.
    for (const auto& values : std::vector<std::pair<double, double>>{{3.0, 5.0}, {5.0, 3.0}}) {
        auto root = makeRoot();
        DfsLocalNodeManager m(root, Limits{});
        m.next_node();
        m.add_node(child(root, 0, 1, values.first));
        m.add_node(child(root, 1, 0, values.second));
        EXPECT_EQ(m.next_node()->value(), 5.0);
        EXPECT_EQ(m.next_node()->value(), 3.0);
    }
    // A deeper node is never sunk below a shallower one.
    auto root = makeRoot();
    DfsLocalNodeManager m(root, Limits{});
    m.next_node();
    // This node is not popped before its child is added, so both are on the stack together and 9.0
    // competes with 1.0 across depths.
    auto shallow = child(root, 0, 0, 9.0);
    m.add_node(shallow);
    auto deep = child(shallow, 0, 0, 1.0);
    m.add_node(deep);
    EXPECT_EQ(m.next_node(), deep);
}

// Root, a (depth 1), d (depth 2) and e (depth 3) popped in turn; b (depth 2)
// left on the stack: 4 pops, no backtrack yet, deepest push 3, and taking b
// would backtrack.
TEST(NodeManager, DoneTestsInTheirOrder) {
    struct Case {
        const char* name;
        Limits limits;
        bool done;
    };
    // With 4 pops, a node maximum of 4 is reached and 5 is not. A minimum of 5 pops holds back the
    // depth test, but not the maximum. The gap is 3 - 2 = 1, deepest push minus the depth of b, so
    // it exceeds 0 and meets 1. Taking b would be the first backtrack, which a limit of 0 forbids
    // and 1 allows.
    const std::vector<Case> cases = {
        {"no limit", Limits{}, false},
        {"max nodes reached", Limits{-1, -1, 4, -1, -1, -1}, true},
        {"max nodes not reached", Limits{-1, -1, 5, -1, -1, -1}, false},
        {"max nodes before min nodes", Limits{-1, -1, 4, 10, -1, -1}, true},
        {"min nodes before depth gap", Limits{-1, -1, -1, 5, 0, -1}, false},
        {"depth gap exceeded", Limits{-1, -1, -1, -1, 0, -1}, true},
        {"depth gap met", Limits{-1, -1, -1, -1, 1, -1}, false},
        {"backtracks used up", Limits{-1, -1, -1, -1, -1, 0}, true},
        {"backtracks left", Limits{-1, -1, -1, -1, -1, 1}, false},
    };
    for (const Case& c : cases) {
        auto root = makeRoot();
        DfsLocalNodeManager m(root, c.limits);
        m.next_node();
        auto a = child(root, 0, 0);
        m.add_node(a);
        m.next_node();
        // The values are equal, so d, pushed last, is popped first and b stays behind as the node
        // that would need a backtrack.
        auto b = child(a, 0, 1), d = child(a, 1, 0);
        m.add_node(b);
        m.add_node(d);
        EXPECT_EQ(m.next_node(), d);
        m.add_node(child(d, 0, 0));
        m.next_node();
        // The table is worked out for exactly this state, so a different pop count ends the test
        // before the limits are judged.
        ASSERT_EQ(m.popped_nodes(), 4);
        EXPECT_EQ(m.is_done(), c.done) << c.name;
    }
}

}  // namespace
}  // namespace tstest
