// The mixed-integer multistart of the tree search: the relaxation solved
// from several start points in parallel, and one search of the tree from
// the root per distinct result, started from that result's point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "treesearch/ts_quarix_task.h"

namespace quarix {

struct MultiStartEvaluationResult {
    int32_t return_code = 0;
    double objective = 0.0;
    std::vector<double> point;  // n values once written
};

// Gathers the evaluations and starts the root searches.
class MultiStartTask : public QuarixTask {
public:
    MultiStartTask(const QuarixTask* creator, int64_t count);
    ~MultiStartTask() override;
    int64_t delay() const override { return 1; }
    std::string name() const override { return "multi-start"; }
    void run() override;

    MultiStartEvaluationResult& result(int64_t index) { return results[static_cast<size_t>(index)]; }

private:
    std::vector<MultiStartEvaluationResult> results;
};

// Solves the relaxation from one start point.
class MultiStartEvaluationTask : public QuarixTask {
public:
    MultiStartEvaluationTask(const QuarixTask* creator, int64_t index, const double* start_point,
                             MultiStartTask* gathering);
    ~MultiStartEvaluationTask() override;
    int64_t delay() const override { return 2; }
    std::string name() const override { return "multistart_" + std::to_string(index); }
    void run() override;

private:
    std::vector<double> start_point;
    int64_t index;
    MultiStartTask* gathering;  // waits for this task
};

// The kept results in the order the root searches start: failed evaluations
// (-502) and duplicates within tol dropped, then with a positive keep count
// the best first and at most that many. Throws as the return-code classes do
// for a code they do not know.
std::vector<MultiStartEvaluationResult> keptMultiStartResults(const std::vector<MultiStartEvaluationResult>& results,
                                                              double tol, int64_t keep, bool minimise);

}  // namespace quarix
