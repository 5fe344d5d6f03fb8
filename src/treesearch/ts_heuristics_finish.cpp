// The end of a heuristic task: improvement tasks and the publication.
#include <stdexcept>
#include <string>
#include <utility>

#include "treesearch/ts_heuristic_tasks.h"
#include "context/context.h"
#include "treesearch/ts_heuristics.h"

namespace quarix {

// Carries a heuristic task from its construction to the publication of its result. The constructor
// copies the start point and ties the clone parameters to the task; begin_run sets the clock that
// elapsed_seconds reads, so it has to come first. finishHeuristicTask judges the solution against
// a given best one, queues improvement tasks, then writes solution, statistics and counters in one
// stamp update.
MachineGlobalData& heuristicSearchData(const treesearch::AbstractTask& task) {
    auto* data = dynamic_cast<MachineGlobalData*>(task.get_machine_global_data());
    if (data == nullptr) throw std::logic_error("A heuristic task needs the shared data of a Quarix search.");
    return *data;
}

// AbstractTask is a virtual base, so this initializer for it takes effect only when HeuristicTask
// is itself the most derived class; a derived task has to initialize it again.
HeuristicTask::HeuristicTask(const QuarixTask* father, std::shared_ptr<treesearch::AbstractNode> node,
                             const double* start_point)
    : treesearch::AbstractTask(father->get_machine_global_data()), QuarixTask(father), node_(std::move(node)) {
    // A start point must hold one value per variable of the main context; the copy frees the
    // caller from keeping its array alive.
    if (start_point != nullptr)
        start_point_.assign(start_point, start_point + heuristicSearchData(*this).get_main_context()->prob.numVars);
    params_.machine_global_data = &heuristicSearchData(*this);
    params_.task = this;
}

HeuristicTask::~HeuristicTask() = default;

std::shared_ptr<Solution> HeuristicTask::begin_run() {
    begin_ = Clock::now();
    const auto& start =
        static_cast<const MachineGlobalData::TimeStampData&>(data().get_starting_time_stamp_data(*this));
    return MachineGlobalData::TimeStampData::best_solution(*start.solution_pool);
}

double HeuristicTask::elapsed_seconds() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin_).count() / 1e9;
}

void HeuristicTask::make_clone(QcHandle& handle, bool with_cuts, void* creation_data) {
    // The cast gives null both without a node and for a node that is not a NodeNLPBB.
    createSubContext(handle, params_, dynamic_cast<const NodeNLPBB*>(node_.get()), with_cuts, creation_data);
    handle->isMipSubproblem = 1;
}

std::string heuristicTaskName(const QuarixTask& task, const treesearch::AbstractNode* node, const char* suffix) {
    if (node == nullptr) return suffix;
    return std::to_string(task.info().tree_index) + "_" + std::to_string(task.info().tree_variant) + "_" +
           node->name() + "_" + suffix;
}

void finishHeuristicTask(QuarixTask& task, MachineGlobalData::Heuristic row, const std::shared_ptr<Solution>& solution,
                         const std::shared_ptr<Solution>& best, const QuarixNlpStatistics& statistics, double seconds) {
    MachineGlobalData& data = heuristicSearchData(task);
    // The bar is the best passed in, so a solution found elsewhere in the meantime does not change
    // the verdict.
    const bool improved = solution && (!best || solution->is_better_than(*best));
    if (improved)
        for (std::unique_ptr<treesearch::AbstractTask>& t : createImprovementTasks(&task, solution))
            data.add_task(&task, std::move(t));
    using StampData = treesearch::AbstractMachineGlobalData::AbstractTimeStampData;
    data.apply_to_targeted_time_stamp_data(task, [&](StampData& raw) {
        auto& stamp = static_cast<MachineGlobalData::TimeStampData&>(raw);
        // A solution that did not improve still goes to the pool; only the success count depends
        // on improved.
        if (solution) stamp.solution_pool->insert(solution);
        stamp.statistics += statistics;
        MachineGlobalData::HeuristicRecord& r = stamp.heuristics[static_cast<size_t>(row)];
        r.seconds += seconds;
        r.calls += 1;
        r.successes += improved ? 1 : 0;
    });
}

}  // namespace quarix
