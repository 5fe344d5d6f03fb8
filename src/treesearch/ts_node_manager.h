// Tree nodes and the local node manager of a subtree task: the nodes the task
// still processes itself, depth-first, and the ones it hands off as new
// subtree tasks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace treesearch {

class AbstractNode {
public:
    virtual ~AbstractNode();
    // Larger values are processed first among nodes at least as deep.
    virtual double value() const;
    // "0" for a node without father, else the father's name, ",", child_index.
    virtual std::string name() const;

    std::shared_ptr<AbstractNode> father;  // null for a root
    int64_t depth = 0;
    int64_t number = 0;         // given by the creating subtree task
    int64_t child_index = 0;    // among the father's children
    int64_t later_siblings = 0; // siblings created after this node
};

class AbstractLocalNodeManager {
public:
    explicit AbstractLocalNodeManager(std::shared_ptr<AbstractNode> root);
    virtual ~AbstractLocalNodeManager();
    virtual void add_node(std::shared_ptr<AbstractNode> node) = 0;
    // Must not be called when size() is 0.
    virtual std::shared_ptr<AbstractNode> next_node() = 0;
    virtual int64_t size() = 0;
    virtual int64_t popped_nodes() = 0;
    virtual bool is_done() = 0;

    const std::shared_ptr<AbstractNode>& get_root() const { return root; }

protected:
    std::shared_ptr<AbstractNode> root;
};

class DfsLocalNodeManager : public AbstractLocalNodeManager {
public:
    // Each -1 for "no limit".
    struct Limits {
        int64_t max_relative_depth = -1;  // deeper nodes below the root are handed off
        int64_t max_later_siblings = -1;  // nodes with more later siblings are handed off
        int64_t max_nodes = -1;           // done after this many pops
        int64_t min_nodes = -1;           // not done before this many pops
        int64_t max_depth_gap = -1;       // done when the top lies this far above the deepest push
        int64_t max_backtracks = -1;      // done before a backtrack beyond this many
    };

    // Stores both and adds the root.
    DfsLocalNodeManager(std::shared_ptr<AbstractNode> root, const Limits& limits);
    ~DfsLocalNodeManager() override;

    void add_node(std::shared_ptr<AbstractNode> node) override;
    // The top of the local stack; once it is empty, the hand-off list from its
    // last entry. Throws std::logic_error when both are empty.
    std::shared_ptr<AbstractNode> next_node() override;
    int64_t size() override;
    int64_t popped_nodes() override;
    bool is_done() override;
    virtual Limits get_limits();

private:
    Limits limits;
    std::vector<std::shared_ptr<AbstractNode>> local_stack;  // the back is the top
    std::vector<std::shared_ptr<AbstractNode>> hand_off;
    int64_t popped = 0;
    int64_t backtracks = 0;
    int64_t last_popped_depth = -1;
    int64_t largest_pushed_depth = 0;
};

}  // namespace treesearch
