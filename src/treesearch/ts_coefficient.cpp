// Coefficient branching: weigh, per variable, the rows that rounding it up
// (up-locks U) or down (down-locks D) can violate, with each row's
// coefficients normalised by the row's length; round away from the heavier
// side and choose the variable whose cheaper rounding is least blocked.
#include <cmath>
#include <vector>

#include "context/context.h"
#include "treesearch/ts_reference_rules.h"

namespace quarix {

BranchingDecisions branchCoefficient(const QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    const double bndrange = ctx->opt.bndrange;
    const size_t n = static_cast<size_t>(p.numVars > 0 ? p.numVars : 0);
    const size_t m = static_cast<size_t>(p.numCons > 0 ? p.numCons : 0);

    std::vector<double> rowNorm(m, 0.0);
    for (int64_t q = 0; q < p.jacNnz; ++q)
        rowNorm[static_cast<size_t>(p.jacIndexCons[q])] += p.jacValues[q] * p.jacValues[q];
    for (double& r : rowNorm) r = std::sqrt(r);

    std::vector<double> upLocks(n, 0.0), downLocks(n, 0.0);
    for (int64_t q = 0; q < p.jacNnz; ++q) {
        const size_t i = static_cast<size_t>(p.jacIndexCons[q]);
        const size_t j = static_cast<size_t>(p.jacIndexVars[q]);
        const double a = p.jacValues[q];
        const double w = rowNorm[i] > 0.0 ? a / rowNorm[i] : a;
        // c_i >= lo: a larger x_j with a < 0 lowers c_i; c_i <= up: with a > 0 it raises it.
        if (p.cLoBnds[i] > -bndrange) {
            if (a < 0.0) upLocks[j] += std::fabs(w);
            else downLocks[j] += w;
        }
        if (p.cUpBnds[i] < bndrange) {
            if (a > 0.0) upLocks[j] += w;
            else downLocks[j] += std::fabs(w);
        }
    }

    ReferenceRule rule;
    rule.name = "coefficient";
    rule.choose = [&](int64_t j, double fl, double ce) { return downLocks[j] > upLocks[j] ? ce : fl; };
    rule.score = [&](int64_t j, double) { return std::fmin(upLocks[j], downLocks[j]); };
    return branchByReferenceRule(ctx, rule);
}

}  // namespace quarix
