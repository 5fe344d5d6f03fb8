// The product's task manager: one waiting RENS and one waiting RINS task
// beside the ordered queue, and tasks of a restarted tree variant held back
// until their tree has been restarted.
#include <stdexcept>

#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_quarix_task.h"

namespace quarix {

namespace {

// Large-neighbourhood tasks are expensive: while others wait, each kind
// leaves at most once in this many pops.
const int64_t kLnsPopSpacing = 512;

QuarixTask::TaskInfo* infoOf(treesearch::AbstractTask& task) {
    return dynamic_cast<QuarixTask::TaskInfo*>(task.get_task_info());
}

}  // namespace

MachineTaskManager::MachineTaskManager(MachineGlobalData* machine_global_data)
    : machine_global_data(machine_global_data), queue(machine_global_data) {}

MachineTaskManager::~MachineTaskManager() = default;

int64_t MachineTaskManager::size() { return queue.size() + (rens_task ? 1 : 0) + (rins_task ? 1 : 0); }

void MachineTaskManager::push(std::unique_ptr<treesearch::AbstractTask> task) {
    const QuarixTask::TaskInfo* info = task ? infoOf(*task) : nullptr;
    if (info != nullptr && info->rens_mark) {
        rens_task = std::move(task);  // the newer one replaces the waiting one
    } else if (info != nullptr && info->rins_mark) {
        rins_task = std::move(task);
    } else {
        queue.push(std::move(task));
    }
}

std::unique_ptr<treesearch::AbstractTask> MachineTaskManager::pop() {
    auto& data = static_cast<MachineGlobalData::TimeStampData&>(machine_global_data->get_current_time_stamp_data());
    const int64_t n = ++pop_count;
    if (rens_task && (n > last_rens_pop + kLnsPopSpacing || queue.size() == 0)) {
        last_rens_pop = n;
        return std::move(rens_task);
    }
    if (rins_task && (n > last_rins_pop + kLnsPopSpacing || queue.size() == 0)) {
        last_rins_pop = n;
        return std::move(rins_task);
    }
    treesearch::AbstractTask* first = queue.top();
    if (first == nullptr) return nullptr;
    const QuarixTask::TaskInfo* info = infoOf(*first);
    if (info == nullptr || info->tree_index == -1) return queue.pop();
    const auto tree = static_cast<size_t>(info->tree_index);
    if (tree >= data.branch_and_bound_infos.size()) {
        throw std::out_of_range("A task belongs to a tree without a branch-and-bound record.");
    }
    const MachineGlobalData::BranchAndBoundInfo& record = data.branch_and_bound_infos[tree];
    if (record.open_nodes == 0) return queue.pop();
    // Hold the task back until its tree has been restarted.
    if (info->tree_variant > record.restart_generation) return nullptr;
    return queue.pop();
}

}  // namespace quarix
