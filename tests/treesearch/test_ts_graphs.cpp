// Toy task graphs run to their end at 1 thread (in the calling thread) and at
// 4 and 8 threads (in one parallel region): delays, fathers, predecessors,
// subtree tasks under both hand-off limit sets, a withholding task manager.
#include <map>
#include <set>

#include "treesearch/ts_toy.h"

namespace tstest {
namespace {

// Builds a script node that sleeps for a random time by default, which varies the interleaving
// between workers. Tests that look tasks up by name need distinct labels.
Script task(const std::string& label, int64_t delay, std::vector<Script> children = {}) {
    Script s;
    s.label = label;
    s.delay = delay;
    s.children = std::move(children);
    s.max_sleep_us = 200;
    return s;
}

// Delays 1 to 3, a join waiting for two siblings of different delays.
Script mixedGraph() {
    Script c = task("C", 1, {task("C1", 3), task("C2", 1)});
    // The join is held by pointer because a Script cannot contain another Script by value. It is
    // submitted after C1 and C2, so it becomes C's third child, with index 2.
    c.join = std::make_shared<Script>(task("CJ", 2, {task("CJ1", 1)}));
    return task("R", 1,
                {task("A", 3, {task("A1", 1), task("A2", 2)}), task("B", 2, {task("B1", 1, {task("B11", 3)})}), c});
}

// Flattens the graph, joins included, into label and delay. The size of the map serves as the
// expected number of tasks, so a repeated label would make that count too small.
void collectDelays(const Script& s, std::map<std::string, int64_t>& delays) {
    delays[s.label] = s.delay;
    for (const Script& c : s.children) collectDelays(c, delays);
    if (s.join) collectDelays(*s.join, delays);
}

// Cuts the last index, so "0,2,1" becomes "0,2". A path without a comma comes back unchanged,
// which is why the caller skips the root first.
std::string fatherPath(const std::string& path) { return path.substr(0, path.rfind(',')); }

class GraphThreads : public ::testing::TestWithParam<int64_t> {};

TEST_P(GraphThreads, EveryTaskRunsOnceAfterItsFatherAndPredecessors) {
    const int64_t n = GetParam();
    const Script graph = mixedGraph();
    std::map<std::string, int64_t> delays;
    collectDelays(graph, delays);
    const std::thread::id caller = std::this_thread::get_id();
    {
        ToyScheduler s(threads(n));
        runScript(s, graph);
        // Checked while the scheduler still exists, so tasks it merely kept until its own
        // destruction would be noticed.
        EXPECT_EQ(ToyTask::live, 0) << "every task is destroyed after its run";

        const std::vector<RunRecord> runs = s.runs_by_position();
        // Together with the count of distinct names below, this shows that no task was lost and
        // none ran twice.
        ASSERT_EQ(runs.size(), delays.size());
        std::map<std::string, RunRecord> by_path, by_name;
        for (size_t i = 0; i < runs.size(); ++i) {
            const RunRecord& r = runs[i];
            EXPECT_EQ(r.position, static_cast<int64_t>(i));
            by_path[r.path] = r;
            by_name[r.name] = r;
            // With one thread the scripted delay is ignored and the target is the next stamp. A,
            // with delay 3 and started at stamp 1, targets 2 there but 4 with several threads.
            EXPECT_EQ(r.target, r.start + (n == 1 ? 1 : delays.at(r.name))) << r.name;
            if (n == 1) {
                EXPECT_EQ(r.thread_id, caller);
                EXPECT_FALSE(r.in_parallel);
            } else {
                EXPECT_TRUE(r.in_parallel);
                EXPECT_EQ(r.team_size, n);
                EXPECT_EQ(r.omp_thread, r.thread) << "the worker number is the thread of the region";
            }
        }
        EXPECT_EQ(by_name.size(), delays.size()) << "no task ran twice";
        for (const RunRecord& r : runs) {
            // The root has no father to compare with.
            if (r.path.find(',') == std::string::npos) continue;
            EXPECT_GE(r.start, by_path.at(fatherPath(r.path)).target) << r.name << " starts at its father's target";
        }
        const RunRecord& join = by_name.at("CJ");
        EXPECT_TRUE(join.predecessors_done);
        // The join has to wait for the later of the two targets, not for the first. With several
        // threads C1 starts at stamp 2 at the earliest and has delay 3, so CJ cannot start before
        // 5.
        EXPECT_GE(join.start, std::max(by_name.at("C1").target, by_name.at("C2").target));
        EXPECT_EQ(join.path, by_name.at("C").path + ",2") << "submitted after its two predecessors";
    }
    EXPECT_EQ(ToyTask::live, 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, GraphThreads, ::testing::Values(1, 4, 8));

struct SubtreeCase {
    const char* name;
    DfsLocalNodeManager::Limits limits;
    // The tree has 1 + 2 + 4 + 8 = 15 nodes. One task per node gives 15 tasks; if a task goes on
    // with one child and hands off the other, each ends in one of the 8 leaves, which gives 8.
    size_t tasks;  // for a full binary tree of depth 3
};

class SubtreeGraph : public ::testing::TestWithParam<std::tuple<int64_t, SubtreeCase>> {};

TEST_P(SubtreeGraph, EveryNodeIsProcessedOnceAndCounted) {
    const int64_t n = std::get<0>(GetParam());
    const SubtreeCase& c = std::get<1>(GetParam());
    // The tasks write their records here. The test keeps its own reference, so the records can be
    // read after the run.
    auto shared = std::make_shared<ToySubtreeTask::Shared>();
    shared->limits = c.limits;
    shared->max_sleep_us = 100;
    ToyScheduler s(threads(n));
    s.add_task(nullptr, std::make_unique<ToySubtreeTask>(&s, makeRoot(), shared));
    s.run();

    // Multisets keep duplicates: 15 entries with 15 distinct names prove that no node came twice.
    // A task name repeats when the task processes several nodes, so tasks are counted by distinct
    // names only.
    std::multiset<std::string> nodes, tasks;
    for (const ProcessRecord& p : shared->processed) {
        nodes.insert(p.node_name);
        tasks.insert(p.task_name);
    }
    EXPECT_EQ(nodes.size(), 15u);
    EXPECT_EQ(std::set<std::string>(nodes.begin(), nodes.end()).size(), 15u) << "no node processed twice";
    EXPECT_EQ(std::set<std::string>(tasks.begin(), tasks.end()).size(), c.tasks);
    EXPECT_EQ(shared->published.size(), c.tasks);
    const ToyStampData& d = s.final_data();
    EXPECT_EQ(d.processed_nodes, 15);
    EXPECT_EQ(d.created_nodes, 15) << "the search root counts itself";
    EXPECT_EQ(d.max_depth, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SubtreeGraph,
    ::testing::Combine(::testing::Values(1, 4, 8),
                       ::testing::Values(SubtreeCase{"RootOnly", {0, -1, -1, -1, -1, -1}, 15},
                                         SubtreeCase{"LastChildDive", {-1, 0, -1, -1, -1, -1}, 8})),
    [](const auto& info) {
        // Yields names such as "RootOnly_4"; they must be unique and may hold only letters, digits
        // and underscores.
        return std::string(std::get<1>(info.param).name) + "_" + std::to_string(std::get<0>(info.param));
    });

// Withholds tasks of priority (1) before stamp 4.
class WithholdingManager : public treesearch::BfsMachineTaskManager {
public:
    explicit WithholdingManager(ToyScheduler* s) : BfsMachineTaskManager(s), scheduler(s) {}
    // Only the first task in order is looked at. If it is withheld, the null result also holds
    // back whatever is queued behind it, and the filling of this stamp ends.
    std::unique_ptr<AbstractTask> pop() override {
        AbstractTask* first = top();
        // A non-empty priority marks the task to withhold. Ordinary tasks have an empty one, which
        // sorts before (1), so they are popped first.
        if (first && !first->priority().empty() && (forever || scheduler->unlocked_current_time_stamp() < 4)) {
            ++withheld;
            return nullptr;
        }
        return BfsMachineTaskManager::pop();
    }
    ToyScheduler* scheduler;
    bool forever = false;
    int withheld = 0;
};

class WithholdingThreads : public ::testing::TestWithParam<int64_t> {};

TEST_P(WithholdingThreads, WithheldTaskStartsOnceTheManagerLetsItGo) {
    Script late = task("L", 1);
    late.priority = {1.0};
    const Script graph = task("R", 1, {late, task("W", 1, {task("W1", 1, {task("W2", 1, {task("W3", 1)})})})});
    ToyScheduler s(threads(GetParam()));
    WithholdingManager* manager = nullptr;
    // The factory has to be set before the run. The scheduler owns the manager, and the raw
    // pointer is kept only to read the counter while the scheduler is alive.
    s.manager_factory = [&manager](ToyScheduler* owner) {
        auto m = std::make_unique<WithholdingManager>(owner);
        manager = m.get();
        return m;
    };
    runScript(s, graph);

    std::map<std::string, RunRecord> by_name;
    for (const RunRecord& r : s.runs_by_position()) by_name[r.name] = r;
    ASSERT_EQ(by_name.size(), 6u);
    EXPECT_EQ(by_name.at("W").start, 1) << "released alone: the null pop ended the filling";
    EXPECT_EQ(by_name.at("W3").start, 4);
    EXPECT_EQ(by_name.at("L").start, 4);
    // W3 sorts before L, so both start at stamp 4 with L directly behind.
    EXPECT_EQ(by_name.at("L").position, by_name.at("W3").position + 1);
    // At stamps 1, 2 and 3 the manager gives out W, W1 and W2 in turn, and then each time refuses
    // L once.
    EXPECT_EQ(manager->withheld, 3);
}

// After R has ended, L is ready but never handed out and nothing is running that could change
// this. The scheduler must detect that and throw, since waiting would never end.
TEST_P(WithholdingThreads, ManagerWithholdingForGoodEndsTheRunWithAnError) {
    Script late = task("L", 1);
    late.priority = {1.0};
    ToyScheduler s(threads(GetParam()));
    s.manager_factory = [](ToyScheduler* owner) {
        auto m = std::make_unique<WithholdingManager>(owner);
        m->forever = true;
        return m;
    };
    try {
        runScript(s, task("R", 1, {late}));
        FAIL() << "a stalled search must not hang or succeed";
    } catch (const std::logic_error& e) {
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(std::string(e.what()).rfind("No task can start and none is running", 0), 0u) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, WithholdingThreads, ::testing::Values(1, 4));

TEST(Release, AtMostMaxTasksPerStampInTaskManagerOrder) {
    std::vector<Script> children;
    // The children are submitted out of order, so the expected sequence can come only from the
    // priorities, lowest first.
    for (double p : {5.0, 3.0, 1.0, 4.0, 2.0}) {
        Script c = task("P" + std::to_string(static_cast<int>(p)), 1);
        c.priority = {p};
        children.push_back(c);
    }
    // One thread and at most two tasks per stamp: the five children need stamps 1, 2 and 3, with
    // P5 alone in the last.
    ToyScheduler s(threads(1, 2));
    runScript(s, task("R", 1, children));
    const std::vector<RunRecord> runs = s.runs_by_position();
    const std::vector<std::pair<std::string, int64_t>> expected = {{"R", 0}, {"P1", 1}, {"P2", 1},
                                                                   {"P3", 2}, {"P4", 2}, {"P5", 3}};
    ASSERT_EQ(runs.size(), expected.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].name, expected[i].first);
        EXPECT_EQ(runs[i].start, expected[i].second) << runs[i].name;
    }
}

// Records the order in which a stamp pass hands it its ready tasks.
class RecordingManager : public treesearch::BfsMachineTaskManager {
public:
    using BfsMachineTaskManager::BfsMachineTaskManager;
    // The name is read before the move, which leaves the pointer null.
    void push(std::unique_ptr<AbstractTask> task) override {
        pushed.push_back(task->name());
        BfsMachineTaskManager::push(std::move(task));
    }
    std::vector<std::string> pushed;
};

TEST(Release, ReadyTasksArePushedInTaskOrderNotIdOrder) {
    std::vector<Script> children;
    for (double p : {3.0, 1.0, 2.0}) {
        Script c = task("P" + std::to_string(static_cast<int>(p)), 1);
        c.priority = {p};
        children.push_back(c);
    }
    ToyScheduler s(threads(1));
    RecordingManager* manager = nullptr;
    s.manager_factory = [&manager](ToyScheduler* owner) {
        auto m = std::make_unique<RecordingManager>(owner);
        manager = m.get();
        return m;
    };
    runScript(s, task("R", 1, children));
    // P3 is submitted first and so has the lowest id of the three, yet it is pushed last.
    EXPECT_EQ(manager->pushed, (std::vector<std::string>{"R", "P1", "P2", "P3"}));
}

TEST(Release, RootWithoutChildrenEndsAfterItsTargetWithOneMoreStatusPass) {
    ToyScheduler s(threads(1));
    runScript(s, task("R", 1));
    ASSERT_EQ(s.statuses.size(), 2u);
    // R starts at 0 and targets 1. The closing status repeats stamp 1, so the end of the run
    // enters no further stamp.
    EXPECT_EQ(s.statuses[0].stamp, 1);
    EXPECT_EQ(s.statuses[1].stamp, 1);
    EXPECT_TRUE(s.is_finished());
}

TEST(Stamps, OneThreadTargetsTheNextStampAndIgnoresTargetChanges) {
    Script r = task("R", 3);
    int64_t before = -1, after = -1;
    // With several threads the target would be 3 and then 5. One thread gives 1 both times, and
    // the initial -1 reveals a body that never ran.
    r.body = [&before, &after](AbstractTask& t) {
        AbstractMachineGlobalData& s = *t.get_machine_global_data();
        before = s.get_targeted_time_stamp(t);
        s.change_targeted_time_stamp(t, 2);
        after = s.get_targeted_time_stamp(t);
    };
    ToyScheduler s(threads(1));
    runScript(s, r);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
}

// A delay-3 task started at stamp 4 next to a chain of delay-1 tasks.
TEST(Stamps, LongTaskKeepsItsTargetClosedWhileEarlierStampsAreEntered) {
    // Two workers are needed, because T3 occupies one of them while it waits for the chain to
    // advance on the other.
    ToyScheduler s(threads(2));
    bool data_made = false, saw_stamp_6 = false, before_target = false;
    // Atomic because T3 sets it while S polls it on another worker. The plain flags are read by
    // the test only after the run.
    std::atomic<bool> checked{false};
    Script longTask = task("T3", 3);
    longTask.max_sleep_us = 0;
    longTask.body = [&](AbstractTask&) {
        // T3 starts at 4 with delay 3 and targets 7, so the data of stamps 5, 6 and 7 must already
        // exist.
        data_made = s.locked_has_data(5) && s.locked_has_data(6) && s.locked_has_data(7);
        checked = true;
        saw_stamp_6 = waitFor([&s] { return s.locked_current_time_stamp() == 6; });
        // Stamp 7 cannot be entered yet, since this very task still has to reach it.
        before_target = s.locked_current_time_stamp() < 7;
    };
    // Stamp 5 is not left before the check above.
    Script chain = task("S", 1, {task("S1", 1)});
    chain.body = [&checked](AbstractTask&) { waitFor([&checked] { return checked.load(); }); };
    // R at 0, X at 1, Y at 2, Z at 3, then T3 and S at 4.
    runScript(s, task("R", 1, {task("X", 1, {task("Y", 1, {task("Z", 1, {longTask, chain})})})}));
    std::map<std::string, RunRecord> by_name;
    for (const RunRecord& r : s.runs_by_position()) by_name[r.name] = r;
    EXPECT_EQ(by_name.at("T3").start, 4);
    EXPECT_EQ(by_name.at("S1").start, 5);
    EXPECT_TRUE(data_made);
    EXPECT_TRUE(saw_stamp_6) << "stamps 5 and 6 are entered while the task runs";
    EXPECT_TRUE(before_target);
}

// Moving its target lets a task's children run and finish while it still runs.
TEST(Stamps, FourthChildGetsIndexThreeAfterTheFirstThreeFinished) {
    ToyScheduler s(threads(2));
    bool three_finished = false;
    int64_t moved_target = -1;
    Script f = task("F", 1);
    f.body = [&](AbstractTask& t) {
        for (const char* label : {"K0", "K1", "K2"}) t.submit(makeTask(s, task(label, 1)));
        // F starts at 1 and targets 2, where its children are to start. Moving the target to 3
        // opens stamp 2 for them; without this the wait below could not succeed, because F would
        // be holding back the stamp its children need.
        s.change_targeted_time_stamp(t, 1);
        moved_target = s.get_targeted_time_stamp(t);
        three_finished = waitFor([&s] { return s.has_finished("0,0,0") && s.has_finished("0,0,1") &&
                                                  s.has_finished("0,0,2"); });
        // The index counts submissions, not children still alive, so K3 gets 3 although its
        // siblings have finished. It starts at F's moved target, 3.
        t.submit(makeTask(s, task("K3", 1)));
    };
    runScript(s, task("R", 1, {f}));
    std::map<std::string, RunRecord> by_name;
    for (const RunRecord& r : s.runs_by_position()) by_name[r.name] = r;
    EXPECT_TRUE(three_finished);
    EXPECT_EQ(by_name.at("K3").path, "0,0,3");
    // The run record shows the target F had at its start, not the moved one.
    EXPECT_EQ(by_name.at("F").target, 2);
    EXPECT_EQ(moved_target, 3);
    EXPECT_EQ(by_name.at("K0").start, 2);
    EXPECT_EQ(by_name.at("K3").start, 3);
}

}  // namespace
}  // namespace tstest
