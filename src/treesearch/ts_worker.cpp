// The worker loop: take a released task, run it outside the lock, finish it
// and enter the stamps that its end makes enterable.
#include <stdexcept>

#include "treesearch/ts_scheduler.h"

namespace treesearch {

void AbstractMachineGlobalData::worker_loop(int64_t worker) {
    // Nothing may leave a worker (an exception leaving the parallel region
    // ends the process): keep the first, stop the others, and let `run`
    // rethrow it once every worker has returned.
    try {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (is_finished()) {
                lock.unlock();
                condition_.notify_one();
                return;
            }
            // Only a running task can add, release or finish anything: with
            // none running and none released the search could never go on.
            if (running_count_ == 0 && current_time_stamp_tasks_.empty() && !stop_requested()) {
                throw std::logic_error(
                    "No task can start and none is running: the task manager withholds its next task for good, or a "
                    "waiting task has a predecessor that was never submitted. Time stamp " +
                    std::to_string(current_time_stamp_) + ", " + std::to_string(count_unfinished_tasks()) +
                    " unfinished tasks.");
            }
            condition_.wait(lock, [this] {
                return !current_time_stamp_tasks_.empty() || stop_requested() || is_finished();
            });
            if (stop_requested() || is_finished()) {
                lock.unlock();
                condition_.notify_one();
                return;
            }
            if (current_time_stamp_tasks_.empty()) continue;
            AbstractTask* task = start_task(worker);
            // Taking the last released task may make the next stamp enterable
            // (when the task targets a later one): no need to wait for a finish.
            if (can_enter_next_time_stamp()) {
                advance_time_stamps(lock);
            } else {
                lock.unlock();
            }

            task->run();
            std::unique_ptr<AbstractTask> done = finish_task(*task);
            // Destroyed outside the lock: a task may own solver clones whose
            // release takes time.
            done.reset();
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!first_worker_exception_) first_worker_exception_ = std::current_exception();
            stop = true;
        }
        condition_.notify_all();
    }
}

void AbstractMachineGlobalData::run_locked(const std::function<void()>& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    f();
}

void AbstractMachineGlobalData::record_failure(std::exception_ptr failure) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!first_worker_exception_) first_worker_exception_ = failure;
        stop = true;
    }
    condition_.notify_all();
}

AbstractTask* AbstractMachineGlobalData::start_task(int64_t worker) {
    AbstractTask* task = current_time_stamp_tasks_.back().get();
    if (!task) throw std::logic_error("Get 'nullptr' from current_time_stamp_tasks_.");
    if (!task->get_node()) throw std::logic_error("Get 'nullptr' from task->get_node().");
    const int64_t id = task->get_node()->id;
    if (running_task_datas_.count(id) != 0) {
        throw std::logic_error("'running_task_datas_' already contains id '" + std::to_string(id) + "'.");
    }

    auto running = std::make_unique<RunningTaskData>();
    running->task = std::move(current_time_stamp_tasks_.back());
    current_time_stamp_tasks_.pop_back();
    running->starting_time_stamp = current_time_stamp_;
    running->position = position_counter_;
    running->thread = worker;
    running->start_time = Clock::now();
    running->targeted_time_stamp = current_time_stamp_ + (parameters.num_threads == 1 ? 1 : task->delay());
    const int64_t targeted = running->targeted_time_stamp;
    running_task_datas_.emplace(id, std::move(running));

    ensure_time_stamp_data_up_to(targeted);
    AbstractTimeStampData& here = get_current_time_stamp_data();
    ++here.running_started_here;
    ++here.started_here;
    ++get_time_stamp_data(targeted).running_targeting_here;
    ++position_counter_;
    ++running_count_;

    if (!parameters.gantt_file_prefix.empty()) {
        GanttTask record;
        record.task = task->name();
        record.position = position_counter_ - 1;
        record.start = elapsed_seconds();
        record.thread = worker;
        record.time_stamp = current_time_stamp_;
        record.node_id = AbstractTask::node_path(*task->get_node());
        if (task->get_node()->father) record.father_node_id = AbstractTask::node_path(*task->get_node()->father);
        gantt_tasks_.push_back(std::move(record));
    }
    return task;
}

std::unique_ptr<AbstractTask> AbstractMachineGlobalData::finish_task(AbstractTask& task) {
    std::unique_lock<std::mutex> lock(mutex_);
    RunningTaskData& running = get_running_task_data(task);
    --get_time_stamp_data(running.targeted_time_stamp).running_targeting_here;

    if (!parameters.gantt_file_prefix.empty()) {
        GanttTask& record = gantt_tasks_.at(static_cast<size_t>(running.position));
        record.end = elapsed_seconds();
        record.targeted_time_stamp = running.targeted_time_stamp;
        record.extra = task.extra();
    }

    for (AbstractTask* successor : task.successors) {
        if (!successor) throw std::logic_error("A task successor cannot be 'nullptr'.");
        NotYetAvailableTaskData& waiting = get_not_yet_available_task_data(*successor);
        --waiting.pending_predecessors;
        waiting.earliest_starting_time_stamp =
            std::max(waiting.earliest_starting_time_stamp, running.targeted_time_stamp);
    }

    --get_time_stamp_data(running.starting_time_stamp).running_started_here;
    --running_count_;
    ++finished_count_;
    const int64_t id = task.get_node()->id;
    std::unique_ptr<AbstractTask> done = std::move(running.task);
    running_task_datas_.erase(id);

    advance_time_stamps(lock);
    return done;
}

bool AbstractMachineGlobalData::can_enter_next_time_stamp() const {
    if (!current_time_stamp_tasks_.empty()) return false;
    auto it = time_stamp_datas_.find(current_time_stamp_ + 1);
    return it != time_stamp_datas_.end() && it->second->running_targeting_here == 0;
}

bool AbstractMachineGlobalData::stop_due() const {
    return interrupted() || elapsed_seconds() > parameters.time_limit;
}

void AbstractMachineGlobalData::advance_time_stamps(std::unique_lock<std::mutex>& lock) {
    // Every entered stamp gets its own stop test and status pass, so which
    // stamps the status pass sees does not depend on how many stamps one
    // finishing task happens to open. Once stopped, no stamp is entered:
    // late results are dropped.
    bool advanced = false;
    for (;;) {
        if (stop_due()) stop = true;
        if (stop || !can_enter_next_time_stamp()) break;
        run_time_stamp_pass();
        if (!parameters.gantt_file_prefix.empty()) {
            time_stamp_changes_.emplace_back(current_time_stamp_, elapsed_seconds());
        }
        advanced = true;
        if (stop_due()) {
            stop = true;
            break;
        }
        report_status();
        erase_passed_time_stamp_datas();
    }
    const bool wake = advanced || stop;
    lock.unlock();
    if (wake) condition_.notify_all();
}

void AbstractMachineGlobalData::ensure_time_stamp_data_up_to(int64_t time_stamp) {
    for (int64_t s = current_time_stamp_ + 1; s <= time_stamp; ++s) {
        if (!has_time_stamp_data(s)) time_stamp_datas_[s] = make_time_stamp_data();
    }
}

void AbstractMachineGlobalData::erase_passed_time_stamp_datas() {
    // No running task may still read an erased stamp as its starting data.
    for (auto it = time_stamp_datas_.begin(); it != time_stamp_datas_.end();) {
        if (it->first < current_time_stamp_ && it->second->running_started_here == 0) {
            it = time_stamp_datas_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace treesearch
