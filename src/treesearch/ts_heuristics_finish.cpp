// The end of a heuristic task: improvement tasks and the publication.
#include <stdexcept>
#include <utility>

#include "treesearch/ts_heuristic_tasks.h"
#include "treesearch/ts_heuristics.h"

namespace quarix {

MachineGlobalData& heuristicSearchData(const treesearch::AbstractTask& task) {
    auto* data = dynamic_cast<MachineGlobalData*>(task.get_machine_global_data());
    if (data == nullptr) throw std::logic_error("A heuristic task needs the shared data of a Quarix search.");
    return *data;
}

std::string heuristicTaskName(const QuarixTask& task, const treesearch::AbstractNode* node, const char* suffix) {
    if (node == nullptr) return suffix;
    return std::to_string(task.info().tree_index) + "_" + std::to_string(task.info().tree_variant) + "_" +
           node->name() + "_" + suffix;
}

void finishHeuristicTask(QuarixTask& task, MachineGlobalData::Heuristic row, const std::shared_ptr<Solution>& solution,
                         const std::shared_ptr<Solution>& best, const QuarixNlpStatistics& statistics, double seconds) {
    MachineGlobalData& data = heuristicSearchData(task);
    const bool improved = solution && (!best || solution->is_better_than(*best));
    if (improved)
        for (std::unique_ptr<treesearch::AbstractTask>& t : createImprovementTasks(&task, solution))
            data.add_task(&task, std::move(t));
    data.apply_to_targeted_time_stamp_data(task, [&](treesearch::AbstractMachineGlobalData::AbstractTimeStampData& raw) {
        auto& stamp = static_cast<MachineGlobalData::TimeStampData&>(raw);
        if (solution) stamp.solution_pool->insert(solution);
        stamp.statistics += statistics;
        MachineGlobalData::HeuristicRecord& r = stamp.heuristics[static_cast<size_t>(row)];
        r.seconds += seconds;
        r.calls += 1;
        r.successes += improved ? 1 : 0;
    });
}

}  // namespace quarix
