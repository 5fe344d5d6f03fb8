// The generic loop of a subtree task.
#include "treesearch/ts_subtree_task.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace treesearch {

// Runs one subtree depth-first in a task: nodes come from the local manager, the subclass's
// process() turns each into children, and these go back into the manager. When the manager reports
// it is done, the nodes still in it become new subtree tasks. The counters gathered on the way are
// private to the task until the end, when they go in one step to the record of its target stamp.
AbstractSubtreeTask::AbstractSubtreeTask(std::unique_ptr<AbstractLocalNodeManager> local_node_manager)
    : local_node_manager(std::move(local_node_manager)) {}

AbstractSubtreeTask::~AbstractSubtreeTask() = default;

double AbstractSubtreeTask::node_value() const {
    return static_cast<double>(local_node_manager->get_root()->depth);
}

std::string AbstractSubtreeTask::name() const { return local_node_manager->get_root()->name(); }

void AbstractSubtreeTask::read_starting_time_stamp_data() {}

void AbstractSubtreeTask::update_targeted_time_stamp_data(AbstractMachineGlobalData::AbstractTimeStampData&) {}

void AbstractSubtreeTask::run() {
    read_starting_time_stamp_data();
    if (!local_node_manager->is_done()) {
        for (;;) {
            // A stop drops the remaining nodes and publishes nothing.
            if (machine_global_data->stop_requested() || stopped) return;
            std::shared_ptr<AbstractNode> node = local_node_manager->next_node();
            // Other nodes were counted when their father was processed, perhaps in another task,
            // so a handed-off node is not counted twice. A tree root with two children gives 1 + 2
            // = 3 created.
            if (!node->father) ++created_nodes;  // the root of the whole search tree
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::shared_ptr<AbstractNode>> children = process(node);
            ++processed_nodes;
            max_depth = std::max(max_depth, node->depth);
            processing_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            for (std::shared_ptr<AbstractNode>& child : children) {
                local_node_manager->add_node(std::move(child));
                ++created_nodes;
            }
            // Done does not mean empty: the manager may end the run with nodes left, which the
            // hand-off below picks up.
            if (local_node_manager->is_done()) break;
        }
    }
    // Hand-off: the local stack from its top, then the hand-off list from its
    // last entry, each as a child of this task.
    while (local_node_manager->size() > 0) {
        std::shared_ptr<AbstractNode> node = local_node_manager->next_node();
        // Earlier calls get smaller child indexes, which decide between siblings of equal
        // priority, so this order affects which task starts first.
        machine_global_data->add_task(this, new_subtree_task(node));
    }
    update_targeted_time_stamp_data_0();
}

void AbstractSubtreeTask::update_targeted_time_stamp_data_0() {
    machine_global_data->apply_to_targeted_time_stamp_data(
        *this, [this](AbstractMachineGlobalData::AbstractTimeStampData& data) {
            // Depth is a level and takes the maximum; the other values are amounts and add up over
            // the tasks.
            data.max_depth = std::max(data.max_depth, max_depth);
            data.created_nodes += created_nodes;
            data.processed_nodes += processed_nodes;
            data.processing_seconds += processing_seconds;
            update_targeted_time_stamp_data(data);
        });
}

}  // namespace treesearch
