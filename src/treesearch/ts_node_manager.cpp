// Depth-first local node manager with hand-off limits.
#include "treesearch/ts_node_manager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace treesearch {

// Keeps the open nodes of one subtree in two lists: a local stack processed depth-first, and a
// hand-off list for nodes beyond the depth or sibling limit. add_node picks the list, next_node
// empties the stack before it touches the hand-off list, and is_done tells when local processing
// should stop. The pop, backtrack and depth counters that is_done compares with the limits follow
// the local stack alone.
AbstractNode::~AbstractNode() = default;

double AbstractNode::value() const { return 0.0; }

std::string AbstractNode::name() const {
    // Built from the root down: search trees can be deep.
    std::vector<const AbstractNode*> chain;
    for (const AbstractNode* n = this; n; n = n->father.get()) chain.push_back(n);
    std::string path = "0";
    // The chain holds at least this node, so skipping its last entry, the root, is valid. Child 2
    // of the root's child 1 gives "0,1,2".
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) path += "," + std::to_string((*it)->child_index);
    return path;
}

AbstractLocalNodeManager::AbstractLocalNodeManager(std::shared_ptr<AbstractNode> root) : root(std::move(root)) {}

AbstractLocalNodeManager::~AbstractLocalNodeManager() = default;

DfsLocalNodeManager::DfsLocalNodeManager(std::shared_ptr<AbstractNode> root, const Limits& limits)
    : AbstractLocalNodeManager(std::move(root)), limits(limits) {
    // The parameter has been moved from, hence this->root. The root always lands on the local
    // stack, as neither limit applies to it; a null root throws in add_node.
    DfsLocalNodeManager::add_node(this->root);
}

DfsLocalNodeManager::~DfsLocalNodeManager() = default;

void DfsLocalNodeManager::add_node(std::shared_ptr<AbstractNode> node) {
    if (!node) throw std::invalid_argument("A node added to a node manager must not be 'nullptr'.");
    if (limits.max_relative_depth != -1 && node->depth > root->depth + limits.max_relative_depth) {
        hand_off.push_back(std::move(node));
        return;
    }
    if (limits.max_later_siblings != -1 && node != root && node->later_siblings > limits.max_later_siblings) {
        hand_off.push_back(std::move(node));
        return;
    }
    // Both are read before the move, which leaves node null.
    const int64_t depth = node->depth;
    const double value = node->value();
    local_stack.push_back(std::move(node));
    // Sink below entries at least as deep with a larger value, so that among
    // the nodes at the top larger values come first. A NaN sinks as well.
    for (size_t i = local_stack.size() - 1; i > 0; --i) {
        const AbstractNode& below = *local_stack[i - 1];
        // With 7 and 4 on the stack at one depth, 4 below 7, a new 5 sinks below the 7 and stops
        // above the 4. A shallower entry stops the sinking, whatever its value.
        if (below.depth < depth || value >= below.value()) break;
        std::swap(local_stack[i - 1], local_stack[i]);
    }
    largest_pushed_depth = std::max(largest_pushed_depth, depth);
}

std::shared_ptr<AbstractNode> DfsLocalNodeManager::next_node() {
    if (!local_stack.empty()) {
        std::shared_ptr<AbstractNode> node = std::move(local_stack.back());
        local_stack.pop_back();
        ++popped;
        // Any pop that is not deeper than the one before counts, so moving on to a sibling is a
        // backtrack too.
        if (last_popped_depth != -1 && last_popped_depth >= node->depth) ++backtracks;
        last_popped_depth = node->depth;
        return node;
    }
    if (hand_off.empty()) throw std::logic_error("'next_node' called on a node manager that holds no node.");
    // Hand-off pops leave the counters alone, so popped_nodes reports local work only.
    std::shared_ptr<AbstractNode> node = std::move(hand_off.back());
    hand_off.pop_back();
    return node;
}

int64_t DfsLocalNodeManager::size() { return static_cast<int64_t>(local_stack.size() + hand_off.size()); }

int64_t DfsLocalNodeManager::popped_nodes() { return popped; }

bool DfsLocalNodeManager::is_done() {
    if (local_stack.empty()) return true;
    const AbstractNode& top = *local_stack.back();
    // Tested before min_nodes, so the maximum wins if the two conflict; min_nodes in turn holds
    // back the gap and backtrack tests below.
    if (limits.max_nodes != -1 && popped >= limits.max_nodes) return true;
    if (limits.min_nodes != -1 && popped < limits.min_nodes) return false;
    // With a deepest push of 10 and a gap of 4, a top at depth 5 ends the task and one at depth 6
    // does not.
    if (limits.max_depth_gap != -1 && largest_pushed_depth - limits.max_depth_gap > top.depth) return true;
    const bool would_backtrack = last_popped_depth != -1 && last_popped_depth >= top.depth;
    if (limits.max_backtracks != -1 && would_backtrack && backtracks >= limits.max_backtracks) return true;
    return false;
}

DfsLocalNodeManager::Limits DfsLocalNodeManager::get_limits() { return limits; }

}  // namespace treesearch
