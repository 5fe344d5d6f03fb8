// The product's task base: tree membership and the task's own log.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>

#include "treesearch/ts_task.h"

namespace quarix {

class QuarixTask : public virtual treesearch::AbstractTask {
public:
    class TaskInfo : public treesearch::AbstractTask::AbstractTaskInfo {
    public:
        int64_t tree_index = -1;    // 0 the main tree, k multistart tree k
        int64_t tree_variant = -1;  // 0 before a restart, 1 after
        bool rens_mark = false;     // the product's task manager keeps one such task apart
        bool rins_mark = false;
        std::ofstream log;          // opened and written by the sub-context hooks
    };

    // The root task: tree index and variant stay -1.
    explicit QuarixTask(treesearch::AbstractMachineGlobalData* machine_global_data);
    // A task created by a running task: same scheduler, tree and variant.
    explicit QuarixTask(const QuarixTask* creator);
    ~QuarixTask() override;

    std::unique_ptr<treesearch::AbstractTask::AbstractTaskInfo> make_task_info() override;
    TaskInfo& info() const { return static_cast<TaskInfo&>(*task_info); }
};

}  // namespace quarix
