// Reports and output files of a solve: the banner and the problem
// characteristics, the iteration log, the new-point file, the CSV statistics
// file, the final report with its termination messages, and the debug files
// of the barrier and active-set methods.
//
// Everything printed goes through logPrintf; only the file-opening failures
// and the debug-record allocation message go to standard error.
#pragma once

#include <cstdint>
#include <cstdio>

struct QX_context;
struct CpuInfo;
struct QxBarrierDebugState;
struct QxActiveSetDebugState;

// The open debug-file sets (the context holds one pointer to each).
enum {
    kBarrierDebugFileCount = 7,   // summary, step, barrier, normal, tangential, direct, profile
    kActiveSetDebugFileCount = 6  // summary, step, LP, EQP, active set, profile
};
enum { kDebugDirectFile = 5, kBarrierProfileFile = 6, kDebugLpFile = 2, kActiveSetProfileFile = 5 };
struct QxBarrierDebugLogs {
    FILE* files[kBarrierDebugFileCount];
};
struct QxActiveSetDebugLogs {
    FILE* files[kActiveSetDebugFileCount];
};

namespace quarix {

// ---- Shared pieces ---------------------------------------------------------
// Length of the release text that the reports read ("Quarix 13.2.0").
constexpr int kReleaseTextLength = 14;
// Writes the release text into buf (kReleaseTextLength + 1 bytes).
void releaseText(char* buf);
// The objective as the user sees it: divided by the objective scaling factor
// when scale is on, negated for a maximisation (the algorithms minimise a
// scaled objective).
double shownObjective(const QX_context* ctx, double objective);

// ---- Banner and problem characteristics -------------------------------------
void printBanner(QX_context* ctx);
// Counts the variables and constraints into ctx->pbCounts at every call and
// prints the "Problem Characteristics" block unless the context suppresses
// its reports or outlev is 0.
void printProblemCharacteristics(QX_context* ctx);

// ---- Iteration log -----------------------------------------------------------
// level is the caller's outlev; above 3 the fCount column is added.
void printIterHeader(QX_context* ctx, int level, int iteration, double objective,
                     double feasError);
// Line kinds of the iteration log: the outcome of the iteration the line
// reports (the barrier's iteration outcomes, same numbers). Only accepted
// steps print while the solve runs.
enum IterLineKind : int32_t {
    kIterLineAccepted = 1,   // a step was taken
    kIterLineTightened = 4   // the barrier parameter was tightened at the same point
};
// counts: the iteration number and the number of function evaluations.
void printIterLine(QX_context* ctx, int level, const unsigned* counts, unsigned cgIters,
                   int lineKind, double objective, double feasError, double optError,
                   double stepNorm);

// ---- New-point file ------------------------------------------------------------
// Writes the current point and multipliers to "quarix_newpoint.log"
// (newpoint 1 keeps the latest point only, 2 appends every point).
void writeNewpointFile(QX_context* ctx);

// ---- CSV statistics file ---------------------------------------------------------
void openCsvFile(QX_context* ctx);
void writeCsvHeader(QX_context* ctx);
// One record of the solved context's statistics to owner's stream.
void writeCsvRecord(QX_context* owner, QX_context* solved, int returnCode, double objective,
                    double absFeasError, double relFeasError, double absOptError,
                    double relOptError);
void closeCsvFile(QX_context* ctx);

// ---- Final report ------------------------------------------------------------------
// multipliers: the m constraint multipliers, then the n bound multipliers.
// The relative errors are the absolute ones divided by their references.
void printFinalSummary(QX_context* ctx, int writeCsv, int returnCode, int n, int m,
                       const double* x, double objective, double absFeasError,
                       double feasReference, double absOptError, double optReference,
                       const double* c, const double* multipliers, int printStatistics);
void printTerminationHints(QX_context* ctx);

// One row of the EXIT message table: the lines printed for the return codes
// codeLow..codeHigh in one situation (variant). Each line is a format with at
// most the arguments its kind names.
enum ExitArgKind { kExitArgNone, kExitArgInt, kExitArgDouble, kExitArgDoubleInt };
struct ExitLine {
    const char* format;
    ExitArgKind args;
};
struct ExitMessageRow {
    int codeLow;
    int codeHigh;
    int variant;
    ExitLine lines[4];  // ends at the first null format
};
// Variants of the codes whose message depends on the situation.
enum ExitVariant {
    kExitPlain = 0,
    // Return code 0.
    kExitMultistartOptimal = 1,
    kExitFstopMinimise = 2,
    kExitFstopMaximise = 3,
    kExitConvexOptimal = 4,
    kExitLocallyOptimal = 5,
    // xtol messages (-101, -201).
    kExitXtolOnce = 6,
    kExitXtolConsecutive = 7,
    // Infeasibility (-200, -202).
    kExitInfeasConvex = 8,
    kExitInfeasLocal = 9,
    kExitInfeasNoPresolve = 10,
    // Unboundedness (-300).
    kExitUnboundedLp = 11,
    kExitUnboundedObjrange = 12
};
// The row of the table for the code in that variant; the unknown-code row
// when there is none.
const ExitMessageRow& findExitMessage(int code, int variant);

// ---- Debug files ----------------------------------------------------------------
// The start-point values that the start rows of the barrier files show.
struct QxBarrierStartValues {
    double feasError;     // PrimFeas of the summary and step rows
    double mu;            // barrier parameter (summary and barrier subproblem rows)
    double delta;         // trust-region radius (step row)
    double barObjective;  // barrier subproblem and tangential rows
    double barFeasError;
    double maxLambda;     // largest multiplier magnitude (barrier subproblem row)
    double penalty;       // last value of the barrier subproblem row
};
// The start-point values that the start rows of the active-set files show.
struct QxActiveSetStartValues {
    double feasError;
    double nu;            // penalty parameter (summary row)
};

// Open the file set when debug is 1 and outlev at least 1. Return 1 when the
// files are open or not wanted, 0 on failure with the return code set in
// the context (-503, -505).
int openBarrierDebugLogs(QX_context* ctx);
int openActiveSetDebugLogs(QX_context* ctx);

// Title, caption, column header and start row of files 0 to 4.
void printBarrierSummaryHeader(QX_context* ctx, const QxBarrierDebugState* state,
                               int startIteration, double startObjective,
                               const QxBarrierStartValues& start);
void printActiveSetSummaryHeader(QX_context* ctx, const QxActiveSetDebugState* state,
                                 int startIteration, double startObjective,
                                 const QxActiveSetStartValues& start);

// One row per file for the current iteration.
void printBarrierIterDebug(QX_context* ctx, const QxBarrierDebugState* state);
void printActiveSetIterDebug(QX_context* ctx, const QxActiveSetDebugState* state);

// Closing report to the profile file; then every file of the set is closed
// and the record released. Nothing happens unless debug is 1, outlev at
// least 1 and the set exists.
void printBarrierTimings(QX_context* ctx);
void printActiveSetTimings(QX_context* ctx);
void printCpuInfo(const CpuInfo* cpu, FILE* stream);
void printTimingSummary(QX_context* ctx, FILE* stream);

// Close one file set (every stream that is open) and release its record.
void closeBarrierDebugSet(QX_context* ctx);
void closeActiveSetDebugSet(QX_context* ctx);
// Closes both file sets without a report (a solve that ended early leaves
// them open) and releases the records.
void closeDebugFiles(QX_context* ctx);

}  // namespace quarix
