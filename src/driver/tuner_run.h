// The tuner: one sub-solve per combination of values of the tuned options,
// the best result kept (for a continuous model the fastest locally optimal
// one) and copied into the calling context, statistics per option value
// and the summary files.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/driver.h"
#include "driver/subsolve_team.h"
#include "params/params.h"
#include "params/tuner_lists.h"

namespace quarix {

// What the runs of one option value gathered.
struct TunerValueStats {
    double wallTime = 0.0;
    double fcEvals = 0.0;
    double iterations = 0.0;
    double optimal = 0.0;
    double feasible = 0.0;
    double relGap = 0.0;
    int32_t runs = 0;
    int32_t nodes = 0;
};

struct TunerState : DriverRunRecord {
    int32_t allHandedOut = 0;   // 2 once the team has finished
    int64_t combinations = 1;   // N, the combinations to run
    int64_t feasibleSolves = 0;
    double bestWallTime = -1.0;
    int64_t bestSolveNumber = 0;
    OptionRecord bestOptions{};  // the options of the best solve
    double bestRelaxBound = DBL_MAX;
    double bestAbsGap = DBL_MAX;
    double bestRelGap = DBL_MAX;
    int32_t bestNodes = 0;
    int32_t bestSubsolves = 0;
};

// What a finished sub-solve measured besides its error measures.
struct TunerMeasures {
    double wallTime = DBL_MAX;
    double cpuTime = DBL_MAX;
    int32_t fcEvals = 0;
    int32_t iterations = 0;
    // Of a mixed-integer run.
    int32_t nodes = 0;
    int32_t subsolves = 0;
    double relGap = DBL_MAX;
    double absGap = DBL_MAX;
    double relaxBound = DBL_MAX;
};

struct TunerRun {
    TunerRun() = default;
    ~TunerRun();
    TunerRun(const TunerRun&) = delete;
    TunerRun& operator=(const TunerRun&) = delete;

    QX_context* ctx = nullptr;
    TunerState st;
    MsSizes sizes{};
    bool mipModel = false;  // the model has integer variables
    bool mipRun = false;    // ... and is solved by a method other than the mixed-integer SQP one
    // The tuned set: the context's tuner-file lists, or the default set
    // built for this run.
    const QxTunerLists* set = nullptr;
    std::unique_ptr<QxTunerLists> defaultSet;
    std::vector<std::vector<TunerValueStats>> stats;  // per tuned option and value
    FILE* summaryLog = nullptr;
    FILE* summaryCsv = nullptr;
    std::atomic<int> done{0};
    std::mutex statsLock;   // the record's sums
    std::mutex outputLock;  // screen row and both summary files
    std::mutex resultLock;  // judgement, best result, value statistics, stop rule
};

// ---- The tuned set (tuner_set.cpp) ------------------------------------------
// Prepares the run record and its tuned set: the context's tuner-file
// lists when a file was loaded, else the default set for the model and the
// options. 0, or -1 after the overflow error (return code -525).
int tunerBuildSet(TunerRun& run);
// Value index of tuned option j in combination k.
int64_t tunerValueIndex(const QxTunerEntry& e, int64_t k);
// Whether tuned option e with value v is set on a child solving with
// algorithm a; withHessopt applies the rule of the quasi-Newton choices.
bool tunerOptionApplied(const QxTunerEntry& e, double v, int32_t a, bool withHessopt);
// Prepares the child for combination k and gives its algorithm; 1 when the
// combination repeats the previous one and is skipped, else 0.
int tunerApplyCombination(TunerRun& run, QX_context* child, int64_t k, int32_t* algorithm);

// ---- A combination (tuner_pass.cpp) -------------------------------------------
void tunerOnePass(TunerRun& run, SubsolveThread& th, int64_t k);
// Judges the result of solve number P (algorithm a), keeps the best and
// adds to the value statistics. The caller holds the result lock.
void tunerBestUpdate(TunerRun& run, SubsolveThread& th, int64_t P, int32_t a, const SubsolveResult& res,
                     const TunerMeasures& m);
// Ends the run: done flag, stop flag and solve status 5.
void tunerStopRun(TunerRun& run);
int tunerSubsolvePuts(const char* text, void* logRecord);

// ---- Output and the end of the run (tuner_report.cpp) --------------------------
// The table header on the screen and in the summary files.
void tunerPrintHeader(TunerRun& run);
// The row of solve number P on the screen and in the summary files.
void tunerPrintRow(TunerRun& run, int64_t P, int r, double objective, const SubsolveResult& res,
                   const TunerMeasures& m);
// The first stop rule that holds now; allHandedOut: the team has finished.
DriverStopRule tunerStopRule(TunerRun& run, bool allHandedOut);
// 1 after finishing the run (the best result copied into the context and
// the final report), else 0; withFiles writes the summary files too.
int tunerCheckTermination(TunerRun& run, bool withFiles);
// The final report of a mixed-integer run (screen and summary CSV).
void tunerMipSummary(TunerRun& run);

}  // namespace quarix
