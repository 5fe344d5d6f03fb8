// The branching decision of the older branch and bound: a GUB split first,
// then the user's priorities, then the rule of mip_branchrule (value
// branching, pseudo-cost score, most fractional), and the children of a
// variable split, each pushed on the depth-first list as soon as it is made.
#include <cmath>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_run.h"
#include "minlp/minlp_subproblem_internal.h"

namespace quarix {

namespace {

// Slack around a node bound when value branching turns it into an integer.
constexpr double kValueSlack = 1e-5;
// A value this close to an integer is no pseudo-cost candidate, whatever
// mip_integer_tol says.
constexpr double kScoreIntegralTol = 1e-4;
// Value branching enumerates every integer of a range this short.
constexpr double kValueEnumerateRange = 8.0;

bool isIntegerType(int32_t t) { return t == QXL_VARTYPE_INTEGER || t == QXL_VARTYPE_BINARY; }

bool integralWithin(double v, double tol) {
    int32_t unused = 0;
    return nearestIntegerWithin(&unused, tol, v) != 0;
}

double nodeLo(const MINLPsolver* s, const MINLPnode* node, int32_t j) {
    return NODEvarLoBnd(node, s->loBndCopies, j);
}
double nodeUp(const MINLPsolver* s, const MINLPnode* node, int32_t j) {
    return NODEvarUpBnd(node, s->upBndCopies, j);
}

// An integer variable that a split can still divide: not fixed by a level
// of the path and with distinct bounds at the node. A variable fixed in the
// model has equal bounds without a fixing level; choosing it would make no
// child and lose the node.
bool splittable(const MINLPsolver* s, const int32_t* types, const MINLPnode* node, int32_t j) {
    if (!isIntegerType(types[j]) || NODEisVarFixed(node, j)) return false;
    return nodeLo(s, node, j) < nodeUp(s, node, j);
}

// Step 2: the prioritised fractional variable of largest priority (first in
// index order among equals); -1 when none.
int32_t priorityCandidate(const MINLPsolver* s, const double* x, const MINLPnode* node) {
    const QX_context* ctx = s->ctx;
    const int32_t* prio = ctx->mip.branchPriorities;
    if (ctx->mip.numBranchPriorities <= 0 || prio == nullptr) return -1;
    const int32_t* types = NODEparentVarTypes(ctx);
    int32_t best = -1;
    for (int32_t j = 0; j < ctx->prob.numVars; ++j) {
        if (!isIntegerType(types[j]) || prio[j] <= 0 || NODEisVarFixed(node, j)) continue;
        if (integralWithin(x[j], ctx->opt.mip_integer_tol)) continue;
        if (best < 0 || prio[j] > prio[best]) best = j;
    }
    return best;
}

struct ValueChoice {
    int32_t variable = -1;
    double value = 0.0;
    double distance = 0.0;
};

void offerValue(const MINLPsolver* s, const int32_t* types, int32_t j, double v, double lo, double up,
                ValueChoice* best) {
    if (v == 0.0 || v < lo || v > up) return;
    const double d = MINLPvalueDistance(s, j, v);
    bool take = best->variable < 0;
    if (!take && types[best->variable] == QXL_VARTYPE_INTEGER && types[j] == QXL_VARTYPE_BINARY) take = true;
    if (!take && types[best->variable] == types[j] && d < best->distance) take = true;
    if (!take) return;
    best->variable = j;
    best->value = v;
    best->distance = d;
}

// Step 3, value branching, over the splittable variables.
ValueChoice valueCandidate(const MINLPsolver* s, const MINLPnode* node) {
    const QX_context* ctx = s->ctx;
    const int32_t* types = NODEparentVarTypes(ctx);
    ValueChoice best;
    for (int32_t j = 0; j < ctx->prob.numVars; ++j) {
        if (!splittable(s, types, node, j)) continue;
        const double lo = nodeLo(s, node, j), up = nodeUp(s, node, j);
        const double L = std::ceil(lo - kValueSlack), U = std::floor(up + kValueSlack);
        if (U - L <= kValueEnumerateRange) {
            for (double v = L; v <= U; v += 1.0) offerValue(s, types, j, v, L, U, &best);
            continue;
        }
        for (int32_t k = 0; k < ctx->api.numRefPoints; ++k) {
            const double p = ctx->api.refPoints[k][j];
            offerValue(s, types, j, std::ceil(p - kValueSlack), L, U, &best);
            offerValue(s, types, j, std::floor(p + kValueSlack), L, U, &best);
        }
        offerValue(s, types, j, L, L, U, &best);
        offerValue(s, types, j, U, L, U, &best);
    }
    return best;
}

// Step 4: the largest pseudo-cost score among the variables not within
// 1e-4 of an integer; -1 when none.
int32_t pseudoCostCandidate(const MINLPsolver* s, const double* x, const MINLPnode* node) {
    const QX_context* ctx = s->ctx;
    if (s->pseudoCost == nullptr) return -1;
    const int32_t* types = NODEparentVarTypes(ctx);
    int32_t best = -1;
    double bestScore = -1.0;
    for (int32_t j = 0; j < ctx->prob.numVars; ++j) {
        if (!splittable(s, types, node, j) || integralWithin(x[j], kScoreIntegralTol)) continue;
        const double score = PSCscore(s->pseudoCost, j, std::ceil(x[j]) - x[j], x[j] - std::floor(x[j]));
        if (score > bestScore) bestScore = score, best = j;
    }
    return best;
}

// Step 5: the most fractional variable; -1 when there is none.
int32_t mostFractional(const MINLPsolver* s, const double* x, const MINLPnode* node) {
    const QX_context* ctx = s->ctx;
    const int32_t* types = NODEparentVarTypes(ctx);
    int32_t best = -1;
    double bestScore = -1.0;
    for (int32_t j = 0; j < ctx->prob.numVars; ++j) {
        if (!splittable(s, types, node, j)) continue;
        const double score = std::fmin(x[j] - std::floor(x[j]), std::ceil(x[j]) - x[j]);
        if (score > bestScore) bestScore = score, best = j;
    }
    return best;
}

// A child of node with the variable decision (j, dir, [a, b]) in the given
// slot, pushed at once.
MINLPnode* makeChild(MINLPsolver* s, MINLPnode* node, int32_t slot, int32_t j, int32_t dir, double a, double b) {
    MINLPnode* child = TREEnewNode(s->tree, node, s->cutsWanted);
    NODEsetVarDecision(child, s->ctx, j, dir, s->loBndCopies, s->upBndCopies, a, b, s->ctx->mip.gubs);
    if (slot == 1) NODEsetChild1(child, node);
    else if (slot == 2) NODEsetChild2(child, node);
    else NODEsetChild3(child, node);
    TREEpushActive(child, s->tree);
    return child;
}

}  // namespace

void MINLPdumpChildren(const MINLPsolver* s, const MINLPnode* node, const char* text) {
    if (s->debug != 1 || s->debugFile == nullptr) return;
    std::fputs(text, s->debugFile);
    NODEdump(s->debugFile, NODEgetChild1(node), "New child 1");
    NODEdump(s->debugFile, NODEgetChild2(node), "New child 2");
    NODEdump(s->debugFile, NODEgetChild3(node), "New child 3");
}

double MINLPvalueDistance(const MINLPsolver* s, int32_t j, double v) {
    const QX_context* ctx = s->ctx;
    if (ctx->api.numRefPoints <= 0) return s->rootX != nullptr ? std::fabs(s->rootX[j] - v) : 0.0;
    double d = 0.0;
    for (int32_t k = 0; k < ctx->api.numRefPoints; ++k) d += std::fabs(ctx->api.refPoints[k][j] - v);
    return d;
}

void MINLPcreateChildren(MINLPsolver* s, int32_t j, MINLPnode* node, double v) {
    const double lo = nodeLo(s, node, j), up = nodeUp(s, node, j);
    if (lo == up) return;
    if (s->ctx->opt.mip_branchrule == kBbRuleValue) {
        // The three children cover every integer of [lo, up] only around an
        // integer value; a fractional one (a prioritised variable's) is
        // taken to the nearest integer of the range.
        v = std::fmin(std::fmax(std::nearbyint(v), std::ceil(lo - kValueSlack)), std::floor(up + kValueSlack));
        const double guide = NODEgetGuide(node);
        if (lo <= v - 1.0) {
            MINLPnode* down = makeChild(s, node, 1, j, kBranchDown, lo, v - 1.0);
            NODEsetGuide(down, guide + MINLPvalueDistance(s, j, v - 1.0));
        }
        if (up >= v + 1.0) {
            MINLPnode* upChild = makeChild(s, node, 2, j, kBranchUp, v + 1.0, up);
            NODEsetGuide(upChild, guide + MINLPvalueDistance(s, j, v + 1.0));
        }
        MINLPnode* fixing = makeChild(s, node, 3, j, kBranchUp, v, v);
        NODEsetGuide(fixing, guide + MINLPvalueDistance(s, j, v));
        return;
    }
    // Two children that always split the range, also at an integral v or at
    // a bound: [lo, f] and [c, up] with f < c.
    double f = std::fmax(lo, std::floor(v)), c = std::fmin(up, std::ceil(v));
    if (f == c) {
        if (f == lo) c = f + 1.0;
        else if (c == up) f = f - 1.0;
        else c = c + 1.0;
        f = std::fmax(lo, f);
        c = std::fmin(up, c);
    }
    // The child made last is on top of the depth-first list.
    if (s->ctx->opt.mip_selectdir == 0) {
        makeChild(s, node, 2, j, kBranchUp, c, up);
        makeChild(s, node, 1, j, kBranchDown, lo, f);
    } else {
        makeChild(s, node, 1, j, kBranchDown, lo, f);
        makeChild(s, node, 2, j, kBranchUp, c, up);
    }
    MINLPdumpChildren(s, node, "Added two new child nodes.\n");
}

int32_t MINLPchooseBranching(MINLPsolver* s, const double* x, MINLPnode* node) {
    if (MINLPbranchOnGub(s, x, node) == 1) return 0;
    const int32_t prioritised = priorityCandidate(s, x, node);
    if (prioritised >= 0) {
        MINLPcreateChildren(s, prioritised, node, x[prioritised]);
        return 0;
    }
    const int32_t rule = s->ctx->opt.mip_branchrule;
    if (rule == kBbRuleValue) {
        const ValueChoice best = valueCandidate(s, node);
        if (best.variable >= 0) MINLPcreateChildren(s, best.variable, node, best.value);
        return 0;
    }
    if (rule == kBbRulePseudoCost || rule == kBbRuleStrong) {
        const int32_t j = pseudoCostCandidate(s, x, node);
        if (j >= 0) {
            MINLPcreateChildren(s, j, node, x[j]);
            return 0;
        }
    }
    const int32_t j = mostFractional(s, x, node);
    if (j >= 0) MINLPcreateChildren(s, j, node, x[j]);
    return 0;
}

}  // namespace quarix
