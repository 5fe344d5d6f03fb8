// The shared data of one search of the branch and bound: the main context
// (the caller's, which the search never solves), the GUB record that the
// mixed-integer solve detected on its linear rows, the roots of every tree,
// the root cuts, and the per-stamp data into which tasks publish and which is
// merged from stamp to stamp.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <set>
#include <vector>

#include "treesearch/ts_branching.h"
#include "treesearch/ts_cut.h"
#include "treesearch/ts_nlp_statistics.h"
#include "treesearch/ts_node_manager.h"
#include "treesearch/ts_pseudo_cost.h"
#include "treesearch/ts_scheduler.h"
#include "treesearch/ts_solution.h"

struct QX_context;
struct MINLPgub;
struct MINLPlinCons;

namespace quarix {

// A node of a branch-and-bound tree: its bound and the bounds of its
// children, which the merge keeps up to date so that a root's bound is the
// bound of its whole tree, the decision that made it, the cuts in force when
// it was branched and, for a solved root, the context every later clone of
// its tree is copied from.
class NodeNLPBB : public treesearch::AbstractNode {
public:
    NodeNLPBB() = default;
    ~NodeNLPBB() override;  // frees the stored context
    NodeNLPBB(const NodeNLPBB&) = delete;
    NodeNLPBB& operator=(const NodeNLPBB&) = delete;

    double value() const override { return priority_value; }
    // "root"; below a root the decision's text; deeper, the father's name,
    // "_" and the decision's text.
    std::string name() const override;

    double priority_value = 0.0;  // the bound when minimising, minus it when maximising
    double bound = 0.0;
    std::vector<double> child_bounds;  // by child index
    std::vector<std::shared_ptr<Cut>> cuts;
    std::unique_ptr<AbstractBranchingDecision> decision;  // empty for a root
    QX_context* stored_context = nullptr;                 // owned
};

// Child `index` of `count` of a branched node: depth, position, sequence
// number, the bound (the parent's, or a single-variable decision's known
// child bound) and its key; the bound is appended to the parent's child
// bounds and the decision moves into the child.
std::shared_ptr<NodeNLPBB> makeChildNode(const std::shared_ptr<treesearch::AbstractNode>& parent, int64_t index,
                                         int64_t count, int64_t number,
                                         std::unique_ptr<AbstractBranchingDecision> decision, bool minimise);

// The strict order of the search's cut set: more nonzeros first, then the
// smaller lower bound, upper bound, and the first smaller (index,
// coefficient). The family takes no part, so equal rows are one cut.
struct CutCompare {
    bool operator()(const std::shared_ptr<Cut>& a, const std::shared_ptr<Cut>& b) const;
};

class MachineGlobalData : public treesearch::AbstractMachineGlobalData {
public:
    // One per tree: the subtree tasks count into it.
    struct BranchAndBoundInfo {
        int64_t processed_nodes = 0;
        int64_t open_nodes = 0;
        int64_t restart_generation = -1;  // 0 may restart, 1 restarted or restarts off
    };

    // Counters of the cut report for one family.
    struct CutStatistics {
        int64_t root_generated = 0;
        int64_t root_added = 0;
        int64_t root_in = 0;       // summed over rounds
        int64_t root_active = 0;   // summed over rounds
        int64_t root_active_end = 0;
        int64_t tree_generated = 0;
        int64_t tree_added = 0;
        int64_t tree_in = 0;
        int64_t tree_active = 0;
        double seconds = 0.0;  // added up, not reported

        CutStatistics& operator+=(const CutStatistics& from) {
            root_generated += from.root_generated;
            root_added += from.root_added;
            root_in += from.root_in;
            root_active += from.root_active;
            root_active_end += from.root_active_end;
            tree_generated += from.tree_generated;
            tree_added += from.tree_added;
            tree_in += from.tree_in;
            tree_active += from.tree_active;
            seconds += from.seconds;
            return *this;
        }
    };

    struct HeuristicRecord {
        double seconds = 0.0;
        int64_t calls = 0;
        int64_t successes = 0;
    };

    enum Heuristic : int {
        kFeasibilityPump = 0,
        kMpec,
        kMisqp,
        kRounding,
        kFractionalDiving,
        kVectorlengthDiving,
        kCoefficientDiving,
        kGuidedDiving,
        kLineSearchDiving,
        kRens,
        kRins,
        kLocalBranching,
        kMutation,
        kCrossover,
        kNumHeuristics
    };
    static constexpr int kNumCutFamilies = 7;

    class TimeStampData : public treesearch::AbstractMachineGlobalData::AbstractTimeStampData {
    public:
        TimeStampData(MachineGlobalData* owner, int64_t num_vars);
        ~TimeStampData() override;

        // The best solution of a pool (kept best first), empty when it is empty.
        static std::shared_ptr<Solution> best_solution(const treesearch::SolutionPool& pool);

        bool memory_exhausted = false;
        // The first sub-solve that failed with an internal error (a solver
        // that is not available, say): the search cannot vouch for what it
        // dropped, so it ends with this code; 0 none.
        int32_t sub_solve_error = 0;
        std::vector<std::shared_ptr<treesearch::AbstractNode>> changed_nodes;
        std::vector<VariablePseudoCostInformation> pseudo_costs;
        std::set<std::shared_ptr<Cut>, CutCompare> cuts;
        int32_t first_solve_iterations = -1;
        QuarixNlpStatistics statistics;
        bool node_flag = false;
        double last_node_objective = 0.0;
        int64_t root_cut_rounds = 0;
        int64_t root_relaxation_solves = 0;
        int64_t node_relaxation_solves = 0;
        double node_seconds = 0.0;
        double strong_branching_seconds = 0.0;
        int64_t strong_branching_evaluations = 0;
        std::vector<BranchAndBoundInfo> branch_and_bound_infos;
        std::array<CutStatistics, kNumCutFamilies> cut_statistics{};
        std::array<HeuristicRecord, kNumHeuristics> heuristics{};
    };

    // Neither the context nor the GUB record is owned; gub may be null (no
    // GUBs). Throws std::invalid_argument for a null context.
    MachineGlobalData(const Parameters& parameters, QX_context* main_context, const MINLPgub* gub = nullptr,
                      int64_t sub_solve_threads = 1);
    ~MachineGlobalData() override;

    std::unique_ptr<treesearch::AbstractMachineTaskManager> make_task_manager() override;
    std::unique_ptr<AbstractTimeStampData> make_time_stamp_data() override;
    void merge_time_stamp_data() override;
    void fold_time_stamp_data(AbstractTimeStampData& target, AbstractTimeStampData& contribution) override;
    void report_status() override;

    // Appends one cut per row of the store; a row without nonzeros throws
    // std::invalid_argument.
    void load_root_cuts(const MINLPlinCons* store);
    // A fresh root of tree t, variant v, replacing any root stored there.
    std::shared_ptr<NodeNLPBB> new_root_node(int64_t tree, int64_t variant);
    std::unique_ptr<treesearch::DfsLocalNodeManager> make_local_node_manager(
        const std::shared_ptr<treesearch::AbstractNode>& root) const;

    QX_context* get_main_context() const { return main_context; }
    const MINLPgub* get_gub_sets() const { return gub; }
    int64_t get_sub_solve_threads() const { return sub_solve_threads; }
    const std::vector<std::shared_ptr<Cut>>& get_root_cuts() const { return root_cuts; }
    const std::vector<std::vector<std::shared_ptr<treesearch::AbstractNode>>>& get_root_nodes() const {
        return root_nodes;
    }
    int64_t get_log_interval() const { return log_interval; }
    int64_t get_debug_flag() const { return debug_flag; }
    int32_t get_status() const { return status; }
    bool minimising() const;

    // Serialises the relayed calls of the caller's new-point callback.
    std::mutex callback_mutex;
    // Ends the search as stopped by the user (locked): a nested search
    // whose outer search stopped.
    void stop_as_user_termination();
    // The name of the task's log file: its name, or when a task of the
    // search already used that name, the name, "_" and its start position.
    std::string claim_log_name(treesearch::AbstractTask& task);

private:
    QX_context* main_context;
    const MINLPgub* gub;
    int64_t sub_solve_threads;

protected:
    // An unwritable timeline is reported and the search's result kept.
    void write_timeline_files() override;

    int64_t bound_history_count = 0;
    int64_t solution_history_count = 0;
    std::vector<std::vector<std::shared_ptr<treesearch::AbstractNode>>> root_nodes;
    int64_t debug_flag = 0;
    std::ofstream debug_log;
    double incumbent_objective_seen = 0.0;
    double best_bound_seen = 0.0;
    int64_t log_interval = 1;
    int64_t next_node_mark = 0;
    int64_t next_pass_mark = 0;
    int64_t status_pass_count = 0;
    bool evaluation_check_done = false;
    std::vector<std::shared_ptr<Cut>> root_cuts;
    int32_t status = 0;
    std::set<std::string> log_names;
};

// The task manager of the product: a RENS and a RINS task wait apart from the
// queue and leave at most once in 512 pops while others wait; a task of a
// restarted tree variant waits while its tree has not been restarted.
class MachineTaskManager : public treesearch::AbstractMachineTaskManager {
public:
    explicit MachineTaskManager(MachineGlobalData* machine_global_data);
    ~MachineTaskManager() override;

    int64_t size() override;
    void push(std::unique_ptr<treesearch::AbstractTask> task) override;
    std::unique_ptr<treesearch::AbstractTask> pop() override;

private:
    MachineGlobalData* machine_global_data;  // not owned
    int64_t pop_count = 0;
    int64_t last_rens_pop = -99999;
    int64_t last_rins_pop = -99999;
    std::unique_ptr<treesearch::AbstractTask> rens_task;
    std::unique_ptr<treesearch::AbstractTask> rins_task;
    treesearch::BfsMachineTaskManager queue;
};

}  // namespace quarix
