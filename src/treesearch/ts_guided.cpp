// Guided branching: the variable nearest to its reference value r_j, at the
// integer next to r_j. With r the node's own point it fixes first the
// variables that already sit at an integer.
#include <cmath>

#include "treesearch/ts_reference_rules.h"

namespace quarix {

BranchingDecisions branchGuided(const QX_context* ctx, const double* r) {
    ReferenceRule rule;
    rule.name = "guided";
    // A tie goes up.
    rule.choose = [r](int64_t j, double fl, double ce) { return std::fabs(fl - r[j]) < std::fabs(ce - r[j]) ? fl : ce; };
    rule.score = [r](int64_t j, double v) { return std::fabs(r[j] - v); };
    return branchByReferenceRule(ctx, rule);
}

}  // namespace quarix
