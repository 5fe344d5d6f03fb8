// A unit of work of the tree search. The scheduler owns every task from its
// submission on, gives it a task node, runs it once and destroys it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace treesearch {

class AbstractMachineGlobalData;

class AbstractTask {
public:
    // The place of a task in the task tree. Shared with the nodes of the
    // tasks it creates, so it outlives its task while children refer to it.
    class TaskNode {
    public:
        int64_t id = 0;                   // from the scheduler's task counter
        std::shared_ptr<TaskNode> father; // the creating task's node; null for a root
        int64_t depth = 0;
        int64_t child_index = 0;          // the father's children_created at creation
        int64_t children_created = 0;
    };

    // Per-task information of the product (tree membership, log); empty here.
    class AbstractTaskInfo {
    public:
        virtual ~AbstractTaskInfo();
    };

    explicit AbstractTask(AbstractMachineGlobalData* machine_global_data);
    virtual ~AbstractTask();
    AbstractTask(const AbstractTask&) = delete;
    AbstractTask& operator=(const AbstractTask&) = delete;

    virtual std::unique_ptr<AbstractTaskInfo> make_task_info();
    // Lexicographically smaller vectors start first; empty in the base.
    virtual std::vector<double> priority() const;
    virtual double node_value() const;
    // Stamps from the task's start to its target, at least 1.
    virtual int64_t delay() const = 0;
    virtual std::string name() const;
    // Free text for the EXTRA column of the timeline file.
    virtual std::string extra() const;
    virtual void run() = 0;

    const std::shared_ptr<TaskNode>& get_node() const { return task_node; }
    AbstractMachineGlobalData* get_machine_global_data() const { return machine_global_data; }
    AbstractTaskInfo* get_task_info() const { return task_info.get(); }
    int64_t get_predecessor_count() const { return predecessor_count; }

    // This task may start only after `predecessor` has finished. Both are
    // changed without locking: call it from the creating task, before this
    // task is submitted.
    void add_predecessor(AbstractTask& predecessor);
    // Submits a follow-up task with this (running) task as its father.
    void submit(std::unique_ptr<AbstractTask> task);

    // "0" for a root with id 0, "0,2" for its third child, "0,2,0" below it.
    static std::string node_path(const TaskNode& node);

protected:
    AbstractMachineGlobalData* machine_global_data;  // not owned
    std::shared_ptr<TaskNode> task_node;
    std::unique_ptr<AbstractTaskInfo> task_info;
    int64_t predecessor_count = 0;
    std::vector<AbstractTask*> successors;  // waiting tasks; not owned

    friend class AbstractMachineGlobalData;
};

}  // namespace treesearch
