// Pseudo-cost branching (rule 2). The reliability rule, which estimates the
// children from pseudo-costs and strong-branches the unreliable candidates,
// is not built yet: until it is, rule 2 branches on the most fractional
// variable.
#include "treesearch/ts_branching.h"

namespace quarix {

BranchingDecisions branchPseudoCost(const QuarixTask&, const QX_context* ctx) { return branchMostFractional(ctx); }

}  // namespace quarix
