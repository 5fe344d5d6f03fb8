// The deterministic task scheduler under the tree search.
//
// Time is a logical clock of integer stamps. A task starts at the current
// stamp and targets a later one; what it produces for others is published for
// its target and becomes visible when that stamp is entered, which happens
// only after every running task targeting it has finished. Which tasks start
// at which stamp and in which order thus follows from the task graph and the
// task manager's order, not from the speed of threads.
//
// One mutex and one condition variable guard all scheduler state and every
// stamp's data until the stamp is entered; tasks run outside the lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "treesearch/ts_solution_pool.h"
#include "treesearch/ts_task.h"
#include "treesearch/ts_task_manager.h"

namespace treesearch {

class AbstractMachineGlobalData {
public:
    using Clock = std::chrono::steady_clock;

    struct Parameters {
        int64_t max_tasks_per_time_stamp = 8;                       // most tasks released into one stamp
        double time_limit = std::numeric_limits<double>::infinity();  // seconds from construction
        int64_t num_threads = 1;  // worker loops; 1 runs the single worker in the calling thread
        std::string gantt_file_prefix;  // prefix of the timeline files; empty writes none
    };

    // The data of one stamp. Results are published for a stamp until it is
    // entered and carried forward into the next one, so each stamp holds the
    // totals of everything published up to it. The product derives its own.
    class AbstractTimeStampData {
    public:
        explicit AbstractTimeStampData(AbstractMachineGlobalData* owner);
        virtual ~AbstractTimeStampData();

        std::unique_ptr<SolutionPool> solution_pool;
        // Results of the subtree tasks.
        int64_t processed_nodes = 0;
        int64_t created_nodes = 0;
        int64_t max_depth = 0;
        double processing_seconds = 0.0;
        // The scheduler's bookkeeping: when the next stamp may be entered and
        // when this record may be erased.
        int64_t running_started_here = 0;
        int64_t running_targeting_here = 0;
        int64_t started_here = 0;
    };

    struct NotYetAvailableTaskData {
        std::unique_ptr<AbstractTask> task;
        int64_t earliest_starting_time_stamp = 0;
        int64_t pending_predecessors = 0;
    };

    struct RunningTaskData {
        std::unique_ptr<AbstractTask> task;
        int64_t starting_time_stamp = -1;
        int64_t targeted_time_stamp = -1;
        int64_t position = -1;  // 0-based start order
        int64_t thread = -1;    // worker number
        Clock::time_point start_time;
    };

    // One line of the tasks timeline file.
    struct GanttTask {
        std::string task;
        int64_t position = 0;
        double start = 0.0;  // seconds since construction
        double end = 0.0;
        int64_t thread = 0;
        int64_t time_stamp = 0;
        int64_t targeted_time_stamp = 0;
        std::string node_id;
        std::string father_node_id;
        std::string extra;
    };

    // Copies the parameters and installs the interrupt handler (every time,
    // never removed). Throws std::invalid_argument for a thread count or a
    // release limit below 1.
    explicit AbstractMachineGlobalData(const Parameters& parameters);
    virtual std::unique_ptr<AbstractMachineTaskManager> make_task_manager();
    virtual ~AbstractMachineGlobalData();
    AbstractMachineGlobalData(const AbstractMachineGlobalData&) = delete;
    AbstractMachineGlobalData& operator=(const AbstractMachineGlobalData&) = delete;

    virtual std::unique_ptr<AbstractTimeStampData> make_time_stamp_data();
    // Folds the current stamp's data into the next stamp's (product data).
    virtual void merge_time_stamp_data();
    virtual void report_status();
    virtual void forward_time_stamp_data();
    virtual void release_ready_tasks();
    // Adds one task's published contribution to the data of the stamp it
    // targeted. Contributions are folded in task-position order when the
    // stamp is entered, before the carry-forward, so that ties in the pool and
    // floating-point sums do not depend on which task published first.
    virtual void fold_time_stamp_data(AbstractTimeStampData& target, AbstractTimeStampData& contribution);

    // Registers a task (locked). father is the running task that creates it,
    // or null for a root task submitted before `run`.
    void add_task(AbstractTask* father, std::unique_ptr<AbstractTask> task);
    // Runs the search to its end and writes the timeline files, also after a
    // stop. An exception raised in a worker stops the others and leaves `run`
    // once all of them have returned (no files then); so does a search in
    // which nothing runs and nothing may start (std::logic_error), which would
    // otherwise wait for ever.
    void run();

    // Locked operations for running tasks.
    // Runs `function` at once, under the lock, on the task's contribution for
    // its targeted stamp; it must not call a locking operation.
    void apply_to_targeted_time_stamp_data(AbstractTask& task,
                                           const std::function<void(AbstractTimeStampData&)>& function);
    // The data of the stamp at which the task started; read it, never write it.
    AbstractTimeStampData& get_starting_time_stamp_data(AbstractTask& task);
    int64_t get_task_position(AbstractTask& task);
    int64_t get_task_thread(AbstractTask& task);
    int64_t get_starting_time_stamp(AbstractTask& task);
    int64_t get_targeted_time_stamp(AbstractTask& task);
    // Moves the task's target n >= 1 stamps later (no effect with one thread).
    void change_targeted_time_stamp(AbstractTask& task, int64_t n);

    // Runs f under the scheduler lock: for reading what the stamp passes
    // write (the main context's result fields). f must not lock again.
    void run_locked(const std::function<void()>& f);
    // Keeps the first failure of the search (locked) and stops it: for hooks
    // that run inside a sub-solve, whose failures may not unwind through it.
    void record_failure(std::exception_ptr failure);
    // Not locked: polled by tasks and hooks.
    bool stop_requested() const;
    static bool interrupted();
    double elapsed_seconds() const;

    // The following need the lock held by the caller, or run inside a stamp
    // pass or outside the workers.
    AbstractTimeStampData& get_time_stamp_data(int64_t time_stamp);
    AbstractTimeStampData& get_current_time_stamp_data();
    AbstractTimeStampData& get_next_time_stamp_data();
    RunningTaskData& get_running_task_data(const AbstractTask& task);
    NotYetAvailableTaskData& get_not_yet_available_task_data(const AbstractTask& task);
    int64_t count_unfinished_tasks() const;
    bool is_finished() const;
    const Parameters& get_parameters() const { return parameters; }

    // The handler of SIGINT: the first interrupt stops every search of the
    // process, the second ends the process with exit code 1.
    static void on_interrupt(int signal_number);

protected:
    void write_gantt_files();
    // Writes the timeline files after a run; the product keeps a finished
    // search's result when they cannot be written.
    virtual void write_timeline_files();

    Parameters parameters;
    int64_t current_time_stamp_ = -1;
    Clock::time_point construction_time;
    std::unordered_map<int64_t, std::unique_ptr<AbstractTimeStampData>> time_stamp_datas_;
    int64_t next_task_id_ = 0;
    std::unordered_map<int64_t, std::unique_ptr<NotYetAvailableTaskData>> not_yet_available_tasks_;
    std::unique_ptr<AbstractMachineTaskManager> task_manager_;
    std::vector<std::unique_ptr<AbstractTask>> current_time_stamp_tasks_;  // workers take from the back
    std::unordered_map<int64_t, std::unique_ptr<RunningTaskData>> running_task_datas_;
    int64_t running_count_ = 0;
    int64_t finished_count_ = 0;
    int64_t position_counter_ = 0;  // tasks started so far
    std::vector<GanttTask> gantt_tasks_;
    std::vector<std::pair<int64_t, double>> time_stamp_changes_;
    std::condition_variable condition_;
    std::atomic<bool> stop{false};
    std::mutex mutex_;

private:
    void worker_loop(int64_t worker);
    // Steps of a worker under the lock: take the back task of the current
    // list, and finish a task after its run (returning it for destruction
    // outside the lock).
    AbstractTask* start_task(int64_t worker);
    std::unique_ptr<AbstractTask> finish_task(AbstractTask& task);
    // Enters every stamp that may be entered, one status pass each; releases
    // the lock and wakes the waiting workers.
    void advance_time_stamps(std::unique_lock<std::mutex>& lock);
    void run_time_stamp_pass();
    void fold_contributions();
    bool stop_due() const;
    void ensure_time_stamp_data_up_to(int64_t time_stamp);
    void erase_passed_time_stamp_datas();
    bool can_enter_next_time_stamp() const;
    bool has_time_stamp_data(int64_t time_stamp) const;
    bool is_running(const AbstractTask& task) const;
    int64_t locked_running_field(AbstractTask& task, int64_t RunningTaskData::*field);

    // Published contributions, keyed by (targeted stamp, task position).
    std::map<std::pair<int64_t, int64_t>, std::unique_ptr<AbstractTimeStampData>> contributions_;
    std::exception_ptr first_worker_exception_;
};

}  // namespace treesearch
