// Line-search branching: extend the line from the reference point r through
// the node's point x and choose the variable that reaches an integer first
// along it, measured in units of its own move |r_j - x_j|.
#include <cmath>
#include <limits>

#include "context/context.h"
#include "treesearch/ts_reference_rules.h"
#include "treesearch/ts_utils.h"

namespace quarix {

BranchingDecisions branchLineSearch(const QX_context* ctx, const double* r) {
    const double* x = ctx->prob.x;
    ReferenceRule rule;
    rule.name = "line search";
    rule.choose = [r, x](int64_t j, double fl, double ce) {
        if (r[j] > x[j]) return fl;
        if (x[j] > r[j]) return ce;
        return roundHalfAway(x[j]);
    };
    // A variable that has not moved from r never reaches another integer.
    rule.score = [r, x](int64_t j, double v) {
        const double move = std::fabs(r[j] - x[j]);
        return move == 0.0 ? std::numeric_limits<double>::infinity() : std::fabs(v - x[j]) / move;
    };
    return branchByReferenceRule(ctx, rule);
}

}  // namespace quarix
