// Reliability branching (rule 2): candidates scored from pseudo-costs once
// observed both ways; the others, up to mip_strong_candlim, measured by
// strong branching in tasks of their own.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "api/api.h"
#include "context/context.h"
#include "treesearch/ts_branching.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_strong_branching.h"
#include "treesearch/ts_sub_context.h"
#include "treesearch/ts_subtree_nlpbb.h"
#include "treesearch/ts_utils.h"

namespace quarix {

namespace {

// Picks the variable to branch on from past objective changes, and measures variables with too few
// observations by trial solves. branchPseudoCost collects and sorts the candidates, joins the
// pseudo-costs from the start data with the task's own, and splits the list by reliability. If all
// kept candidates are reliable, it decides at once through decideReliabilityBranching. Otherwise
// it queues one evaluation task for each unreliable one, plus a deciding task that has them as
// predecessors. Results are indexed by variable number, not by position in the candidate list.
const double kInf = std::numeric_limits<double>::infinity();
// Observations needed in each direction before the estimates are trusted.
const double kReliable = 1.0;

// The first record is taken by value, so the shared start record is not changed by the sum.
VariablePseudoCostInformation combined(VariablePseudoCostInformation a, const VariablePseudoCostInformation& b) {
    return a += b;
}

// Needs at least one observation each way, as the means divide by the counts; callers pass
// reliable candidates only. Down steps and down means are both signed: at x = 2.25 a down mean of
// -4 gives -0.25 * -4 = 1, and an up mean of 2 gives 0.75 * 2 = 1.5.
void estimate(const VariablePseudoCostInformation& r, double x, StrongBranchingEvaluationResult* out) {
    out->evaluated = false;
    out->down_gain = (std::floor(x) - x) * (r.down_sum / r.down_count);
    out->up_gain = (std::ceil(x) - x) * (r.up_sum / r.up_count);
}

// A side whose range would be empty gets no child. For x = 2.25 in [0, 5] the children are [0, 2]
// and [3, 5].
void addChildren(int64_t c, const double* lower, const double* upper, const double* x, BranchingDecisions* out) {
    const double down = std::floor(x[c]), up = std::ceil(x[c]);
    if (down >= lower[c]) out->push_back(std::make_unique<BranchingDecisionVariable>(c, x[c], lower[c], down));
    if (up <= upper[c]) out->push_back(std::make_unique<BranchingDecisionVariable>(c, x[c], up, upper[c]));
}

}  // namespace

// Adds the two records before taking the weaker direction, so they can complete each other: 3 down
// and 0 up joined with 0 down and 1 up gives 1.
double pseudoCostReliability(const VariablePseudoCostInformation& a, const VariablePseudoCostInformation& b) {
    return std::min(static_cast<double>(a.down_count + b.down_count), static_cast<double>(a.up_count + b.up_count));
}

// Weights the side with the smaller deterioration by 0.9. Gains of 2 and 10 score 2.8 when
// minimising; when maximising, gains of -2 and -10 score -2.8, so there the smaller score is the
// better one.
double branchingScore(const MachineGlobalData& data, double d, double u) {
    const double lo = std::min(d, u), hi = std::max(d, u);
    return data.minimising() ? 0.9 * lo + 0.1 * hi : 0.9 * hi + 0.1 * lo;
}

// Narrows the list in stages whose order matters: fractional and unfixed first, then top priority,
// then binaries. The returned order also matters, because splitByReliability fills its limited
// places from the front.
std::vector<int64_t> reliabilityCandidates(const QX_context* ctx, double tol) {
    const int32_t n = ctx->prob.numVars;
    const double* x = ctx->prob.x;
    const double* lb = ctx->prob.xLoBnds;
    const double* ub = ctx->prob.xUpBnds;
    std::vector<int64_t> candidates;
    for (int32_t j = 0; j < n; ++j)
        if (isIntegerType(ctx->prob.xTypes[j]) && !(ub[j] - lb[j] < 0.5) && fractionality(x[j]) > tol)
            candidates.push_back(j);
    // Only candidates that share the highest priority survive. The maximum is taken over the
    // candidates alone, so a high priority on an integral variable has no effect.
    if (hasPriorities(ctx) && !candidates.empty()) {
        double top = -kInf;
        for (int64_t c : candidates) top = std::max(top, static_cast<double>(ctx->api.xPriorities[c]));
        std::vector<int64_t> kept;
        for (int64_t c : candidates)
            if (static_cast<double>(ctx->api.xPriorities[c]) == top) kept.push_back(c);
        candidates.swap(kept);
    }
    // One binary is enough to drop all general integers. As this follows the priority filter, a
    // general integer of higher priority still beats a binary.
    if (std::any_of(candidates.begin(), candidates.end(),
                    [&](int64_t c) { return ctx->prob.xTypes[c] == QX_VARTYPE_BINARY; })) {
        std::vector<int64_t> kept;
        for (int64_t c : candidates)
            if (ctx->prob.xTypes[c] == QX_VARTYPE_BINARY) kept.push_back(c);
        candidates.swap(kept);
    }
    // Distance to the nearest integer, largest first: 2.5 gives 0.5 and comes before 2.9 with
    // about 0.1.
    auto fraction = [&](int64_t j) { return std::min(std::ceil(x[j]) - x[j], x[j] - std::floor(x[j])); };
    // Stable, so that ties keep index order on every platform.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int64_t a, int64_t b) { return fraction(a) > fraction(b); });
    return candidates;
}

// Reliable candidates are kept even beyond the limit, but they use up places that unreliable ones
// then lack. With limit 2 and reliabilities 0, 1, 0, 1 the first is kept and marked strong, the
// second kept, the third dropped and the fourth kept.
void splitByReliability(const std::vector<int64_t>& candidates, const std::vector<double>& reliability,
                        int64_t limit, std::vector<int64_t>* kept, std::vector<int64_t>* strong) {
    // A negative limit acts as 0: no unreliable candidate is kept.
    limit = std::max<int64_t>(0, limit);
    for (size_t k = 0; k < candidates.size(); ++k) {
        if (reliability[k] >= kReliable) {
            kept->push_back(candidates[k]);
        } else if (static_cast<int64_t>(kept->size()) < limit) {
            kept->push_back(candidates[k]);
            strong->push_back(candidates[k]);
        }
    }
}

BranchingDecisions decideReliabilityBranching(const MachineGlobalData& data, const double* lower,
                                              const double* upper, const double* x,
                                              const std::vector<int64_t>& candidates,
                                              const StrongBranchingEvaluationResult* results) {
    BranchingDecisions decisions;
    for (int64_t c : candidates) {
        const StrongBranchingEvaluationResult& r = results[c];
        // One candidate with both sides infeasible proves the node infeasible, which the empty
        // list reports. All candidates are checked for this before any fixing is collected, so a
        // fixing cannot hide it.
        if (r.evaluated && r.down_infeasible && r.up_infeasible) return decisions;
    }
    // Fixings of all candidates go into one decision, so the node gets a single child with every
    // range tightened at once.
    auto fixings = std::make_unique<BranchingDecisionVariables>();
    for (int64_t c : candidates) {
        const StrongBranchingEvaluationResult& r = results[c];
        if (!r.evaluated) continue;
        if (r.down_infeasible) {
            // With the down side infeasible only the up side remains: x = 2.25 in [0, 5] becomes
            // [3, 5], and the objective measured there serves as its bound.
            BranchingDecisionVariable d(c, x[c], std::ceil(x[c]), upper[c]);
            d.hasBound = true;
            d.bound = r.up_objective;
            fixings->decisions.push_back(d);
        } else if (r.up_infeasible) {
            BranchingDecisionVariable d(c, x[c], lower[c], std::floor(x[c]));
            d.hasBound = true;
            d.bound = r.down_objective;
            fixings->decisions.push_back(d);
        }
    }
    // Fixings take precedence: while there are some, no variable is branched on.
    if (!fixings->decisions.empty()) {
        decisions.push_back(std::move(fixings));
        return decisions;
    }
    if (candidates.empty()) throw std::logic_error("No variable found to branch on in reliability branching.");
    int64_t best = candidates.front();
    if (candidates.size() > 1) {
        const bool minimise = data.minimising();
        double bestScore = branchingScore(data, results[best].down_gain, results[best].up_gain);
        for (size_t k = 1; k < candidates.size(); ++k) {
            const int64_t c = candidates[k];
            const double s = branchingScore(data, results[c].down_gain, results[c].up_gain);
            // The strict comparison keeps the earlier candidate on a tie, which in the order of
            // reliabilityCandidates is the one at least as fractional.
            if (minimise ? s > bestScore : s < bestScore) {
                best = c;
                bestScore = s;
            }
        }
    }
    addChildren(best, lower, upper, x, &decisions);
    return decisions;
}

// Solves the node's relaxation twice, once with c bounded above by floor(x) and once bounded below
// by ceil(x), and returns both outcomes with the summed cost of the two solves.
StrongBranchingEvaluationResult evaluateStrongBranchingCandidate(MachineGlobalData& data,
                                                                 treesearch::AbstractTask& task,
                                                                 const NodeNLPBB& node, const double* x, int64_t c) {
    StrongBranchingEvaluationResult r;
    QX_context* mc = data.get_main_context();
    const bool minimise = data.minimising();
    const int32_t n = mc->prob.numVars;
    BuildContextUserParams params;
    params.machine_global_data = &data;
    params.task = &task;
    auto solveChild = [&](bool down, double* objective, double* gain, bool* infeasible, QcHandle* handle) {
        createSubContext(*handle, params, &node, true);
        QX_context* qc = handle->get();
        // Every variable is made continuous, so the trial solve is a plain relaxation and not an
        // integer search.
        std::vector<int> continuous(static_cast<size_t>(n), 0);
        if (n > 0) QX_set_var_types_all(qc, continuous.data());
        if (down) {
            if (QX_set_var_upbnd(qc, static_cast<int>(c), std::floor(x[c])) != 0)
                throw std::runtime_error("Failed in strong branching (QX_set_var_upbnd)");
        } else if (QX_set_var_lobnd(qc, static_cast<int>(c), std::ceil(x[c])) != 0) {
            throw std::runtime_error("Failed in strong branching (QX_set_var_lobnd)");
        }
        // Starts from the node's own point, which violates only the bound just changed if it was
        // feasible before.
        if (QX_set_var_primal_init_values_all(qc, x) != 0)
            throw std::runtime_error("Failed in strong branching (QX_set_var_primal_init_values_all)");
        const int rc = QX_solve(qc);
        // Measured before the return code is looked at, so infeasible trials count in the cost
        // too. It must happen while the handle still holds the context.
        r.statistics += QuarixNlpStatistics(qc);
        *infeasible = rc >= -299 && rc <= -200;
        double f = 0.0;
        QX_get_obj_value(qc, &f);
        // An infeasible side has no objective of its own, so the objective range takes its place,
        // with the sign that is worst for the sense: positive when minimising, negative when
        // maximising.
        const double range = mc->opt.objrange;
        *objective = *infeasible ? (minimise ? range : -range) : f;
        *gain = f - node.bound;
    };
    QcHandle downContext, upContext;
    solveChild(true, &r.down_objective, &r.down_gain, &r.down_infeasible, &downContext);
    solveChild(false, &r.up_objective, &r.up_gain, &r.up_infeasible, &upContext);
    r.evaluated = true;
    // Both contexts stay alive through the two solves and are released in reverse order of
    // creation.
    upContext.reset();
    downContext.reset();
    return r;
}

// An empty result has two meanings: tasks were queued that will decide later, or the node was
// closed here. Nonempty decisions are ready for use.
BranchingDecisions branchPseudoCost(const QuarixTask& taskIn, const QX_context* ctx) {
    // The rule runs in the subtree task that processes the node, which it
    // extends by tasks and whose node it may mark.
    auto* task = dynamic_cast<SubtreeTaskNLPBB*>(const_cast<QuarixTask*>(&taskIn));
    if (task == nullptr) throw std::logic_error("Reliability branching needs the subtree task of the node.");
    auto* data = dynamic_cast<MachineGlobalData*>(task->get_machine_global_data());
    if (data == nullptr) throw std::logic_error("Branching needs a task of a Quarix search.");
    QX_context* mc = data->get_main_context();
    const int32_t n = ctx->prob.numVars;
    const double* x = ctx->prob.x;
    const double* lb = ctx->prob.xLoBnds;
    const double* ub = ctx->prob.xUpBnds;
    const std::vector<int64_t> candidates = reliabilityCandidates(ctx, mc->opt.mip_integer_tol);

    const auto& own = task->get_pseudo_costs();
    const auto* start = task->get_start_data();
    // Static, because the lambdas below return references to it. Its zero counts make a variable
    // without a record unreliable.
    static const VariablePseudoCostInformation kNone;
    auto startRecord = [&](int64_t j) -> const VariablePseudoCostInformation& {
        return start != nullptr && j < static_cast<int64_t>(start->pseudo_costs.size())
                   ? start->pseudo_costs[static_cast<size_t>(j)]
                   : kNone;
    };
    auto ownRecord = [&](int64_t j) -> const VariablePseudoCostInformation& {
        return j < static_cast<int64_t>(own.size()) ? own[static_cast<size_t>(j)] : kNone;
    };
    std::vector<double> reliability;
    reliability.reserve(candidates.size());
    // Parallel to candidates by position, as splitByReliability expects.
    for (int64_t c : candidates) reliability.push_back(pseudoCostReliability(startRecord(c), ownRecord(c)));
    std::vector<int64_t> kept, strong;
    splitByReliability(candidates, reliability, mc->opt.mip_strong_candlim, &kept, &strong);

    auto* node = dynamic_cast<NodeNLPBB*>(task->get_current_node().get());
    if (!strong.empty()) {
        // Created before the evaluation tasks, since each of them receives a pointer to it.
        auto deciding = std::make_unique<StrongBranchingTask>(task, task->get_current_node(), ctx, kept);
        size_t next = 0;  // strong lists the unreliable kept candidates in kept order
        for (int64_t c : kept) {
            // Walks both lists in step: with kept 4, 7, 9 and strong 7, variables 4 and 9 are
            // estimated and 7 gets a task. Only reliable candidates reach estimate, so its
            // divisions have nonzero counts.
            if (next == strong.size() || strong[next] != c) {
                estimate(combined(startRecord(c), ownRecord(c)), x[c], &deciding->record(c));
            } else {
                ++next;
                auto evaluation = std::make_unique<StrongBranchingEvaluationTask>(task, node, c, deciding.get());
                // Registered while this function still owns the evaluation; the next line moves it
                // away.
                deciding->add_predecessor(*evaluation);
                data->add_task(task, std::move(evaluation));
            }
        }
        // Queued last, once all predecessors are registered and the loop no longer needs the
        // pointer.
        data->add_task(task, std::move(deciding));
        return {};
    }

    std::vector<StrongBranchingEvaluationResult> results(static_cast<size_t>(n));
    // No strong candidates means that every kept one is reliable, so estimates cover the whole
    // list and no result is marked as evaluated.
    for (int64_t c : kept) estimate(combined(startRecord(c), ownRecord(c)), x[c], &results[static_cast<size_t>(c)]);
    const std::vector<double> point(x, x + n);
    BranchingDecisions decisions = decideReliabilityBranching(*data, lb, ub, point.data(), kept, results.data());
    if (decisions.empty() && node != nullptr) {
        // Infinity on the worse side of the objective sense marks the node as having nothing left
        // to find; it is set before the walk towards the subtree root starts.
        node->bound = data->minimising() ? kInf : -kInf;
        task->walk_to_subtree_root(node);
    }
    return decisions;
}

}  // namespace quarix
