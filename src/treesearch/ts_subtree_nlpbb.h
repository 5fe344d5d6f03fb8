// The subtree task of the branch and bound: per node a clone solves the
// relaxation, its presolve tightens the bounds, the node is pruned, cut and
// branched; what is left at the end of the run goes on as new subtree tasks
// ordered by priority.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "treesearch/ts_branching.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_nlp_statistics.h"
#include "treesearch/ts_pseudo_cost.h"
#include "treesearch/ts_quarix_task.h"
#include "treesearch/ts_sub_context.h"
#include "treesearch/ts_subtree_task.h"

namespace quarix {

class SubtreeTaskNLPBB : public QuarixTask, public treesearch::AbstractSubtreeTask {
public:
    // A subtree task created by a running task (the root task or another
    // subtree task): it takes the father's tree and variant. start_point
    // serves only a node without parent; empty for none.
    SubtreeTaskNLPBB(const QuarixTask* father, std::unique_ptr<treesearch::AbstractLocalNodeManager> manager,
                     std::vector<double> start_point);
    ~SubtreeTaskNLPBB() override;

    std::vector<double> priority() const override;
    int64_t delay() const override { return 2; }
    // Tree index, "_", tree variant, "_", the subtree root's name.
    std::string name() const override;
    void read_starting_time_stamp_data() override;
    std::vector<std::shared_ptr<treesearch::AbstractNode>> process(
        const std::shared_ptr<treesearch::AbstractNode>& node) override;
    void update_targeted_time_stamp_data(treesearch::AbstractMachineGlobalData::AbstractTimeStampData& data) override;
    std::unique_ptr<treesearch::AbstractTask> new_subtree_task(
        const std::shared_ptr<treesearch::AbstractNode>& node) override;

    std::vector<std::shared_ptr<treesearch::AbstractNode>> create_children(BranchingDecisions decisions);
    // The node heuristics of the current node, on its solved relaxation:
    // the rounding step in place, then the heuristic tasks that are due.
    void run_node_heuristics(QX_context* clone);
    // One rounding rule on the clone's point, checked by the mip_rounding
    // mode; empty when the rounded point gives no solution.
    std::shared_ptr<treesearch::AbstractSolution> rounding_heuristic(QX_context* clone, int rule);
    void walk_to_subtree_root(NodeNLPBB* node);

    const std::vector<VariablePseudoCostInformation>& get_pseudo_costs() const { return pseudo_costs; }
    const std::shared_ptr<treesearch::AbstractSolution>& get_incumbent() const { return incumbent; }
    const std::shared_ptr<treesearch::AbstractNode>& get_current_node() const { return current_node; }
    const MachineGlobalData::TimeStampData* get_start_data() const { return start_data; }
    int64_t get_rounding_calls() const { return rounding_calls; }
    int64_t get_rounding_successes() const { return rounding_successes; }

private:
    using Data = MachineGlobalData::TimeStampData;

    MachineGlobalData& shared() const;
    // Marks the task and, at once, its target stamp.
    void outOfMemory();
    NodeNLPBB* subtree_root() const;
    // Offers a solution of the clone to the task's incumbent.
    void offerLeaf(QX_context* clone);
    void tightenBounds(QX_context* clone) const;
    bool integralPoint(QX_context* clone) const;
    void countActiveCuts(QX_context* clone, const std::vector<std::shared_ptr<Cut>>& local, bool root);
    // The rows of the local cuts whose multipliers show them idle are
    // dropped; the list is closed up.
    void dropIdleCuts(QX_context* clone, std::vector<std::shared_ptr<Cut>>* local) const;
    // One separation round: the cuts to add, and the counts.
    std::vector<std::shared_ptr<Cut>> separate(QX_context* clone, const NodeNLPBB& node,
                                               const std::vector<std::shared_ptr<Cut>>& local);
    double dualOf(QX_context* clone, int32_t row) const;

    const Data* start_data = nullptr;
    std::vector<double> start_point;
    std::unique_ptr<BuildContextUserParams> hook;
    std::shared_ptr<treesearch::AbstractNode> current_node;
    std::vector<std::shared_ptr<treesearch::AbstractNode>> path_nodes;
    std::vector<std::vector<double>> path_points;
    int64_t next_node_number = 1;
    bool out_of_memory = false;
    int32_t first_iterations = -1;
    QuarixNlpStatistics statistics;
    double last_objective = 0.0;
    int64_t root_cut_rounds = 0;
    int64_t root_relaxations = 0;
    int64_t node_relaxations = 0;
    double relaxation_seconds = 0.0;
    int64_t nodes_processed = 0;
    int64_t open_change = 0;
    std::array<MachineGlobalData::CutStatistics, MachineGlobalData::kNumCutFamilies> cut_statistics{};
    std::shared_ptr<treesearch::AbstractSolution> best_at_start;
    std::shared_ptr<treesearch::AbstractSolution> incumbent;
    std::vector<VariablePseudoCostInformation> pseudo_costs;
    std::vector<std::shared_ptr<Cut>> root_cuts;
    int64_t rounding_calls = 0;      // rounded points solved
    int64_t rounding_successes = 0;  // rounded solutions that became the incumbent
    double rounding_seconds = 0.0;
};

}  // namespace quarix
