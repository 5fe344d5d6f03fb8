// The entry of the tree-search branch and bound: size the search, build the
// shared data and the root cuts, run the scheduler, map the outcome to a
// return code, write the incumbent back and print the EXIT text and the
// final report. Nothing thrown inside the search leaves it.
#include "treesearch/ts_entry.h"

#include "treesearch/ts_initial_task.h"

#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <new>
#include <stdexcept>

#include "context/context.h"
#include "context/fatal.h"
#include "context/reports.h"
#include "context/test_seams.h"
#include "treesearch/ts_final_report.h"
#include "treesearch/treesearch.h"

namespace quarix {

namespace {

// The ceiling applies to the default count alone. A thread count set through an option passes
// through sizeSearch without it.
const int64_t kMaxDefaultThreads = 8;

// Turns the processor count into a usable thread count: 4 processors give 4, 32 give 8, and a
// count of zero or less still gives 1.
int64_t defaultThreads(int processors) {
    return std::clamp<int64_t>(processors, 1, kMaxDefaultThreads);
}

// A bound at the far end of the double range for the objective's sense marks a closed tree. The
// test is an exact comparison because the extreme is stored as a marker, not computed. A goal
// other than 0 or 1 yields false, so searchReturnCode then falls through to its gap and limit
// tests.
bool closedTreeBound(const QX_context* ctx) {
    const double bound = ctx->mip.mipRelaxBound;
    if (ctx->prob.objGoal == 0) return bound == DBL_MAX;
    if (ctx->prob.objGoal == 1) return bound == -DBL_MAX;
    return false;
}

// Without timers the elapsed time reads as 0.0, so a positive time limit does not count as reached
// in searchReturnCode.
double cpuSeconds(QX_context* ctx) {
    return ctx->timers != nullptr ? timerElapsedCpu(ctx->timers, QX_CPU_MIP) : 0.0;
}
double wallSeconds(QX_context* ctx) {
    return ctx->timers != nullptr ? timerElapsedWall(ctx->timers, QX_WALL_MIP) : 0.0;
}

}  // namespace

// The first setting that applies decides: mip_numthreads, then multistart, then numthreads, then
// the default. With mip_numthreads = 4 the search gets 4 threads and 8 tasks per stamp. With
// multistart on, numthreads = 6 and the other two at 0, it gets 1 thread and 1 task per stamp,
// while the node solves and the banner get 6.
SearchSizing sizeSearch(const QxOptions& o, int processors) {
    SearchSizing s;
    int64_t threads = 1;
    bool one_per_stamp = false;
    if (o.mip_numthreads > 0) {
        threads = o.mip_numthreads;
    } else if (o.ms_enable == 1) {
        // Each node solve runs its own multistart on the threads.
        threads = 1;
        one_per_stamp = true;
        // The multistart count wins over the general one, and a value of zero or less in either
        // means unset.
        s.sub_solve_threads = o.ms_numthreads > 0 ? o.ms_numthreads
                              : o.numthreads > 0  ? o.numthreads
                                                  : defaultThreads(processors);
    } else {
        threads = o.numthreads > 0 ? o.numthreads : defaultThreads(processors);
    }
    s.parameters.num_threads = threads;
    s.parameters.max_tasks_per_time_stamp = threads == 1 || one_per_stamp ? 1 : 2 * threads;
    if (o.mip_debug == 1) s.parameters.gantt_file_prefix = "qdbg_mip_gantt";
    // The larger count is reported, so a search with one worker still announces the threads its
    // node solves use.
    s.banner_threads = std::max(threads, s.sub_solve_threads);
    return s;
}

// The order of the tests is the priority of the outcomes. Interruption, memory exhaustion and a
// failed node solve win even when an incumbent exists. A closed tree or a reached gap then wins
// over the limits, so a search that finished is not reported as limited merely because the clock
// has since run out.
int searchReturnCode(QX_context* ctx, const MachineGlobalData::TimeStampData& data, bool interrupted,
                     int32_t status) {
    const QxOptions& o = ctx->opt;
    const QxMinlpFields& mip = ctx->mip;
    const bool incumbent = mip.mipIncumbentFound == 1;
    // A mip_maxnodes of zero or less means no node limit.
    const bool node_limit = o.mip_maxnodes > 0 && o.mip_maxnodes <= data.processed_nodes;
    // The clocks are read here, after the run, and either one reaching its limit is enough.
    const bool time_limit = cpuSeconds(ctx) >= o.mip_maxtimecpu || wallSeconds(ctx) >= o.mip_maxtimereal;
    if (interrupted || status == QX_RC_USER_TERMINATION) return QX_RC_USER_TERMINATION;
    if (data.memory_exhausted) return QX_RC_OUT_OF_MEMORY;
    if (data.sub_solve_error != 0) return data.sub_solve_error;
    if (incumbent) {
        if (closedTreeBound(ctx)) return QX_RC_MIP_EXH_FEAS;
        // One satisfied tolerance suffices: with a relative tolerance of 0.01 and a relative gap
        // of 0.005 the result is 0, however large the absolute gap is.
        if (o.mip_opt_gap_rel >= mip.mipRelGap || o.mip_opt_gap_abs >= mip.mipAbsGap) return 0;
        if (node_limit) return QX_RC_MIP_NODE_LIMIT_FEAS;
        if (time_limit) return QX_RC_TIME_LIMIT_FEAS;
        // A dive's nested search ends here when it was stopped early.
        return o.convex == 0 ? QX_RC_MIP_EXH_FEAS : -1;
    }
    // The same marker bound that means exhausted with an incumbent means infeasible without one.
    if (closedTreeBound(ctx)) return QX_RC_INFEASIBLE;
    if (node_limit) return QX_RC_MIP_NODE_LIMIT_INFEAS;
    if (time_limit) return QX_RC_TIME_LIMIT_INFEAS;
    return QX_RC_MIP_EXH_INFEAS;
}

// Code 0 is worded by the convex option, since optimality is claimed outright just for a problem
// declared convex. Codes without a case of their own, such as the -1 of searchReturnCode, end in
// the default with their number.
void printExitText(QX_context* ctx, int code) {
    switch (code) {
    case QX_RC_USER_TERMINATION: logPrintf(ctx, "EXIT: Termination by user.\n"); break;
    case QX_RC_OUT_OF_MEMORY: logPrintf(ctx, "EXIT: Not enough memory available to solve problem.\n"); break;
    case QX_RC_MIP_EXH_FEAS:
        logPrintf(ctx, "EXIT: All nodes have been explored. Integer feasible point found.\n");
        break;
    case 0:
        logPrintf(ctx, ctx->opt.convex == 1 ? "EXIT: Optimal solution found.\n"
                                            : "EXIT: Optimal solution found (assuming convexity).\n");
        break;
    case QX_RC_MIP_NODE_LIMIT_FEAS: logPrintf(ctx, "EXIT: Node limit reached. Integer feasible point found.\n"); break;
    case QX_RC_TIME_LIMIT_FEAS: logPrintf(ctx, "EXIT: Time limit reached. Integer feasible point found.\n"); break;
    case QX_RC_INFEASIBLE: logPrintf(ctx, "EXIT: Problem appears to be infeasible.\n"); break;
    case QX_RC_MIP_NODE_LIMIT_INFEAS:
        logPrintf(ctx, "EXIT: Node limit reached. No integer feasible point found.\n");
        break;
    case QX_RC_TIME_LIMIT_INFEAS: logPrintf(ctx, "EXIT: Time limit reached. No integer feasible point found.\n"); break;
    case QX_RC_MIP_EXH_INFEAS:
        logPrintf(ctx, "EXIT: All nodes have been explored. No integer feasible point found.\n");
        break;
    default:
        logPrintf(ctx, "EXIT: Termination code %d.\n", code);
        logPrintf(ctx, "      Quarix could not solve the problem.\n");
        break;
    }
}

// Sums the restart generations over the trees, with negative generations counted as zero: 2, -1
// and 3 give 5.
int64_t searchRestartCount(const QX_context* ctx, const MachineGlobalData::TimeStampData& data) {
    if (ctx->opt.mip_restart != 1) return 0;
    int64_t count = 0;
    for (const MachineGlobalData::BranchAndBoundInfo& r : data.branch_and_bound_infos) {
        count += std::max<int64_t>(r.restart_generation, 0);
    }
    return count;
}

// The order is fixed: the shared data must exist before the root task is submitted, and both the
// task and the root cuts must be in place before run(). Everything that reads the result stays
// inside the try block, so an exception from the reporting is turned into a return code as well.
int nlpbbSolveWith(QX_context* qc, MINLPlinCons* store, const RootTaskSubmitter& submit_root) {
    try {
        const SearchSizing sizing = sizeSearch(qc->opt, omp_get_num_procs());
        if (sizing.banner_threads == 1) {
            logPrintf(qc, "Quarix using Branch and Bound method with 1 thread.\n");
        } else {
            logPrintf(qc, "Quarix using Branch and Bound method with %i threads.\n",
                      static_cast<int>(sizing.banner_threads));
        }
        // The GUB record that the mixed-integer run detected, for GUB branching.
        MachineGlobalData data(sizing.parameters, qc, qc->mip.gubs, sizing.sub_solve_threads);
        // An empty std::function would throw when called, so it is caught here with a message that
        // names the cause.
        if (!submit_root) {
            logPrintf(qc, "ERROR: The root task of the tree search is not available in this build of Quarix.\n");
            return QX_RC_INTERNAL_ERROR;
        }
        submit_root(data);
        // A null store means there are no root cuts to load.
        if (store != nullptr) data.load_root_cuts(store);
        data.run();

        const auto& result = static_cast<const MachineGlobalData::TimeStampData&>(data.get_current_time_stamp_data());
        if (qc->testSeams != nullptr && qc->testSeams->treeSearchEndHook != nullptr)
            qc->testSeams->treeSearchEndHook(&result, qc->testSeams->treeSearchEndHookData);
        if (result.sub_solve_error != 0)
            logPrintf(qc, "ERROR: A node relaxation of the tree search failed with code %d; the search was stopped.\n",
                      static_cast<int>(result.sub_solve_error));
        // The code is settled before the incumbent is written back, so it rests on the bound and
        // gaps as the search left them in the context.
        const int code = searchReturnCode(qc, result, treesearch::AbstractMachineGlobalData::interrupted(),
                                          data.get_status());
        // With no solution in the pool the pointer is null and the write-back is skipped. The
        // write-back comes before the report because printFinalReport takes the objective value
        // and the vectors from the context.
        if (const std::shared_ptr<Solution> best = MachineGlobalData::TimeStampData::best_solution(*result.solution_pool)) {
            best->write_to_context(qc, true);
        }
        const int64_t restarts = searchRestartCount(qc, result);
        if (qc->opt.out_jsoninfo == 1) addSearchStatisticsToJson(qc, result, restarts);
        logPrintf(qc, "\n");
        printExitText(qc, code);
        if (qc->opt.out_hints == 1) printTerminationHints(qc);
        printFinalReport(qc, result, restarts);
        return code;
    } catch (const QxFatal& fatal) {
        logPrintf(qc, "ERROR: The tree search ended with a fatal error (%d).\n", fatal.code);
        return fatal.code;
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler has to precede the general
        // one for the memory code to be returned.
        logPrintf(qc, "ERROR: The tree search ran out of memory.\n");
        return QX_RC_OUT_OF_MEMORY;
    } catch (const std::exception& e) {
        logPrintf(qc, "ERROR: The tree search failed: %s\n", e.what());
        return QX_RC_INTERNAL_ERROR;
    } catch (...) {
        logPrintf(qc, "ERROR: The tree search failed.\n");
        return QX_RC_INTERNAL_ERROR;
    }
}

// Supplies the InitialTask as the root and otherwise follows the path of nlpbbSolveWith.
int nlpbbSolve(QX_context* qc, MINLPlinCons* store) {
    return nlpbbSolveWith(qc, store, [](MachineGlobalData& data) {
        data.add_task(nullptr, std::make_unique<InitialTask>(&data));
    });
}

}  // namespace quarix
