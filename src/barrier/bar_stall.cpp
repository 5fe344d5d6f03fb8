// Stall filter of the barrier iterations: pairs (barrier objective,
// infeasibility) of earlier points; a point that no entry dominates by a
// margin is progress, and too many points without progress flag a stall.
#include <algorithm>

#include "barrier/bar_optimality.h"
#include "context/context.h"

namespace quarix {

void stallTest(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const double f = b.fExt, theta = b.feasError;
    const bool convexClass = (ctx->pre.convexModel || ctx->pre.convexProven) && ctx->inUse.algorithm == 1;
    const int32_t limit = convexClass ? 10 : 5;
    const double fs = b.feasScale > 0.0 ? b.feasScale : 1.0;
    const double os = b.optimalityScale > 0.0 ? b.optimalityScale : 1.0;
    const double a = 1e-5 * std::min(1.0, std::max(b.feasError / fs, b.optimalityError / os));
    const int32_t cap = std::max(b.historyLength, 1);

    bool progress = true;
    const bool reset = b.measuredCount == 0 || (b.measuredCount == 1 && ctx->inUse.bar_initpt == 1);
    if (reset || b.filterSize <= 0) {
        b.objHistory[0] = f;
        b.infeasHistory[0] = theta;
        b.filterSize = 1;
    } else {
        int32_t kept = 0;
        bool dominated = false;
        for (int32_t j = 0; j < b.filterSize; ++j) {
            const double fj = b.objHistory[j], tj = b.infeasHistory[j];
            if (!(f <= fj - a || theta <= tj - a)) progress = false;
            if (fj <= f && tj <= theta) dominated = true;
            if (f < fj && theta < tj) continue;
            b.objHistory[kept] = fj;
            b.infeasHistory[kept] = tj;
            ++kept;
        }
        if (!dominated) {
            if (kept >= cap) kept = 0;
            b.objHistory[kept] = f;
            b.infeasHistory[kept] = theta;
            ++kept;
        }
        b.filterSize = kept;
    }

    if (progress) {
        b.stallRun = 0;
        if (b.stallFlag) b.stallFlag = b.stallCount = 0;
    } else {
        b.stallRun += 1;
        if (b.stallFlag) {
            b.stallCount += 1;
        } else if (b.stallRun > limit) {
            b.stallCount += 1;
            b.stallFlag = 1;
            if (b.coneCount > 0) ctx->inUse.bar_murule = 1;
        }
    }
}

void resetTerminationState(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.measuredCount = 0;
    b.filterSize = 0;
    b.stallRun = 0;
    for (double& v : b.objHistory100) v = 0.0;
    b.objHistoryMax = -1.7976931348623157e308;
    b.iterFeasible = b.wasFeasible = b.everFeasible = 0;
    b.feasibleRun = 0;
    b.infeasStallCount = b.infeasStationaryCount = 0;
    b.infeasStallAnchor = 0.0;
    b.xtolCount = b.ftolCount = b.xtolCountFd = b.ftolCountFd = 0;
    b.retryPending = 0;
    b.fdErrorStop = 0;
    b.optimalityError = 0.0;
    b.thetaMax = b.thetaMaxPrev = 0.0;
    b.objGradMaxStart = -1.0;
    for (double& v : b.switchErr) v = 1.7976931348623157e308;
}

}  // namespace quarix
