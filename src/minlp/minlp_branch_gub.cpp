// GUB branching: an equality GUB with several fractional members is split
// into two halves A and B, one child with A summing to zero and B to one,
// the other the reverse. Only GUBs of more than three free members are
// split; shorter ones are left to variable branching.
#include <vector>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_run.h"

namespace quarix {

namespace {

constexpr int32_t kMinSplitLength = 4;

struct GubCount {
    int32_t length = 0;
    int32_t fractional = 0;
    int32_t priority = 0;
};

bool fractionalValue(const QX_context* ctx, double v) {
    int32_t unused = 0;
    return nearestIntegerWithin(&unused, ctx->opt.mip_integer_tol, v) == 0;
}

// A member counts when the path does not fix it and no earlier decision on
// this GUB put it on the zero side.
bool counted(const MINLPnode* node, int32_t g, int32_t v) {
    return !NODEisVarFixed(node, v) && NODEgubSide(node, g, v) != 0;
}


}  // namespace

int32_t MINLPbranchOnGub(MINLPsolver* s, const double* x, MINLPnode* node) {
    QX_context* ctx = s->ctx;
    const MINLPgub* gubs = ctx->mip.gubs;
    if (ctx->opt.mip_gub_branch == 0 || gubs == nullptr || GUBgetNumGubs(gubs) == 0) return 0;
    const int32_t* prio = ctx->mip.numBranchPriorities > 0 ? ctx->mip.branchPriorities : nullptr;
    std::vector<GubCount> counts(size_t(GUBgetNumGubs(gubs)));
    FILE* dbg = s->debug == 1 ? s->debugFile : nullptr;
    int32_t maxPriority = 0;
    int32_t pos = -1;
    for (int32_t g = GUBnextGub(gubs, &pos); g >= 0; g = GUBnextGub(gubs, &pos)) {
        if (dbg != nullptr) std::fprintf(dbg, "TBD counting GUB %d\n", g);
        if (!GUBisEquality(gubs, g)) continue;
        GubCount& k = counts[size_t(g)];
        int32_t vp = -1;
        for (int32_t v = GUBnextVar(gubs, g, &vp); v >= 0; v = GUBnextVar(gubs, g, &vp)) {
            if (dbg != nullptr) std::fprintf(dbg, "TBD   testing var %d\n", v);
            if (!counted(node, g, v)) continue;
            if (dbg != nullptr) std::fprintf(dbg, "TBD     yes its included (var %d)\n", v);
            ++k.length;
            if (!fractionalValue(ctx, x[v])) continue;
            ++k.fractional;
            if (prio != nullptr) {
                if (prio[v] > k.priority) k.priority = prio[v];
                if (prio[v] > maxPriority) maxPriority = prio[v];
            }
        }
    }
    int32_t chosen = -1;
    for (int32_t g = 0; g < GUBgetNumGubs(gubs); ++g) {
        const GubCount& k = counts[size_t(g)];
        if (dbg != nullptr)
            std::fprintf(dbg, "TBD considering GUB %d, num frac %d, length %d\n", g, k.fractional, k.length);
        if (k.fractional <= 1) continue;
        if (chosen < 0) {
            chosen = g;
            continue;
        }
        const GubCount& c = counts[size_t(chosen)];
        const bool better = maxPriority > 0 ? k.priority > c.priority
                                            : k.length > c.length || (k.length == c.length && k.fractional > c.fractional);
        if (better) chosen = g;
    }
    if (chosen < 0 || counts[size_t(chosen)].length < kMinSplitLength) return 0;
    // Deal the counted members: the first fractional one to A, the second to
    // B, every other one to the shorter list (A on a tie).
    std::vector<int32_t> a, b;
    int32_t fractionalSeen = 0;
    int32_t vp = -1;
    for (int32_t v = GUBnextVar(gubs, chosen, &vp); v >= 0; v = GUBnextVar(gubs, chosen, &vp)) {
        if (!counted(node, chosen, v)) continue;
        if (fractionalSeen < 2 && fractionalValue(ctx, x[v])) {
            (fractionalSeen == 0 ? a : b).push_back(v);
            ++fractionalSeen;
        } else if (b.size() < a.size()) {
            b.push_back(v);
        } else {
            a.push_back(v);
        }
    }
    const int32_t con = GUBgetConIndex(gubs, chosen);
    const int32_t cuts = s->cutsWanted;
    MINLPnode* first = TREEnewNode(s->tree, node, cuts);
    NODEsetGubDecision(first, ctx, chosen, con, int32_t(b.size()), b.data(), int32_t(a.size()), a.data());
    NODEsetChild2(first, node);
    TREEpushActive(first, s->tree);
    MINLPnode* second = TREEnewNode(s->tree, node, cuts);
    NODEsetGubDecision(second, ctx, chosen, con, int32_t(a.size()), a.data(), int32_t(b.size()), b.data());
    NODEsetChild1(second, node);
    TREEpushActive(second, s->tree);
    MINLPdumpChildren(s, node, "Added two new child nodes using GUB rule.\n");
    return 1;
}

}  // namespace quarix
