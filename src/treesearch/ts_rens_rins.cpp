// RENS and RINS: the node's problem restricted around its relaxation point
// and solved as a mixed-integer problem with a node limit.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "context/context.h"
#include "quarix.h"
#include "treesearch/ts_lns_tasks.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_utils.h"

namespace quarix {

void rensBounds(double x, double t, double lo, double up, double* new_lo, double* new_up) {
    *new_lo = std::max(lo, std::floor(x + t));
    *new_up = std::min(up, std::ceil(x - t));
}

bool rinsFixes(double v, double r, double t) { return fractionality(v) <= t && roundHalfAway(v) == roundHalfAway(r); }

RensTask::RensTask(const QuarixTask* creator, std::shared_ptr<treesearch::AbstractNode> node,
                   const QX_context* node_context)
    : treesearch::AbstractTask(creator->get_machine_global_data()), QuarixTask(creator), node(std::move(node)) {
    const int32_t n = heuristicSearchData(*this).get_main_context()->prob.numVars;
    node_point.assign(node_context->prob.x, node_context->prob.x + n);
    info().rens_mark = true;
}

RensTask::~RensTask() = default;

std::string RensTask::name() const { return heuristicTaskName(*this, node.get(), "rens"); }

void RensTask::run() {
    const QX_context* mc = heuristicSearchData(*this).get_main_context();
    RestrictedSolve solve;
    solve.node = node.get();
    solve.tag = "RENS";
    solve.heuristic = MachineGlobalData::kRens;
    solve.cutoff_message = "Failed to set cutoff in RENS.";
    solve.prepare = [this, mc](QX_context* q) {
        const double t = q->opt.mip_integer_tol;
        forMainIntegerVariables(mc, q, [&](int32_t i) {
            double lo = 0.0, up = 0.0;
            rensBounds(node_point[static_cast<size_t>(i)], t, q->prob.xLoBnds[i], q->prob.xUpBnds[i], &lo, &up);
            QX_set_var_lobnd(q, i, lo);
            QX_set_var_upbnd(q, i, up);
        });
        QX_set_var_primal_init_values_all(q, node_point.data());
        setNeighbourhoodOptions(q, node_limit);
    };
    runRestrictedSolve(*this, solve);
}

RinsTask::RinsTask(const QuarixTask* creator, std::shared_ptr<treesearch::AbstractNode> node,
                   const QX_context* node_context, const double* reference)
    : treesearch::AbstractTask(creator->get_machine_global_data()), QuarixTask(creator), node(std::move(node)) {
    const int32_t n = heuristicSearchData(*this).get_main_context()->prob.numVars;
    reference_point.assign(reference, reference + n);
    node_point.assign(node_context->prob.x, node_context->prob.x + n);
    info().rins_mark = true;
}

RinsTask::~RinsTask() = default;

std::string RinsTask::name() const { return heuristicTaskName(*this, node.get(), "rins"); }

void RinsTask::run() {
    const QX_context* mc = heuristicSearchData(*this).get_main_context();
    RestrictedSolve solve;
    solve.node = node.get();
    solve.tag = "RINS";
    solve.heuristic = MachineGlobalData::kRins;
    solve.cutoff_message = "Failed to set cutoff in RINS.";
    solve.prepare = [this, mc](QX_context* q) {
        const double t = mc->opt.mip_integer_tol;
        forMainIntegerVariables(mc, q, [&](int32_t i) {
            const double r = reference_point[static_cast<size_t>(i)];
            if (!rinsFixes(node_point[static_cast<size_t>(i)], r, t)) return;
            QX_set_var_lobnd(q, i, roundHalfAway(r));
            QX_set_var_upbnd(q, i, roundHalfAway(r));
        });
        QX_set_var_primal_init_values_all(q, node_point.data());
        setNeighbourhoodOptions(q, node_limit);
    };
    runRestrictedSolve(*this, solve);
}

}  // namespace quarix
