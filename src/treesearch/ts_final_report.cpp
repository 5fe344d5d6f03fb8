// The final report of a tree search and its statistics in the solve summary.
#include "treesearch/ts_final_report.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "context/context.h"

namespace quarix {

namespace {

using Data = MachineGlobalData::TimeStampData;

// Families in the order of the text report, with their options.
struct FamilyRow {
    // Indexes cut_statistics and selects the label through cutFamilyName.
    int32_t family;
    // A pointer to member, so one loop can test the option of each family; zero leaves the family
    // out of both reports.
    int32_t QxOptions::*option;
    const char* json_name;
};
// kJsonOrder refers to these rows by position, so inserting or moving a row here requires
// adjusting it too.
const FamilyRow kReportOrder[] = {
    {kCutKnapsack, &QxOptions::mip_knapsack, "Knapsack"},
    {kCutClique, &QxOptions::mip_clique, "Clique"},
    {kCutMixedIntegerRounding, &QxOptions::mip_mir, "MIR"},
    {kCutGomory, &QxOptions::mip_gomory, "Gomory"},
    {kCutZeroHalf, &QxOptions::mip_zerohalf, "ZeroHalf"},
    {kCutLiftAndProject, &QxOptions::mip_liftproject, "LiftAndProject"},
};
// The summary lists Zero-half before Gomory.
const int kJsonOrder[] = {0, 1, 2, 4, 3, 5};

// Ties a heuristic's index in the statistics to its report line.
struct HeuristicRow {
    int heuristic;
    // printFinalReport passes two ints and a double, so each format must hold two %i and one
    // floating-point conversion, in that order.
    const char* format;
};
const HeuristicRow kHeuristicRows[] = {
    {MachineGlobalData::kFeasibilityPump, "Feasibility pump                    =  %i / %i / %.3fs\n"},
    {MachineGlobalData::kRounding, "Rounding heuristic                  =  %i / %i / %.3fs\n"},
    {MachineGlobalData::kMpec, "MPEC heuristic                      =  %i / %i / %.3fs\n"},
    {MachineGlobalData::kMisqp, "MISQP heuristic                     =  %i / %i / %.3fs\n"},
    {MachineGlobalData::kFractionalDiving, "Fractional diving heuristic         =  %i / %i / %.3fs\n"},
    {MachineGlobalData::kVectorlengthDiving, "Vectorlength diving heuristic       =  %i / %i / %.3fs\n"},
    {MachineGlobalData::kCoefficientDiving, "Coefficient diving heuristic        =  %i / %i / %.3fs\n"},
    {MachineGlobalData::kGuidedDiving, "Guided diving heuristic             =  %i / %i / %.3fs\n"},
    {MachineGlobalData::kLineSearchDiving, "Line search diving heuristic        =  %i / %i / %.3fs\n"},
    {MachineGlobalData::kRens, "RENS heuristic                      =  %i / %i / %.3fs\n"},
    {MachineGlobalData::kRins, "RINS heuristic                      =  %i / %i / %.3fs\n"},
    {MachineGlobalData::kLocalBranching, "Local Branching heuristic           =  %i / %i / %.3fs\n"},
    {MachineGlobalData::kMutation, "Mutation heuristic                  =  %i / %i / %.3fs\n"},
    {MachineGlobalData::kCrossover, "Crossover heuristic                 =  %i / %i / %.3fs\n"},
};

// The diving and neighbourhood heuristics share one option each, with a bit per heuristic:
// mip_heuristic_diving = 5 reports fractional (1) and coefficient (4) diving. A heuristic without
// a case counts as off, so a new row in kHeuristicRows stays unprinted until it has one here.
bool heuristicOn(const QxOptions& o, int heuristic) {
    switch (heuristic) {
    case MachineGlobalData::kFeasibilityPump: return o.mip_heuristic_feaspump == 1;
    // Any non-zero rounding setting counts as on, unlike the switches that must equal 1.
    case MachineGlobalData::kRounding: return o.mip_rounding != 0;
    case MachineGlobalData::kMpec: return o.mip_heuristic_mpec == 1;
    case MachineGlobalData::kMisqp: return o.mip_heuristic_misqp == 1;
    case MachineGlobalData::kFractionalDiving: return (o.mip_heuristic_diving & 1) != 0;
    case MachineGlobalData::kVectorlengthDiving: return (o.mip_heuristic_diving & 2) != 0;
    case MachineGlobalData::kCoefficientDiving: return (o.mip_heuristic_diving & 4) != 0;
    case MachineGlobalData::kGuidedDiving: return (o.mip_heuristic_diving & 8) != 0;
    case MachineGlobalData::kLineSearchDiving: return (o.mip_heuristic_diving & 16) != 0;
    case MachineGlobalData::kRens: return (o.mip_heuristic_lns & 1) != 0;
    case MachineGlobalData::kRins: return (o.mip_heuristic_lns & 2) != 0;
    case MachineGlobalData::kLocalBranching: return (o.mip_heuristic_lns & 4) != 0;
    case MachineGlobalData::kMutation: return (o.mip_heuristic_lns & 8) != 0;
    case MachineGlobalData::kCrossover: return (o.mip_heuristic_lns & 16) != 0;
    default: return false;
    }
}

// Reads an accumulated total by slot, or 0 when the context has no timers, so the report can print
// without them.
float wallTotal(const QX_context* ctx, int slot) { return ctx->timers != nullptr ? ctx->timers->wallTotal[slot] : 0.0f; }

// The separator goes in once the text is non-empty, so "3" and "2" become "3 / 2" with none in
// front.
std::string joined(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : " / ") + p;
    return s;
}

std::string number(int64_t v) { return std::to_string(static_cast<long>(v)); }

// A sum of 7 over 2 solves gives "3.500000", and a count of zero gives "0.000000".
std::string average(int64_t sum, int64_t count) {
    // No relaxation solves: no rounds to average over (not nan).
    char text[64];
    std::snprintf(text, sizeof text, "%f", count > 0 ? static_cast<double>(sum) / static_cast<double>(count) : 0.0);
    return text;
}

// Level 6 prints the constraints and the solution, level 5 the solution alone, and other levels
// print nothing.
void printVectors(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    const int32_t level = ctx->opt.outlev;
    if (level == 6 && p.numCons > 0) {
        logPrintf(ctx, "Constraint Vector\n-----------------\n");
        for (int32_t i = 0; i < p.numCons; ++i) {
            // Both the name array and a single entry in it may be null; either way the line falls
            // back to the index.
            if (p.cNames != nullptr && p.cNames[i] != nullptr) {
                logPrintf(ctx, "%25s = %19.11e\n", p.cNames[i], p.c[i]);
            } else {
                logPrintf(ctx, "c[%8d] = %19.11e\n", i, p.c[i]);
            }
        }
        logPrintf(ctx, "\n");
    }
    if (level != 5 && level != 6) return;
    logPrintf(ctx, "Solution Vector\n---------------\n");
    for (int32_t j = 0; j < p.numVars; ++j) {
        // Without a type array the variables are listed as continuous, that is, without a suffix.
        const int32_t type = p.xTypes != nullptr ? p.xTypes[j] : 0;
        const char* kind = type == 1 ? "  (integer variable)" : type == 2 ? "  (binary variable)" : "";
        if (p.xNames != nullptr && p.xNames[j] != nullptr) {
            logPrintf(ctx, "%25s = %19.11e%s\n", p.xNames[j], p.x[j], kind);
        } else {
            logPrintf(ctx, "x[%8d] = %19.11e%s\n", j, p.x[j], kind);
        }
    }
    logPrintf(ctx, "\n");
}

}  // namespace

// Prints one family in a form chosen by outlev. Up to 3 it is a single line with the tree's
// generated and added counts; above that come two lines, five root figures and then four tree
// figures. The header in printFinalReport switches at the same level, so the two conditions must
// change together.
void printCutStatisticsLine(QX_context* ctx, int32_t family, const Data& data) {
    const MachineGlobalData::CutStatistics& b = data.cut_statistics[static_cast<size_t>(family)];
    const std::string label = std::string(cutFamilyName(family)) + " cuts";
    if (ctx->opt.outlev <= 3) {
        logPrintf(ctx, "%-35s =  %s\n", label.c_str(), joined({number(b.tree_generated), number(b.tree_added)}).c_str());
        return;
    }
    // The generated, added and end figures are plain counts, while the in and active figures are
    // averages per root relaxation solve: a root_in of 12 over 4 solves prints as 3.000000.
    const std::string root = joined({number(b.root_generated), number(b.root_added),
                                     average(b.root_in, data.root_relaxation_solves),
                                     average(b.root_active, data.root_relaxation_solves), number(b.root_active_end)});
    // The tree averages divide by the node relaxation solves instead, so root solves do not dilute
    // them.
    const std::string tree = joined({number(b.tree_generated), number(b.tree_added),
                                     average(b.tree_in, data.node_relaxation_solves),
                                     average(b.tree_active, data.node_relaxation_solves)});
    // The blanks that open the second line stand in for the label and the equals sign, which
    // places the tree figures under the root figures.
    logPrintf(ctx, "%-35s =  %s\n                                       %s\n", label.c_str(), root.c_str(), tree.c_str());
}

// Takes the result values and evaluation counts from the context and the search counters from the
// final time stamp. The incumbent must already be written back, because the objective value and
// the vectors are read from the context.
void printFinalReport(QX_context* ctx, const Data& data, int64_t restarts) {
    const QxOptions& o = ctx->opt;
    const QxMinlpFields& mip = ctx->mip;
    logPrintf(ctx, "\nFinal Statistics for MIP\n------------------------\n");
    logPrintf(ctx, "Final objective value               =");
    // Without an incumbent the value stays blank here and the gap below is shown as Infinity,
    // since the context then has no solution to measure.
    if (mip.mipIncumbentFound) {
        logPrintf(ctx, "  %.14e\n", ctx->prob.objValue);
    } else {
        logPrintf(ctx, "\n");
    }
    logPrintf(ctx, "Final bound value                   =  %.14e\n", mip.mipRelaxBound);
    logPrintf(ctx, "Final optimality gap (abs / rel)    =");
    if (mip.mipIncumbentFound) {
        const double percent = 100.0 * mip.mipRelGap;
        logPrintf(ctx, "  %.2e / %.2e", mip.mipAbsGap, mip.mipRelGap);
        // Keeps the percentage readable. A relative gap of 0.0123 prints as 1.23%, while one of
        // 2e5 is 2e7 percent and switches to exponent form. A NaN fails the comparison and also
        // takes the exponent form.
        if (std::fabs(percent) <= 1e6) {
            logPrintf(ctx, " (%.2f%%)\n", percent);
        } else {
            logPrintf(ctx, " (%.2e%%)\n", percent);
        }
    } else {
        logPrintf(ctx, "  Infinity\n");
    }
    logPrintf(ctx, "# of root cutting plane rounds      =  %d\n", static_cast<int>(data.root_cut_rounds));
    logPrintf(ctx, "# of restarts                       =  %d\n", static_cast<int>(restarts));
    // The node count comes from the context, but the time beside it from the search data.
    logPrintf(ctx, "# of nodes processed                =  %d (%.3fs)\n", mip.mipNumNodes, data.node_seconds);
    // The line appears for branching rules 2 and 3 alone.
    if (o.mip_branchrule == 2 || o.mip_branchrule == 3) {
        logPrintf(ctx, "# of strong branching evaluations   =  %d (%.3fs)\n",
                  static_cast<int>(data.strong_branching_evaluations), data.strong_branching_seconds);
    }
    logPrintf(ctx, "# of function evaluations           =  %d (%.3fs)\n", ctx->numFCevals,
              static_cast<double>(wallTotal(ctx, QX_WALL_EVAL_FC)));
    logPrintf(ctx, "# of gradient evaluations           =  %d (%.3fs)\n", ctx->numGAevals,
              static_cast<double>(wallTotal(ctx, QX_WALL_EVAL_GA)));
    logPrintf(ctx, "# of hessian evaluations            =  %d (%.3fs)\n", ctx->numHevals,
              static_cast<double>(wallTotal(ctx, QX_WALL_EVAL_H)));
    logPrintf(ctx, "# of hessian-vector evaluations     =  %d\n", ctx->numHVevals);
    // Adds the two solve counters of the context into one figure.
    logPrintf(ctx, "# of subproblems processed          =  %d (%.3fs)\n", mip.mipNumSolves + mip.mipNumLpSolves,
              static_cast<double>(wallTotal(ctx, QX_WALL_MIP_SUBPROBLEMS)));
    // These are elapsed times of the timers for the whole mixed-integer run, unlike the
    // accumulated slots that wallTotal reads.
    const double wall = ctx->timers != nullptr ? timerElapsedWall(ctx->timers, QX_WALL_MIP) : 0.0;
    const double cpu = ctx->timers != nullptr ? timerElapsedCpu(ctx->timers, QX_CPU_MIP) : 0.0;
    logPrintf(ctx, "Total program time (secs)           =  %.5f (%.3f CPU time)\n", wall, cpu);
    logPrintf(ctx, "Time spent in evaluations (secs)    =  %.5f\n", static_cast<double>(wallTotal(ctx, QX_WALL_EVAL_TOTAL)));
    logPrintf(ctx, "\n");

    // The column titles have to match the figures and their order in printCutStatisticsLine.
    if (o.outlev > 3) {
        logPrintf(ctx, "Cuts statistics   - root: gen / add / in / act / end\n");
        logPrintf(ctx, "---------------   - tree: gen / add / in / act \n\n");
    } else {
        logPrintf(ctx, "Cuts statistics (gen / add)\n---------------------------\n");
    }
    // Families switched off are skipped, so a missing line means the option was 0, not that no
    // cuts were found.
    for (const FamilyRow& row : kReportOrder) {
        if (o.*row.option != 0) printCutStatisticsLine(ctx, row.family, data);
    }
    logPrintf(ctx, "\n");

    logPrintf(ctx, "Heuristics statistics (calls / successes / time)\n");
    logPrintf(ctx, "------------------------------------------------\n");
    for (const HeuristicRow& row : kHeuristicRows) {
        // A heuristic that is on but was not called still gets its line, with zero counts.
        if (!heuristicOn(o, row.heuristic)) continue;
        const MachineGlobalData::HeuristicRecord& r = data.heuristics[static_cast<size_t>(row.heuristic)];
        logPrintf(ctx, row.format, static_cast<int>(r.calls), static_cast<int>(r.successes), r.seconds);
    }
    logPrintf(ctx, "\n");
    // Prints nothing unless outlev is 5 or 6, so the closing rule normally follows the heuristics
    // directly.
    printVectors(ctx);
    logPrintf(ctx, "===========================================================================\n\n");
}

// Writes raw totals, where the text report shows averages for the active cuts; a reader of the
// summary has to divide by the solve counts for comparable figures. The values are cast because
// cJSON stores numbers as doubles.
void addCutStatisticsToJson(const MachineGlobalData::CutStatistics& b, cJSON* object) {
    cJSON_AddNumberToObject(object, "RootGenerated", static_cast<double>(b.root_generated));
    cJSON_AddNumberToObject(object, "RootAdded", static_cast<double>(b.root_added));
    cJSON_AddNumberToObject(object, "RootActive", static_cast<double>(b.root_active));
    cJSON_AddNumberToObject(object, "RootActiveEnd", static_cast<double>(b.root_active_end));
    cJSON_AddNumberToObject(object, "TreeGenerated", static_cast<double>(b.tree_generated));
    cJSON_AddNumberToObject(object, "TreeAdded", static_cast<double>(b.tree_added));
    cJSON_AddNumberToObject(object, "TreeActive", static_cast<double>(b.tree_active));
}

// Adds the NLPBB section to the solve summary. With no summary root there is nothing to attach it
// to and the call does nothing. nlpbbSolveWith passes in the restart count, so the summary and the
// text report show the same number.
void addSearchStatisticsToJson(QX_context* ctx, const Data& data, int64_t restarts) {
    cJSON* root = ctx->api.jsonRoot;
    if (root == nullptr) return;
    // cJSON attaches the new object to its parent, which then owns it, so nothing is freed here.
    cJSON* nlpbb = cJSON_AddObjectToObject(root, "NLPBB");
    cJSON_AddNumberToObject(nlpbb, "NumberOfNodes", ctx->mip.mipNumNodes);
    cJSON_AddNumberToObject(nlpbb, "HighestNodeDepth", static_cast<double>(data.max_depth));
    cJSON_AddNumberToObject(nlpbb, "NumberOfRestarts", static_cast<double>(restarts));
    cJSON* cuts = cJSON_AddObjectToObject(nlpbb, "Cuts");
    // The entries are positions in kReportOrder, not family numbers; the family is read from the
    // row.
    for (int k : kJsonOrder) {
        const FamilyRow& row = kReportOrder[k];
        if (ctx->opt.*row.option == 0) continue;
        // The family's object is created and attached in the argument itself, then filled by the
        // callee.
        addCutStatisticsToJson(data.cut_statistics[static_cast<size_t>(row.family)],
                               cJSON_AddObjectToObject(cuts, row.json_name));
    }
}

}  // namespace quarix
