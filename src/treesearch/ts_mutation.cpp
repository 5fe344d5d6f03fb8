// Mutation: the whole problem with about half of the integer variables,
// drawn by a generator seeded with the task's start position, fixed at the
// solution's rounded values.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>

#include "context/context.h"
#include "quarix.h"
#include "treesearch/ts_lns_tasks.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_solution.h"

namespace quarix {

std::vector<double> mutationFixings(const QX_context* mc, const QX_context* q, const double* x, uint64_t seed) {
    // The standard engine and seeding; the draw itself is coded by hand,
    // since standard-library distributions differ between versions.
    std::mt19937_64 engine(seed);
    std::vector<double> fixings(static_cast<size_t>(std::max(q->prob.numVars, 0)),
                                std::numeric_limits<double>::quiet_NaN());
    forMainIntegerVariables(mc, q, [&](int32_t i) {
        if (mutationDraw(engine) == 0) fixings[static_cast<size_t>(i)] = roundHalfAway(x[i]);
    });
    return fixings;
}

MutationTask::MutationTask(const QuarixTask* creator, std::shared_ptr<Solution> solution)
    : treesearch::AbstractTask(creator->get_machine_global_data()), QuarixTask(creator), solution(std::move(solution)) {}

MutationTask::~MutationTask() = default;

void MutationTask::run() {
    MachineGlobalData& data = heuristicSearchData(*this);
    const uint64_t seed = static_cast<uint64_t>(data.get_task_position(*this));
    RestrictedSolve solve;
    solve.tag = "MUT";
    solve.heuristic = MachineGlobalData::kMutation;
    solve.cutoff_message = "Failed to set cutoff in Mutation.";
    solve.prepare = [this, &data, seed](QX_context* q) {
        // A point longer than the problem (from local branching) is read
        // for its first n values only.
        const std::vector<double>& x = solution->get_point();
        const std::vector<double> fixings = mutationFixings(data.get_main_context(), q, x.data(), seed);
        for (size_t i = 0; i < fixings.size(); ++i) {
            if (std::isnan(fixings[i])) continue;
            QX_set_var_lobnd(q, static_cast<int>(i), fixings[i]);
            QX_set_var_upbnd(q, static_cast<int>(i), fixings[i]);
        }
        std::vector<double> start(x);
        start.resize(static_cast<size_t>(std::max(q->prob.numVars, 0)), 0.0);
        QX_set_var_primal_init_values_all(q, start.data());
        setNeighbourhoodOptions(q, node_limit);
    };
    runRestrictedSolve(*this, solve);
}

}  // namespace quarix
