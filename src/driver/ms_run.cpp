// The multistart driver: solves a continuous model from many start points,
// each in a child context, on one thread or a team, keeps the best result
// and the distinct feasible points, and ends with the best result in the
// calling context.
//
// Everything that uses the calling context's allocators (the state, the
// children and their copies of the model) happens here in the calling
// thread, before the team starts; the workers allocate only their own, and
// catch everything: no exception crosses the parallel region.
#include <algorithm>

#include "api/api_internal.h"
#include "context/context.h"
#include "context/solve_status.h"
#include "driver/ms_run.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// Releases the run's state and children on every exit, the fatal one too.
class RunResources {
public:
    explicit RunResources(QX_context* ctx) : ctx_(ctx) {}
    ~RunResources() { msRepositoryFree(ctx_, &state); }
    RunResources(const RunResources&) = delete;
    RunResources& operator=(const RunResources&) = delete;

    MultiStartState* state = nullptr;
    SubsolveTeam team;  // released before the state

private:
    QX_context* ctx_;
};

void printHeader(QX_context* ctx) {
    if (ctx->isMip != 0) {
        logPrintf(ctx, " Solve #  ThreadID  Status     Objective     FeasError   Real Time \n");
        logPrintf(ctx, "--------  --------  ------  --------------  ----------  ----------\n");
    } else {
        logPrintf(ctx, " Solve #  ThreadID  Status     Objective     FeasError   OptError   Real Time \n");
        logPrintf(ctx, "--------  --------  ------  --------------  ----------  ---------- ----------\n");
    }
}

void printTeamLine(QX_context* ctx, int size) {
    if (size == 1) logPrintf(ctx, "\nQuarix multistart will run with 1 thread.\n\n");
    else logPrintf(ctx, "\nQuarix parallel multistart will run with %i threads.\n\n", size);
    printHeader(ctx);
}

void printPlan(QX_context* ctx) {
    const QxOptions& o = ctx->opt;
    const QxProblemData& p = ctx->prob;
    int uniform = 0;
    for (int32_t j = 0; j < p.numVars; ++j) {
        const double lo = p.xLoBnds[j], up = p.xUpBnds[j];
        if (lo > -o.bndrange && up < o.bndrange && up - lo <= o.ms_startptrange) ++uniform;
    }
    logPrintf(ctx, "\nMultistart will generate %d start points as follows:\n", o.ms_maxsolves);
    logPrintf(ctx, "  %5d variables will vary within their upper and lower bounds\n", uniform);
    logPrintf(ctx, "  %5d variables will vary over a range of %g\n", p.numVars - uniform,
              std::min(o.ms_maxbndrange, o.ms_startptrange));
}

int teamSize(const QX_context* ctx) {
    if (ctx->opt.ms_numthreads > 0) return ctx->opt.ms_numthreads;
    return ctx->numThreadsInUse > 0 ? ctx->numThreadsInUse : 1;
}

// The resources of team member k; false (nothing leaked) when they cannot
// be had.
bool prepareThread(MsRun& run, RunResources& res, int k, int team) {
    QX_context* ctx = run.ctx;
    // The integer data serves only the mixed-integer SQP method.
    const bool keepIntegers = ctx->isMip != 0 && ctx->opt.mip_method == kMipMethodMisqp;
    SubsolveThread* th =
        res.team.add(ctx, run.sizes, run.startObjective, msSubsolvePuts, kCreatorMultistart, keepIntegers);
    if (th == nullptr) return false;
    th->randState = (team == 1 || ctx->opt.ms_deterministic == 1) ? ctx->randState : ctx->randState + k;
    return true;
}

// One index, with every exception caught: a worker's failure ends the run
// with -600 (resources) or the fatal code it carried.
void guardedPass(MsRun& run, MsThread& th, int i) {
    guardedSubsolvePass([&] { multiStartOnePass(run, th, i); }, [&](int code) { msStopRun(run, code); });
}

void runTeam(MsRun& run, RunResources& res) {
    QX_context* ctx = run.ctx;
    runSubsolveTeam(
        res.team, ctx->opt.ms_maxsolves, [ctx](int size) { printTeamLine(ctx, size); },
        [&run](SubsolveThread& th, int64_t i) { guardedPass(run, th, static_cast<int>(i)); });
}

int endRun(QX_context* ctx) {
    ctx->solveStatus = kSolveEnded;
    return ctx->returnCode;
}

}  // namespace

int msSubsolvePuts(const char* text, void* logRecord) {
    return subsolvePuts(text, logRecord, &QxOptions::ms_outsub);
}

int parallelMultiStart(QX_context* ctx, double startObjective) {
    QxOptions& o = ctx->opt;
    if (o.debug == kDebugExecution) logPrintf(ctx, "--- Debug: MS, entered parallelMultiStart\n");
    RunResources res(ctx);
    msRepositoryCreate(ctx, &res.state);
    ctx->creatorStopFlag = 0;
    ctx->drv.multistartFeasible = 0;
    if (o.ms_maxsolves == 0)
        o.ms_maxsolves = creatorIsMipSubsolve(ctx->creatorKind) ? 8 : std::min(10 * ctx->prob.numVars, 100);
    if (o.outlev > 1) printPlan(ctx);

    MultiStartState* st = res.state;
    if (ctx->msInitptCallback != nullptr) {
        auto* callback = reinterpret_cast<QX_ms_initpt_callback*>(ctx->msInitptCallback);
        callback(ctx, 1, ctx->prob.x, ctx->prob.lambda, ctx->msInitptUserPtr);
    }
    std::copy(ctx->prob.x, ctx->prob.x + st->numVars, st->startPoint);
    if (msCheckTermination(ctx, st) == 1) return endRun(ctx);

    allowNestedRegions();
    const int team = teamSize(ctx);
    MsRun run;
    run.ctx = ctx;
    run.st = st;
    run.sizes = msSizes(ctx);
    run.startObjective = startObjective;
    for (int k = 0; k < team; ++k) {
        if (!prepareThread(run, res, k, team)) {
            ctx->returnCode = QX_RC_INTERNAL_ERROR;
            return endRun(ctx);
        }
    }
    runTeam(run, res);
    if (ctx->returnCode != QX_RC_INTERNAL_ERROR) msCheckTermination(ctx, st);
    return endRun(ctx);
}

}  // namespace quarix
