// The bound adjustment of the rounding rules and nearest-integer rounding.
#include "treesearch/ts_rounding.h"

#include <cmath>

#include "context/context.h"
#include "treesearch/ts_utils.h"

namespace quarix {

void adjustToIntegerBounds(const QX_context* ctx, const double* x, RoundingWork& work) {
    const QxProblemData& p = ctx->prob;
    const double tol = ctx->opt.mip_integer_tol;
    for (int64_t j = 0; j < p.numVars; ++j) {
        const size_t k = static_cast<size_t>(j);
        if (!isIntegerType(p.xTypes[j])) {
            work.values[k] = x[j];
            work.decided[k] = 1;
            continue;
        }
        // A value more than one unit outside moves by one unit only; a
        // relaxation point lies within its bounds up to tolerances, where
        // this gives the bound itself.
        const double f = std::floor(x[j] + tol);
        if (f < integerLowerBound(p.xLoBnds[j], tol)) {
            work.values[k] = f + 1.0;
            work.decided[k] = 1;
            continue;
        }
        const double c = std::ceil(x[j] - tol);
        if (c > integerUpperBound(p.xUpBnds[j], tol)) {
            work.values[k] = c - 1.0;
            work.decided[k] = 1;
        }
    }
}

std::vector<double> roundFractional(const QX_context* ctx, const double* x) {
    RoundingWork work(ctx->prob.numVars > 0 ? ctx->prob.numVars : 0);
    adjustToIntegerBounds(ctx, x, work);
    for (size_t k = 0; k < work.values.size(); ++k) {
        if (work.decided[k]) continue;
        work.values[k] = roundHalfAway(x[k]);
        work.decided[k] = 1;
    }
    return work.values;
}

}  // namespace quarix
