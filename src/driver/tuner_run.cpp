// The tuner's run: the tuned set and run record, the summary files, the
// opening lines, the team (at most one thread per combination) and the
// final check.
//
// The children and their copies of the model are made here in the calling
// thread, before the team starts; the workers catch everything: no
// exception crosses the parallel region.
#include <algorithm>
#include <new>

#include "context/context.h"
#include "context/solve_status.h"
#include "driver/tuner_run.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

const char* const kSummaryLog = "quarix_tuner_summary.log";
const char* const kSummaryCsv = "quarix_tuner_summary.csv";

FILE* openSummaryFile(QX_context* ctx, const char* name) {
    FILE* f = msOpenOutputFile(ctx, name, ctx->opt.outappend == kOptionOn);
    if (f == nullptr) logPrintf(ctx, "*** Could not open '%s' for output.\n", name);
    return f;
}

void openSummaryFiles(TunerRun& run) {
    QX_context* ctx = run.ctx;
    if (ctx->opt.tuner_outsub == 0 || ctx->opt.outlev == 0) return;
    run.summaryLog = openSummaryFile(ctx, kSummaryLog);
    if (run.summaryLog != nullptr) {
        std::fputs("Quarix Tuner Summary\n--------------------\n\n", run.summaryLog);
        std::fflush(run.summaryLog);
    }
    run.summaryCsv = openSummaryFile(ctx, kSummaryCsv);
    if (run.summaryCsv != nullptr) {
        std::fputs("Quarix Tuner Summary\n\n", run.summaryCsv);
        std::fflush(run.summaryCsv);
    }
}

void printOpening(TunerRun& run, int size) {
    QX_context* ctx = run.ctx;
    if (run.set == ctx->par.tuner)
        logPrintf(ctx, "\nQuarix Tuner using options file %s to tune.\n",
                  ctx->opt.tuner_optionsfile != nullptr ? ctx->opt.tuner_optionsfile : "");
    else
        logPrintf(ctx, "\nQuarix Tuner using default tuning options.\n");
    logPrintf(ctx, "Quarix Tuner will explore up to %lld option combinations.\n",
              static_cast<long long>(run.st.combinations));
    if (size == 1) logPrintf(ctx, "Quarix running Tuner with 1 thread.\n\n");
    else logPrintf(ctx, "Quarix running Tuner in parallel with %i threads.\n\n", size);
    tunerPrintHeader(run);
}

// A larger team would only build idle copies of the model.
int teamSize(const TunerRun& run) {
    const int threads = run.ctx->numThreadsInUse > 0 ? run.ctx->numThreadsInUse : 1;
    return static_cast<int>(std::min<int64_t>(threads, run.st.combinations));
}

// A worker's failure ends the run with -600 (resources) or the fatal code
// it carried.
void guardedPass(TunerRun& run, SubsolveThread& th, int64_t k) {
    guardedSubsolvePass([&] { tunerOnePass(run, th, k); },
                        [&](int code) {
                            __atomic_store_n(&run.ctx->returnCode, code, __ATOMIC_RELAXED);
                            tunerStopRun(run);
                        });
}

// The team's run; false when its resources could not be had.
bool runTeam(TunerRun& run, double startObjective) {
    QX_context* ctx = run.ctx;
    SubsolveTeam team;
    allowNestedRegions();
    const int size = teamSize(run);
    for (int k = 0; k < size; ++k)
        if (team.add(ctx, run.sizes, startObjective, tunerSubsolvePuts, kCreatorTuner, run.mipModel) == nullptr)
            return false;
    runSubsolveTeam(
        team, run.st.combinations, [&run](int n) { printOpening(run, n); },
        [&run](SubsolveThread& th, int64_t k) { guardedPass(run, th, k); });
    return true;
}

int endRun(QX_context* ctx) {
    ctx->solveStatus = kSolveEnded;
    return ctx->returnCode;
}

}  // namespace

TunerRun::~TunerRun() {
    releaseOptionsRecord(&st.bestOptions);
    if (summaryLog != nullptr) std::fclose(summaryLog);
    if (summaryCsv != nullptr) std::fclose(summaryCsv);
}

int tunerSolve(QX_context* ctx, double startObjective) {
    TunerRun run;
    run.ctx = ctx;
    try {
        if (tunerBuildSet(run) != 0) return endRun(ctx);
    } catch (const std::bad_alloc&) {
        ctx->returnCode = QX_RC_INTERNAL_ERROR;
        return endRun(ctx);
    }
    ctx->creatorStopFlag = 0;
    ctx->drv.tunerFeasible = 0;
    if (tunerCheckTermination(run, false) == 1) return endRun(ctx);
    openSummaryFiles(run);
    bool ready = false;
    try {
        ready = runTeam(run, startObjective);
    } catch (const std::bad_alloc&) {
        ready = false;
    }
    run.st.allHandedOut = 2;
    if (!ready) ctx->returnCode = QX_RC_INTERNAL_ERROR;
    else if (ctx->returnCode != QX_RC_INTERNAL_ERROR) tunerCheckTermination(run, true);
    return endRun(ctx);
}

}  // namespace quarix
