// The node heuristics schedule: the counts over the node's point, the
// period rule and the order in which the tasks are created.
#include "treesearch/ts_heuristics.h"

#include "context/context.h"
#include "treesearch/ts_utils.h"

namespace quarix {

namespace {

const int64_t kPumpPeriod = 503;
const int64_t kMpecPeriod = 53;
// A variable whose range is narrower is fixed at the node.
const double kUnfixedWidth = 0.5;

bool integral(double v, double tol) { return fractionality(v) <= tol; }

}  // namespace

void countNodeHeuristicState(const QX_context* mc, int32_t n, const double* x, const double* lo, const double* up,
                             const double* incumbent, const double* start, NodeHeuristicState* s) {
    const double tol = mc->opt.mip_integer_tol;
    const int32_t* types = mc->prob.xTypes;
    const bool countStart = start != nullptr && (s->lns & 2) != 0;
    s->int_count = s->agree_incumbent = s->agree_start = s->unfixed_count = s->unfixed_integral = 0;
    s->has_general = false;
    for (int32_t j = 0; j < n; ++j) {
        if (types == nullptr || !isIntegerType(types[j])) continue;
        ++s->int_count;
        if (types[j] == 1) s->has_general = true;
        const bool onInteger = integral(x[j], tol);
        if (incumbent != nullptr && onInteger && roundHalfAway(x[j]) == roundHalfAway(incumbent[j]))
            ++s->agree_incumbent;
        if (up[j] - lo[j] >= kUnfixedWidth) {
            ++s->unfixed_count;
            if (onInteger) ++s->unfixed_integral;
        }
    }
    // The start values are compared in a pass of their own, made only when
    // a RINS task could use them.
    if (!countStart) return;
    for (int32_t j = 0; j < n; ++j) {
        if (types == nullptr || !isIntegerType(types[j])) continue;
        if (integral(x[j], tol) && roundHalfAway(x[j]) == roundHalfAway(start[j])) ++s->agree_start;
    }
}

bool nodeHeuristicTasksAllowed(const NodeHeuristicState& s) { return s.tree_variant != 0 || !s.has_parent; }

bool heuristicDue(const NodeHeuristicState& s, int64_t period) { return !s.has_parent || s.position % period == 0; }

void scheduleNodeHeuristicTasks(const NodeHeuristicState& s, NodeHeuristicSink& sink) {
    if (!nodeHeuristicTasksAllowed(s)) return;
    if (s.feaspump == 1 && heuristicDue(s, kPumpPeriod)) sink.create(NodeHeuristicTask::kFeasibilityPump);
    if (s.mpec == 1 && !s.has_general && heuristicDue(s, kMpecPeriod)) sink.create(NodeHeuristicTask::kMpec);
    scheduleDivingAndNeighbourhoodTasks(s, sink);
}

}  // namespace quarix
