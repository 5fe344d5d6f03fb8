// The common frame of the reference-point branching rules.
#include "treesearch/ts_reference_rules.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "context/context.h"
#include "treesearch/ts_utils.h"

namespace quarix {

// Chooses one integer variable by the rule's score and splits its range around an integer value v.
// The scan fixes v for each candidate, checks it against the bounds and remembers the best
// candidate with its v and score; the children are built from those after the loop. The rule
// supplies only choose and score, and finding no candidate throws.
BranchingDecisions branchByReferenceRule(const QX_context* ctx, const ReferenceRule& rule) {
    const QxProblemData& p = ctx->prob;

    int64_t best = -1;
    double bestV = 0.0, bestS = 0.0;
    for (int64_t j = 0; j < p.numVars; ++j) {
        const int32_t t = p.xTypes[j];
        const double lo = p.xLoBnds[j], up = p.xUpBnds[j];
        // No fractionality test: a variable at an integral value is a
        // candidate too.
        if (!isIntegerType(t) || up - lo < 0.5) continue;
        const double fl = std::floor(p.x[j]), ce = std::ceil(p.x[j]);
        // choose is asked only when floor and ceiling both respect the bounds. Otherwise the
        // ceiling is taken if the floor is too low, else the floor.
        const double v = lo > fl ? ce : (ce > up ? fl : rule.choose(j, fl, ce));
        const std::string head = "Branching value '" + fixedText(v) + "' for variable '" + std::to_string(j) + "'";
        if (lo > v) throw std::logic_error(head + " is strictly lesser than its lower bound '" + fixedText(lo) + "'.");
        // Bounds without an integer between them end here: for 2.5 in [2.2, 2.9] the floor 2 is
        // too low and the ceiling 3 too high.
        if (v > up) throw std::logic_error(head + " is strictly greater than its upper bound '" + fixedText(up) + "'.");
        const double s = rule.score(j, v);

        // The smallest score wins after priorities and types.
        if (displacesBest(ctx, best, j, s < bestS)) {
            best = j;
            bestV = v;
            bestS = s;
        }
    }
    if (best < 0) throw std::logic_error(std::string("No variable found to branch on in ") + rule.name + " branching.");

    const int64_t j = best;
    const double v = bestV, lo = p.xLoBnds[j], up = p.xUpBnds[j], x = p.x[j];
    BranchingDecisions children;
    // The children are disjoint and cover every integer in the range: v = 2 in [0, 5] gives [0,
    // 1], [3, 5] and [2, 2]. A side that would be empty is left out.
    if (v - 1.0 >= lo) children.push_back(std::make_unique<BranchingDecisionVariable>(j, x, lo, v - 1.0));
    if (v + 1.0 <= up) children.push_back(std::make_unique<BranchingDecisionVariable>(j, x, v + 1.0, up));
    children.push_back(std::make_unique<BranchingDecisionVariable>(j, x, v, v));
    return children;
}

}  // namespace quarix
