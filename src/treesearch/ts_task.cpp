// Task base: task nodes, predecessor links and submission.
#include "treesearch/ts_task.h"

#include <stdexcept>

#include "treesearch/ts_scheduler.h"

namespace treesearch {

AbstractTask::AbstractTaskInfo::~AbstractTaskInfo() = default;

AbstractTask::AbstractTask(AbstractMachineGlobalData* machine_global_data)
    : machine_global_data(machine_global_data) {}

AbstractTask::~AbstractTask() = default;

std::unique_ptr<AbstractTask::AbstractTaskInfo> AbstractTask::make_task_info() {
    return std::make_unique<AbstractTaskInfo>();
}

std::vector<double> AbstractTask::priority() const { return {}; }

double AbstractTask::node_value() const { return -1.0; }

std::string AbstractTask::name() const { return task_node ? node_path(*task_node) : std::string(); }

std::string AbstractTask::extra() const { return std::string(); }

void AbstractTask::add_predecessor(AbstractTask& predecessor) {
    // The scheduler copies the count when the task is submitted; a later
    // predecessor would never be waited for.
    if (task_node) {
        throw std::logic_error("A predecessor can only be added to a task that is not yet submitted. Task '" +
                               name() + "', id: '" + std::to_string(task_node->id) + "'.");
    }
    ++predecessor_count;
    predecessor.successors.push_back(this);
}

void AbstractTask::submit(std::unique_ptr<AbstractTask> task) { machine_global_data->add_task(this, std::move(task)); }

std::string AbstractTask::node_path(const TaskNode& node) {
    // Walk up to the root first: task chains can be deep.
    std::vector<const TaskNode*> chain;
    for (const TaskNode* n = &node; n; n = n->father.get()) chain.push_back(n);
    std::string path = std::to_string(chain.back()->id);
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) path += "," + std::to_string((*it)->child_index);
    return path;
}

}  // namespace treesearch
