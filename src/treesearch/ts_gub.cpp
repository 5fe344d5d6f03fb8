// GUB branching: the free variables of the best equality GUB of the
// mixed-integer solve's GUB record are split into two halves, and each child
// fixes one half to 0.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "context/context.h"
#include "minlp/minlp.h"
#include "treesearch/ts_branching.h"
#include "treesearch/ts_utils.h"

namespace quarix {

namespace {

struct GubCandidate {
    int32_t set = -1;
    int32_t priority = 0;
    int64_t free = 0;
    int64_t fractional = 0;
};

// Bounds of the GUB rule: the tightened bounds of the solve, or the variable
// bounds of a context that never went through a solve entry.
struct GubBounds {
    const double* lo;
    const double* up;
    bool isFree(int32_t k) const { return up[k] - lo[k] >= 0.5; }
};

GubBounds gubBounds(const QX_context* ctx) {
    const double* lo = tightLowerBounds(ctx);
    if (lo != nullptr) return {lo, tightUpperBounds(ctx)};
    return {ctx->prob.xLoBnds, ctx->prob.xUpBnds};
}

int32_t checkedVariable(const QX_context* ctx, int32_t k) {
    if (k < 0 || k >= ctx->prob.numVars)
        throw std::out_of_range("GUB set variable '" + std::to_string(k) + "' outside of the range 0 to " +
                                std::to_string(ctx->prob.numVars - 1) + ".");
    return k;
}

// A set qualifies with at least two fractional and four free variables;
// the best has the highest priority, then the most free, then the most
// fractional variables, and the earlier set stays among equals.
GubCandidate bestSet(const QX_context* ctx, const MINLPgub* gub, const GubBounds& b) {
    const double tol = ctx->opt.mip_integer_tol;
    const bool usePriorities = hasPriorities(ctx);
    const double* x = ctx->prob.x;
    GubCandidate best;
    int32_t cursor = -1;
    for (int32_t g = GUBnextGub(gub, &cursor); g >= 0; g = GUBnextGub(gub, &cursor)) {
        if (GUBisEquality(gub, g) != 1) continue;
        GubCandidate c;
        c.set = g;
        int32_t vc = -1;
        for (int32_t k = GUBnextVar(gub, g, &vc); k >= 0; k = GUBnextVar(gub, g, &vc)) {
            checkedVariable(ctx, k);
            if (!b.isFree(k)) continue;
            ++c.free;
            if (fractionality(x[k]) > tol) {
                ++c.fractional;
                if (usePriorities) c.priority = std::max(c.priority, ctx->api.xPriorities[k]);
            }
        }
        if (c.fractional < 2 || c.free < 4) continue;
        const bool better = best.set < 0 || c.priority > best.priority ||
                            (c.priority == best.priority &&
                             (c.free > best.free || (c.free == best.free && c.fractional > best.fractional)));
        if (better) best = c;
    }
    return best;
}

}  // namespace

BranchingDecisions branchGub(const QX_context* ctx, const MINLPgub* gub) {
    BranchingDecisions children;
    if (gub == nullptr) return children;
    const GubBounds b = gubBounds(ctx);
    const GubCandidate best = bestSet(ctx, gub, b);
    if (best.set < 0) return children;

    // A takes the first fractional free variable, B the second; every other
    // free variable goes to the shorter list, A on a tie.
    const double tol = ctx->opt.mip_integer_tol;
    std::vector<int64_t> a, bList;
    bool firstPlaced = false, secondPlaced = false;
    auto balance = [&](int32_t k) { (a.size() > bList.size() ? bList : a).push_back(k); };
    int32_t vc = -1;
    for (int32_t k = GUBnextVar(gub, best.set, &vc); k >= 0; k = GUBnextVar(gub, best.set, &vc)) {
        if (!b.isFree(k)) continue;
        if (firstPlaced && secondPlaced) {
            balance(k);
        } else if (fractionality(ctx->prob.x[k]) > tol) {
            if (!firstPlaced) {
                a.push_back(k);
                firstPlaced = true;
            } else {
                bList.push_back(k);
                secondPlaced = true;
            }
        } else {
            balance(k);
        }
    }
    children.push_back(std::make_unique<BranchingDecisionGub>(std::move(a)));
    children.push_back(std::make_unique<BranchingDecisionGub>(std::move(bList)));
    return children;
}

}  // namespace quarix
