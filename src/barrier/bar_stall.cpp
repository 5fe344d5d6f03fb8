// Stall filter of the barrier iterations: pairs (barrier objective,
// infeasibility) of earlier points; a point that no entry dominates by a
// margin is progress, and too many points without progress flag a stall.
#include <algorithm>

#include "barrier/bar_optimality.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

// Each call compares the current pair with the stored ones, updates that store in place, then
// turns the verdict into a run length and a flag. The run must exceed its limit before the flag
// rises, and one call with progress clears both. resetTerminationState empties the store, so the
// next call seeds it afresh and counts as progress.
void stallTest(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const double f = b.it.fExt, theta = b.it.feasError;
    const bool convexClass = (ctx->pre.convexModel || ctx->pre.convexProven) && ctx->inUse.algorithm == kAlgDirect;
    const int32_t limit = convexClass ? 10 : 5;
    const double fs = b.meas.feasScale > 0.0 ? b.meas.feasScale : 1.0;
    const double os = b.meas.optimalityScale > 0.0 ? b.meas.optimalityScale : 1.0;
    // The margin shrinks with the larger scaled error: 1e-3 gives 1e-8, and errors of 1 or more
    // give 1e-5.
    const double a = 1e-5 * std::min(1.0, std::max(b.it.feasError / fs, b.meas.optimalityError / os));
    const int32_t cap = std::max(b.hess.historyLength, 1);

    bool progress = true;
    const bool reset = b.meas.measuredCount == 0 || (b.meas.measuredCount == 1 && ctx->inUse.bar_initpt == kInitptConvex);
    if (reset || b.meas.filterSize <= 0) {
        b.meas.objHistory[0] = f;
        b.meas.infeasHistory[0] = theta;
        b.meas.filterSize = 1;
    } else {
        int32_t kept = 0;
        bool dominated = false;
        for (int32_t j = 0; j < b.meas.filterSize; ++j) {
            const double fj = b.meas.objHistory[j], tj = b.meas.infeasHistory[j];
            // Every entry must be beaten by the margin in at least one measure; a NaN pair fails
            // this test.
            if (!(f <= fj - a || theta <= tj - a)) progress = false;
            // An equal pair counts as dominated, so duplicates are not stored.
            if (fj <= f && tj <= theta) dominated = true;
            // Entries worse in both measures are dropped; kept never passes j, so compacting in
            // place overwrites no unread entry.
            if (f < fj && theta < tj) continue;
            b.meas.objHistory[kept] = fj;
            b.meas.infeasHistory[kept] = tj;
            ++kept;
        }
        if (!dominated) {
            // A full store is discarded whole and restarts from this point alone.
            if (kept >= cap) kept = 0;
            b.meas.objHistory[kept] = f;
            b.meas.infeasHistory[kept] = theta;
            ++kept;
        }
        b.meas.filterSize = kept;
    }

    if (progress) {
        b.meas.stallRun = 0;
        if (b.meas.stallFlag) b.meas.stallFlag = b.meas.stallCount = 0;
    } else {
        b.meas.stallRun += 1;
        if (b.meas.stallFlag) {
            b.meas.stallCount += 1;
        } else if (b.meas.stallRun > limit) {
            b.meas.stallCount += 1;
            b.meas.stallFlag = 1;
            if (b.cone.coneCount > 0) ctx->inUse.bar_murule = kMuruleMonotone;
        }
    }
}

void resetTerminationState(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.meas.measuredCount = 0;
    // The stale pairs can stay, since a size of zero makes stallTest overwrite the first slot.
    b.meas.filterSize = 0;
    b.meas.stallRun = 0;
    for (double& v : b.meas.objHistory100) v = 0.0;
    b.meas.objHistoryMax = -1.7976931348623157e308;
    b.meas.iterFeasible = b.meas.wasFeasible = b.meas.everFeasible = 0;
    b.meas.feasibleRun = 0;
    b.meas.infeasStallCount = b.meas.infeasStationaryCount = 0;
    b.meas.infeasStallAnchor = 0.0;
    b.meas.xtolCount = b.meas.ftolCount = b.meas.xtolCountFd = b.meas.ftolCountFd = 0;
    b.meas.retryPending = 0;
    b.meas.fdErrorStop = 0;
    b.meas.optimalityError = 0.0;
    b.meas.thetaMax = b.meas.thetaMaxPrev = 0.0;
    b.meas.objGradMaxStart = -1.0;
    for (double& v : b.meas.switchErr) v = 1.7976931348623157e308;
}

}  // namespace quarix
