// History entries of a mixed-integer solve in the solve-summary object:
// "Solution%d" per new incumbent, "Bound%d" per new bound of a convex
// model, and the final "Bound" and "Solution" entries.
#include <cfloat>
#include <cstdio>

#include <cjson/cJSON.h>

#include "api/api_internal.h"
#include "context/context.h"
#include "context/timers.h"
#include "minlp/minlp_run.h"

namespace quarix {

namespace {

constexpr int32_t kGoalMaximise = 1;
// Result of the presolve analysis that proved the model convex.
constexpr int32_t kProvenConvex = 1;

double solveSeconds(QX_context* ctx) {
    return ctx->timers != nullptr ? timerElapsedWall(ctx->timers, QX_WALL_SOLVE) : 0.0;
}

}  // namespace

void mipAddHistoryEntry(QX_context* ctx, const char* name, int32_t number, double value) {
    if (ctx->api.jsonRoot == nullptr) return;
    char key[64];
    std::snprintf(key, sizeof key, "%s%d", name, number);
    addSolveJsonEntry(ctx, key, cJSON_CreateNumber(value), solveSeconds(ctx));
}

void MINLPaddBoundHistory(MINLPsolver* s) {
    QX_context* ctx = s->ctx;
    if (ctx->opt.out_jsoninfo == 0 || ctx->pre.convexModel != kProvenConvex || s->tree == nullptr) return;
    ++s->boundHistoryCount;
    mipAddHistoryEntry(ctx, "Bound", s->boundHistoryCount, NODEgetBound(TREEgetRoot(s->tree)));
}

void MINLPaddFinalHistory(QX_context* ctx, const MINLPsolver* s) {
    if (ctx->opt.out_jsoninfo != 1) return;
    const double seconds = solveSeconds(ctx);
    addSolveJsonEntry(ctx, "Bound", solveJsonNumberOrInf(ctx->mip.mipRelaxBound), seconds);
    double solution = ctx->prob.objGoal == kGoalMaximise ? -DBL_MAX : DBL_MAX;
    if (MINLPhasIncumbent(s)) solution = MINLPgetIncumbentObj(s);
    addSolveJsonEntry(ctx, "Solution", solveJsonNumberOrInf(solution), seconds);
}

}  // namespace quarix
