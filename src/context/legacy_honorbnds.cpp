// Resolution of honorbnds in use from the option and the per-variable
// values of QXL_set_honorbnds, at the start of a solve.
#include <algorithm>

#include "context/context.h"
#include "context/problem.h"

namespace quarix {

void checkHonorBndsOption(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    const int option = ctx->opt.honorbnds;
    ctx->inUse.honorbnds = (option >= -1 && option <= 2) ? option : 0;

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
    for (int i = 0; i < p.numVars && h != 1; ++i) {
        const int v = p.honorBnds[i];
        const bool raise = (h == -1 && v >= 0 && v <= 2) || (h == 0 && (v == 1 || v == 2)) ||
                           (h == 2 && v == 1);
        if (raise) h = v;
    }
    ctx->inUse.honorbnds = h;
}

}  // namespace quarix
