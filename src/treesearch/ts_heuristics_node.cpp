// The node heuristics schedule of the subtree task: the rounding step, the
// gate of a search before its restart, and the tasks handed to the
// scheduler with this task as father.
#include <chrono>
#include <memory>

#include "context/context.h"
#include "treesearch/ts_heuristic_tasks.h"
#include "treesearch/ts_heuristics.h"
#include "treesearch/ts_rounding.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_subtree_nlpbb.h"

namespace quarix {

namespace {

using Clock = std::chrono::system_clock;

// Runs the cheap rounding step on a node's solved clone, then hands further heuristic tasks to the
// scheduler. The rounding can replace the subtree's incumbent, and the state filled afterwards
// describes that newer incumbent to the schedule. The schedule names task kinds only; the sink
// turns each kind into a task with the subtree task as father. The sink holds references and a raw
// clone pointer, so it must not outlive the call that creates it.
class SchedulerSink : public NodeHeuristicSink {
public:
    SchedulerSink(SubtreeTaskNLPBB& task, MachineGlobalData& data, QX_context* clone)
        : task(task), data(data), clone(clone) {}

    void create(NodeHeuristicTask kind) override {
        std::unique_ptr<treesearch::AbstractTask> made;
        if (kind == NodeHeuristicTask::kFeasibilityPump)
            made = std::make_unique<FeasibilityPumpTask>(&task, task.get_current_node(), clone->prob.x);
        else if (kind == NodeHeuristicTask::kMpec)
            made = std::make_unique<MpecTask>(&task, task.get_current_node(), clone);
        else
            made = makeDivingOrNeighbourhoodTask(task, kind, clone);
        // A kind whose reference point does not exist may yield no task, and is then skipped
        // without an error.
        if (made) data.add_task(&task, std::move(made));
    }

private:
    SubtreeTaskNLPBB& task;
    MachineGlobalData& data;
    QX_context* clone;
};

}  // namespace

void SubtreeTaskNLPBB::run_node_heuristics(QX_context* clone) {
    MachineGlobalData& data = shared();
    QX_context* mc = data.get_main_context();
    const QxOptions& o = mc->opt;
    NodeHeuristicState state;
    state.position = data.get_task_position(*this);
    state.has_parent = static_cast<bool>(current_node->father);
    state.tree_variant = info().tree_variant;

    // Rounding comes before the gate below, so it also runs at nodes where no tasks are allowed.
    if (o.mip_rounding != 0) {
        const Clock::time_point begin = Clock::now();
        // One rule, whatever the non-zero mode.
        for (int rule : {static_cast<int>(kRoundFCRD)}) {
            std::shared_ptr<treesearch::AbstractSolution> s = rounding_heuristic(clone, rule);
            if (s && (!incumbent || s->is_better_than(*incumbent))) {
                incumbent = s;
                ++rounding_successes;
            }
        }
        rounding_seconds +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count() / 1e9;
    }
    // The gate sees only the position, parent and variant set so far; the option and incumbent
    // fields are still at their defaults here.
    if (!nodeHeuristicTasksAllowed(state)) return;

    state.feaspump = o.mip_heuristic_feaspump;
    state.mpec = o.mip_heuristic_mpec;
    state.diving = o.mip_heuristic_diving;
    state.lns = o.mip_heuristic_lns;
    state.has_incumbent = static_cast<bool>(incumbent);
    state.has_start_values = mc->api.mipXInitVals != nullptr;
    // Borrowed from the incumbent, so the incumbent must not be replaced before the counting below
    // has finished.
    const double* inc = incumbent ? static_cast<const Solution&>(*incumbent).get_point().data() : nullptr;
    countNodeHeuristicState(mc, mc->prob.numVars, clone->prob.x, clone->prob.xLoBnds, clone->prob.xUpBnds, inc,
                            mc->api.mipXInitVals, &state);
    SchedulerSink sink(*this, data, clone);
    scheduleNodeHeuristicTasks(state, sink);
}

}  // namespace quarix
