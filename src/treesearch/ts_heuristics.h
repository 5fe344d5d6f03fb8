// The heuristic tasks that a processed node starts, and what a heuristic
// that found an improving solution starts around it. The schedule decides
// on counts over the node's point, on options and on a period rule over the
// subtree task's start position; the decisions go to a sink, which creates
// and schedules the tasks in a search and records them in a test.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct QX_context;

namespace treesearch {
class AbstractTask;
}

namespace quarix {

class QuarixTask;
class Solution;
class SubtreeTaskNLPBB;

// The tasks a node may start, in the order the schedule creates them.
enum class NodeHeuristicTask : int {
    kFeasibilityPump = 0,
    kMpec,
    kFractionalDive,
    kVectorlengthDive,
    kCoefficientDive,
    kGuidedDive,
    kLineSearchDive,
    kRens,
    kRinsIncumbent,  // around the task's incumbent
    kRinsStart,      // around the caller's mixed-integer start values
};

// What the schedule decides on, taken at one node after its rounding step.
struct NodeHeuristicState {
    int64_t position = 0;     // the subtree task's start position
    bool has_parent = false;  // false at a tree's root node
    int64_t tree_variant = 1; // 0 before a restart
    // The resolved options.
    int32_t feaspump = 0;
    int32_t mpec = 0;
    int32_t diving = 0;
    int32_t lns = 0;
    bool has_incumbent = false;
    bool has_start_values = false;
    // Over the integer and binary variables.
    int64_t int_count = 0;
    bool has_general = false;       // an integer (not binary) variable, fixed or not
    int64_t agree_incumbent = 0;    // integral at the node and at the incumbent's value
    int64_t agree_start = 0;        // likewise with the start values (counted only for RINS)
    int64_t unfixed_count = 0;      // up - lo >= 0.5 at the node
    int64_t unfixed_integral = 0;   // of those, integral at the node
};

// The counts of the state from the node's point x and bounds lo, up (n
// values each), the incumbent's point and the start values (each null when
// absent); the variable types and mip_integer_tol come from mc. agree_start
// is counted only when bit 2 of lns asks for RINS.
void countNodeHeuristicState(const QX_context* mc, int32_t n, const double* x, const double* lo, const double* up,
                             const double* incumbent, const double* start, NodeHeuristicState* state);

// A search before its restart (variant 0) starts tasks at its root only.
bool nodeHeuristicTasksAllowed(const NodeHeuristicState& state);

// A task of period p is due at a tree's root node and, below it, in a
// subtree task whose start position is a multiple of p.
bool heuristicDue(const NodeHeuristicState& state, int64_t period);

class NodeHeuristicSink {
public:
    virtual ~NodeHeuristicSink() = default;
    virtual void create(NodeHeuristicTask task) = 0;
};

// The tasks of one node, in creation order: the pump, MPEC, then the
// diving and neighbourhood tasks.
void scheduleNodeHeuristicTasks(const NodeHeuristicState& state, NodeHeuristicSink& sink);
// The diving and neighbourhood part of that order.
void scheduleDivingAndNeighbourhoodTasks(const NodeHeuristicState& state, NodeHeuristicSink& sink);

// The diving or neighbourhood task of the given kind at the father's current
// node, made from its clone (the node's solved relaxation); null when the
// kind is not one of those or its task is not there.
std::unique_ptr<treesearch::AbstractTask> makeDivingOrNeighbourhoodTask(SubtreeTaskNLPBB& father,
                                                                        NodeHeuristicTask kind, QX_context* clone);

// The tasks that search around a new improving solution, in the order they
// are handed to the scheduler, creator being their father.
std::vector<std::unique_ptr<treesearch::AbstractTask>> createImprovementTasks(
    QuarixTask* creator, const std::shared_ptr<Solution>& solution);

}  // namespace quarix
