// Toy tasks on the scheduler: scripted task graphs, a binary-tree subtree
// task, a stamp record with a floating-point sum, and a scheduler that
// records what ran and what each status pass saw.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "treesearch/ts_scheduler.h"
#include "treesearch/ts_subtree_task.h"

namespace tstest {

using treesearch::AbstractMachineGlobalData;
using treesearch::AbstractNode;
using treesearch::AbstractTask;
using treesearch::DfsLocalNodeManager;
using StampData = AbstractMachineGlobalData::AbstractTimeStampData;
using Parameters = AbstractMachineGlobalData::Parameters;

Parameters threads(int64_t n, int64_t max_tasks = 8);

// Equal objectives are equivalent: the pool keeps the one inserted first.
class ToySolution : public treesearch::AbstractSolution {
public:
    ToySolution(double objective, std::string tag) : objective(objective), tag(std::move(tag)) {}
    bool is_better_than(const AbstractSolution& other) const override {
        return objective < static_cast<const ToySolution&>(other).objective;
    }
    double objective;
    std::string tag;
};

std::vector<std::string> poolTags(const treesearch::SolutionPool& pool);

class ToyStampData : public StampData {
public:
    using StampData::StampData;
    double sum = 0.0;  // depends on the order of the additions
};

// What one task saw when it started.
struct RunRecord {
    int64_t position = -1;
    std::string name;
    int64_t start = -1;
    int64_t target = -1;
    std::string path;
    int64_t thread = -1;
    bool in_parallel = false;
    int team_size = 0;
    int omp_thread = -1;
    std::thread::id thread_id;
    bool predecessors_done = true;
};

// What one status pass saw.
struct StatusRecord {
    int64_t stamp = 0;
    uint64_t sum_bits = 0;
    std::vector<std::string> pool;
    int64_t created = 0;
    int64_t processed = 0;
    bool operator==(const StatusRecord& o) const {
        return stamp == o.stamp && sum_bits == o.sum_bits && pool == o.pool && created == o.created &&
               processed == o.processed;
    }
};

class ToyScheduler : public AbstractMachineGlobalData {
public:
    explicit ToyScheduler(const Parameters& parameters) : AbstractMachineGlobalData(parameters) {}

    std::unique_ptr<treesearch::AbstractMachineTaskManager> make_task_manager() override;
    std::unique_ptr<StampData> make_time_stamp_data() override { return std::make_unique<ToyStampData>(this); }
    void fold_time_stamp_data(StampData& target, StampData& contribution) override;
    void merge_time_stamp_data() override;
    void report_status() override;

    // Test access, locked where tasks call it while others run.
    void record_run(const RunRecord& r);
    void record_finished(const std::string& path);
    bool has_finished(const std::string& path);
    std::vector<RunRecord> runs_by_position();
    int64_t locked_current_time_stamp();
    bool locked_has_data(int64_t time_stamp);
    int64_t unlocked_current_time_stamp() const { return current_time_stamp_; }
    void request_stop() { stop = true; }
    using AbstractMachineGlobalData::write_gantt_files;
    std::vector<GanttTask>& gantt() { return gantt_tasks_; }
    std::vector<std::pair<int64_t, double>>& stamp_changes() { return time_stamp_changes_; }
    ToyStampData& final_data() { return static_cast<ToyStampData&>(get_current_time_stamp_data()); }

    std::vector<StatusRecord> statuses;
    bool print_base_status = false;
    std::function<std::unique_ptr<treesearch::AbstractMachineTaskManager>(ToyScheduler*)> manager_factory;

private:
    std::mutex record_mutex;
    std::vector<RunRecord> runs;
    std::set<std::string> finished;
};

// What a scripted task does: sleep, run its body, submit its children (and a
// join task that waits for all of them), publish its sum term and solution.
struct Script {
    std::string label;  // the task's name; its node path when empty
    int64_t delay = 1;
    std::vector<double> priority;
    std::string extra;
    int max_sleep_us = 0;
    double sum_term = 0.0;
    bool publishes_solution = false;
    double objective = 0.0;
    std::vector<Script> children;
    std::shared_ptr<Script> join;
    std::function<void(AbstractTask&)> body;
};

class ToyTask : public AbstractTask {
public:
    ToyTask(ToyScheduler* scheduler, std::shared_ptr<const Script> script, bool is_join = false);
    ~ToyTask() override;

    int64_t delay() const override { return script->delay; }
    std::vector<double> priority() const override { return script->priority; }
    std::string name() const override { return script->label.empty() ? AbstractTask::name() : script->label; }
    std::string extra() const override { return script->extra; }
    void run() override;

    // Test seams for tasks that are never submitted.
    void set_node(std::shared_ptr<TaskNode> node) { task_node = std::move(node); }
    void add_null_successor() { successors.push_back(nullptr); }

    static std::atomic<int> live;    // constructed and not yet destroyed
    static std::atomic<int> in_run;  // inside run right now

private:
    ToyScheduler* scheduler;
    std::shared_ptr<const Script> script;
    bool is_join;
};

std::unique_ptr<ToyTask> makeTask(ToyScheduler& s, const Script& script);
// Runs a search whose single root task follows `root`.
void runScript(ToyScheduler& s, const Script& root);
void sleepRandomly(int max_us);
// An empty directory under the test binary directory.
std::string freshTestDir(const std::string& name);
std::vector<std::string> readLines(const std::string& file);
// Waits (bounded) until the condition holds; returns whether it did.
bool waitFor(const std::function<bool()>& condition);

// A node of a full binary tree; children of a node of depth < the tree's
// depth are made by the toy subtree task.
class ToyNode : public AbstractNode {
public:
    double value() const override { return node_value; }
    double node_value = 0.0;
};

std::shared_ptr<ToyNode> makeRoot();

struct ProcessRecord {
    std::string task_name;
    std::string task_path;
    std::string node_name;
};

class ToySubtreeTask : public treesearch::AbstractSubtreeTask {
public:
    struct Shared {
        DfsLocalNodeManager::Limits limits;
        int64_t tree_depth = 3;
        int64_t delay = 2;
        int max_sleep_us = 0;
        std::function<void(ToySubtreeTask&, const AbstractNode&)> on_process;
        std::mutex mutex;
        std::vector<ProcessRecord> processed;
        std::vector<std::string> published;  // names of the tasks that published
        int new_tasks = 0;
    };

    ToySubtreeTask(ToyScheduler* scheduler, std::shared_ptr<AbstractNode> root, std::shared_ptr<Shared> shared);

    int64_t delay() const override { return shared->delay; }
    std::vector<std::shared_ptr<AbstractNode>> process(const std::shared_ptr<AbstractNode>& node) override;
    std::unique_ptr<AbstractTask> new_subtree_task(const std::shared_ptr<AbstractNode>& node) override;
    void update_targeted_time_stamp_data(StampData& data) override;

    ToyScheduler* scheduler;
    std::shared_ptr<Shared> shared;
};

}  // namespace tstest
