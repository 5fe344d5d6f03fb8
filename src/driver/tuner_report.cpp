// The tuner's output: the table header and rows on the screen and in the
// summary files, the final check that copies the best result into the
// context, the closing report and the summary tables of the value
// statistics.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "context/context.h"
#include "api/model.h"
#include "driver/tuner_run.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// One destination of the tuner's text: the context's output or a file
// (nothing for a file that is not open).
class Sink {
public:
    // The sink does not own the file: copies are passed by value and nothing here closes it.
    static Sink screen(QX_context* ctx) { return Sink(ctx, nullptr); }
    static Sink file(FILE* f) { return Sink(nullptr, f); }
    bool open() const { return ctx_ != nullptr || file_ != nullptr; }
    // The format is argument 2 because the implicit object is argument 1. One call carries at most
    // 511 characters and the rest is cut, so long rows are written in pieces. The finished text is
    // passed on through "%s", which keeps a percent sign in it from being read as a conversion.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!open()) return;
        char buffer[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        if (ctx_ != nullptr) logPrintf(ctx_, "%s", buffer);
        else std::fputs(buffer, file_);
    }
    void flush() {
        if (file_ != nullptr) std::fflush(file_);
    }

private:
    // At most one of the two pointers is set. Both null is the closed sink, on which print does
    // nothing, so callers need not test for a missing file.
    Sink(QX_context* ctx, FILE* f) : ctx_(ctx), file_(f) {}
    QX_context* ctx_;
    FILE* file_;
};

// Rows of the continuous layout: a continuous model, or a mixed-integer
// one solved by the mixed-integer SQP method.
const char* const kHeaderContinuous = "  Solve   Status   Objective      FeasError   OptError  #FuncEvals  Real Time";
// The dashes have to match the widths of the row format in tunerPrintRow: an error column there is
// a space and 11 characters, here two spaces and 10 dashes, 12 either way.
const char* const kDashesContinuous = "--------  ------ --------------  ----------  ---------- ---------- ----------";
const char* const kHeaderMip = "  Solve   Status    Objective       Relaxation    Obj. gap    #Nodes    Real Time";
const char* const kDashesMip = "--------  ------ ---------------  -------------  ---------- ---------- ----------";
const char* const kLongDashes = "\n===============================================================================\n";

const char* const kSummaryDashes =
    "---------------------------------------------------------------------------------------\n";
// Widths follow the summary rows: 32 for name and value, 10 for the runs, 9 for the percentage and
// 36 for three averages, 87 in all.
const char* const kSummaryOptionDashes =
    "--------------------  ----------  --------  -------  ----------  ----------  ----------\n";
const char* const kMipSummaryDashes =
    "--------------------------------------------------------------------------------------------------\n";
const char* const kMipSummaryOptionDashes =
    "--------------------  ----------  --------  -------  ---------  ----------  ----------  ----------\n";

// List values are held as doubles whatever the option's type; type 2 prints in exponent form, the
// others as integers, so 3.0 shows as 3.
void printValue(Sink& out, const QxTunerEntry& e, double v) {
    if (e.type == 2) out.print("%20s  %10.2e", e.name, v);
    else out.print("%20s  %10d", e.name, static_cast<int>(v));
}

void printCsvValue(Sink& out, const QxTunerEntry& e, double v) {
    if (e.type == 2) out.print("%s,%10.2e,", e.name, v);
    else out.print("%s,%d,", e.name, static_cast<int>(v));
}

bool linsolverInternal(const QxTunerEntry& e, double v) {
    return std::string(e.name) == "linsolver" && v == kLinsolverInternal;
}

// The formats of the rows of a continuous summary: the table on the screen
// and in the summary log, or the summary CSV.
struct RowFormats {
    // Selects printCsvValue, which ends each field with a comma, over the padded printValue.
    bool csv;
    bool optionDashes;    // a dash line before each option's rows
    bool skipInternal;    // leave out the rows of linsolver 1 (the screen)
    // These strings are used as printf formats, and their conversions must fit the arguments in
    // continuousRows: an integer for runs, one double for percent, three doubles for averages
    // (iterations, evaluations, time). The two "no" strings are printed as plain text.
    const char* runs;
    const char* percent;
    const char* noPercent;
    const char* averages;
    const char* noAverages;
};

// The initialisers are positional and must follow the order of the fields. The placeholders are as
// wide as the numbers they replace, 9 characters for the percentage and 36 for the averages, so
// the columns stay aligned.
const RowFormats kTableRows{false, true, false, "  %8d", "  %7.2f", "   ------", "  %10.1f  %10.1f  %10.3f\n",
                            "      ------      ------      ------\n"};
// The placeholders keep the commas, so a value that never ran still gives seven fields, the last
// four empty.
const RowFormats kCsvRows{true, false, false, "%d,", "%7.2f,", ",", "%10.1f,%10.1f,%10.3f\n", ",,\n"};

// The averages are over optimal solves, since addValueStatistics sums only those. With 8 runs, 6
// of them optimal and 120 iterations summed, the row shows 75.00 percent and 20.0 iterations.
void continuousRows(TunerRun& run, Sink& out, const RowFormats& f) {
    const QxTunerLists& set = *run.set;
    for (int j = 0; j < set.numEntries; ++j) {
        const QxTunerEntry& e = set.entries[j];
        if (f.optionDashes) out.print("%s", kSummaryOptionDashes);
        for (int64_t t = 0; t < e.valueCount; ++t) {
            if (f.skipInternal && linsolverInternal(e, e.values[t])) continue;
            const TunerValueStats& s = run.stats[static_cast<size_t>(j)][static_cast<size_t>(t)];
            if (f.csv) printCsvValue(out, e, e.values[t]);
            else printValue(out, e, e.values[t]);
            out.print(f.runs, s.runs);
            // A value can have no runs, for example when the run stopped before its combinations
            // were solved; the tests here and below avoid a division by zero.
            if (s.runs > 0) out.print(f.percent, s.optimal * 100.0 / s.runs);
            else out.print("%s", f.noPercent);
            if (s.optimal > 0.0)
                out.print(f.averages, s.iterations / s.optimal, s.fcEvals / s.optimal, s.wallTime / s.optimal);
            else out.print("%s", f.noAverages);
        }
    }
    out.flush();
}

// The summary table of a continuous run: screen (without the rows of
// linsolver 1) or the summary log (every row).
void continuousTable(TunerRun& run, Sink out, bool screen) {
    if (!out.open()) return;
    out.print("Summary Statistics\n");
    out.print("%s", kSummaryDashes);
    out.print("                                            Percent     Average     Average     Average\n");
    out.print("    Option Name          Value      #Runs   Optimal      #Iters  #FuncEvals        Time\n");
    // A copy, because the shared constant must stay unchanged while the screen and the log differ
    // in this one flag.
    RowFormats f = kTableRows;
    f.skipInternal = screen;
    continuousRows(run, out, f);
    out.print("%s", kSummaryDashes);
    out.flush();
}

// The summary goes into the same CSV as the rows of the solves, set apart by a blank line. The
// flush is left to continuousRows.
void continuousCsv(TunerRun& run, Sink out) {
    if (!out.open()) return;
    out.print("\n");
    out.print("Summary Statistics\n");
    out.print("Option Name,Value,#Runs,Percent Optimal,Average #Iters,Average #FuncEvals,Average Time\n");
    continuousRows(run, out, kCsvRows);
}

// Prints the settings saved with the best result, not the context's current options.
void printSettings(TunerRun& run) {
    QX_context* ctx = run.ctx;
    logPrintf(ctx, "Tuner non-default option settings for this solve are:\n");
    const int32_t l2norms = ctx->model != nullptr ? ctx->model->numL2norms : 0;
    printOptionValuesOf(ctx, &run.st.bestOptions, l2norms);
}

void printUnable(QX_context* ctx) { logPrintf(ctx, "\nTuner was unable to find a locally optimal solution.\n"); }

// The line is itself the format and must hold exactly one %lld, for the solve number.
void reportBest(TunerRun& run, const char* line) {
    logPrintf(run.ctx, line, static_cast<long long>(run.st.bestSolveNumber));
    printSettings(run);
}

void closingReport(TunerRun& run, bool withFiles) {
    QX_context* ctx = run.ctx;
    const TunerState& st = run.st;
    switch (ctx->opt.tuner_terminate) {
        case kMsTerminateAny:
            // One judged solve is enough to name a best solve, because tunerBestUpdate always
            // keeps the first result.
            if (st.solvesCompleted >= 1) reportBest(run, "\nThe first completed optimization was performed by Solve %lld\n");
            else printUnable(ctx);
            return;
        case kMsTerminateOptimal:
            if (st.optimalFound) reportBest(run, "\nThe first locally optimal solution was found by Solve %lld\n");
            else printUnable(ctx);
            return;
        case kMsTerminateFeasible:
            if (st.feasibleFound && !run.mipRun)
                reportBest(run, "\nThe first feasible solution estimate was found by Solve %lld\n");
            else printUnable(ctx);
            return;
        case kMsTerminateNone:
            break;
        default:
            printUnable(ctx);
            return;
    }
    // Only kMsTerminateNone gets this far; the other settings have returned above. A mixed-integer
    // run needs just a feasible result for its summary, while a continuous one needs an optimal
    // result, since its averages are taken over optimal solves.
    if (run.mipRun && st.feasibleFound) {
        tunerMipSummary(run);
        return;
    }
    if (!st.optimalFound) {
        printUnable(ctx);
        return;
    }
    reportBest(run, "\nThe fastest locally optimal solution was found by Solve %lld\n");
    logPrintf(ctx, "\n");
    continuousTable(run, Sink::screen(ctx), true);
    if (!withFiles) return;
    if (run.summaryLog != nullptr) {
        Sink log = Sink::file(run.summaryLog);
        log.print("\n");
        continuousTable(run, log, false);
    }
    continuousCsv(run, Sink::file(run.summaryCsv));
}

// The string end decides the layout: a newline closes the line on the screen, while " | " in the
// summary log lets the option names follow on the same line.
void headerTo(TunerRun& run, Sink out, const char* end, bool withOptions) {
    if (!out.open()) return;
    const bool mip = run.mipRun;
    const QxTunerLists& set = *run.set;
    out.print("%s%s", mip ? kHeaderMip : kHeaderContinuous, end);
    if (withOptions) {
        for (int j = 0; j < set.numEntries; ++j) {
            const char* name = set.entries[j].name;
            // Names of up to 10 characters are padded to 12 columns to stand over the "%12d "
            // values; longer names are cut at 12 characters.
            if (std::string(name).size() <= 10) out.print("%12s ", name);
            else out.print("%.12s ", name);
        }
        out.print("\n");
    }
    out.print("%s%s", mip ? kDashesMip : kDashesContinuous, end);
    if (withOptions) {
        for (int j = 0; j < set.numEntries; ++j) out.print("------------ ");
        out.print("\n");
    }
    out.flush();
}

// A row of a summary file: the row text, then the value of every tuned
// option in the combination of solve P.
void printCombination(TunerRun& run, Sink out, const char* row, int64_t P, const char* intFormat,
                      const char* doubleFormat) {
    if (!out.open()) return;
    out.print("%s", row);
    const QxTunerLists& set = *run.set;
    for (int j = 0; j < set.numEntries; ++j) {
        const QxTunerEntry& e = set.entries[j];
        // The value is worked out again from the solve number with the same mapping as the
        // statistics, so nothing has to be stored per combination. It is listed whether or not
        // tunerOptionApplied holds for it.
        const double v = e.values[tunerValueIndex(e, P - 1)];
        if (e.type == 2) out.print(doubleFormat, v);
        else out.print(intFormat, static_cast<int>(v));
    }
    out.print("\n");
    // Flushing after each row keeps the finished rows in the file if the process ends early.
    out.flush();
}

}  // namespace

// Two things can end a full run: as many results as combinations, or the caller's word that all
// were handed out. The second is needed because a pass whose combination could not be applied adds
// no result, so with 12 combinations and one skipped the count stays at 11.
DriverStopRule tunerStopRule(TunerRun& run, bool allHandedOut) {
    QX_context* ctx = run.ctx;
    const QxOptions& o = ctx->opt;
    const TunerState& st = run.st;
    const SubsolveLimits limits{QX_CPU_TUNER, QX_WALL_TUNER, o.tuner_maxtime_cpu, o.tuner_maxtime_real};
    return driverStopRule({o.tuner_terminate, st.solvesCompleted, st.optimalFound, st.feasibleFound,
                           st.solvesCompleted >= st.combinations || allHandedOut,
                           subsolveTimeLimitPassed(ctx, limits)});
}

void tunerPrintHeader(TunerRun& run) {
    headerTo(run, Sink::screen(run.ctx), "\n", false);
    headerTo(run, Sink::file(run.summaryLog), " | ", true);
    Sink csv = Sink::file(run.summaryCsv);
    if (!csv.open()) return;
    // Each field, the last included, ends with a comma, as in the rows, so header and rows have
    // the same number of columns.
    csv.print("%s", run.mipRun ? "Solve,Status,Objective,Relaxation,IntGap,#Nodes,Realtime,"
                               : "Solve,Status,Objective,FeasError,OptError,#FuncEvals,Real Time,");
    const QxTunerLists& set = *run.set;
    for (int j = 0; j < set.numEntries; ++j) csv.print("%s,", set.entries[j].name);
    csv.print("\n");
    csv.flush();
}

// Called before the result is judged and without resultLock, so rows appear in the order the
// threads reach the output lock, and a row may belong to a result that is then dropped because the
// run has ended.
void tunerPrintRow(TunerRun& run, int64_t P, int r, double objective, const SubsolveResult& res,
                   const TunerMeasures& m) {
    const long long p = static_cast<long long>(P);
    char row[256];
    char csvRow[256];
    if (run.mipRun) {
        std::snprintf(row, sizeof row, "%8lld  %6d  %14.6e  %13.6e  %10.3e %10d %10.3f", p, r, objective,
                      m.relaxBound, m.relGap, m.nodes, m.wallTime);
        std::snprintf(csvRow, sizeof csvRow, "%lld,%d,%14.6e,%14.6e,%11.3e,%u,%10.3f,", p, r, objective,
                      m.relaxBound, m.relGap, static_cast<unsigned>(m.nodes), m.wallTime);
    } else {
        std::snprintf(row, sizeof row, "%8lld  %6d %14.6e %11.3e %11.3e %10u %10.3f", p, r, objective, res.feasAbs,
                      res.optAbs, static_cast<unsigned>(m.fcEvals), m.wallTime);
        std::snprintf(csvRow, sizeof csvRow, "%lld,%d,%14.6e,%11.3e,%11.3e,%u,%10.3f,", p, r, objective,
                      res.feasAbs, res.optAbs, static_cast<unsigned>(m.fcEvals), m.wallTime);
    }
    // The texts are formatted beforehand in local buffers. One lock covers all three destinations,
    // so rows of different threads do not mix and the screen, log and CSV list them in the same
    // order.
    std::lock_guard<std::mutex> lock(run.outputLock);
    logPrintf(run.ctx, "%s\n", row);
    // The same separator as in the log's header line, so the option values start under their
    // names.
    const std::string logRow = std::string(row) + " | ";
    printCombination(run, Sink::file(run.summaryLog), logRow.c_str(), P, "%12d ", "%12.2e ");
    printCombination(run, Sink::file(run.summaryCsv), csvRow, P, "%d,", "%12.2e,");
}

// Returns 0 and changes nothing while no stop rule holds; otherwise it moves the best result and
// the summed counts into the context, prints the closing report and returns 1.
int tunerCheckTermination(TunerRun& run, bool withFiles) {
    QX_context* ctx = run.ctx;
    TunerState& st = run.st;
    const DriverStopRule rule = tunerStopRule(run, st.allHandedOut == 2);
    if (rule == DriverStopRule::kNone) return 0;
    // An optimal best result keeps its code 0 even when time ran out. This has to come before
    // copyBestIntoContext, which takes the context's return code from bestStatus.
    if (rule == DriverStopRule::kTimeLimit && st.bestStatus != 0)
        st.bestStatus = ctx->drv.tunerFeasible != 0 ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS;
    if (ctx->opt.outlev > 1) printDriverStop(ctx, "Tuner", rule);
    copyBestIntoContext(ctx, st);
    QXL_timers* t = ctx->timers;
    // copyBestIntoContext leaves the evaluation time to its caller; here it becomes the sum over
    // the children.
    if (t != nullptr) t->wallTotal[QX_WALL_EVAL_TOTAL] = st.subsolveEvalTime;
    if (run.mipRun) {
        ctx->mip.mipRelaxBound = st.bestRelaxBound;
        ctx->mip.mipAbsGap = st.bestAbsGap;
        ctx->mip.mipRelGap = st.bestRelGap;
        ctx->mip.mipNumNodes = st.bestNodes;
        ctx->mip.mipNumSolves = st.bestSubsolves;
    }
    const double wall = t != nullptr ? timerElapsedWall(t, QX_WALL_TUNER) : 0.0;
    const double cpu = t != nullptr ? timerElapsedCpu(t, QX_CPU_TUNER) : 0.0;
    logPrintf(ctx, "Tuner total time (secs) =  %12.5f (%10.3f CPU time)\n", wall, cpu);
    closingReport(run, withFiles);
    logPrintf(ctx, "%s", kLongDashes);
    return 1;
}

void tunerMipSummary(TunerRun& run) {
    QX_context* ctx = run.ctx;
    Sink out = Sink::screen(ctx);
    Sink csv = Sink::file(run.summaryCsv);
    out.print("\nThe fastest locally %s solution was found by Solve %lld\n", run.st.optimalFound ? "optimal" : "feasible",
              static_cast<long long>(run.st.bestSolveNumber));
    printSettings(run);
    out.print("\n");
    out.print("Summary Statistics\n");
    out.print("%s", kMipSummaryDashes);
    out.print("                                            Percent    Percent     Average     Average     Average\n");
    out.print("    Option Name          Value      #Runs   Optimal   Feasible      ObjGap      #Nodes        Time\n");
    csv.print("OptionName,Value,#Runs,PercentOptimal,PercentFeasible,AveIntGap,AveNumNodes,AveTime\n");
    const QxTunerLists& set = *run.set;
    for (int j = 0; j < set.numEntries; ++j) {
        const QxTunerEntry& e = set.entries[j];
        out.print("%s", kMipSummaryOptionDashes);
        for (int64_t t = 0; t < e.valueCount; ++t) {
            const TunerValueStats& s = run.stats[static_cast<size_t>(j)][static_cast<size_t>(t)];
            const double v = e.values[t];
            printValue(out, e, v);
            printCsvValue(csv, e, v);
            out.print("  %8d", s.runs);
            csv.print("%d,", s.runs);
            // Tested apart from the feasible count below: a value may have run without any
            // feasible result, and then shows real percentages followed by placeholder averages.
            if (s.runs > 0) {
                out.print("  %7.2f  %9.2f", s.optimal * 100.0 / s.runs, s.feasible * 100.0 / s.runs);
                csv.print("%7.2f,%9.4f,", s.optimal * 100.0 / s.runs, s.feasible * 100.0 / s.runs);
            } else {
                out.print("   ------      ------");
                csv.print("0,0,");
            }
            // Gap, nodes and time were summed over feasible solves, so that count is the divisor,
            // also when few of them were optimal.
            if (s.feasible > 0.0) {
                out.print("  %10.3f  %10.1f  %10.3f\n", s.relGap / s.feasible, s.nodes / s.feasible,
                          s.wallTime / s.feasible);
                csv.print("%10.3f,%10.3f,%10.3f\n", s.relGap / s.feasible, s.nodes / s.feasible,
                          s.wallTime / s.feasible);
            } else {
                out.print(" %10s      ------      ------\n", "inf");
                // Three fields, as in the branch above, keep every CSV row at the eight columns of
                // its header.
                csv.print("NA,0,0\n");
            }
        }
    }
    csv.flush();
    out.print("%s", kMipSummaryDashes);
}

}  // namespace quarix
