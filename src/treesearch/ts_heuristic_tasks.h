// Heuristic tasks that look for integer-feasible points on clones of the
// problem: the feasibility pump, the complementarity (MPEC) solve and the
// mixed-integer SQP solve. Each runs once, publishes once (also when it
// found nothing, so that its call and time are counted) and, with a
// solution better than the best one at its starting stamp, starts the
// improvement tasks around it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_quarix_task.h"
#include "treesearch/ts_sub_context.h"

struct QX_context;

namespace quarix {

// The search data of a task of a Quarix search; throws std::logic_error
// otherwise.
MachineGlobalData& heuristicSearchData(const treesearch::AbstractTask& task);

// What the three tasks share: the node they start at (empty without one),
// a start point of n values (empty without one), the delay 2, the clock of
// the run and the clones made for it.
class HeuristicTask : public QuarixTask {
public:
    HeuristicTask(const QuarixTask* father, std::shared_ptr<treesearch::AbstractNode> node, const double* start_point);
    ~HeuristicTask() override;
    int64_t delay() const override { return 2; }

    // A clone of the node's problem (of the main context without a node)
    // marked as a sub-solve; creation_data goes to the evaluation layer.
    void make_clone(QcHandle& handle, bool with_cuts, void* creation_data = nullptr);

protected:
    using Clock = std::chrono::system_clock;

    // The start of a run: the clock, and the best solution of the starting
    // stamp (none when its pool is empty).
    std::shared_ptr<Solution> begin_run();
    double elapsed_seconds() const;
    MachineGlobalData& data() const { return heuristicSearchData(*this); }

    std::shared_ptr<treesearch::AbstractNode> node_;
    std::vector<double> start_point_;

private:
    Clock::time_point begin_;
    BuildContextUserParams params_;
};

class FeasibilityPumpTask : public HeuristicTask {
public:
    // At node (empty when the repair task starts it) from start_point.
    FeasibilityPumpTask(const QuarixTask* father, std::shared_ptr<treesearch::AbstractNode> node,
                        const double* start_point);
    ~FeasibilityPumpTask() override;
    // Tree, "_", variant, "_", the node's name, "_feaspump"; "feaspump"
    // without a node.
    std::string name() const override;
    void run() override;

private:
    int64_t max_iterations_ = 100;
};

class MpecTask : public HeuristicTask {
public:
    // Starts from the point of node_context (the node's solved relaxation).
    MpecTask(const QuarixTask* father, std::shared_ptr<treesearch::AbstractNode> node, const QX_context* node_context);
    ~MpecTask() override;
    std::string name() const override;
    void run() override;
};

class MisqpTask : public HeuristicTask {
public:
    // Without a context the clone keeps the main context's start values.
    MisqpTask(const QuarixTask* father, std::shared_ptr<treesearch::AbstractNode> node, const QX_context* context);
    ~MisqpTask() override;
    // "misqp" without a node.
    std::string name() const override;
    void run() override;
};

// ---- The pump's iteration, apart from its solves ---------------------------

// The rounded points of the pump over the integer variables of the model
// (types: the main context's, one per variable).
struct PumpModel {
    std::vector<int32_t> types;
    // The integer range of each variable in the distance problem, from its
    // bounds and those its last solve saved.
    std::vector<double> lo;
    std::vector<double> up;
};

// Equal on every integer variable (a NaN differs from everything).
bool sameIntegerAssignment(const std::vector<int32_t>& types, const std::vector<double>& a,
                           const std::vector<double>& b);
// The variable to flip against a short cycle: a binary before a general
// integer, then the larger distance |rounded - x|, ties to the lower index;
// -1 for none. A candidate has a range of two integers or more, differs
// from x and may move one unit towards x within its range.
int64_t pumpFlipCandidate(const PumpModel& model, const std::vector<double>& rounded, const double* x);
// One uniform draw in [0, 1) from a 64-bit output.
double pumpDraw(std::mt19937_64& engine);
// Moves every candidate one unit towards x when max(r - 0.3, 0) plus its
// distance exceeds 0.5, a draw r per candidate in index order.
void pumpPerturb(const PumpModel& model, std::vector<double>* rounded, const double* x, std::mt19937_64& engine);

// The pump's solves, for the iteration below.
class PumpSolves {
public:
    enum Outcome { kFeasible, kStop, kGoOn };
    virtual ~PumpSolves() = default;
    // The problem with the integer variables fixed at rounded.
    virtual Outcome solve_fixed(const std::vector<double>& rounded) = 0;
    // The distance problem to target; its point and the ranges of its
    // variables are then in point() and model().
    virtual Outcome solve_distance(const std::vector<double>& target) = 0;
    virtual const double* point() const = 0;
    virtual const PumpModel& model() const = 0;
    // The rounding of a point of the distance problem.
    virtual std::vector<double> round(const double* x) = 0;
};

struct PumpResult {
    bool found = false;          // a fixed problem had a feasible point
    int64_t iterations = 0;      // completed
    int64_t perturbations = 0;   // over all iterations
};
// The iterations from the rounding of the start point. At a repeat of an
// earlier rounding the pump ends unless perturb is set; then it perturbs,
// at most 100 times per iteration, the 100th ending it.
PumpResult runPumpIterations(PumpSolves& solves, std::vector<double> rounded, int64_t max_iterations, bool perturb);

// What every heuristic task does at its end: a solution (may be null)
// improves when best is null or it is better than best; an improving one
// starts the improvement tasks with task as father. Then it publishes the
// solution to the pool, the statistics, and calls + 1, successes + improved
// and the seconds on the heuristic's row.
void finishHeuristicTask(QuarixTask& task, MachineGlobalData::Heuristic row, const std::shared_ptr<Solution>& solution,
                         const std::shared_ptr<Solution>& best, const QuarixNlpStatistics& statistics, double seconds);

// Whether an MPEC solve's code has a point: the continuous classes, and
// the mixed-integer codes -403 to -406 (with) and -413 to -416 (without).
bool mpecReturnCodeHasPoint(int rc);
// The settings of the MPEC clone: start, sub-solve marker, no saved
// types, mip_intvar_strategy (2030) 2 and algorithm (1003) 1; and of the
// MISQP clone: start (kept when empty), marker, mip_method (2001) 3 and
// mip_heuristic_misqp (2049) 0. Both solve quietly.
void prepareMpecClone(QX_context* qc, const std::vector<double>& start);
void prepareMisqpClone(QX_context* qc, const std::vector<double>& start);
// mip_debug and mip_outsub off in a clone whose solve is itself a
// mixed-integer one.
void quietNestedSolve(QX_context* qc);

// Tree, "_", variant, "_", the node's name, "_", suffix; suffix alone
// without a node.
std::string heuristicTaskName(const QuarixTask& task, const treesearch::AbstractNode* node, const char* suffix);

}  // namespace quarix
