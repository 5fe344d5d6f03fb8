// Vector-length branching: round each variable the way that moves the
// objective against its goal, and choose the variable whose objective change
// per unit of column length (constraint entries + 1) is smallest.
#include <vector>

#include "context/context.h"
#include "treesearch/ts_reference_rules.h"

namespace quarix {

BranchingDecisions branchVectorLength(const QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    // k_j: the constraint entries of column j (the objective not counted).
    std::vector<int64_t> columnCount(static_cast<size_t>(p.numVars > 0 ? p.numVars : 0), 0);
    for (int64_t q = 0; q < p.jacNnz; ++q) ++columnCount[static_cast<size_t>(p.jacIndexVars[q])];

    const double* c = p.objGradValues;
    const int32_t goal = p.objGoal;
    ReferenceRule rule;
    rule.name = "vectorlength";
    rule.choose = [c, goal](int64_t j, double fl, double ce) {
        if (goal == QX_OBJGOAL_MINIMIZE) return c[j] > 0.0 ? ce : fl;
        if (goal == QX_OBJGOAL_MAXIMIZE) return c[j] < 0.0 ? ce : fl;
        return fl;
    };
    rule.score = [&p, c, &columnCount](int64_t j, double v) {
        return ((v - p.x[j]) * c[j] + 1e-5) / static_cast<double>(columnCount[static_cast<size_t>(j)] + 1);
    };
    return branchByReferenceRule(ctx, rule);
}

}  // namespace quarix
