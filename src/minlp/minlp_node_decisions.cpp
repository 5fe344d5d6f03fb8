// Branching decisions of a node: a variable decision with the fixings it
// implies on the GUBs of the variable, a GUB decision, closing a node that
// gets no decision, and extra variable bounds; the queries of the decision.
#include <cfloat>

#include "context/context.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

// The fixed and extra-bound lists grow in steps of this many entries.
constexpr int32_t kListStep = 8;

void appendFixing(QX_context* ctx, MINLPnode* node, int32_t variable, double value) {
    if (node->nFixed == node->fixedCap) {
        node->fixedCap += kListStep;
        allocIntArray(ctx, &node->fixedVars, node->fixedCap);
        allocDoubleArray(ctx, &node->fixedVals, node->fixedCap);
    }
    node->fixedVars[node->nFixed] = variable;
    node->fixedVals[node->nFixed] = value;
    ++node->nFixed;
}

// x_k = 1 in GUB g: every other member that is still free goes to 0. A
// member stays when the path fixes it, when the nearest GUB decision on g
// already puts it on the zero side, or when its lower bound is positive.
void fixOthersAtZero(QX_context* ctx, MINLPnode* node, const MINLPgub* gubs, int32_t g, int32_t k,
                     const double* lo) {
    int32_t pos = -1;
    for (int32_t e = GUBnextVar(gubs, g, &pos); e >= 0; e = GUBnextVar(gubs, g, &pos)) {
        if (e == k || NODEisVarFixed(node, e) || NODEgubSide(node, g, e) == 0) continue;
        if (NODEvarLoBnd(node, lo, e) > 0.0) continue;
        appendFixing(ctx, node, e, 0.0);
    }
}

// x_k = 0 in an equality GUB g: when only one free member is left on k's
// side of the nearest GUB decision (or on no side), that member takes the
// side's value: 1 unless the side is the zero side.
void fixLastCandidate(QX_context* ctx, MINLPnode* node, const MINLPgub* gubs, int32_t g, int32_t k,
                      const double* lo, const double* up) {
    const int32_t side = NODEgubSide(node, g, k);
    int32_t candidate = -1;
    int32_t pos = -1;
    for (int32_t e = GUBnextVar(gubs, g, &pos); e >= 0; e = GUBnextVar(gubs, g, &pos)) {
        if (e == k || NODEisVarFixed(node, e) || NODEgubSide(node, g, e) != side) continue;
        if (candidate >= 0) return;  // more than one: nothing follows
        candidate = e;
    }
    if (candidate < 0) return;
    if (side != 0) {
        if (NODEvarUpBnd(node, up, candidate) >= 1.0) appendFixing(ctx, node, candidate, 1.0);
    } else if (NODEvarLoBnd(node, lo, candidate) <= 0.0) {
        appendFixing(ctx, node, candidate, 0.0);
    }
}

int32_t* copyList(QX_context* ctx, int32_t count, const int32_t* values) {
    if (count <= 0) return nullptr;
    int32_t* list = nullptr;
    allocIntArray(ctx, &list, count);
    for (int32_t i = 0; i < count; ++i) list[i] = values[i];
    return list;
}

}  // namespace

void NODEsetVarDecision(MINLPnode* node, QX_context* ctx, int32_t k, int32_t dir, const double* lo, const double* up,
                        double a, double b, const MINLPgub* gubs) {
    node->nBranchDecType = kDecisionVar;
    node->branchVar = k;
    node->branchDir = dir;
    node->branchLoBnd = a;
    node->branchUpBnd = b;
    if (ctx->opt.mip_implications == 0 || a != b || gubs == nullptr) return;
    int32_t pos = -1;
    for (int32_t g = GUBnextGubWithVar(gubs, k, &pos); g >= 0; g = GUBnextGubWithVar(gubs, k, &pos)) {
        if (a == 1.0)
            fixOthersAtZero(ctx, node, gubs, g, k, lo);
        else if (a == 0.0 && GUBisEquality(gubs, g))
            fixLastCandidate(ctx, node, gubs, g, k, lo, up);
    }
}

void NODEsetGubDecision(MINLPnode* node, QX_context* ctx, int32_t gub, int32_t constraint, int32_t nZero,
                        const int32_t* zeroVars, int32_t nOne, const int32_t* oneVars) {
    freeIntArray(&node->zeroVars);
    freeIntArray(&node->oneVars);
    node->nBranchDecType = kDecisionGub;
    node->gubIndex = gub;
    node->gubCon = constraint;
    node->nZeroVars = nZero > 0 ? nZero : 0;
    node->zeroVars = copyList(ctx, nZero, zeroVars);
    node->nOneVars = nOne > 0 ? nOne : 0;
    node->oneVars = copyList(ctx, nOne, oneVars);
}

void NODEcloseDecision(MINLPnode* node) {
    if (node->nBranchDecType == kDecisionNone) node->nBranchDecType = kDecisionClosed;
}

void NODEaddVarBound(MINLPnode* node, QX_context* ctx, int32_t variable, int32_t kind, double value) {
    if (node->nExtraBnds == node->extraCap) {
        node->extraCap += kListStep;
        allocIntArray(ctx, &node->extraVars, node->extraCap);
        allocIntArray(ctx, &node->extraKinds, node->extraCap);
        allocDoubleArray(ctx, &node->extraVals, node->extraCap);
    }
    node->extraVars[node->nExtraBnds] = variable;
    node->extraKinds[node->nExtraBnds] = kind;
    node->extraVals[node->nExtraBnds] = value;
    ++node->nExtraBnds;
}

int32_t NODEgetBranchVar(const MINLPnode* node) {
    return node->nBranchDecType == kDecisionVar ? node->branchVar : -1;
}

int32_t NODEgetBranchDir(const MINLPnode* node) {
    return node->nBranchDecType == kDecisionVar ? node->branchDir : -1;
}

double NODEgetBranchLoBnd(const MINLPnode* node) {
    return node->nBranchDecType == kDecisionVar ? node->branchLoBnd : -DBL_MAX;
}

double NODEgetBranchUpBnd(const MINLPnode* node) {
    return node->nBranchDecType == kDecisionVar ? node->branchUpBnd : DBL_MAX;
}

}  // namespace quarix
