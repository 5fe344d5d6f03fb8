// State 7 of the mixed-integer state machine: the root heuristics, diving
// from the root and the heuristic search (feasibility pump or MPEC), each
// offering its point as incumbent. mip_terminate 1 ends the solve at the
// first integer-feasible point; the mixed-integer time limits are tested
// after each search step.
#include <vector>

#include "context/context.h"
#include "context/timers.h"
#include "minlp/minlp_run_internal.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// The result of a search step that ends the loop.
constexpr int32_t kHeuristicFailed = -2;
constexpr int32_t kHeuristicFound = 0;

void freeHeuristic(MINLPsolver* s) {
    HEURfree(s->heuristic, s->cutsWanted);
    s->heuristic = nullptr;
    mipTimerStop(s, kMipTimerHeuristic);
}

// mip_terminate 1: the first integer-feasible point ends the solve.
StepResult terminateAtFirst(MINLPsolver* s, const RunArgs& a) {
    QX_context* ctx = s->ctx;
    MINLPprintLogHeader(ctx, ctx->opt.mip_outlevel);
    MINLPprintLogLine(s, ctx->opt.mip_outlevel, MINLPcountIntInfeasible(ctx, a.x), *a.obj);
    s->state = kRunFinished;
    if (s->heuristic != nullptr) {
        freeHeuristic(s);
    } else {
        mipTimerStop(s, kMipTimerHeuristic);
    }
    return leaveWith(QX_RC_MIP_TERM_FEAS);
}

bool timeUp(const QX_context* ctx) {
    QXL_timers* t = ctx->timers;
    if (t == nullptr) return false;
    return timerElapsedCpu(t, QX_CPU_MIP) >= ctx->opt.mip_maxtimecpu ||
           timerElapsedWall(t, QX_WALL_MIP) >= ctx->opt.mip_maxtimereal;
}

bool searchWanted(const MINLPsolver* s) {
    const QxOptions& o = s->ctx->opt;
    return o.mip_heuristic_feaspump == 1 || (o.mip_heuristic_mpec == 1 && s->numBinary > 0 && s->numInteger == 0);
}

// Diving from the root; leaves only under mip_terminate 1.
bool dive(MINLPsolver* s, const RunArgs& a, StepResult* out) {
    QX_context* ctx = s->ctx;
    if (ctx->opt.mip_heuristic_diving <= 0) return false;
    double e[4];
    float seconds = 0.0f;
    if (NODEdive(ctx, TREEgetRoot(s->tree), a.x, a.lambda, a.obj, a.c, &e[0], &e[1], &e[2], &e[3], &seconds) != 1)
        return false;
    MINLPupdateIncumbent(s, a.x, a.lambda, a.c, *a.obj, e[0], e[1], e[2], e[3]);
    if (ctx->opt.mip_terminate != 1) return false;
    *out = terminateAtFirst(s, a);
    return true;
}

// The heuristic search; leaves at the first point under mip_terminate 1 and
// at the time limits.
bool search(MINLPsolver* s, const RunArgs& a, StepResult* out) {
    QX_context* ctx = s->ctx;
    const QxOptions& o = ctx->opt;
    if (!s->heuristicCreated) {
        mipTimerStart(s, kMipTimerHeuristic);
        s->heuristic = HEURcreate(ctx, s->debug, s->debugFile, o.mip_outlevel, ctx->prob.objGoal, o.mip_outsub,
                                  s->rootReuse, s->linear, s->numInteger, s->numBinary, s->cutsWanted);
        s->heuristicCreated = 1;
    }
    const int32_t keptGomory = ctx->mip.gomoryFlag;
    const int32_t keptLiftProject = ctx->mip.liftProjectFlag;
    ctx->mip.gomoryFlag = ctx->mip.liftProjectFlag = 0;
    while ((!s->incumbentFound || o.mip_heuristic_terminate == 2) &&
           HEURgetIterations(s->heuristic) < o.mip_heuristic_maxit) {
        double e[4];
        const int32_t r = HEURsearch(s->heuristic, s, HEURgetNode(s->heuristic), s->store, a.x, a.lambda,
                                     a.evalStatus, a.obj, a.c, a.objGrad, a.jac, a.hess, a.hessVector, a.userParams,
                                     &e[0], &e[1], &e[2], &e[3]);
        if (r == kHeuristicFailed) {
            logPrintf(ctx, "Quarix heuristic failed; terminating heuristic.\n");
            break;
        }
        if (r == kHeuristicFound) {
            MINLPupdateIncumbent(s, a.x, a.lambda, a.c, *a.obj, e[0], e[1], e[2], e[3]);
            if (o.mip_terminate == 1) {
                *out = terminateAtFirst(s, a);
                return true;
            }
        }
        if (timeUp(ctx)) {
            freeHeuristic(s);
            s->state = kRunFinished;
            *out = leaveWith(s->incumbentFound ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS);
            return true;
        }
    }
    if (HEURgetIterations(s->heuristic) >= o.mip_heuristic_maxit)
        logPrintf(ctx, "Quarix heuristic terminating at iteration limit.\n");
    if (o.mip_heuristic_terminate == 2 && s->incumbentFound)
        logPrintf(ctx, "Quarix heuristic found an integer feasible point.\n");
    freeHeuristic(s);
    ctx->mip.gomoryFlag = keptGomory;
    ctx->mip.liftProjectFlag = keptLiftProject;
    return false;
}

}  // namespace

StepResult runHeuristics(MINLPsolver* s, const RunArgs& a) {
    StepResult out = goOn();
    if (dive(s, a, &out)) return out;
    if (searchWanted(s) && search(s, a, &out)) return out;
    s->state = kRunMethodSetup;
    return goOn();
}

}  // namespace quarix
