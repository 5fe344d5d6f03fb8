// A task that explores part of the search tree by itself: it processes nodes
// from its own node manager depth-first, hands off what remains as new
// subtree tasks and publishes its node counters for its targeted stamp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "treesearch/ts_node_manager.h"
#include "treesearch/ts_scheduler.h"
#include "treesearch/ts_task.h"

namespace treesearch {

class AbstractSubtreeTask : public virtual AbstractTask {
public:
    // The manager already holds the subtree's root.
    explicit AbstractSubtreeTask(std::unique_ptr<AbstractLocalNodeManager> local_node_manager);
    ~AbstractSubtreeTask() override;

    // The depth of the subtree's root.
    double node_value() const override;
    void run() override;
    virtual void read_starting_time_stamp_data();
    // Processes one node and returns its children in the order in which they
    // go into the node manager; set `stopped` to end the task at once.
    virtual std::vector<std::shared_ptr<AbstractNode>> process(const std::shared_ptr<AbstractNode>& node) = 0;
    // Adds the subclass's results; runs under the scheduler lock.
    virtual void update_targeted_time_stamp_data(AbstractMachineGlobalData::AbstractTimeStampData& data);
    // A task of the same kind for a handed-off node.
    virtual std::unique_ptr<AbstractTask> new_subtree_task(const std::shared_ptr<AbstractNode>& node) = 0;
    // The name of the subtree's root.
    std::string name() const override;

    void update_targeted_time_stamp_data_0();

protected:
    std::unique_ptr<AbstractLocalNodeManager> local_node_manager;
    bool stopped = false;
    int64_t created_nodes = 0;
    int64_t processed_nodes = 0;
    int64_t max_depth = 0;
    double processing_seconds = 0.0;
};

}  // namespace treesearch
