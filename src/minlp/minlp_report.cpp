// The final report of a mixed-integer solve run by the C methods: the exit
// message, the statistics block with gaps, counts and cuts, the timing
// lines, the solution vectors at outlev 5 and 6, the timing block of the
// MIP debug file and the statistics-file record.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "context/reports.h"
#include "context/timers.h"
#include "minlp/minlp_report_internal.h"
#include "minlp/minlp_run.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// Percentages above this size switch from fixed to exponent form, which keeps the gap line short.
constexpr double kPercentWidthLimit = 1e6;
constexpr int32_t kOutlevVectors = 5;
constexpr int32_t kOutlevConstraints = 6;

// DBL_MAX stands for a gap that is not known. It stays in both fields when there is no incumbent
// or the method reports no gap, and goes into the statistics record in that form.
struct Gaps {
    double abs = DBL_MAX;
    double rel = DBL_MAX;
};

// Without timers the time helpers give 0, so the report still prints and the shares in the debug
// block must allow for a zero total.
float wallSeconds(QX_context* ctx, int slot) {
    return ctx->timers != nullptr ? timerElapsedWall(ctx->timers, slot) : 0.0f;
}
float cpuSeconds(QX_context* ctx, int slot) { return ctx->timers != nullptr ? timerElapsedCpu(ctx->timers, slot) : 0.0f; }
float accumulated(QX_context* ctx, int slot) { return ctx->timers != nullptr ? ctx->timers->wallTotal[slot] : 0.0f; }

// Adds the root and node counters of a slot, where poolCounter reads the node counter alone. Which
// of the two a cut type uses must be the same in the total and in its own line.
int32_t bothCounters(const QX_context* ctx, int32_t slot) {
    return ctx->mip.cutStats[slot].rootCuts + ctx->mip.cutStats[slot].nodeCuts;
}
int32_t poolCounter(const QX_context* ctx, int32_t slot) { return ctx->mip.cutStats[slot].nodeCuts; }

// True exactly when at least one of the per-type lines in printCutLines would print. A change to
// the condition of such a line has to be made here too, or the total could appear alone or the
// whole block be dropped.
bool cutLinesWanted(const QxOptions& o) {
    return o.mip_knapsack == kMipCutTree || o.mip_zerohalf == kMipCutTree || o.mip_clique == kMipCutTree ||
           o.mip_mir == kMipCutTree || o.mip_gomory == kMipCutRoot || o.mip_gomory == kMipCutTree ||
           o.mip_liftproject == kMipCutRoot;
}

void printCutLines(QX_context* ctx) {
    const QxOptions& o = ctx->opt;
    if (!cutLinesWanted(o)) return;
    // The sum takes in all six types whatever their options, while the lines below depend on the
    // options, so the printed lines need not add up to the total.
    const int32_t total = bothCounters(ctx, kStatsKnapsack) + bothCounters(ctx, kStatsZeroHalf) +
                          bothCounters(ctx, kStatsClique) + poolCounter(ctx, kStatsMir) +
                          poolCounter(ctx, kStatsLiftProject) + poolCounter(ctx, kStatsGomory);
    logPrintf(ctx, "# of cuts                           = %8d\n", total);
    if (o.mip_knapsack == kMipCutTree)
        logPrintf(ctx, "  # of knapsack cuts                = %8d\n", bothCounters(ctx, kStatsKnapsack));
    if (o.mip_zerohalf == kMipCutTree)
        logPrintf(ctx, "  # of zerohalf cuts                = %8d\n", bothCounters(ctx, kStatsZeroHalf));
    if (o.mip_clique == kMipCutTree)
        logPrintf(ctx, "  # of clique cuts                  = %8d\n", bothCounters(ctx, kStatsClique));
    if (o.mip_mir == kMipCutTree)
        logPrintf(ctx, "  # of mixed integer rounding cuts  = %8d\n", poolCounter(ctx, kStatsMir));
    if (o.mip_liftproject == kMipCutRoot)
        logPrintf(ctx, "  # of lift and project cuts        = %8d\n", poolCounter(ctx, kStatsLiftProject));
    if (o.mip_gomory == kMipCutRoot || o.mip_gomory == kMipCutTree)
        logPrintf(ctx, "  # of gomory mixed-integer cuts        = %8d\n", poolCounter(ctx, kStatsGomory));
}

// Gap, node and subproblem lines of the methods with a tree.
Gaps printSearchLines(QX_context* ctx, const MINLPsolver* s, double objective) {
    Gaps g;
    logPrintf(ctx, "Final optimality gap (abs / rel)   =");
    // Only an incumbent gives a gap; otherwise g keeps its DBL_MAX defaults for the caller.
    if (MINLPhasIncumbent(s)) {
        g.abs = MINLPgetAbsGap(s);
        // The divisor is at least 1, so an objective near zero does not blow up the ratio: a gap
        // of 0.5 gives 0.025 at objective 20 but 0.5 at objective 0.1. An unknown absolute gap
        // stays DBL_MAX instead of being scaled down by a large objective.
        g.rel = g.abs < DBL_MAX ? g.abs / std::max(std::fabs(objective), 1.0) : DBL_MAX;
        logPrintf(ctx, "%10.2e / %10.2e", g.abs, g.rel);
        // For a relative gap of DBL_MAX this overflows to infinity, which fails the limit test and
        // so takes the exponent form.
        const double percent = 100.0 * g.rel;
        if (std::fabs(percent) <= kPercentWidthLimit)
            logPrintf(ctx, " (%5.2f%%)\n", percent);
        else
            logPrintf(ctx, " (%10.2e%%)\n", percent);
    } else {
        logPrintf(ctx, "   Infinity\n");
    }
    logPrintf(ctx, "# of nodes processed                = %8d\n", MINLPgetNumNodes(s));
    logPrintf(ctx, "# of subproblems processed          = %8d\n", MINLPgetNumSolves(s));
    if (MINLPisLinear(s)) logPrintf(ctx, "# of LP iterations                  = %8d\n", MINLPgetNumIterations(s));
    return g;
}

void printVectors(QX_context* ctx, const double* x, const double* c) {
    const QxProblemData& p = ctx->prob;
    const int32_t outlev = ctx->opt.outlev;
    // Exactly these two levels print vectors; a higher level does not include them. Level 5 gives
    // the variables alone, level 6 the constraints first and then the variables.
    if (outlev != kOutlevVectors && outlev != kOutlevConstraints) return;
    logPrintf(ctx, "\n");
    // A missing constraint vector skips just this block; the variables still follow.
    if (outlev == kOutlevConstraints && p.numCons > 0 && c != nullptr) {
        logPrintf(ctx, "Constraint Vector\n");
        logPrintf(ctx, "-----------------\n");
        for (int i = 0; i < p.numCons; ++i) {
            // Without a name table the rows are identified by their zero-based index, as are the
            // variables below.
            if (p.cNames != nullptr)
                logPrintf(ctx, "%25s = %19.11e\n", p.cNames[i], c[i]);
            else
                logPrintf(ctx, "c[%8d] = %19.11e\n", i, c[i]);
        }
        logPrintf(ctx, "\n");
    }
    if (x == nullptr) return;
    logPrintf(ctx, "Solution Vector\n");
    logPrintf(ctx, "---------------\n");
    for (int j = 0; j < p.numVars; ++j) {
        // Without a type table every variable is taken as continuous and gets no mark.
        const int32_t type = p.xTypes != nullptr ? p.xTypes[j] : QXL_VARTYPE_CONTINUOUS;
        const char* mark = type == QXL_VARTYPE_INTEGER ? "  (integer variable)"
                           : type == QXL_VARTYPE_BINARY ? "  (binary variable)"
                                                        : "";
        if (p.xNames != nullptr)
            logPrintf(ctx, "%25s = %19.11e%s\n", p.xNames[j], x[j], mark);
        else
            logPrintf(ctx, "x[%8d] = %19.11e%s\n", j, x[j], mark);
    }
}

void debugTimingLine(FILE* f, const char* label, float seconds, float total) {
    // The test avoids a division by zero when no time was measured. With 2.5 seconds out of a
    // total of 10 the share is 25.0.
    const double share = total > 0.0f ? 100.0 * seconds / total : 0.0;
    std::fprintf(f, "%s=  %12.5f ( %4.1f%% )\n", label, seconds, share);
}

// The shares are taken against the total passed in, the one already printed in the log, while the
// total line in this block reads the timers again.
void writeDebugTiming(QX_context* ctx, const MINLPsolver* s, float total) {
    FILE* f = MINLPgetDebugFile(s);
    // Only the value 1 of mip_debug asks for this block, and the solver must have a debug file
    // open.
    if (ctx->opt.mip_debug != 1 || f == nullptr) return;
    const int32_t method = ctx->opt.mip_method;
    std::fprintf(f, "\nTiming information for MINLP\n----------------------------\n");
    std::fprintf(f, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n", wallSeconds(ctx, QX_WALL_MIP),
                 cpuSeconds(ctx, QX_CPU_MIP));
    debugTimingLine(f, "Time spent in all node subproblems  ", accumulated(ctx, kMipTimerSubproblems), total);
    debugTimingLine(f, "  Root node subproblem              ", accumulated(ctx, kMipTimerRootNode), total);
    // Other methods get no breakdown of the subproblem time. Both branches read the same
    // fixed-integer timer under different labels.
    if (method == kMipMethodBb || method == kMipMethodOlderBb) {
        debugTimingLine(f, "  Relaxed subproblems               ", accumulated(ctx, kMipTimerRelaxed), total);
        debugTimingLine(f, "  Fixed int subproblems             ", accumulated(ctx, kMipTimerFixedInt), total);
    } else if (method == kMipMethodHqg) {
        debugTimingLine(f, "  HQG master subproblems            ", accumulated(ctx, kMipTimerHqgMaster), total);
        debugTimingLine(f, "  HQG fixed int subproblems         ", accumulated(ctx, kMipTimerFixedInt), total);
        debugTimingLine(f, "  HQG feasibility subproblems       ", accumulated(ctx, kMipTimerHqgFeasibility), total);
    }
    debugTimingLine(f, "Time spent in heuristic search      ", accumulated(ctx, kMipTimerHeuristic), total);
    debugTimingLine(f, "Time spent in rounding              ", accumulated(ctx, kMipTimerRounding), total);
    debugTimingLine(f, "Time spent in strong branching      ", accumulated(ctx, kMipTimerStrongBranching), total);
    std::fprintf(f, "\n");
    // The file stays open here, so the flush is what pushes the block out at this point.
    std::fflush(f);
}

void writeCsv(QX_context* ctx, int code, double objective, const Gaps& g) {
    if (ctx->opt.out_csvinfo == kOptionOff) return;
#pragma omp critical(qx_final_print)
    {
        // Opening, header, record and closing form one unit inside the named critical section, so
        // threads that finish together cannot mix their records.
        openCsvFile(ctx);
        writeCsvHeader(ctx);
        writeCsvRecord(ctx, ctx, code, objective, DBL_MAX, DBL_MAX, g.abs, g.rel);
        closeCsvFile(ctx);
    }
}

}  // namespace

// Prints the exit message first, then the statistics, the times and the vectors, and writes the
// debug file and the statistics record last. The multipliers are accepted but not used.
void printFinalStats(QX_context* ctx, int code, const double* x, const double* lambda, const double* c,
                     const double* obj) {
    (void)lambda;
    const MINLPsolver* s = ctx->mip.solver;
    const bool misqp = ctx->opt.mip_method == kMipMethodMisqp;
    // A null obj falls back on the objective held in the context. The value chosen here serves the
    // log, the relative gap and the statistics record, so the three agree.
    const double objective = obj != nullptr ? *obj : ctx->prob.objValue;
    logPrintf(ctx, "\n");
    printMipExitMessage(ctx, code);
    if (ctx->opt.out_hints == kOptionOn) printTerminationHints(ctx);
    logPrintf(ctx, "\n");
    logPrintf(ctx, "Final Statistics for MIP\n");
    logPrintf(ctx, "------------------------\n");
    logPrintf(ctx, "Final objective value               = %22.14e\n", objective);
    Gaps g;
    // This method reports feasibility error and evaluation counts in place of gap, nodes and cuts,
    // so g goes on to the record with its defaults.
    if (misqp) {
        logPrintf(ctx, "Final feasibility error (abs / rel) =   %8.2e / %8.2e\n", ctx->absFeasError,
                  QXL_get_rel_feas_error(ctx));
        logPrintf(ctx, "# of iterations                     = %10d\n", QXL_get_number_iters(ctx));
        logPrintf(ctx, "# of function evaluations           = %10d\n", QXL_get_number_FC_evals(ctx));
    } else {
        g = printSearchLines(ctx, s, objective);
        printCutLines(ctx);
    }
    // Read once, so that the log line and the shares in the debug block rest on the same total.
    const float total = wallSeconds(ctx, QX_WALL_MIP);
    logPrintf(ctx, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n", total,
              cpuSeconds(ctx, QX_CPU_MIP));
    logPrintf(ctx, "Time spent in evaluations (secs)    =  %12.5f\n", accumulated(ctx, QX_WALL_EVAL_TOTAL));
    printVectors(ctx, x, c);
    logPrintf(ctx, "\n");
    logPrintf(ctx, "===========================================================================\n");
    logPrintf(ctx, "\n");
    // A run without a solver object has no debug file to write to, but its statistics record is
    // still written below.
    if (s != nullptr) writeDebugTiming(ctx, s, total);
    writeCsv(ctx, code, objective, g);
}

}  // namespace quarix
