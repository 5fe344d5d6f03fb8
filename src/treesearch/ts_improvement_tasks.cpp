// The tasks that search around a heuristic's new improving solution.
#include <algorithm>
#include <memory>

#include "context/context.h"
#include "treesearch/ts_heuristics.h"
#include "treesearch/ts_lns_tasks.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_task.h"

namespace quarix {

// Local branching first, then mutation.
std::vector<std::unique_ptr<treesearch::AbstractTask>> createImprovementTasks(QuarixTask* creator,
                                                                              const std::shared_ptr<Solution>& solution) {
    // Reads the neighbourhood option as a bit mask and makes one task per set bit, so 4 gives
    // local branching alone and 12 gives both tasks.
    std::vector<std::unique_ptr<treesearch::AbstractTask>> tasks;
    // The clamp makes a negative option mean none; -1 has every bit set and would otherwise switch
    // both on.
    const int32_t lns = std::max(heuristicSearchData(*creator).get_main_context()->opt.mip_heuristic_lns, 0);
    if ((lns & 4) != 0) tasks.push_back(std::make_unique<LocalBranchingTask>(creator, solution->get_point().data()));
    if ((lns & 8) != 0) tasks.push_back(std::make_unique<MutationTask>(creator, solution));
    return tasks;
}

}  // namespace quarix
