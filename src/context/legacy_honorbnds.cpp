// Resolution of honorbnds in use from the option and the per-variable
// values of QXL_set_honorbnds, at the start of a solve.
#include <algorithm>

#include "context/context.h"
#include "context/problem.h"
#include "params/option_values.h"

namespace quarix {

void checkHonorBndsOption(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    const int option = ctx->opt.honorbnds;
    ctx->inUse.honorbnds = (option >= kHonorbndsAuto && option <= kHonorbndsInitpt) ? option : kHonorbndsNo;

    if (!p.honorBndsGiven || p.honorBnds == nullptr) {
        allocIntArray(ctx, &p.honorBnds, p.numVars);
        if (p.honorBnds != nullptr)
            std::fill(p.honorBnds, p.honorBnds + p.numVars, ctx->inUse.honorbnds);
        return;
    }

    // Raise the value in use to the strongest per-variable value, ordered
    // 1 (always) above 2 (initial point) above 0 (no); auto (-1) takes the
    // first definite value it meets.
    int h = ctx->inUse.honorbnds;
    for (int i = 0; i < p.numVars && h != kHonorbndsAlways; ++i) {
        const int v = p.honorBnds[i];
        const bool raise = (h == kHonorbndsAuto && v >= kHonorbndsNo && v <= kHonorbndsInitpt) ||
                           (h == kHonorbndsNo && (v == kHonorbndsAlways || v == kHonorbndsInitpt)) ||
                           (h == kHonorbndsInitpt && v == kHonorbndsAlways);
        if (raise) h = v;
    }
    ctx->inUse.honorbnds = h;
}

}  // namespace quarix
