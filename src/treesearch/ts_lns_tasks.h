// The heuristic tasks that solve a restricted copy of the problem as a
// nested mixed-integer search: dives from a node, RENS and RINS around a
// node's relaxation point, local branching and mutation around a new
// solution, and the repair of the caller's mixed-integer start values.
// Each publishes once per run: its solution (if any), its sub-solve
// statistics and (all but the repair) its line of the heuristics table; an
// improving solution starts the improvement tasks around it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context/context.h"
#include "treesearch/ts_heuristic_tasks.h"
#include "treesearch/ts_heuristics.h"
#include "treesearch/ts_quarix_task.h"
#include "treesearch/ts_utils.h"

namespace treesearch {
class AbstractNode;
}

namespace quarix {

class NodeNLPBB;
class Solution;

// One restricted nested solve: the clone of `node` (null: the whole problem
// of the main context, without cuts) is restricted by `prepare`, which also
// sets its start point and options; the best known solution of the task's
// starting stamp becomes its cutoff unless a tighter one is in force, and a
// solution it finds is published with `tag` into the heuristics line
// `heuristic` (-1 none). A tree node's clone of a linear model is solved as
// its relaxation and so finds no integer point.
struct RestrictedSolve {
    const treesearch::AbstractNode* node = nullptr;
    std::string tag;
    int heuristic = -1;
    std::string cutoff_message;
    std::function<void(QX_context*)> prepare;
};
void runRestrictedSolve(QuarixTask& task, const RestrictedSolve& solve);
// The end of a task without a line in the heuristics table: an improving
// solution starts the improvement tasks; the solution (may be null) and the
// statistics are published.
void finishUncountedTask(QuarixTask& task, const std::shared_ptr<Solution>& solution,
                         const std::shared_ptr<Solution>& best, const QuarixNlpStatistics& statistics);

// The options of a neighbourhood sub-solve (RENS, RINS, local branching,
// mutation) with the given node limit; the nested search writes no debug,
// timeline or log files of its own.
void setNeighbourhoodOptions(QX_context* q, int64_t node_limit);
// Sets mip_cutoff of q to the objective f of the best known solution when
// no cutoff is in force (mip_cutoff >= objrange) or f is tighter under the
// goal; throws std::runtime_error(message) when the setter fails.
void applyIncumbentCutoff(QX_context* q, double f, const std::string& message);

// Calls f(i) for each variable i of q, in index order, that is integer or
// binary in the main context mc (q's extra columns, if any, come after the
// main context's variables and take no part).
template <class F>
void forMainIntegerVariables(const QX_context* mc, const QX_context* q, F&& f);

class DivingTask : public QuarixTask {
public:
    // rule 4 to 8 (the branching rule of the nested search); reference has n
    // values or is null.
    DivingTask(const QuarixTask* creator, std::shared_ptr<treesearch::AbstractNode> node, const QX_context* node_context,
               int32_t rule, const double* reference);
    ~DivingTask() override;
    int64_t delay() const override { return 2; }
    // Tree index, "_", tree variant, "_", the node's name, "_", the tag.
    std::string name() const override;
    void run() override;

private:
    std::shared_ptr<treesearch::AbstractNode> node;
    std::string tag;
    std::vector<double> start_point;
    std::vector<double> reference_point;  // empty: none
    int32_t rule;
};

// Every integer variable of the node kept to the integers around its
// relaxation value (fixed when that value is integral).
class RensTask : public QuarixTask {
public:
    RensTask(const QuarixTask* creator, std::shared_ptr<treesearch::AbstractNode> node, const QX_context* node_context);
    ~RensTask() override;
    int64_t delay() const override { return 2; }
    std::string name() const override;
    void run() override;

private:
    std::shared_ptr<treesearch::AbstractNode> node;
    std::vector<double> node_point;
    int32_t node_limit = 256;
};

// Every integer variable whose relaxation value is integral and rounds like
// the reference point fixed at that integer.
class RinsTask : public QuarixTask {
public:
    RinsTask(const QuarixTask* creator, std::shared_ptr<treesearch::AbstractNode> node, const QX_context* node_context,
             const double* reference);
    ~RinsTask() override;
    int64_t delay() const override { return 2; }
    std::string name() const override;
    void run() override;

private:
    std::shared_ptr<treesearch::AbstractNode> node;
    std::vector<double> reference_point;
    std::vector<double> node_point;
    int32_t node_limit = 256;
};

// The bounds that RENS gives an integer variable at relaxation value x
// within the node's bounds [lo, up], with integrality tolerance t.
void rensBounds(double x, double t, double lo, double up, double* new_lo, double* new_up);
// Whether RINS fixes a variable of relaxation value v and reference r
// (then at round(r)).
bool rinsFixes(double v, double r, double t);

// The whole problem with a constraint that keeps the integer and binary
// variables within distance 1 to 10 of the centre.
class LocalBranchingTask : public QuarixTask {
public:
    // point holds at least n values; the first n are the centre.
    LocalBranchingTask(const QuarixTask* creator, const double* point);
    ~LocalBranchingTask() override;
    int64_t delay() const override { return 2; }
    std::string name() const override { return "_localbranching"; }
    void run() override;

    // Adds the local-branching constraint (and the deviation variables and
    // rows of centre values inside a range) to q; exposed for tests.
    void add_local_branching_constraint(QX_context* q);
    const std::vector<double>& get_centre() const { return centre; }

private:
    std::vector<double> centre;
    int64_t node_limit = 50;
    int64_t neighbourhood_size = 10;
    bool general_integers = true;
};

// The whole problem with each integer variable fixed, with probability one
// half, at the solution's rounded value.
class MutationTask : public QuarixTask {
public:
    MutationTask(const QuarixTask* creator, std::shared_ptr<Solution> solution);
    ~MutationTask() override;
    int64_t delay() const override { return 2; }
    std::string name() const override { return "mutation"; }
    void run() override;

private:
    std::shared_ptr<Solution> solution;
    int32_t node_limit = 256;
};

// Which integer variables of q (those of the main context's types) a
// mutation seeded with `seed` fixes; the value is round(x_i), NaN for a
// variable left free.
std::vector<double> mutationFixings(const QX_context* mc, const QX_context* q, const double* x, uint64_t seed);
// The draw in {0, 1} from 64-bit words: words of 2^64 - 2 and above are
// rejected, then w / (2^63 - 1).
template <class Engine>
int mutationDraw(Engine& engine) {
    const uint64_t limit = UINT64_MAX - 1;  // 2^64 - 2
    uint64_t w = engine();
    while (w >= limit) w = engine();
    return static_cast<int>(w / (UINT64_MAX >> 1));
}

// The caller's mixed-integer start values rounded, their integer part fixed
// and the rest solved as a continuous problem.
class RepairTask : public QuarixTask {
public:
    RepairTask(const QuarixTask* creator, const double* point);
    ~RepairTask() override;
    int64_t delay() const override { return 2; }
    std::string name() const override { return "repair"; }
    void run() override;

private:
    std::vector<double> point;
};

// The rounded start values of the repair clamped into the integer range of
// each variable's bounds, so that a fixing never leaves the model's bounds.
std::vector<double> repairFixings(const QX_context* q, const double* point);

template <class F>
void forMainIntegerVariables(const QX_context* mc, const QX_context* q, F&& f) {
    const int32_t n = std::min(q->prob.numVars, mc->prob.numVars);
    for (int32_t i = 0; i < n; ++i)
        if (mc->prob.xTypes != nullptr && isIntegerType(mc->prob.xTypes[i])) f(i);
}

}  // namespace quarix
