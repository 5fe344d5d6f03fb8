// The diving and neighbourhood tasks of a processed node, made from its
// solved clone with the reference points their kinds ask for.
#include <memory>

#include "context/context.h"
#include "params/option_values.h"
#include "treesearch/ts_lns_tasks.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_subtree_nlpbb.h"

namespace quarix {

namespace {

// Turns a requested task kind into a dive, RENS or RINS task on the father's current node. Kinds
// that need a reference take it from the father's incumbent, the tree root's stored context or the
// caller's start values. When that source is absent the result is null, which the caller must
// accept as "no task". The helpers return borrowed pointers, valid only while the solution or
// stored context behind them lives.
const double* incumbentPoint(const SubtreeTaskNLPBB& father) {
    const auto* s = dynamic_cast<const Solution*>(father.get_incumbent().get());
    return s != nullptr ? s->get_point().data() : nullptr;
}

// The point of the stored context of the tree's root node (the node
// without parent above the current one).
const double* rootStoredPoint(const treesearch::AbstractNode* node) {
    while (node != nullptr && node->father) node = node->father.get();
    // The cast gives null for a null node as well as for another node type, so one test covers
    // both.
    const auto* root = dynamic_cast<const NodeNLPBB*>(node);
    return root != nullptr && root->stored_context != nullptr ? root->stored_context->prob.x : nullptr;
}

}  // namespace

std::unique_ptr<treesearch::AbstractTask> makeNodeLnsTask(SubtreeTaskNLPBB& father, NodeLnsTask kind,
                                                          const QX_context* clone) {
    const std::shared_ptr<treesearch::AbstractNode>& node = father.get_current_node();
    // All dives differ only in branching rule and reference; the explicit return type lets a dive
    // and a null result share one conditional expression.
    const auto dive = [&](int32_t rule, const double* reference) -> std::unique_ptr<treesearch::AbstractTask> {
        return std::make_unique<DivingTask>(&father, node, clone, rule, reference);
    };
    switch (kind) {
    case NodeLnsTask::kFractionalDive: return dive(kBranchGuidedByNode, nullptr);
    case NodeLnsTask::kVectorlengthDive: return dive(kBranchVectorLength, nullptr);
    case NodeLnsTask::kCoefficientDive: return dive(kBranchCoefficient, nullptr);
    case NodeLnsTask::kGuidedDive: {
        const double* r = incumbentPoint(father);
        return r != nullptr ? dive(kBranchGuidedByReference, r) : nullptr;
    }
    case NodeLnsTask::kLineSearchDive: {
        const double* r = rootStoredPoint(node.get());
        return r != nullptr ? dive(kBranchLineSearch, r) : nullptr;
    }
    case NodeLnsTask::kRens: return std::make_unique<RensTask>(&father, node, clone);
    case NodeLnsTask::kRinsIncumbent: {
        const double* r = incumbentPoint(father);
        return r != nullptr ? std::make_unique<RinsTask>(&father, node, clone, r) : nullptr;
    }
    // Same task as for the incumbent, but it needs no solution yet, only the caller's start
    // values.
    case NodeLnsTask::kRinsStart: {
        const double* s = heuristicSearchData(father).get_main_context()->api.mipXInitVals;
        return s != nullptr ? std::make_unique<RinsTask>(&father, node, clone, s) : nullptr;
    }
    }
    // Reached only for a value that matches none of the cases.
    return nullptr;
}

}  // namespace quarix
