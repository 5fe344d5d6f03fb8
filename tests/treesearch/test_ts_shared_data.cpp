// The shared search data: construction output, the merge and fold of stamp
// data, the cut order, root cuts from the linear-row store and the
// product's task manager.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "minlp/minlp.h"
#include "ts_blocks.h"

namespace {

using quarix::Cut;
using quarix::MachineGlobalData;
using tsblocks::kInt;
using tsblocks::Var;
using Data = MachineGlobalData::TimeStampData;

const double kInf = std::numeric_limits<double>::infinity();

// The search data over a small integer model, with the stamps -1 and 0 made
// as `run` makes them, so that the merge can be driven by hand.
class SharedData : public ::testing::Test {
protected:
    // Three integer variables in [0, 5]. The model belongs to the fixture and so outlives the
    // search data that each test creates over its context.
    SharedData() : model(std::vector<Var>(3, Var{0.0, 0.0, 5.0, kInt})) {}

    using Exposed = tsblocks::PreparedSearch;

    // Options have to be set before this call, because the header is printed and the settings are
    // read while the data is set up. The stamps reached through at(-1) and at(0) exist once
    // prepare() has run.
    std::unique_ptr<Exposed> make() {
        auto d = std::make_unique<Exposed>(MachineGlobalData::Parameters{}, model.qc);
        d->prepare();
        return d;
    }

    tsblocks::Node model;
};

TEST_F(SharedData, HeaderByOutputLevel) {
    const std::string plain =
        "\n       Nodes        Best solution   Best bound      Gap  \n"
        "   Expl  |  Unexpl      value         value              \n"
        "   ---------------  -------------   ----------      ---  \n";
    const std::string timed =
        "\n       Nodes        Best solution   Best bound      Gap       Time \n"
        "   Expl  |  Unexpl      value         value                  (secs)\n"
        "   ---------------  -------------   ----------      ---      ------\n";
    const struct {
        int level;
        std::string text;
    } cases[] = {{0, ""}, {1, plain}, {2, timed}, {3, timed}};
    for (const auto& c : cases) {
        model.setInt("mip_outlevel", c.level);
        // Empties the captured output, so that the comparison below sees the text of this one
        // construction.
        model.take();
        make();
        EXPECT_EQ(model.take(), c.text) << "mip_outlevel " << c.level;
    }
}

TEST_F(SharedData, LogIntervalByModelSize) {
    const struct {
        int vars;
        int option;
        int64_t interval;
    } cases[] = {{100, 0, 1000}, {101, 0, 100}, {1000, 0, 100}, {10000, 0, 10}, {20000, 0, 1}, {20000, 7, 7}};
    // With the option at 0 the model size decides: 100 variables still give 1000 and 101 already
    // give 100. A positive option wins over the size, as 7 does at 20000 variables.
    for (const auto& c : cases) {
        tsblocks::Node m(std::vector<Var>(static_cast<size_t>(c.vars), Var{0.0, 0.0, 1.0, kInt}));
        m.setInt("mip_outinterval", c.option);
        MachineGlobalData d(MachineGlobalData::Parameters{}, m.qc);
        EXPECT_EQ(d.get_log_interval(), c.interval) << c.vars << " variables";
    }
}

TEST_F(SharedData, PropagationStopsAtUnchangedFather) {
    auto d = make();
    // root -> a, b; a -> a0, a1. Minimising: bounds are minima of children.
    auto root = d->new_root_node(0, 0);
    // Links a child to its father and appends its bound to the father's list. The index has to
    // equal the position in that list, so children of one father are created in ascending order.
    auto node = [](const std::shared_ptr<treesearch::AbstractNode>& father, int64_t index, double bound) {
        auto n = std::make_shared<quarix::NodeNLPBB>();
        n->father = father;
        n->child_index = index;
        n->depth = father->depth + 1;
        n->bound = bound;
        static_cast<quarix::NodeNLPBB&>(*father).child_bounds.push_back(bound);
        return n;
    };
    // A new root starts at minus infinity; here it gets the minimum of its children 1 and 4, so
    // the tree is consistent before the first change.
    root->bound = 1.0;
    auto a = node(root, 0, 1.0);
    auto b = node(root, 1, 4.0);
    auto a0 = node(a, 0, 1.0);
    auto a1 = node(a, 1, 3.0);

    // a0 rises to 2: a becomes 2 and root min(2, 4) = 2.
    a0->bound = 2.0;
    // A changed node is entered in the stamp being merged into. The merge then writes its bound
    // into the father's list, here {2, 3}, and takes the minimum again, father by father.
    d->at(0).changed_nodes.push_back(a0);
    d->merge_time_stamp_data();
    EXPECT_EQ(a->bound, 2.0);
    EXPECT_EQ(root->bound, 2.0);

    // a1 rises to 5: a stays min(2, 5) = 2, so the walk stops there; a
    // stale root bound shows it was not revisited.
    root->bound = -7.0;
    a1->bound = 5.0;
    // assign makes a1 the sole entry, whatever the list still held from the first merge.
    d->at(0).changed_nodes.assign({a1});
    d->merge_time_stamp_data();
    // The father's list is updated even when its minimum stays the same; otherwise a later rise of
    // a0 would be compared with the outdated 3.
    EXPECT_EQ(a->child_bounds[1], 5.0);
    EXPECT_EQ(a->bound, 2.0);
    EXPECT_EQ(root->bound, -7.0);
    (void)b;
}

TEST_F(SharedData, MergeExtendsRecordsAndAddsCounters) {
    auto d = make();
    // The merge carries the data of stamp -1 forward into stamp 0, so all expectations below are
    // on next.
    Data& cur = d->at(-1);  // current stamp before the first pass
    Data& next = d->at(0);
    // The records hold processed nodes, open nodes and restart generation. The current stamp has
    // three and the next one has one, so the merge has to append two.
    cur.branch_and_bound_infos = {{3, 1, 0}, {2, 2, 1}, {1, 0, 0}};
    next.branch_and_bound_infos = {{10, 5, 1}};
    cur.pseudo_costs[1].up_count = 2;
    cur.pseudo_costs[1].up_sum = 1.5;
    cur.root_cut_rounds = 4;
    cur.heuristics[MachineGlobalData::kRens].calls = 3;
    cur.cut_statistics[quarix::kCutClique].tree_added = 6;
    cur.memory_exhausted = true;
    cur.last_node_objective = 9.0;
    cur.first_solve_iterations = 12;
    d->merge_time_stamp_data();
    ASSERT_EQ(next.branch_and_bound_infos.size(), 3u);
    // Counts add up, 10 + 3 and 5 + 1, while the generation is the larger of 1 and 0 and not their
    // sum.
    EXPECT_EQ(next.branch_and_bound_infos[0].processed_nodes, 13);
    EXPECT_EQ(next.branch_and_bound_infos[0].open_nodes, 6);
    EXPECT_EQ(next.branch_and_bound_infos[0].restart_generation, 1);
    // New records start from {0, 0, -1}.
    EXPECT_EQ(next.branch_and_bound_infos[1].processed_nodes, 2);
    EXPECT_EQ(next.branch_and_bound_infos[1].restart_generation, 1);
    EXPECT_EQ(next.branch_and_bound_infos[2].open_nodes, 0);
    EXPECT_EQ(next.branch_and_bound_infos[2].restart_generation, 0);
    EXPECT_EQ(next.pseudo_costs[1].up_count, 2);
    EXPECT_EQ(next.pseudo_costs[1].up_sum, 1.5);
    EXPECT_EQ(next.root_cut_rounds, 4);
    EXPECT_EQ(next.heuristics[MachineGlobalData::kRens].calls, 3);
    EXPECT_EQ(next.cut_statistics[quarix::kCutClique].tree_added, 6);
    EXPECT_TRUE(next.memory_exhausted);
    // The next stamp has no node of its own yet, so it takes over the older objective.
    EXPECT_EQ(next.last_node_objective, 9.0);
    EXPECT_EQ(next.first_solve_iterations, 12);

    // A next stamp whose own node flag is set keeps its last-node objective.
    next.node_flag = true;
    next.last_node_objective = 1.0;
    d->merge_time_stamp_data();
    EXPECT_EQ(next.last_node_objective, 1.0);
}

TEST_F(SharedData, EqualCutsOfTwoFamiliesAppearOnce) {
    auto d = make();
    Data& cur = d->at(-1);
    Data& next = d->at(0);
    auto row = [](int32_t family) {
        // The two rows differ in family alone, which the cut order ignores.
        return std::make_shared<Cut>(family, std::vector<int32_t>{0, 2}, std::vector<double>{1.0, 1.0}, -kInf, 1.0);
    };
    // This one is already in the target set when the merge arrives with the clique row, so the
    // insertion finds an equal element and the knapsack row stays.
    next.cuts.insert(row(quarix::kCutKnapsack));
    cur.cuts.insert(row(quarix::kCutClique));
    cur.cuts.insert(std::make_shared<Cut>(quarix::kCutGomory, std::vector<int32_t>{0, 1, 2},
                                          std::vector<double>{1.0, 1.0, 1.0}, -kInf, 2.0));
    d->merge_time_stamp_data();
    ASSERT_EQ(next.cuts.size(), 2u);
    // More nonzeros order first; the earlier of two equal rows stays.
    EXPECT_EQ((*next.cuts.begin())->get_family(), quarix::kCutGomory);
    EXPECT_EQ((*next.cuts.rbegin())->get_family(), quarix::kCutKnapsack);
}

TEST_F(SharedData, CutOrder) {
    auto cut = [](std::vector<int32_t> idx, std::vector<double> val, double lo, double up) {
        return std::make_shared<Cut>(quarix::kCutUser, std::move(idx), std::move(val), lo, up);
    };
    const quarix::CutCompare less;
    const double nan = std::nan("");
    // Each pair states the answer in both directions. False twice means equivalent, which a set
    // ordered by this comparison treats as a duplicate.
    const struct {
        std::shared_ptr<Cut> a, b;
        bool a_first, b_first;
    } cases[] = {
        {cut({0, 1}, {1, 1}, 0, 1), cut({0}, {1}, 0, 1), true, false},        // more nonzeros first
        {cut({0}, {1}, -1, 1), cut({0}, {1}, 0, 1), true, false},             // smaller lower bound
        {cut({0}, {1}, 0, 1), cut({0}, {1}, 0, 2), true, false},              // smaller upper bound
        {cut({0, 3}, {1, 1}, 0, 1), cut({0, 4}, {1, 1}, 0, 1), true, false},  // smaller index
        {cut({0, 3}, {1, 1}, 0, 1), cut({0, 3}, {1, 2}, 0, 1), true, false},  // smaller coefficient
        {cut({0}, {1}, 0, 1), cut({0}, {1}, 0, 1), false, false},             // equal
        {cut({0}, {1}, nan, 1), cut({0}, {1}, 0, 0), false, false},           // NaN ends the comparison
    };
    // In the NaN case the upper bounds 1 and 0 would put b first if the comparison went on; false
    // both ways shows that it stops at the lower bounds.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(less(cases[i].a, cases[i].b), cases[i].a_first) << "case " << i;
        EXPECT_EQ(less(cases[i].b, cases[i].a), cases[i].b_first) << "case " << i;
    }
}

TEST_F(SharedData, FoldAppendsChangedNodesAndTakesNodeFlag) {
    auto d = make();
    // Three free-standing objects, none of them a stamp held by d, so the fold can be seen apart
    // from the merge.
    Data target(d.get(), 3), first(d.get(), 3), second(d.get(), 3);
    auto n1 = std::make_shared<quarix::NodeNLPBB>();
    auto n2 = std::make_shared<quarix::NodeNLPBB>();
    first.changed_nodes = {n1};
    first.node_flag = true;
    first.last_node_objective = 4.0;
    first.branch_and_bound_infos = {{1, 2, 0}};
    second.changed_nodes = {n2};
    second.node_seconds = 0.5;
    // The order of the calls fixes the order of the appended nodes: n1 comes before n2.
    d->fold_time_stamp_data(target, first);
    d->fold_time_stamp_data(target, second);
    EXPECT_EQ(target.changed_nodes.size(), 2u);
    EXPECT_EQ(target.changed_nodes[0], n1);
    EXPECT_TRUE(target.node_flag);
    EXPECT_EQ(target.last_node_objective, 4.0);  // the second set no flag
    EXPECT_EQ(target.node_seconds, 0.5);
    // The target began without records and grew to take the one of the first fold; the second,
    // which has none, leaves it alone.
    ASSERT_EQ(target.branch_and_bound_infos.size(), 1u);
    EXPECT_EQ(target.branch_and_bound_infos[0].open_nodes, 2);
}

TEST_F(SharedData, RootNodesAndLocalManagers) {
    auto d = make();
    auto r = d->new_root_node(2, 1);
    // The containers grow on demand: tree 2 makes the outer size 3, and variant 1 makes the inner
    // size 2.
    ASSERT_EQ(d->get_root_nodes().size(), 3u);
    ASSERT_EQ(d->get_root_nodes()[2].size(), 2u);
    EXPECT_EQ(d->get_root_nodes()[2][1], r);
    EXPECT_EQ(r->bound, -kInf);
    EXPECT_EQ(r->value(), -kInf);
    // r still owns the old node, so its address cannot be reused and the inequality really shows a
    // new object.
    EXPECT_NE(d->new_root_node(2, 1), r);  // replaced

    const struct {
        int terminate;
        int64_t relative_depth, depth_gap;
    } cases[] = {{0, 0, -1}, {2, -1, 1}};
    for (const auto& c : cases) {
        // The option changes between two calls on the same d, so the limits have to be read when
        // the manager is made and not when d was constructed.
        model.qc->opt.mip_terminate = c.terminate;
        auto m = d->make_local_node_manager(r);
        EXPECT_EQ(m->get_limits().max_relative_depth, c.relative_depth);
        EXPECT_EQ(m->get_limits().max_depth_gap, c.depth_gap);
        // The manager starts with the given root as its single node.
        EXPECT_EQ(m->size(), 1);
    }
}

TEST_F(SharedData, RootCutsFromTheLinearRowStore) {
    struct Release {
        // The store comes from a create function, so the matching free function has to release it,
        // also when an assertion leaves the test early.
        void operator()(MINLPlinCons* s) const { quarix::LINCONSfree(s); }
    };
    std::unique_ptr<MINLPlinCons, Release> store(quarix::LINCONScreate(3, 0, model.qc));
    const int codes[] = {2, 3, 4, 5, 6, 7, 8};
    const int32_t families[] = {quarix::kCutKnapsack, quarix::kCutZeroHalf, quarix::kCutGomory, quarix::kCutClique,
                                quarix::kCutMixedIntegerRounding, quarix::kCutLiftAndProject, quarix::kCutUser};
    for (int i = 0; i < 7; ++i) {
        // For i = 2 and i = 5 both entries name column 2. The expectations keep the two entries
        // apart and in order, so the loading must neither merge nor sort them.
        const std::vector<int> cols = {i % 3, 2};
        const std::vector<double> vals = {1.0 + i, -1.0};
        const double lo = -i, up = i;
        // The entry with its code has to exist before rows are added, since the row call carries
        // no code itself.
        quarix::LINCONSnewEntry(store.get(), codes[i], 2);
        // Row numbers count within the added batch, so a single row has number 0 in each pass.
        const std::vector<int> rows = {0, 0};
        quarix::LINCONSaddRows(1, &lo, &up, 2, rows.data(), cols.data(), vals.data(), store.get());
    }
    auto d = make();
    d->load_root_cuts(store.get());
    // One cut for each stored row, in the order of the store, which lets the loop below match them
    // by position.
    ASSERT_EQ(d->get_root_cuts().size(), 7u);
    for (int i = 0; i < 7; ++i) {
        const Cut& c = *d->get_root_cuts()[static_cast<size_t>(i)];
        EXPECT_EQ(c.get_family(), families[i]) << "code " << codes[i];
        EXPECT_EQ(c.get_variable_indices(), (std::vector<int32_t>{i % 3, 2}));
        EXPECT_EQ(c.get_values(), (std::vector<double>{1.0 + i, -1.0}));
        EXPECT_EQ(c.get_lower(), -i);
        EXPECT_EQ(c.get_upper(), i);
    }
}

TEST_F(SharedData, DebugLogUnwritable) {
    // A directory in the way of the file makes the open fail.
    char dir[] = "/tmp/qx_shared_data_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string here = std::string(dir);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The log is opened by a relative name, so the test moves into its own empty directory and has
    // to return afterwards.
    ASSERT_EQ(chdir(dir), 0);
    // Opening a directory for writing fails whatever the permissions are, so the test also works
    // for a privileged user.
    ASSERT_EQ(mkdir("qdbg_mip.log", 0700), 0);
    model.setInt("mip_debug", 1);
    model.setInt("mip_outlevel", 0);
    model.take();
    {
        MachineGlobalData d(MachineGlobalData::Parameters{}, model.qc);
        // The failed open switches the debug flag off instead of stopping the search.
        EXPECT_EQ(d.get_debug_flag(), 0);
    }
    EXPECT_EQ(model.take(), "*** Could not open 'qdbg_mip.log' for output.\n");
    // The order matters: the inner directory goes first because rmdir needs an empty one, and the
    // process leaves the outer directory before removing it.
    rmdir("qdbg_mip.log");
    ASSERT_EQ(chdir(old), 0);
    rmdir(here.c_str());
}

// ---- the product's task manager ----

class MarkedTask : public tsblocks::NodeTask {
public:
    // AbstractTask is a virtual base, so this most derived class has to initialise it itself. The
    // defaults, tree -1 and variant 0, suit tests that do not deal with restarts.
    MarkedTask(treesearch::AbstractMachineGlobalData* data, bool rens, bool rins, int64_t tree = -1,
               int64_t variant = 0)
        : treesearch::AbstractTask(data), tsblocks::NodeTask(data, variant) {
        info().rens_mark = rens;
        info().rins_mark = rins;
        info().tree_index = tree;
        // The node the scheduler would give a root task: ids in push order.
        static int64_t next_id = 0;
        task_node = std::make_shared<TaskNode>();
        task_node->id = next_id++;
    }
};

bool isRins(const std::unique_ptr<treesearch::AbstractTask>& task) {
    // A null pop counts as no RINS task. The cast has to be dynamic, since static_cast cannot go
    // down from a virtual base.
    return task != nullptr && dynamic_cast<MarkedTask&>(*task).info().rins_mark;
}

TEST_F(SharedData, SecondRensPushSurvives) {
    auto d = make();
    auto& m = d->manager();
    auto first = std::make_unique<MarkedTask>(d.get(), true, false);
    auto second = std::make_unique<MarkedTask>(d.get(), true, false);
    // The address is taken before the move, after which second is null.
    treesearch::AbstractTask* kept = second.get();
    m.push(std::move(first));
    m.push(std::move(second));
    // One place serves the RENS tasks: the later push takes it over and the size stays 1.
    EXPECT_EQ(m.size(), 1);
    EXPECT_EQ(m.pop().get(), kept);
    EXPECT_EQ(m.pop(), nullptr);
}

TEST_F(SharedData, RinsLeavesOnceIn512Pops) {
    auto d = make();
    auto& m = d->manager();
    // The 512 ordinary pops below need this many tasks, because an empty queue would release the
    // RINS task early.
    for (int i = 0; i < 600; ++i) m.push(std::make_unique<MarkedTask>(d.get(), false, false));
    m.push(std::make_unique<MarkedTask>(d.get(), false, true));
    EXPECT_EQ(m.size(), 601);
    EXPECT_TRUE(isRins(m.pop()));  // pop 1 > -99999 + 512
    m.push(std::make_unique<MarkedTask>(d.get(), false, true));
    // The last RINS task left at pop 1, so the next may leave once the pop number exceeds 1 + 512
    // = 513.
    for (int n = 2; n <= 513; ++n) ASSERT_FALSE(isRins(m.pop())) << "pop " << n;
    EXPECT_TRUE(isRins(m.pop()));  // pop 514
    // With the queue empty a waiting RINS task leaves at once.
    while (m.size() > 0) m.pop();
    // After pop 514 the remaining 88 tasks took the count to 602. Pop 603 is far below 514 + 512,
    // so it is the empty queue that releases this task.
    m.push(std::make_unique<MarkedTask>(d.get(), false, true));
    EXPECT_TRUE(isRins(m.pop()));
}

TEST_F(SharedData, RestartedVariantWaitsForItsTree) {
    auto d = make();
    auto& m = d->manager();
    Data& current = d->at(-1);
    current.branch_and_bound_infos = {{0, 3, 0}};
    m.push(std::make_unique<MarkedTask>(d.get(), false, false, 0, 1));
    EXPECT_EQ(m.pop(), nullptr);  // generation 0, open nodes: waits
    // A null pop does not mean an empty manager: the waiting task is kept and counted, so a loop
    // that pops until the size is 0 would not end here.
    EXPECT_EQ(m.size(), 1);
    current.branch_and_bound_infos[0].restart_generation = 1;
    EXPECT_NE(m.pop(), nullptr);
    // Without open nodes the tree's generation does not matter.
    current.branch_and_bound_infos = {{0, 0, 0}};
    m.push(std::make_unique<MarkedTask>(d.get(), false, false, 0, 1));
    EXPECT_NE(m.pop(), nullptr);
}

}  // namespace
