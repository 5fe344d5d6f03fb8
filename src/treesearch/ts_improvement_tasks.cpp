// The tasks that search around a heuristic's new improving solution.
#include "treesearch/ts_heuristics.h"
#include "treesearch/ts_task.h"

namespace quarix {

// The local branching and mutation tasks are not built yet: no task.
std::vector<std::unique_ptr<treesearch::AbstractTask>> createImprovementTasks(QuarixTask*,
                                                                              const std::shared_ptr<Solution>&) {
    return {};
}

}  // namespace quarix
