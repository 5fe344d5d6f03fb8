// The tasks of strong branching: one per measured candidate, and one that
// branches the node once all measurements are in.
#include "treesearch/ts_strong_branching.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "context/context.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_subtree_nlpbb.h"
#include "treesearch/ts_utils.h"

namespace quarix {

namespace {

// Fails with an exception instead of a null pointer when the task belongs to another kind of
// search.
MachineGlobalData& searchData(const treesearch::AbstractTask& task) {
    auto* data = dynamic_cast<MachineGlobalData*>(task.get_machine_global_data());
    if (data == nullptr) throw std::logic_error("Strong branching needs a task of a Quarix search.");
    return *data;
}

}  // namespace

// ---- Deciding task ------------------------------------------------------------------

StrongBranchingTask::StrongBranchingTask(const QuarixTask* creator, std::shared_ptr<treesearch::AbstractNode> node,
                                         const QX_context* node_context, std::vector<int64_t> candidates)
    : treesearch::AbstractTask(creator->get_machine_global_data()),
      QuarixTask(creator),
      node(std::move(node)),
      candidates(std::move(candidates)) {
    // Bounds and point are copied, so the later decision does not depend on the node context,
    // which must have at least n variables. Results are indexed by variable, not by position in
    // the candidate list, and sized once here, so references from record() stay valid.
    const int32_t n = searchData(*this).get_main_context()->prob.numVars;
    const QxProblemData& p = node_context->prob;
    lower.assign(p.xLoBnds, p.xLoBnds + n);
    upper.assign(p.xUpBnds, p.xUpBnds + n);
    point.assign(p.x, p.x + n);
    results.resize(static_cast<size_t>(n));
}

StrongBranchingTask::~StrongBranchingTask() = default;

// The cast is unchecked: the node given to the constructor must be a NodeNLPBB.
NodeNLPBB& StrongBranchingTask::get_node() const { return static_cast<NodeNLPBB&>(*node); }

std::string StrongBranchingTask::name() const { return node->name() + "_strong_branching"; }

// Turns the measurements into children and pseudo-cost observations, then publishes both in one
// update of the targeted stamp. The records must be complete before it starts, as nothing here
// waits for them.
void StrongBranchingTask::run() {
    MachineGlobalData& data = searchData(*this);
    QX_context* mc = data.get_main_context();
    NodeNLPBB& parent = get_node();
    const bool minimise = data.minimising();
    BranchingDecisions decisions =
        decideReliabilityBranching(data, lower.data(), upper.data(), point.data(), candidates, results.data());

    // Measured children become observations when both sides were feasible.
    const double v = parent.bound;
    std::vector<VariablePseudoCostInformation> delta(results.size());
    for (int64_t c : candidates) {
        const StrongBranchingEvaluationResult& r = results[static_cast<size_t>(c)];
        // Records that were not measured hold estimates or nothing, and an infeasible side holds
        // the objective range instead of a real objective; either would distort the averages.
        if (!r.evaluated || r.down_infeasible || r.up_infeasible) continue;
        const double x = point[static_cast<size_t>(c)];
        VariablePseudoCostInformation& d = delta[static_cast<size_t>(c)];
        d.down_count += 1;
        // Signed change per unit of the variable. With x = 2.3 and v = 10, a down objective of
        // 10.6 gives 0.6 / -0.3 = -2, and an up objective of 12.1 gives 2.1 / 0.7 = 3. The
        // candidate must be fractional, or the divisor is zero.
        d.down_sum += (r.down_objective - v) / (std::floor(x) - x);
        d.up_count += 1;
        d.up_sum += (r.up_objective - v) / (std::ceil(x) - x);
    }

    // No decisions means the node is infeasible. The worst value for the goal closes it, and the
    // node is listed as changed below even though it has no children.
    if (decisions.empty()) parent.bound = minimise ? std::numeric_limits<double>::infinity()
                                                   : -std::numeric_limits<double>::infinity();
    std::vector<std::shared_ptr<treesearch::AbstractNode>> children;
    const int64_t k = static_cast<int64_t>(decisions.size());
    for (int64_t i = 0; i < k; ++i) {
        // The decision is moved into the child, so decisions must not be read after this loop.
        std::shared_ptr<NodeNLPBB> child =
            makeChildNode(node, i, k, i + 1, std::move(decisions[static_cast<size_t>(i)]), minimise);
        children.push_back(child);
        treesearch::DfsLocalNodeManager::Limits limits;
        limits.max_relative_depth = 0;
        auto manager = std::make_unique<treesearch::DfsLocalNodeManager>(child, limits);
        data.add_task(this, std::make_unique<SubtreeTaskNLPBB>(this, std::move(manager), std::vector<double>()));
    }

    // The lambda refers to locals of run(), so it has to be executed before run() returns.
    data.apply_to_targeted_time_stamp_data(*this, [&](treesearch::AbstractMachineGlobalData::AbstractTimeStampData& raw) {
        auto& stamp = static_cast<MachineGlobalData::TimeStampData&>(raw);
        stamp.changed_nodes.push_back(node);
        for (const auto& child : children) stamp.changed_nodes.push_back(child);
        // Adds 0, 1 or 2 nodes; report_status subtracts the processed nodes from this count to
        // show the open ones.
        stamp.created_nodes += k;
        // Grows the stamp's table when it is shorter than the number of variables, keeping the
        // sums already there.
        if (stamp.pseudo_costs.size() < delta.size()) stamp.pseudo_costs.resize(delta.size());
        for (size_t j = 0; j < delta.size(); ++j) {
            if (!isIntegerType(mc->prob.xTypes[j])) continue;
            stamp.pseudo_costs[j] += delta[j];
        }
    });
}

// ---- Evaluation task ----------------------------------------------------------------

StrongBranchingEvaluationTask::StrongBranchingEvaluationTask(const QuarixTask* creator, NodeNLPBB* node,
                                                             int64_t variable, StrongBranchingTask* deciding)
    : treesearch::AbstractTask(creator->get_machine_global_data()),
      QuarixTask(creator),
      node(node),
      variable(variable),
      deciding(deciding) {}

StrongBranchingEvaluationTask::~StrongBranchingEvaluationTask() = default;

// Tree 0, variant 1 and variable 7 give 0_1_, the node's name and _strong_branching_7, which tells
// apart the evaluations of one node.
std::string StrongBranchingEvaluationTask::name() const {
    return std::to_string(info().tree_index) + "_" + std::to_string(info().tree_variant) + "_" + node->name() +
           "_strong_branching_" + std::to_string(variable);
}

// Measures at the point saved by the deciding task, the same one its slopes are later computed
// from, so both sides use the same rounding of the variable.
void StrongBranchingEvaluationTask::run() {
    const auto start = std::chrono::system_clock::now();
    MachineGlobalData& data = searchData(*this);
    StrongBranchingEvaluationResult r =
        evaluateStrongBranchingCandidate(data, *this, *node, deciding->get_point().data(), variable);
    // Written without a lock: evaluations of different variables touch different elements, so a
    // variable must not be given to two tasks of the same deciding task. The deciding task must
    // still exist at this point.
    deciding->record(variable) = r;
    const double elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - start).count() / 1e9;
    // Captured by value together with the time, so the update does not depend on this function's
    // locals.
    const QuarixNlpStatistics statistics = r.statistics;
    data.apply_to_targeted_time_stamp_data(*this, [statistics, elapsed](
                                                      treesearch::AbstractMachineGlobalData::AbstractTimeStampData& raw) {
        auto& stamp = static_cast<MachineGlobalData::TimeStampData&>(raw);
        stamp.statistics += statistics;
        // Covers both child solves of the candidate, and is a sum over tasks, so with parallel
        // workers it can exceed the elapsed time of the search.
        stamp.strong_branching_seconds += elapsed;
        stamp.strong_branching_evaluations += 1;
    });
}

}  // namespace quarix
