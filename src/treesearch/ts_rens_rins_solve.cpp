// The restricted nested solve that the dives, RENS, RINS, local branching
// and mutation share, and its publication.
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

#include "context/context.h"
#include "params/params.h"
#include "quarix.h"
#include "treesearch/ts_lns_tasks.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_sub_context.h"

namespace quarix {

namespace {

using Data = MachineGlobalData::TimeStampData;

// A solver option by name, turned into its id when it is set.
struct IntOption {
    const char* name;
    int64_t value;
};

}  // namespace

// The solve stays small: restarts, the listed cuts and the costly heuristics are off. With
// mip_heuristic_lns at 0 the nested solve starts no neighbourhood searches of its own. The limit
// is narrowed to int when set, so node_limit must fit one.
void setNeighbourhoodOptions(QX_context* q, int64_t node_limit) {
    const IntOption options[] = {
        {"mip_branchrule", 1},         {"mip_restart", 0},
        {"mip_clique", 0},             {"mip_knapsack", 0},
        {"mip_mir", 0},                {"mip_zerohalf", 0},
        {"mip_heuristic_feaspump", 0}, {"mip_heuristic_misqp", 0},
        {"mip_heuristic_lns", 0},      {"mip_maxnodes", node_limit},
    };
    for (const IntOption& o : options) QX_set_int_param(q, optionIdOfName(o.name), static_cast<int>(o.value));
    quietNestedSolve(q);
}

// A cutoff at or beyond objrange counts as none and is replaced by f. Otherwise the cutoff moves
// only in the improving direction: with goal 0 and c = 10, f = 8 is set and f = 12 changes
// nothing; with goal 1 it is the reverse.
void applyIncumbentCutoff(QX_context* q, double f, const std::string& message) {
    const double c = q->opt.mip_cutoff;
    const int32_t goal = q->prob.objGoal;
    const bool none = c >= q->opt.objrange;
    const bool tighter = (goal == 0 && f < c) || (goal == 1 && f > c);
    if (!none && !tighter) return;
    if (QX_set_double_param(q, optionIdOfName("mip_cutoff"), f) != 0) throw std::runtime_error(message);
}

// Improvement tasks are created only for a solution that beats best, the incumbent the caller read
// before its solve, or when there was none. The pool receives the solution either way, and the
// statistics are added even when nothing was found.
void finishUncountedTask(QuarixTask& task, const std::shared_ptr<Solution>& solution,
                         const std::shared_ptr<Solution>& best, const QuarixNlpStatistics& statistics) {
    MachineGlobalData& data = heuristicSearchData(task);
    if (solution && (!best || solution->is_better_than(*best)))
        for (std::unique_ptr<treesearch::AbstractTask>& t : createImprovementTasks(&task, solution))
            data.add_task(&task, std::move(t));
    data.apply_to_targeted_time_stamp_data(task, [&](treesearch::AbstractMachineGlobalData::AbstractTimeStampData& raw) {
        auto& d = static_cast<Data&>(raw);
        if (solution) d.solution_pool->insert(solution);
        d.statistics += statistics;
    });
}

void runRestrictedSolve(QuarixTask& task, const RestrictedSolve& solve) {
    const auto started = std::chrono::system_clock::now();
    MachineGlobalData& data = heuristicSearchData(task);
    const auto& start = static_cast<const Data&>(data.get_starting_time_stamp_data(task));
    // Null when the pool has no solution; the nested solve then gets no cutoff from here.
    const std::shared_ptr<Solution> best = Data::best_solution(*start.solution_pool);

    BuildContextUserParams params;
    params.machine_global_data = &data;
    params.task = &task;
    QcHandle handle;
    // Null for a null node as well as for one of another type; the nested context is then built
    // without a node.
    const auto* node = dynamic_cast<const NodeNLPBB*>(solve.node);
    createSubContext(handle, params, node, node != nullptr);
    QX_context* q = handle.get();
    // A tree node's clone of a linear model is solved as its relaxation, as
    // the node itself is: the nested solve finds no integer point.
    const bool linear = data.get_main_context()->pre.linearProgram != 0;
    // A root node with neither a stored context nor a father does not pass this test, so its
    // integer types stay.
    if (linear && node != nullptr && (node->stored_context != nullptr || node->father)) {
        const std::vector<int> continuous(static_cast<size_t>(std::max(q->prob.numVars, 0)), QX_VARTYPE_CONTINUOUS);
        if (!continuous.empty()) QX_set_var_types_all(q, continuous.data());
    }
    // The caller's bounds, start values and options go in first, so that the cutoff step compares
    // the incumbent with whatever cutoff prepare left.
    solve.prepare(q);
    if (best) applyIncumbentCutoff(q, best->get_objective(), solve.cutoff_message);

    // The return code is not used. Success is judged below by whether an incumbent objective can
    // be read, so a solve that stops at its node limit still delivers a point it found.
    QX_solve(q);
    const double elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - started).count() / 1e9;

    std::shared_ptr<Solution> found;
    double objective = 0.0;
    if (QX_get_mip_incumbent_obj(q, &objective) == 0) found = std::make_shared<Solution>(&data, q, solve.tag);
    // The solution and the statistics are both built from q, so they must be taken before the
    // handle is reset.
    const QuarixNlpStatistics statistics(q);
    // A heuristic number in range is reported together with its elapsed seconds, which include
    // building the nested context. A number outside the range takes the path without a heuristic
    // or a time.
    if (solve.heuristic >= 0 && solve.heuristic < MachineGlobalData::kNumHeuristics)
        finishHeuristicTask(task, static_cast<MachineGlobalData::Heuristic>(solve.heuristic), found, best, statistics,
                            elapsed);
    else
        finishUncountedTask(task, found, best, statistics);
    handle.reset();
}

}  // namespace quarix
