// The frame that the reference-point rules (guided, vector length,
// coefficient, line search) share: scan the unfixed integer and binary
// variables, give each an integer branching value v and a score, keep the
// smallest score (after priorities and types), and branch below, above and
// at v.
#pragma once

#include <cstdint>
#include <functional>

#include "treesearch/ts_branching.h"

namespace quarix {

struct ReferenceRule {
    const char* name;  // in "No variable found to branch on in <name> branching."
    // v of candidate j when both floor fl and ceiling ce lie within its bounds.
    std::function<double(int64_t j, double fl, double ce)> choose;
    // The score of candidate j at v; the smallest wins.
    std::function<double(int64_t j, double v)> score;
};

BranchingDecisions branchByReferenceRule(const QX_context* ctx, const ReferenceRule& rule);

}  // namespace quarix
