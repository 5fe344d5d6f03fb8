// The status pass after every stamp advance: incumbent, bound and gaps from
// the merged data, the stop tests, the write-back into the main context, the
// history of the solve summary, the MIP-node callback and the node log.
#include "treesearch/ts_status_pass.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "api/api_internal.h"
#include "context/context.h"
#include "treesearch/ts_machine_global_data.h"

namespace quarix {

namespace {

// Marks a bound that is still unknown or a search that is closed; report_status turns it into
// DBL_MAX before storing the bound in the context.
const double kInfinity = std::numeric_limits<double>::infinity();

// Text longer than 99 characters is cut by snprintf, so a huge percentage cannot overrun the cell.
std::string formatted(const char* format, double v) {
    char cell[100];
    std::snprintf(cell, sizeof cell, format, v);
    return cell;
}

}  // namespace

// The # flag keeps trailing zeros: 2 becomes 2.00000, while 0.05 becomes 5.00000e-02. Zero,
// infinities and NaN fail the range test and take the exponent format.
std::string statusNumberCell(double v) {
    const double a = std::fabs(v);
    return formatted(a > 0.1 && a < 1e6 ? "%#.6g" : "%.5e", v);
}

StatusFigures statusFigures(int goal, bool has_best, double objective, double bound) {
    StatusFigures f;
    f.solution_cell = has_best ? statusNumberCell(objective) : " ";
    f.bound_cell = statusNumberCell(bound);
    // Positive while the bound is short of the objective: minimising, objective 10 and bound 9
    // give 1. Without a solution, DBL_MAX keeps a normal tolerance from being met.
    f.absolute_gap = !has_best ? DBL_MAX : goal == 0 ? objective - bound : bound - objective;
    f.gap_cell = "         ";
    // Tested before has_best, so a search that closes without a solution also gets a relative gap
    // of zero and can end on the relative tolerance.
    if ((goal == 0 && bound == kInfinity) || (goal == 1 && bound == -kInfinity)) {
        f.relative_gap = 0.0;  // every tree closed
    } else if (!has_best) {
        f.relative_gap = kInfinity;
    } else if (objective == bound) {
        f.relative_gap = 0.0;
        f.gap_cell = formatted("%7.2f%%", 0.0);
    } else if (std::fabs(bound) == DBL_MAX) {
        // A bound of this size says nothing yet; the cell stays blank instead of showing a number
        // hundreds of digits long.
        f.relative_gap = kInfinity;
    } else {
        // The divisor is at least 1, so objectives near zero do not inflate the gap: 10 against 9
        // gives 0.1, shown as 10.00%, while 0.5 against 0.25 gives 0.25, not 0.5.
        f.relative_gap = f.absolute_gap / std::fmax(std::fabs(objective), 1.0);
        f.gap_cell = formatted("%7.2f%%", 100.0 * f.relative_gap);
    }
    return f;
}

// Compares the current stamp with what earlier passes left in best_bound_seen and
// incumbent_objective_seen. Both are overwritten late, after the history and the forced log line
// have used the old values.
void MachineGlobalData::report_status() {
    QX_context* ctx = main_context;
    const QxOptions& o = ctx->opt;
    auto& cur = static_cast<TimeStampData&>(get_current_time_stamp_data());
    const int goal = ctx->prob.objGoal;
    ++status_pass_count;
    const double wall = ctx->timers != nullptr ? timerElapsedWall(ctx->timers, QX_WALL_MIP) : 0.0;
    const double cpu = ctx->timers != nullptr ? timerElapsedCpu(ctx->timers, QX_CPU_MIP) : 0.0;

    const std::shared_ptr<Solution> best = TimeStampData::best_solution(*cur.solution_pool);
    const double objective = best ? best->get_objective() : 0.0;

    double bound;
    if (cur.branch_and_bound_infos.empty()) {
        // Without trees nothing is proven, so the bound is the weakest value for the goal.
        bound = goal == 0 ? -kInfinity : kInfinity;
    } else {
        // Starts from the neutral value of the fold below: the weakest tree decides, so minimising
        // with root bounds 4 and 7 gives 4. A root whose bound is already at this infinity has no
        // influence.
        bound = goal == 0 ? kInfinity : -kInfinity;
        for (size_t t = 0; t < cur.branch_and_bound_infos.size(); ++t) {
            const int64_t variant = cur.branch_and_bound_infos[t].restart_generation;
            const auto* root = t < root_nodes.size() && variant >= 0 &&
                                       static_cast<size_t>(variant) < root_nodes[t].size()
                                   ? dynamic_cast<const NodeNLPBB*>(root_nodes[t][static_cast<size_t>(variant)].get())
                                   : nullptr;
            // A tree without a stored root yet bounds nothing.
            const double tree_bound = root != nullptr ? root->bound : (goal == 0 ? -kInfinity : kInfinity);
            bound = goal == 0 ? std::fmin(bound, tree_bound) : std::fmax(bound, tree_bound);
        }
    }
    // Keeps the bound from moving backwards between passes: minimising, 4 after an earlier 5 is
    // reported as 5.
    bound = goal == 0 ? std::fmax(bound, best_bound_seen) : std::fmin(bound, best_bound_seen);
    const StatusFigures f = statusFigures(goal, best != nullptr, objective, bound);

    // Leaves before the write-back, so the context's figures, the history and the log stay as the
    // previous pass left them, and the callback is not called.
    if (cur.memory_exhausted || cur.sub_solve_error != 0 || cpu >= o.mip_maxtimecpu || wall >= o.mip_maxtimereal) {
        stop = true;
        return;
    }
    // Zero or a negative value means no node limit. Unlike the exit above, this test and those
    // below let the pass go on, so its figures still reach the context.
    if (o.mip_maxnodes > 0 && o.mip_maxnodes <= cur.processed_nodes) stop = true;
    if (o.mip_opt_gap_rel >= f.relative_gap) stop = true;
    if (o.mip_opt_gap_abs >= f.absolute_gap) stop = true;
    if (o.mip_terminate == 2 && cur.processed_nodes > 1) stop = true;

    if (best) best->write_to_context(ctx, false);
    // The context field holds plus or minus DBL_MAX where the search uses an infinity.
    ctx->mip.mipRelaxBound = bound == kInfinity ? DBL_MAX : bound == -kInfinity ? -DBL_MAX : bound;
    ctx->mip.mipAbsGap = f.absolute_gap;
    ctx->mip.mipRelGap = f.relative_gap;
    if (cur.node_flag) ctx->mip.mipLastNodeObj = cur.last_node_objective;
    ctx->mip.mipNumNodes = static_cast<int32_t>(cur.processed_nodes);
    cur.statistics.write_to_context(ctx);

    if (!evaluation_check_done && cur.processed_nodes > 0) {
        const int64_t threads = parameters.num_threads;
        if (threads > 1 && o.concurrent_evals == 0 && ctx->timers != nullptr) {
            const double s = ctx->timers->wallTotal[QX_WALL_MIP_SUBPROBLEMS];
            const double e = ctx->timers->wallTotal[QX_WALL_EVAL_TOTAL];
            // With 4 threads and 80 s of subproblem time, the warning needs more than 10 s of
            // evaluations. At 20 s the recommendation is 0.5 * 80 / 20 = 2; at 50 s the quotient
            // 0.8 truncates to 0 and is raised to 1.
            if (e > 0.5 * s / static_cast<double>(threads)) {
                const int recommended = std::max(1, static_cast<int>(0.5f * static_cast<float>(s) / static_cast<float>(e)));
                logPrintf(ctx,
                          "\nWARNING: Evaluations seem expensive and concurrent evaluations are disabled,\n"
                          "         please consider reducing the number of threads for the branch-and-bound\n"
                          "         using option 'mip_numthreads'.\n"
                          "         Recommended value: 'mip_numthreads=%i'\n\n",
                          recommended);
            }
        }
        // Set even when no warning was due, so the test is made once per search.
        evaluation_check_done = true;
    }

    // Judged by objective alone: another point with the same objective is not news.
    const bool new_incumbent = best && best->get_objective() != incumbent_objective_seen;
    if (o.out_jsoninfo == 1) {
        char key[48];
        if (bound != best_bound_seen) {
            // The counter is raised first, so keys run Bound1, Bound2 and so on, with no gaps for
            // passes that left the bound unchanged.
            std::snprintf(key, sizeof key, "Bound%ld", static_cast<long>(++bound_history_count));
            addSolveJsonEntry(ctx, key, solveJsonNumberOrInf(bound), wall);
        }
        if (new_incumbent) {
            std::snprintf(key, sizeof key, "Solution%ld", static_cast<long>(++solution_history_count));
            addSolveJsonEntry(ctx, key, solveJsonNumberOrInf(objective), wall);
        }
    }

    // A line is also forced when the bound first leaves its infinite value.
    const bool forced = new_incumbent || (std::isinf(best_bound_seen) && bound != best_bound_seen);
    const std::string tag = new_incumbent ? best->get_tag() : "";
    best_bound_seen = bound;
    if (best) incumbent_objective_seen = objective;

    // Called after the write-back, so the callback can read this pass's figures from the context.
    // A termination answer is recorded before the log decision below.
    if (ctx->mipNodeCallback != nullptr) {
        auto* callback = reinterpret_cast<QX_mip_node_callback*>(ctx->mipNodeCallback);
        if (callback(ctx, nullptr, nullptr, ctx->mipNodeUserPtr) == QX_RC_USER_TERMINATION) {
            status = QX_RC_USER_TERMINATION;
            stop = true;
        }
    }

    bool due = is_finished() || stop_requested() || forced;
    if (!due) {
        // One thread counts processed nodes, several threads count passes. A mark moves by one
        // interval per line, so if the node count jumps past several marks, the following passes
        // are due too. Forced lines leave the marks alone.
        if (parameters.num_threads == 1) {
            if (cur.processed_nodes >= next_node_mark) {
                due = true;
                next_node_mark += log_interval;
            }
        } else if (status_pass_count >= next_pass_mark) {
            due = true;
            next_pass_mark += log_interval;
        }
    }
    if (due && o.mip_outlevel >= 1 && o.mip_outlevel <= 3) {
        // The second column is the number of nodes created but not yet processed.
        logPrintf(ctx, "%7d %7d", static_cast<int>(cur.processed_nodes),
                  static_cast<int>(cur.created_nodes - cur.processed_nodes));
        logPrintf(ctx, " %12s %4s %12s %10s", f.solution_cell.c_str(), tag.c_str(), f.bound_cell.c_str(),
                  f.gap_cell.c_str());
        if (o.mip_outlevel >= 2) logPrintf(ctx, "%10.3f", wall);
        logPrintf(ctx, "\n");
    }
}

}  // namespace quarix
