// Allocation and release of the modes arrays of the barrier work state: sized
// from the dimensions of one run (new arrays zero-filled, existing ones grown
// keeping their contents) and freed with the rest of the run's work.
// The record's values at the start of a run come from its init function.
#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "barrier/bar_alloc.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/qxlUtils.h"
#include "params/option_values.h"

namespace quarix {

void allocModeArrays(QX_context* ctx) {
    QxBarModes& md = ctx->bar.modes;
    if (!md.switchOn) return;
    barDoubles(ctx, &md.switchWork, md.nSwitchRows);
    if (ctx->pre.mpec != 0) barDoubles(ctx, &md.switchWorkMpec, md.nSwitchRows);
}

void releaseModeArrays(QX_context* ctx) {
    QxBarModes& md = ctx->bar.modes;
    for (double** v : {&md.switchWork, &md.switchWorkMpec, &md.proxDiff, &md.proxDiag}) freeDoubleArray(v);
}

// Flags, feasibility requests and relaxation amounts of a run. A first run
// also clears what one solve keeps: feasible mode's message, the elastic
// history, the objective switch and the restart count. Feasible mode, once
// on, stays on for the rest of the solve.
void initModeState(QX_context* ctx, bool firstRun) {
    QxBarModes& md = ctx->bar.modes;
    const bool modeFeas = md.barrierMode == 4;
    if (firstRun) {
        md.restartPending = 0;
        md.feasModeAnnounced = 0;
        md.infeasModeCount = 0;
        std::fill(std::begin(md.elasticHistory), std::end(md.elasticHistory), 0.0);
        md.feasModeOn = 0;
        md.objSwitchedOff = 0;
        md.restartCount = 0;
    }
    md.proxAllowed = (ctx->opt.bar_switchobj != kSwitchobjNone && ctx->pre.presolvedObjType != -1) ? 1 : 0;

    // Feasibility requests and switches.
    const int32_t feas = ctx->inUse.bar_feasible;
    md.feasWanted = (feas == kFeasibleStay || feas == kFeasibleGetStay || feas == kFeasibleKeep) ? 1 : 0;
    md.getFeasWanted = (feas == kFeasibleGet || feas == kFeasibleGetStay) ? 1 : 0;
    md.resumedAfterSwitch = (!firstRun && modeFeas) ? 1 : 0;
    md.switchRequested = 0;

    // Relaxation of the rows.
    md.varBndRelax = 0.0;
    const int32_t relax = md.relaxconsInUse;
    const double amount =
        std::max(kMachineEps, std::min(1e-10, 0.01 * std::min(ctx->opt.feastol, ctx->opt.feastolabs)));
    md.relaxEqAmt = (relax == 1 || relax == 3) ? amount : 0.0;
    md.relaxIneqAmt = ((relax == 2 || relax == 3) && md.feasWanted == 0) ? amount : 0.0;
}

}  // namespace quarix
