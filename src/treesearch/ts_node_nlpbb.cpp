// The branch-and-bound node.
#include <memory>
#include <string>
#include <utility>

#include "api/api.h"
#include "treesearch/ts_machine_global_data.h"

namespace quarix {

// Owns the node's stored context, names nodes by their branching path, and builds children linked
// to their father. makeChildNode derives depth, sibling data and bound from the father and the
// decision, and records the bound in the father as well.
NodeNLPBB::~NodeNLPBB() {
    if (stored_context != nullptr) QX_free(&stored_context);
}

std::string NodeNLPBB::name() const {
    if (!father) return "root";
    const std::string own = decision ? decision->toString() : std::string();
    // The root adds no prefix: decisions A and then B give "A_B".
    if (!father->father) return own;
    return father->name() + "_" + own;
}

std::shared_ptr<NodeNLPBB> makeChildNode(const std::shared_ptr<treesearch::AbstractNode>& parent, int64_t index,
                                         int64_t count, int64_t number,
                                         std::unique_ptr<AbstractBranchingDecision> decision, bool minimise) {
    auto& father = static_cast<NodeNLPBB&>(*parent);
    auto child = std::make_shared<NodeNLPBB>();
    child->father = parent;
    child->depth = father.depth + 1;
    child->child_index = index;
    // Of three children, index 0 has two later siblings and index 2 has none.
    child->later_siblings = count - 1 - index;
    child->number = number;
    child->bound = father.bound;
    // Only a single-variable decision that carries a bound replaces the inherited one; with any
    // other decision, or none, the father's bound stays.
    if (const auto* single = dynamic_cast<const BranchingDecisionVariable*>(decision.get()))
        if (single->hasBound) child->bound = single->bound;
    child->priority_value = minimise ? child->bound : -child->bound;
    father.child_bounds.push_back(child->bound);
    child->decision = std::move(decision);
    return child;
}

}  // namespace quarix
