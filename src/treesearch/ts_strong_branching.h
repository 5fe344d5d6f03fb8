// Reliability branching's measurements: the record of what is known about
// branching on one variable, the evaluation of a candidate by its two child
// relaxations, the decision from such records, and the tasks that run the
// evaluations of a node in parallel and then branch it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "treesearch/ts_branching.h"
#include "treesearch/ts_nlp_statistics.h"
#include "treesearch/ts_node_manager.h"
#include "treesearch/ts_pseudo_cost.h"
#include "treesearch/ts_quarix_task.h"

struct QX_context;

namespace quarix {

class MachineGlobalData;
class NodeNLPBB;

struct StrongBranchingEvaluationResult {
    bool evaluated = false;       // measured by strong branching (else estimates or nothing)
    double down_objective = 0.0;  // objrange (-objrange maximising) when infeasible
    double down_gain = 0.0;
    bool down_infeasible = false;
    double up_objective = 0.0;
    double up_gain = 0.0;
    bool up_infeasible = false;
    QuarixNlpStatistics statistics;
};

// min of the combined down and up observation counts of two records.
double pseudoCostReliability(const VariablePseudoCostInformation& a, const VariablePseudoCostInformation& b);
// The branching candidates of a node context: fractional integer variables
// that can still move, of the highest priority only, binaries only when there
// are any, the nearest to a half first (ties in index order).
std::vector<int64_t> reliabilityCandidates(const QX_context* ctx, double integer_tol);
// Splits sorted candidates by their reliability: reliable ones are kept;
// unreliable ones are kept, and measured, while fewer than limit are kept
// (reliable ones count).
void splitByReliability(const std::vector<int64_t>& candidates, const std::vector<double>& reliability,
                        int64_t limit, std::vector<int64_t>* kept, std::vector<int64_t>* strong);
// 0.9 of the weaker and 0.1 of the stronger gain (larger is better when
// minimising, smaller when maximising).
double branchingScore(const MachineGlobalData& data, double down_gain, double up_gain);
// The children from the records of the candidates: none for an infeasible
// node, one child of fixings when some candidate has one infeasible side,
// else the two children of the best-scored (or only) candidate. Throws
// std::logic_error for an empty candidate list.
BranchingDecisions decideReliabilityBranching(const MachineGlobalData& data, const double* lower,
                                              const double* upper, const double* x,
                                              const std::vector<int64_t>& candidates,
                                              const StrongBranchingEvaluationResult* results);
// Solves the down and the up child of variable c at node on clones of task.
StrongBranchingEvaluationResult evaluateStrongBranchingCandidate(MachineGlobalData& data,
                                                                 treesearch::AbstractTask& task,
                                                                 const NodeNLPBB& node, const double* x, int64_t c);

// Decides the branching of a node once its evaluations are in, and starts a
// subtree task for each child.
class StrongBranchingTask : public QuarixTask {
public:
    StrongBranchingTask(const QuarixTask* creator, std::shared_ptr<treesearch::AbstractNode> node,
                        const QX_context* node_context, std::vector<int64_t> candidates);
    ~StrongBranchingTask() override;
    int64_t delay() const override { return 1; }
    std::string name() const override;
    void run() override;

    StrongBranchingEvaluationResult& record(int64_t variable) { return results[static_cast<size_t>(variable)]; }
    const std::vector<double>& get_point() const { return point; }
    NodeNLPBB& get_node() const;

private:
    std::shared_ptr<treesearch::AbstractNode> node;
    std::vector<int64_t> candidates;
    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<double> point;
    std::vector<StrongBranchingEvaluationResult> results;
};

// Measures one candidate of a node for its deciding task.
class StrongBranchingEvaluationTask : public QuarixTask {
public:
    StrongBranchingEvaluationTask(const QuarixTask* creator, NodeNLPBB* node, int64_t variable,
                                  StrongBranchingTask* deciding);
    ~StrongBranchingEvaluationTask() override;
    int64_t delay() const override { return 2; }
    std::string name() const override;
    void run() override;

private:
    NodeNLPBB* node;  // kept alive by the deciding task
    int64_t variable;
    StrongBranchingTask* deciding;
};

}  // namespace quarix
