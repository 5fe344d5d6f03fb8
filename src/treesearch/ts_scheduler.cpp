// The scheduler's set-up, task registration, locked getters and `run`.
#include "treesearch/ts_scheduler.h"

#include <csignal>
#include <stdexcept>

namespace treesearch {

namespace {

// A task gets its node in `add_task`, so one that was never registered has none; it shows as "-1"
// in the error texts instead of being dereferenced.
std::string idText(const AbstractTask& task) {
    return task.get_node() ? std::to_string(task.get_node()->id) : std::string("-1");
}

}  // namespace

AbstractMachineGlobalData::AbstractMachineGlobalData(const Parameters& parameters) : parameters(parameters) {
    if (parameters.num_threads < 1) {
        throw std::invalid_argument("The number of threads must be at least 1, not " +
                                    std::to_string(parameters.num_threads) + ".");
    }
    if (parameters.max_tasks_per_time_stamp < 1) {
        throw std::invalid_argument("The number of tasks per time stamp must be at least 1, not " +
                                    std::to_string(parameters.max_tasks_per_time_stamp) + ".");
    }
    // `elapsed_seconds` counts from here, so time spent adding root tasks before `run` is
    // included.
    construction_time = Clock::now();
    // Reached only after both checks, so refused parameters leave the process's handler as it was.
    std::signal(SIGINT, &AbstractMachineGlobalData::on_interrupt);
}

std::unique_ptr<AbstractMachineTaskManager> AbstractMachineGlobalData::make_task_manager() {
    return std::make_unique<BfsMachineTaskManager>(this);
}

AbstractMachineGlobalData::~AbstractMachineGlobalData() = default;

// An override that returns a derived record changes stamps and contributions alike, because `run`
// and `apply_to_targeted_time_stamp_data` both create them here. Folding relies on the two having
// the same type.
std::unique_ptr<AbstractMachineGlobalData::AbstractTimeStampData> AbstractMachineGlobalData::make_time_stamp_data() {
    return std::make_unique<AbstractTimeStampData>(this);
}

// The lock is held to the end, so a task's `delay` and `name` must not call a locking operation:
// `std::mutex` is not recursive.
void AbstractMachineGlobalData::add_task(AbstractTask* father, std::unique_ptr<AbstractTask> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!task) throw std::invalid_argument("Input task must not be 'nullptr'.");
    const int64_t delay = task->delay();
    if (delay < 1) {
        throw std::invalid_argument(
            "A task can only target time stamps greater or equal to its starting time stamp + 1. Added task " +
            std::to_string(next_task_id_) + " targets its starting time stamp + " + std::to_string(delay) + ".");
    }
    auto node = std::make_shared<AbstractTask::TaskNode>();
    // Drawn before the father is checked, so a refused task still uses up an id. Ids are unique
    // and rise in the order of registration, but they may have gaps.
    node->id = next_task_id_++;
    if (father) {
        node->father = father->task_node;
        if (node->father) {
            node->depth = node->father->depth + 1;
            // This is the count before it is raised below, so the first accepted child gets index
            // 0 and the second index 1.
            node->child_index = node->father->children_created;
        }
    }
    task->task_node = node;
    int64_t earliest = 0;
    if (father) {
        if (!is_running(*father)) {
            const std::string text = "The father of a task must be a currently running task. Task '" + task->name() +
                                     "', id: '" + std::to_string(node->id) + "'. Father: '" + father->name() +
                                     "' id '" + idText(*father) + "'.";
            task->task_node.reset();
            throw std::invalid_argument(text);
        }
        // Counted only once the task is taken, so a refused task leaves no gap
        // in its siblings' indices.
        ++node->father->children_created;
        // A child cannot start before the stamp at which its father's results become visible. If
        // the father started at 3 and targets 5, the child's earliest stamp is 5. A root task
        // keeps 0, the stamp entered by the first pass in `run`.
        earliest = running_task_datas_.at(node->father->id)->targeted_time_stamp;
    }
    if (not_yet_available_tasks_.count(node->id) != 0) {
        throw std::logic_error("'not_yet_available_tasks_' already contains id '" + std::to_string(node->id) + "'.");
    }
    auto waiting = std::make_unique<NotYetAvailableTaskData>();
    waiting->earliest_starting_time_stamp = earliest;
    // Must be read before the next line moves the task away. Changing the task's own count after
    // registration does not alter this copy.
    waiting->pending_predecessors = task->predecessor_count;
    waiting->task = std::move(task);
    not_yet_available_tasks_.emplace(node->id, std::move(waiting));
}

// Compares the object as well as the id, because every scheduler numbers its tasks from 0 and a
// task of another search could carry the same id. The caller must hold the lock.
bool AbstractMachineGlobalData::is_running(const AbstractTask& task) const {
    if (!task.task_node) return false;
    auto it = running_task_datas_.find(task.task_node->id);
    return it != running_task_datas_.end() && it->second->task.get() == &task;
}

void AbstractMachineGlobalData::apply_to_targeted_time_stamp_data(
    AbstractTask& task, const std::function<void(AbstractTimeStampData&)>& function) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!function) throw std::bad_function_call();
    const RunningTaskData& running = get_running_task_data(task);
    // Each running task has its own record per targeted stamp, created at its first publication;
    // later calls add to the same one. Keying by position rather than by arrival gives the map a
    // fixed order to fold in, whichever thread published first.
    std::unique_ptr<AbstractTimeStampData>& contribution =
        contributions_[{running.targeted_time_stamp, running.position}];
    if (!contribution) contribution = make_time_stamp_data();
    function(*contribution);
}

// The lock covers only the lookup, and the caller reads the record after it is released. The map
// holds its records through `unique_ptr`, so adding further stamps may rehash it without moving
// this one.
AbstractMachineGlobalData::AbstractTimeStampData& AbstractMachineGlobalData::get_starting_time_stamp_data(
    AbstractTask& task) {
    std::lock_guard<std::mutex> lock(mutex_);
    return get_time_stamp_data(get_running_task_data(task).starting_time_stamp);
}

// The member pointer picks the field, so the four getters below share one lock and one check that
// the task is running. The value is returned as a copy and the target may change afterwards.
int64_t AbstractMachineGlobalData::locked_running_field(AbstractTask& task, int64_t RunningTaskData::*field) {
    std::lock_guard<std::mutex> lock(mutex_);
    return get_running_task_data(task).*field;
}

int64_t AbstractMachineGlobalData::get_task_position(AbstractTask& task) {
    return locked_running_field(task, &RunningTaskData::position);
}

int64_t AbstractMachineGlobalData::get_task_thread(AbstractTask& task) {
    return locked_running_field(task, &RunningTaskData::thread);
}

int64_t AbstractMachineGlobalData::get_starting_time_stamp(AbstractTask& task) {
    return locked_running_field(task, &RunningTaskData::starting_time_stamp);
}

int64_t AbstractMachineGlobalData::get_targeted_time_stamp(AbstractTask& task) {
    return locked_running_field(task, &RunningTaskData::targeted_time_stamp);
}

// Moves the task's count from its old target to the new one. With target 5 and n = 2, stamp 5
// loses one targeting task and stamp 7 gains one. Contributions already published keep the stamp
// they were published for, since their keys are not touched.
void AbstractMachineGlobalData::change_targeted_time_stamp(AbstractTask& task, int64_t n) {
    if (n < 1) {
        throw std::invalid_argument(
            "A task can only change for a targeted time stamps greater or equal to its current targeted time stamp "
            "+ 1. Task " +
            idText(task) + " changed its targeted time stamp to its current time stamp + " + std::to_string(n) + ".");
    }
    // With one thread every task targets the next stamp.
    if (parameters.num_threads == 1) return;
    // A `unique_lock`, because `advance_time_stamps` has to be able to release it.
    std::unique_lock<std::mutex> lock(mutex_);
    RunningTaskData& running = get_running_task_data(task);
    --get_time_stamp_data(running.targeted_time_stamp).running_targeting_here;
    running.targeted_time_stamp += n;
    // The records up to the new target must exist first, as `get_time_stamp_data` throws for a
    // missing stamp.
    ensure_time_stamp_data_up_to(running.targeted_time_stamp);
    ++get_time_stamp_data(running.targeted_time_stamp).running_targeting_here;
    // The old target may just have lost the last task it was waiting for. No finishing task would
    // then trigger the advance, so it is tried here.
    advance_time_stamps(lock);
}

double AbstractMachineGlobalData::elapsed_seconds() const {
    return std::chrono::duration<double>(Clock::now() - construction_time).count();
}

AbstractMachineGlobalData::AbstractTimeStampData& AbstractMachineGlobalData::get_time_stamp_data(int64_t time_stamp) {
    auto it = time_stamp_datas_.find(time_stamp);
    if (it == time_stamp_datas_.end()) {
        throw std::out_of_range("'get_time_stamp_data' called for time stamp '" + std::to_string(time_stamp) +
                                "' but doesn't contain it.");
    }
    return *it->second;
}

AbstractMachineGlobalData::AbstractTimeStampData& AbstractMachineGlobalData::get_current_time_stamp_data() {
    return get_time_stamp_data(current_time_stamp_);
}

AbstractMachineGlobalData::AbstractTimeStampData& AbstractMachineGlobalData::get_next_time_stamp_data() {
    return get_time_stamp_data(current_time_stamp_ + 1);
}

bool AbstractMachineGlobalData::has_time_stamp_data(int64_t time_stamp) const {
    return time_stamp_datas_.count(time_stamp) != 0;
}

// `is_running` has already found the id, so `at` cannot throw here. Callers get
// std::invalid_argument for a task that is unregistered, still waiting or no longer held as
// running.
AbstractMachineGlobalData::RunningTaskData& AbstractMachineGlobalData::get_running_task_data(
    const AbstractTask& task) {
    if (is_running(task)) return *running_task_datas_.at(task.task_node->id);
    throw std::invalid_argument("'get_running_task_data' called for task with id '" + idText(task) +
                                "' and string id '" + task.name() + "' which is not running.");
}

AbstractMachineGlobalData::NotYetAvailableTaskData& AbstractMachineGlobalData::get_not_yet_available_task_data(
    const AbstractTask& task) {
    if (task.task_node) {
        auto it = not_yet_available_tasks_.find(task.task_node->id);
        if (it != not_yet_available_tasks_.end() && it->second->task.get() == &task) return *it->second;
    }
    throw std::invalid_argument("'get_not_yet_available_task_data' called for task with id '" + idText(task) +
                                "' and string id '" + task.name() + "' which is not waiting.");
}

// Adds up the places a task can be in: released into the current stamp, queued in the task
// manager, waiting, or running. The manager is null until `run` creates it and then counts as
// empty.
int64_t AbstractMachineGlobalData::count_unfinished_tasks() const {
    const int64_t queued = task_manager_ ? task_manager_->size() : 0;
    return static_cast<int64_t>(current_time_stamp_tasks_.size()) + queued +
           static_cast<int64_t>(not_yet_available_tasks_.size()) + running_count_;
}

bool AbstractMachineGlobalData::is_finished() const {
    const bool queue_empty = !task_manager_ || task_manager_->size() == 0;
    // Having no tasks left is not enough: if the record of the next stamp exists, results may
    // still have to be carried into it, so the search is not finished until that stamp is entered.
    return not_yet_available_tasks_.empty() && queue_empty && current_time_stamp_tasks_.empty() &&
           running_count_ == 0 && !has_time_stamp_data(current_time_stamp_ + 1);
}

void AbstractMachineGlobalData::run() {
    // Created here and not in the constructor, where a virtual call would not reach a derived
    // class's override.
    task_manager_ = make_task_manager();
    // The clock stands at -1 before the first pass. A pass needs both the current and the next
    // record, so -1 serves as an empty predecessor for stamp 0.
    time_stamp_datas_[-1] = make_time_stamp_data();
    time_stamp_datas_[0] = make_time_stamp_data();
    run_time_stamp_pass();  // stamp -1 to 0 releases the root tasks

    first_worker_exception_ = nullptr;
    if (parameters.num_threads == 1) {
        worker_loop(0);
    } else {
        // Each iteration is one worker's whole loop. An exception may not leave an OpenMP region,
        // so a worker's failure is kept in `first_worker_exception_` and rethrown after the
        // region.
        const int64_t workers = parameters.num_threads;
#pragma omp parallel for schedule(static) num_threads(static_cast<int>(workers))
        for (int64_t w = 0; w < workers; ++w) worker_loop(w);
    }
    if (first_worker_exception_) std::rethrow_exception(first_worker_exception_);

    // Enters the stamps still open after the workers have returned, so that the last record holds
    // the totals before the final report. A stopped search skips both, but still goes on to the
    // timeline files.
    if (!stop) {
        while (has_time_stamp_data(current_time_stamp_ + 1)) run_time_stamp_pass();
        report_status();
    }
    if (!parameters.gantt_file_prefix.empty()) write_timeline_files();
}

void AbstractMachineGlobalData::write_timeline_files() { write_gantt_files(); }

}  // namespace treesearch
