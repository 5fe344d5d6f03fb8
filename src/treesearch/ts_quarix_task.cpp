// The product's task base.
#include "treesearch/ts_quarix_task.h"

namespace quarix {

// Gives each task its own TaskInfo and passes tree membership from the creating task to the new
// one.
QuarixTask::QuarixTask(treesearch::AbstractMachineGlobalData* machine_global_data)
    : treesearch::AbstractTask(machine_global_data) {
    task_info = QuarixTask::make_task_info();
}

QuarixTask::QuarixTask(const QuarixTask* creator) : treesearch::AbstractTask(creator->get_machine_global_data()) {
    // A fresh record: only tree index and variant are copied below, while the marks and the log
    // start at their defaults.
    task_info = QuarixTask::make_task_info();
    info().tree_index = creator->info().tree_index;
    info().tree_variant = creator->info().tree_variant;
}

QuarixTask::~QuarixTask() = default;

std::unique_ptr<treesearch::AbstractTask::AbstractTaskInfo> QuarixTask::make_task_info() {
    return std::make_unique<TaskInfo>();
}

}  // namespace quarix
