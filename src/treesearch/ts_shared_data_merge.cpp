// How the product's per-stamp data moves on: a task's contribution is folded
// into the stamp it targeted, and each stamp's data into the next one when
// the stamp advances; changed node bounds are propagated towards the roots.
#include <algorithm>
#include <stdexcept>

#include "context/context.h"
#include "treesearch/ts_machine_global_data.h"

namespace quarix {

namespace {

using Data = MachineGlobalData::TimeStampData;

// The pointer form of the cast yields null for a foreign record, which becomes a std::logic_error
// here. It works only if `make_time_stamp_data` supplies the product's type for stamps and
// contributions alike.
Data& productData(treesearch::AbstractMachineGlobalData::AbstractTimeStampData& data) {
    auto* product = dynamic_cast<Data*>(&data);
    if (product == nullptr) throw std::logic_error("The tree search's stamp data is not the product's.");
    return *product;
}

// Everything that folds and merges alike. Pseudo-costs count only for
// integer and binary variables (xTypes null: all of them).
void addCommon(Data& into, const Data& from, const int32_t* types) {
    // Flag and error code stick once set. The target's own error wins over the incoming one: 0 and
    // 3 give 3, but 7 and 3 give 7, so the order of folding decides which error is kept.
    into.memory_exhausted = into.memory_exhausted || from.memory_exhausted;
    if (into.sub_solve_error == 0) into.sub_solve_error = from.sub_solve_error;
    // Entries beyond the shorter vector are ignored; unlike the infos below, the target is not
    // enlarged.
    const size_t n = std::min(into.pseudo_costs.size(), from.pseudo_costs.size());
    for (size_t j = 0; j < n; ++j) {
        if (types != nullptr && types[j] == 0) continue;
        into.pseudo_costs[j] += from.pseudo_costs[j];
    }
    for (const std::shared_ptr<Cut>& cut : from.cuts) into.cuts.insert(cut);
    into.first_solve_iterations = std::max(into.first_solve_iterations, from.first_solve_iterations);
    into.statistics += from.statistics;
    into.root_cut_rounds += from.root_cut_rounds;
    into.root_relaxation_solves += from.root_relaxation_solves;
    into.node_relaxation_solves += from.node_relaxation_solves;
    into.node_seconds += from.node_seconds;
    into.strong_branching_seconds += from.strong_branching_seconds;
    into.strong_branching_evaluations += from.strong_branching_evaluations;
    // The target grows to the incoming length first, so the loop can index both vectors by i.
    // Entries beyond the incoming length stay as they are.
    if (into.branch_and_bound_infos.size() < from.branch_and_bound_infos.size()) {
        into.branch_and_bound_infos.resize(from.branch_and_bound_infos.size(), MachineGlobalData::BranchAndBoundInfo{});
    }
    for (size_t i = 0; i < from.branch_and_bound_infos.size(); ++i) {
        MachineGlobalData::BranchAndBoundInfo& a = into.branch_and_bound_infos[i];
        const MachineGlobalData::BranchAndBoundInfo& b = from.branch_and_bound_infos[i];
        a.processed_nodes += b.processed_nodes;
        // Added and not replaced, so a contribution has to hold the change in open nodes, not a
        // new total.
        a.open_nodes += b.open_nodes;
        // A generation is a level and not an amount: 2 and 3 give 3, not 5.
        a.restart_generation = std::max(a.restart_generation, b.restart_generation);
    }
    for (int f = 0; f < MachineGlobalData::kNumCutFamilies; ++f) {
        into.cut_statistics[f] += from.cut_statistics[f];
    }
    for (int h = 0; h < MachineGlobalData::kNumHeuristics; ++h) {
        into.heuristics[h].seconds += from.heuristics[h].seconds;
        into.heuristics[h].calls += from.heuristics[h].calls;
        into.heuristics[h].successes += from.heuristics[h].successes;
    }
}

// Walks from a node to the first father whose bound does not change.
void propagateBound(const std::shared_ptr<treesearch::AbstractNode>& start, bool minimising) {
    // Plain pointers suffice for the walk, since each node holds its father and `start` holds the
    // first node. A node of another type ends it.
    auto* node = dynamic_cast<NodeNLPBB*>(start.get());
    while (node != nullptr && node->father) {
        auto* father = dynamic_cast<NodeNLPBB*>(node->father.get());
        if (father == nullptr) return;
        const auto index = static_cast<size_t>(node->child_index);
        // Children may report in any order. If index 2 arrives while there is one slot, slots 1
        // and 2 are both created with this node's bound, and slot 1 is overwritten when that
        // sibling reports.
        if (father->child_bounds.size() <= index) father->child_bounds.resize(index + 1, node->bound);
        father->child_bounds[index] = node->bound;
        // The father is only as good as its weakest child. When minimising, children at 3.0 and
        // 5.0 give 3.0; if the first rises to 4.5, the father moves to 4.5.
        double bound = father->child_bounds.front();
        for (double b : father->child_bounds) bound = minimising ? std::min(bound, b) : std::max(bound, b);
        // Nodes further up depend on this father only through its bound, so an unchanged bound
        // leaves them unchanged too.
        if (bound == father->bound) return;
        father->bound = bound;
        node = father;
    }
}

}  // namespace

// Orders by length, longest first, then by lower side, upper side and the entries in turn. Equal
// cuts give false both ways, so an ordered container takes them as duplicates. The same terms
// listed in another order count as a different cut.
bool CutCompare::operator()(const std::shared_ptr<Cut>& a, const std::shared_ptr<Cut>& b) const {
    const auto& ia = a->get_variable_indices();
    const auto& ib = b->get_variable_indices();
    if (ia.size() != ib.size()) return ia.size() > ib.size();
    // A NaN compares neither smaller nor equal: the order ends there.
    if (a->get_lower() < b->get_lower()) return true;
    if (!(a->get_lower() == b->get_lower())) return false;
    if (a->get_upper() < b->get_upper()) return true;
    if (!(a->get_upper() == b->get_upper())) return false;
    const auto& va = a->get_values();
    const auto& vb = b->get_values();
    // Both cuts have the same number of indices here, and each needs one value per index. At each
    // place the index decides before the value.
    for (size_t k = 0; k < ia.size(); ++k) {
        if (ia[k] != ib[k]) return ia[k] < ib[k];
        if (va[k] < vb[k]) return true;
        if (!(va[k] == vb[k])) return false;
    }
    return false;
}

// Needs the contributions folded into the next stamp beforehand, because it reads that stamp's
// changed nodes. The current stamp holds running totals, so a sum of 40 there and 5 newly folded
// give 45 in the next.
void MachineGlobalData::merge_time_stamp_data() {
    Data& cur = productData(get_current_time_stamp_data());
    Data& next = productData(get_next_time_stamp_data());
    for (const std::shared_ptr<treesearch::AbstractNode>& node : next.changed_nodes) {
        propagateBound(node, minimising());
    }
    addCommon(next, cur, main_context->prob.xTypes);
    // The flag itself is not carried over. It marks a stamp that received an objective of its own;
    // without one, the previous value is kept.
    if (!next.node_flag) next.last_node_objective = cur.last_node_objective;
}

void MachineGlobalData::fold_time_stamp_data(AbstractTimeStampData& target, AbstractTimeStampData& contribution) {
    treesearch::AbstractMachineGlobalData::fold_time_stamp_data(target, contribution);
    Data& into = productData(target);
    Data& from = productData(contribution);
    // As publishing would: the changed nodes wait for the merge to propagate them.
    into.changed_nodes.insert(into.changed_nodes.end(), from.changed_nodes.begin(), from.changed_nodes.end());
    addCommon(into, from, main_context->prob.xTypes);
    // A later fold overwrites an earlier one, so among several contributions with an objective the
    // one folded last counts.
    if (from.node_flag) {
        into.node_flag = true;
        into.last_node_objective = from.last_node_objective;
    }
}

}  // namespace quarix
