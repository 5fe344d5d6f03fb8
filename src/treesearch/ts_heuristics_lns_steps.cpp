// The diving and neighbourhood tasks of the node heuristics schedule.
#include <memory>

#include "context/context.h"
#include "params/option_values.h"
#include "treesearch/ts_heuristics.h"
#include "treesearch/ts_lns_tasks.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_subtree_nlpbb.h"
#include "treesearch/ts_task.h"

namespace quarix {

namespace {

// Decides which dives and neighbourhood searches a node starts, and builds the task for each kind.
// The scheduler reads only the counts and option bits of the state and reports kinds to the sink,
// the table's dives first, then the line-search dive, RENS and RINS. The factory later turns a
// kind into a task at the father's current node and looks up the reference point itself, returning
// null when that point is absent.
struct DiveRow {
    int32_t bit;
    // The periods are distinct primes, so below the root two dives rarely fall due together: 101
    // and 103 share position 0 and then not before 10403.
    int64_t period;
    NodeHeuristicTask task;
};
// The line-search dive (bit 16, period 113) follows apart: it never starts
// at a tree's root node.
const DiveRow kDives[] = {
    {1, 101, NodeHeuristicTask::kFractionalDive},
    {2, 103, NodeHeuristicTask::kVectorlengthDive},
    {4, 107, NodeHeuristicTask::kCoefficientDive},
    {8, 109, NodeHeuristicTask::kGuidedDive},
};
const int64_t kLineSearchPeriod = 113;

// The pointer is borrowed from the incumbent's point and is valid only while that Solution lives;
// null without an incumbent or when it is not a Solution.
const double* incumbentPoint(const SubtreeTaskNLPBB& father) {
    const auto* s = dynamic_cast<const Solution*>(father.get_incumbent().get());
    return s != nullptr ? s->get_point().data() : nullptr;
}

// The point of the stored context of the tree's root node (the node
// without parent above the current one).
const double* rootStoredPoint(const treesearch::AbstractNode* node) {
    while (node != nullptr && node->father) node = node->father.get();
    const auto* root = dynamic_cast<const NodeNLPBB*>(node);
    // A root whose context is not stored gives null, and then no line-search dive is made.
    return root != nullptr && root->stored_context != nullptr ? root->stored_context->prob.x : nullptr;
}

}  // namespace

void scheduleDivingAndNeighbourhoodTasks(const NodeHeuristicState& s, NodeHeuristicSink& sink) {
    for (const DiveRow& row : kDives) {
        if ((s.diving & row.bit) == 0) continue;
        if (row.task == NodeHeuristicTask::kGuidedDive && !s.has_incumbent) continue;
        if (heuristicDue(s, row.period)) sink.create(row.task);
    }
    // heuristicDue would answer true at a root, so the period is tested directly here, with
    // has_parent required.
    if ((s.diving & 16) != 0 && s.has_parent && s.position % kLineSearchPeriod == 0)
        sink.create(NodeHeuristicTask::kLineSearchDive);
    // The halving is an integer division, yet the test is still a strict majority: of 5 unfixed
    // variables 3 must be integral, of 4 also 3. With none unfixed, 0 > 0 fails and RENS is not
    // started.
    if ((s.lns & 1) != 0 && s.unfixed_integral > s.unfixed_count / 2) sink.create(NodeHeuristicTask::kRens);
    if ((s.lns & 2) != 0) {
        // The base is int_count, which includes variables fixed at the node, unlike the RENS test
        // above. Both RINS kinds can be created at the same node.
        if (s.has_incumbent && s.agree_incumbent > s.int_count / 2) sink.create(NodeHeuristicTask::kRinsIncumbent);
        if (s.has_start_values && s.agree_start > s.int_count / 2) sink.create(NodeHeuristicTask::kRinsStart);
    }
}

std::unique_ptr<treesearch::AbstractTask> makeDivingOrNeighbourhoodTask(SubtreeTaskNLPBB& father,
                                                                        NodeHeuristicTask kind, QX_context* clone) {
    const std::shared_ptr<treesearch::AbstractNode>& node = father.get_current_node();
    const auto dive = [&](int32_t rule, const double* reference) -> std::unique_ptr<treesearch::AbstractTask> {
        return std::make_unique<DivingTask>(&father, node, clone, rule, reference);
    };
    switch (kind) {
    case NodeHeuristicTask::kFractionalDive: return dive(kBranchGuidedByNode, nullptr);
    case NodeHeuristicTask::kVectorlengthDive: return dive(kBranchVectorLength, nullptr);
    case NodeHeuristicTask::kCoefficientDive: return dive(kBranchCoefficient, nullptr);
    case NodeHeuristicTask::kGuidedDive: {
        const double* r = incumbentPoint(father);
        // The incumbent is fetched anew here, independently of the has_incumbent flag the schedule
        // saw, hence the second check.
        return r != nullptr ? dive(kBranchGuidedByReference, r) : nullptr;
    }
    case NodeHeuristicTask::kLineSearchDive: {
        const double* r = rootStoredPoint(node.get());
        return r != nullptr ? dive(kBranchLineSearch, r) : nullptr;
    }
    case NodeHeuristicTask::kRens: return std::make_unique<RensTask>(&father, node, clone);
    case NodeHeuristicTask::kRinsIncumbent: {
        const double* r = incumbentPoint(father);
        return r != nullptr ? std::make_unique<RinsTask>(&father, node, clone, r) : nullptr;
    }
    case NodeHeuristicTask::kRinsStart: {
        // The start values come from the main context, not from the clone.
        const double* s = heuristicSearchData(father).get_main_context()->api.mipXInitVals;
        return s != nullptr ? std::make_unique<RinsTask>(&father, node, clone, s) : nullptr;
    }
    default: break;  // the pump and MPEC are made by their own step
    }
    return nullptr;
}

}  // namespace quarix
