// The diving and neighbourhood tasks of the node heuristics schedule.
#include <memory>

#include "treesearch/ts_heuristics.h"
#include "treesearch/ts_task.h"

namespace quarix {

namespace {

struct DiveRow {
    int32_t bit;
    int64_t period;
    NodeHeuristicTask task;
};
// The line-search dive (bit 16, period 113) follows apart: it never starts
// at a tree's root node.
const DiveRow kDives[] = {
    {1, 101, NodeHeuristicTask::kFractionalDive},
    {2, 103, NodeHeuristicTask::kVectorlengthDive},
    {4, 107, NodeHeuristicTask::kCoefficientDive},
    {8, 109, NodeHeuristicTask::kGuidedDive},
};
const int64_t kLineSearchPeriod = 113;

}  // namespace

void scheduleDivingAndNeighbourhoodTasks(const NodeHeuristicState& s, NodeHeuristicSink& sink) {
    for (const DiveRow& row : kDives) {
        if ((s.diving & row.bit) == 0) continue;
        if (row.task == NodeHeuristicTask::kGuidedDive && !s.has_incumbent) continue;
        if (heuristicDue(s, row.period)) sink.create(row.task);
    }
    if ((s.diving & 16) != 0 && s.has_parent && s.position % kLineSearchPeriod == 0)
        sink.create(NodeHeuristicTask::kLineSearchDive);
    if ((s.lns & 1) != 0 && s.unfixed_integral > s.unfixed_count / 2) sink.create(NodeHeuristicTask::kRens);
    if ((s.lns & 2) != 0) {
        if (s.has_incumbent && s.agree_incumbent > s.int_count / 2) sink.create(NodeHeuristicTask::kRinsIncumbent);
        if (s.has_start_values && s.agree_start > s.int_count / 2) sink.create(NodeHeuristicTask::kRinsStart);
    }
}

// The diving, RENS and RINS tasks are not built yet: the schedule's
// decisions for them are made and counted, and no task is created.
std::unique_ptr<treesearch::AbstractTask> makeDivingOrNeighbourhoodTask(SubtreeTaskNLPBB&, NodeHeuristicTask,
                                                                        QX_context*) {
    return nullptr;
}

}  // namespace quarix
