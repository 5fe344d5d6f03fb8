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
void guardedPass(MultiAlgRun& run, SubsolveThread& th, int i) {
    guardedSubsolvePass([&] { multiAlgOnePass(run, th, i); },
                        [&](int code) {
                            __atomic_store_n(&run.ctx->returnCode, code, __ATOMIC_RELAXED);
                            maStopRun(run);
                        });
}

}  // namespace

int maSubsolvePuts(const char* text, void* logRecord) { return subsolvePuts(text, logRecord, &QxOptions::ma_outsub); }

DriverStopRule maStopRule(QX_context* ctx, const MultiAlgState& st) {
    const QxOptions& o = ctx->opt;
    const SubsolveLimits limits{QX_CPU_MULTIALG, QX_WALL_MULTIALG, o.ma_maxtime_cpu, o.ma_maxtime_real};
    return driverStopRule({o.ma_terminate, st.solvesCompleted, st.optimalFound, st.feasibleFound,
                           st.solvesCompleted >= kMaSubsolves, subsolveTimeLimitPassed(ctx, limits)});
}

int maCheckTermination(QX_context* ctx, MultiAlgState* st) {
    const DriverStopRule rule = maStopRule(ctx, *st);
    if (rule == DriverStopRule::kNone) return 0;
    if (rule == DriverStopRule::kTimeLimit && st->bestStatus != 0)
        st->bestStatus = ctx->drv.multiAlgFeasible != 0 ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS;
    if (ctx->opt.outlev > 1) printDriverStop(ctx, "Multiple algorithms", rule);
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
