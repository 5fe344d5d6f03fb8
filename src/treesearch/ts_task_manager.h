// The queue of tasks that are ready to start. A stamp pass pushes them and
// pops them, one per pop, into the stamp's released list; the order is
// total, so what is released does not depend on when tasks became ready.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "treesearch/ts_task.h"

namespace treesearch {

class AbstractMachineTaskManager {
public:
    virtual ~AbstractMachineTaskManager();
    virtual int64_t size() = 0;
    virtual void push(std::unique_ptr<AbstractTask> task) = 0;
    // Null when nothing may start now: the release step then ends.
    virtual std::unique_ptr<AbstractTask> pop() = 0;
};

// True when task node x leaves before y: the deeper first; at equal depth the
// one whose father leaves first; siblings by child index; roots by id.
bool compare_task_nodes(const AbstractTask::TaskNode& x, const AbstractTask::TaskNode& y);

// True when task a leaves before b: the lexicographically smaller priority
// vector first, equal vectors by their task nodes.
bool compare_tasks(const AbstractTask& a, const AbstractTask& b);

// A heap of tasks under compare_tasks.
class BfsMachineTaskManager : public AbstractMachineTaskManager {
public:
    explicit BfsMachineTaskManager(AbstractMachineGlobalData* machine_global_data);
    ~BfsMachineTaskManager() override;

    int64_t size() override;
    void push(std::unique_ptr<AbstractTask> task) override;
    std::unique_ptr<AbstractTask> pop() override;
    // The task the next pop returns, still owned here; null when empty.
    virtual AbstractTask* top();

protected:
    AbstractMachineGlobalData* machine_global_data;  // not owned
    std::vector<std::unique_ptr<AbstractTask>> heap;
};

}  // namespace treesearch
