// RENS and RINS: the node's problem restricted around its relaxation point
// and solved as a mixed-integer problem with a node limit.
#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <utility>

#include "context/context.h"
#include "quarix.h"
#include "treesearch/ts_lns_tasks.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_utils.h"

namespace quarix {

namespace {

// RENS and RINS: the node's problem with each integer variable restricted
// by `restrict`, solved from the node point with the neighbourhood options.
void runNodeNeighbourhood(QuarixTask& task, const treesearch::AbstractNode* node, const std::string& tag,
                          MachineGlobalData::Heuristic heuristic, const std::vector<double>& node_point,
                          int32_t node_limit, const std::function<void(QX_context*, int32_t)>& restrict) {
    // The callback receives indices i that serve both the nested context q and node_point, which
    // is laid out in the order of the main context's variables.
    const QX_context* mc = heuristicSearchData(task).get_main_context();
    RestrictedSolve solve;
    solve.node = node;
    solve.tag = tag;
    solve.heuristic = heuristic;
    solve.cutoff_message = "Failed to set cutoff in " + tag + ".";
    // The lambda captures locals and parameters by reference. That holds because
    // runRestrictedSolve calls it before it returns, while this frame is still alive.
    solve.prepare = [&](QX_context* q) {
        forMainIntegerVariables(mc, q, [&](int32_t i) { restrict(q, i); });
        QX_set_var_primal_init_values_all(q, node_point.data());
        setNeighbourhoodOptions(q, node_limit);
    };
    runRestrictedSolve(task, solve);
}

}  // namespace

// The tolerance pulls a nearly integral value onto its integer. With t = 1e-6, x = 2.4 gives [2,
// 3], while x = 2.9999999 gives floor 3 and ceil 3 and so fixes the variable. The max and min
// against lo and up mean the existing bounds are only ever tightened.
void rensBounds(double x, double t, double lo, double up, double* new_lo, double* new_up) {
    *new_lo = std::max(lo, std::floor(x + t));
    *new_up = std::min(up, std::ceil(x - t));
}

// The node value must be integral itself, not just round to the same integer. With r = 3, v = 3 is
// fixed, but v = 2.6 stays free although it also rounds to 3. Only v is tested for integrality; r
// is just rounded.
bool rinsFixes(double v, double r, double t) { return fractionality(v) <= t && roundHalfAway(v) == roundHalfAway(r); }

RensTask::RensTask(const QuarixTask* creator, std::shared_ptr<treesearch::AbstractNode> node,
                   const QX_context* node_context)
    : treesearch::AbstractTask(creator->get_machine_global_data()), QuarixTask(creator), node(std::move(node)) {
    // The count comes from the main context, so node_context must hold at least that many values.
    // They are copied here, and run reads the copy rather than node_context.
    const int32_t n = heuristicSearchData(*this).get_main_context()->prob.numVars;
    node_point.assign(node_context->prob.x, node_context->prob.x + n);
    info().rens_mark = true;
}

RensTask::~RensTask() = default;

std::string RensTask::name() const { return heuristicTaskName(*this, node.get(), "rens"); }

void RensTask::run() {
    runNodeNeighbourhood(*this, node.get(), "RENS", MachineGlobalData::kRens, node_point, node_limit,
                         [this](QX_context* q, int32_t i) {
                             double lo = 0.0, up = 0.0;
                             // Both bounds are read from q before either is set, so the new range
                             // is cut from the one q already has.
                             rensBounds(node_point[static_cast<size_t>(i)], q->opt.mip_integer_tol, q->prob.xLoBnds[i],
                                        q->prob.xUpBnds[i], &lo, &up);
                             QX_set_var_lobnd(q, i, lo);
                             QX_set_var_upbnd(q, i, up);
                         });
}

RinsTask::RinsTask(const QuarixTask* creator, std::shared_ptr<treesearch::AbstractNode> node,
                   const QX_context* node_context, const double* reference)
    : treesearch::AbstractTask(creator->get_machine_global_data()), QuarixTask(creator), node(std::move(node)) {
    const int32_t n = heuristicSearchData(*this).get_main_context()->prob.numVars;
    // The reference must hold one value per variable of the main context. It is copied like the
    // node point, so the caller's array need not outlive the constructor.
    reference_point.assign(reference, reference + n);
    node_point.assign(node_context->prob.x, node_context->prob.x + n);
    info().rins_mark = true;
}

RinsTask::~RinsTask() = default;

std::string RinsTask::name() const { return heuristicTaskName(*this, node.get(), "rins"); }

void RinsTask::run() {
    const double t = heuristicSearchData(*this).get_main_context()->opt.mip_integer_tol;
    runNodeNeighbourhood(*this, node.get(), "RINS", MachineGlobalData::kRins, node_point, node_limit,
                         [this, t](QX_context* q, int32_t i) {
                             const double r = reference_point[static_cast<size_t>(i)];
                             // A variable that fails the test keeps the bounds q already has, so
                             // the nested solve searches over just the variables on which the two
                             // points disagree or the node is fractional.
                             if (!rinsFixes(node_point[static_cast<size_t>(i)], r, t)) return;
                             // The reference may be integral only up to a tolerance, so its
                             // rounded value is the one fixed: 2.9999999 becomes 3 in both bounds.
                             QX_set_var_lobnd(q, i, roundHalfAway(r));
                             QX_set_var_upbnd(q, i, roundHalfAway(r));
                         });
}

}  // namespace quarix
