// The multi-algorithm driver's run: the run record, the team (at most one
// thread per algorithm), the table header and the final check that copies
// the best result into the calling context.
//
// The children and their copies of the model are made here in the calling
// thread, before the team starts; the workers catch everything: no
// exception crosses the parallel region.
#include <algorithm>
#include <new>

#include "context/context.h"
#include "context/solve_status.h"
#include "driver/ma_run.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

void printHeader(QX_context* ctx, int size) {
    if (size == 1) logPrintf(ctx, "\nQuarix running multiple algorithms with 1 thread.\n\n");
    else logPrintf(ctx, "\nQuarix running multiple algorithms in parallel with %i threads.\n\n", size);
    logPrintf(ctx, "   Alg      Status    Objective      FeasError   OptError   Real Time\n");
    logPrintf(ctx, "--------  --------- --------------  ----------  ---------- ----------\n");
}

// A larger team would only build idle copies of the model.
int teamSize(const QX_context* ctx) {
    const int threads = ctx->numThreadsInUse > 0 ? ctx->numThreadsInUse : 1;
    return std::min(threads, kMaSubsolves);
}

// A worker's failure ends the run with -600 (resources) or the fatal code
// it carried.
void stopRun(MultiAlgRun& run, int code) {
    __atomic_store_n(&run.ctx->returnCode, code, __ATOMIC_RELAXED);
    maStopRun(run);
}

void guardedPass(MultiAlgRun& run, SubsolveThread& th, int i) {
    try {
        multiAlgOnePass(run, th, i);
    } catch (const QxFatal& f) {
        stopRun(run, f.code);
    } catch (...) {
        stopRun(run, QX_RC_INTERNAL_ERROR);
    }
}

enum class StopRule { kNone, kFirstSolve, kOptimal, kFeasible, kAllDone, kTimeLimit };

StopRule firstRuleThatHolds(QX_context* ctx, const MultiAlgState* st) {
    const QxOptions& o = ctx->opt;
    if (o.ma_terminate == kMsTerminateAny && st->solvesCompleted >= 1) return StopRule::kFirstSolve;
    if (o.ma_terminate == kMsTerminateOptimal && st->optimalFound) return StopRule::kOptimal;
    if (o.ma_terminate == kMsTerminateFeasible && st->feasibleFound) return StopRule::kFeasible;
    if (o.ma_terminate != kMsTerminateAny && st->solvesCompleted >= kMaSubsolves) return StopRule::kAllDone;
    if (subsolveTimeLimitPassed(ctx, {QX_CPU_MULTIALG, QX_WALL_MULTIALG, o.ma_maxtime_cpu, o.ma_maxtime_real}))
        return StopRule::kTimeLimit;
    return StopRule::kNone;
}

const char* ruleMessage(StopRule rule) {
    switch (rule) {
        case StopRule::kFirstSolve: return "Multiple algorithms stopping after first completed solve.\n";
        case StopRule::kOptimal: return "Multiple algorithms stopping, found local optimal solution.\n";
        case StopRule::kFeasible: return "Multiple algorithms stopping, found feasible solution estimate.\n";
        case StopRule::kAllDone: return "Multiple algorithms stopping, all solves have completed.\n";
        case StopRule::kTimeLimit: return "Multiple algorithms stopping, reached time limit.\n";
        case StopRule::kNone: break;
    }
    return "";
}

}  // namespace

int maSubsolvePuts(const char* text, void* logRecord) { return subsolvePuts(text, logRecord, &QxOptions::ma_outsub); }

int maCheckTermination(QX_context* ctx, MultiAlgState* st) {
    const StopRule rule = firstRuleThatHolds(ctx, st);
    if (rule == StopRule::kNone) return 0;
    if (rule == StopRule::kTimeLimit && st->bestStatus != 0)
        st->bestStatus = ctx->drv.multiAlgFeasible != 0 ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS;
    if (ctx->opt.outlev > 1) logPrintf(ctx, "%s", ruleMessage(rule));
    copyBestIntoContext(ctx, *st);
    if (ctx->timers != nullptr) ctx->timers->wallTotal[QX_WALL_EVAL_TOTAL] = st->subsolveEvalTime;
    return 1;
}

int multiAlgSolve(QX_context* ctx, double startObjective) {
    if (ctx->opt.debug == kDebugExecution) logPrintf(ctx, "--- Debug: MA, entered multiAlgSolve\n");
    MultiAlgRun run;
    run.ctx = ctx;
    run.sizes = msSizes(ctx);
    ctx->creatorStopFlag = 0;
    ctx->drv.multiAlgFeasible = 0;
    SubsolveTeam team;
    bool ready = true;
    try {
        initDriverRunRecord(ctx, &run.st);
    } catch (const std::bad_alloc&) {
        ready = false;
    }
    if (ready && maCheckTermination(ctx, &run.st) == 0) {
        allowNestedRegions();
        const int size = teamSize(ctx);
        for (int k = 0; k < size && ready; ++k)
            ready = team.add(ctx, run.sizes, startObjective, maSubsolvePuts, kCreatorMultiAlgorithm, false) != nullptr;
        if (ready) {
            runSubsolveTeam(
                team, kMaSubsolves, [ctx](int n) { printHeader(ctx, n); },
                [&run](SubsolveThread& th, int64_t i) { guardedPass(run, th, static_cast<int>(i)); });
            if (ctx->returnCode != QX_RC_INTERNAL_ERROR) maCheckTermination(ctx, &run.st);
        }
    }
    if (!ready) ctx->returnCode = QX_RC_INTERNAL_ERROR;
    ctx->solveStatus = kSolveEnded;
    return ctx->returnCode;
}

}  // namespace quarix
