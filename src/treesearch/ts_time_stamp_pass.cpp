// The stamp pass: entering the stamp after the current one. Runs under the
// scheduler lock, or before the workers start or after they have ended.
#include <algorithm>

#include "treesearch/ts_scheduler.h"

namespace treesearch {

namespace {

const int64_t kSolutionPoolCapacity = 10;

// The results of one record added to another: the solutions best first with
// the pool's insertion rule, the node counters, the larger depth.
void addResults(AbstractMachineGlobalData::AbstractTimeStampData& into,
                const AbstractMachineGlobalData::AbstractTimeStampData& from) {
    for (const std::shared_ptr<AbstractSolution>& s : *from.solution_pool) into.solution_pool->insert(s);
    into.max_depth = std::max(into.max_depth, from.max_depth);
    into.processed_nodes += from.processed_nodes;
    into.created_nodes += from.created_nodes;
    into.processing_seconds += from.processing_seconds;
}

}  // namespace

AbstractMachineGlobalData::AbstractTimeStampData::AbstractTimeStampData(AbstractMachineGlobalData* owner)
    : solution_pool(std::make_unique<SolutionPool>(owner, kSolutionPoolCapacity)) {}

AbstractMachineGlobalData::AbstractTimeStampData::~AbstractTimeStampData() = default;

void AbstractMachineGlobalData::run_time_stamp_pass() {
    fold_contributions();
    forward_time_stamp_data();
    merge_time_stamp_data();
    ++current_time_stamp_;
    release_ready_tasks();
}

void AbstractMachineGlobalData::fold_contributions() {
    // Position order is start order, which the task graph fixes; the order of
    // the publishing calls is thread timing.
    const int64_t entered = current_time_stamp_ + 1;
    auto it = contributions_.lower_bound({entered, std::numeric_limits<int64_t>::min()});
    if (it == contributions_.end() || it->first.first != entered) return;
    AbstractTimeStampData& target = get_time_stamp_data(entered);
    while (it != contributions_.end() && it->first.first == entered) {
        fold_time_stamp_data(target, *it->second);
        it = contributions_.erase(it);
    }
}

void AbstractMachineGlobalData::fold_time_stamp_data(AbstractTimeStampData& target,
                                                     AbstractTimeStampData& contribution) {
    addResults(target, contribution);
}

void AbstractMachineGlobalData::forward_time_stamp_data() {
    AbstractTimeStampData& current = get_current_time_stamp_data();
    addResults(get_next_time_stamp_data(), current);
}

void AbstractMachineGlobalData::merge_time_stamp_data() {}

void AbstractMachineGlobalData::release_ready_tasks() {
    // Ready tasks go to the task manager in its own order, not in hash-map
    // order: a manager that keeps only the last task of a kind must see the
    // same sequence in every run.
    std::vector<std::unique_ptr<AbstractTask>> ready;
    for (auto it = not_yet_available_tasks_.begin(); it != not_yet_available_tasks_.end();) {
        NotYetAvailableTaskData& waiting = *it->second;
        if (waiting.pending_predecessors == 0 && waiting.earliest_starting_time_stamp <= current_time_stamp_) {
            ready.push_back(std::move(waiting.task));
            it = not_yet_available_tasks_.erase(it);
        } else {
            ++it;
        }
    }
    // A stable sort stays within bounds even if a NaN priority breaks the order.
    std::stable_sort(ready.begin(), ready.end(),
                     [](const std::unique_ptr<AbstractTask>& a, const std::unique_ptr<AbstractTask>& b) {
                         return compare_tasks(*a, *b);
                     });
    for (std::unique_ptr<AbstractTask>& task : ready) task_manager_->push(std::move(task));

    while (static_cast<int64_t>(current_time_stamp_tasks_.size()) < parameters.max_tasks_per_time_stamp &&
           task_manager_->size() > 0) {
        std::unique_ptr<AbstractTask> task = task_manager_->pop();
        if (!task) break;  // the task manager withholds its next task
        current_time_stamp_tasks_.push_back(std::move(task));
    }
    // The first popped task sits at the back and starts first.
    std::reverse(current_time_stamp_tasks_.begin(), current_time_stamp_tasks_.end());
}

}  // namespace treesearch
