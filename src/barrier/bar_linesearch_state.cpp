// Allocation and release of the line-search arrays of the barrier work state: sized
// from the dimensions of one run (new arrays zero-filled, existing ones grown
// keeping their contents) and freed with the rest of the run's work.
// The record's values at the start of a run come from its init function.
#include <algorithm>
#include <initializer_list>

#include "barrier/bar_alloc.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

void allocLineSearchArrays(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // The trial residuals as the evaluation left them: a trial whose second
    // reset pass or correction may read them copies them in full first (the
    // correction is taken for nonlinear rows only). No zero fill.
    barDoublesUnfilled(ctx, &b.ls.cTrialKept, b.form.nRows);
    // Their squares, kept consistent by the slack reset, keep the fill: every
    // reset updates its rows' squares from the old ones, also where it
    // compares no merits.
    barDoubles(ctx, &b.ls.cTrialSq, b.form.nRows);
}

void releaseLineSearchArrays(QX_context* ctx) {
    freeDoubleArray(&ctx->bar.ls.cTrialKept);
    freeDoubleArray(&ctx->bar.ls.cTrialSq);
    freeDoubleArray(&ctx->bar.ls.keptSlacks);
    ctx->bar.ls.keptSlacksLength = 0;
    freeDoubleArray(&ctx->bar.ls.slackLogCopy);
    ctx->bar.ls.slackLogCopyLength = 0;
    ctx->bar.ls.slackLogCount = 0;
}

// Penalty parameters of the merit function: set on a first run and for a
// feasibility run, restored from the switch on the way back, kept by other
// restarts.
void initLineSearchState(QX_context* ctx, bool firstRun) {
    QxBarrierFields& b = ctx->bar;
    QxBarLineSearch& l = b.ls;
    const bool modeFeas = b.modes.barrierMode == 4;
    const bool modeBack = b.modes.barrierMode == 5;
    const double init = ctx->inUse.initpenalty;
    if (firstRun || modeFeas) {
        l.penaltyParam = modeFeas ? std::max(l.penaltyParam, 1.0) : init;
        if (ctx->inUse.bar_penaltyrule == kPenaltyruleFlex) {
            const double lower = 1e-6 * l.penaltyParam;
            l.penaltyLower = modeFeas ? std::max(lower, 1e-6) : lower;
            l.penaltyFactor = 1.0;
        } else {
            l.penaltyLower = l.penaltyParam;
            l.penaltyFactor = l.penaltyParam;
        }
        l.penaltySign = -1;
        l.penaltyRef = l.penaltyParam;
    } else if (modeBack) {
        // Back from the feasibility problem: the penalties of the switch.
        l.penaltyParam = b.modes.savedPenaltyParam;
        l.penaltyLower = b.modes.savedPenaltyLower;
        l.penaltyFactor = b.modes.savedPenaltyFactor;
        l.penaltyRef = b.modes.savedPenaltyRef;
    }
    l.penaltySaved = l.penaltyParam;
    l.socFlag = 0;
    l.meritFirstTrial = 1;
}

}  // namespace quarix
