// Bounds at a node: the node's own bound and its weakest and pruned values,
// the bounds one level of the path puts on a variable and their combination
// along the path to the root, and the propagation of children's bounds to
// their ancestors.
#include <algorithm>
#include <cfloat>

#include "context/context.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

bool maximising(const MINLPnode* node) { return node->objGoal == QXL_OBJGOAL_MAXIMIZE; }

// The bound that says nothing: below every objective when minimising.
double weakestBound(const MINLPnode* node) { return maximising(node) ? DBL_MAX : -DBL_MAX; }

// The value a child slot of p gives the propagation; false for a slot that
// never held a child (two-way branching leaves slot 3 so, value branching
// may leave slot 1 or 2 so): read as the weakest bound it would stop every
// propagation through p.
bool childSlotBound(const MINLPnode* p, int slot, double* value) {
    const MINLPnode* child = slot == 0 ? p->child1 : slot == 1 ? p->child2 : p->child3;
    if (child != nullptr) {
        *value = NODEgetBound(child);
        return true;
    }
    if (p->childStatus[slot] != kNodeNone) {
        *value = p->childBound[slot];
        return true;
    }
    return false;
}

}  // namespace

double NODEgetBound(const MINLPnode* node) { return node->hasBound ? node->bound : weakestBound(node); }

void NODEsetBound(MINLPnode* node, double value) {
    node->hasBound = 1;
    node->bound = value;
}

void NODEsetPrunedBound(MINLPnode* node) {
    node->hasBound = 1;
    node->bound = maximising(node) ? -DBL_MAX : DBL_MAX;
}

int32_t NODEupdateAncestorBounds(QX_context*, MINLPnode* node) {
    for (MINLPnode* p = node->parent; p != nullptr; p = p->parent) {
        const double b = NODEgetBound(p);
        const bool maxim = maximising(p);
        if (p->objGoal != QXL_OBJGOAL_MINIMIZE && !maxim) return 0;
        // e: the weakest of the children's bounds, i.e. what p's subtree
        // still allows.
        double e = weakestBound(p);
        bool any = false;
        for (int slot = 0; slot < 3; ++slot) {
            double v = 0.0;
            if (!childSlotBound(p, slot, &v)) continue;
            e = !any ? v : maxim ? std::max(e, v) : std::min(e, v);
            any = true;
        }
        if (!maxim) {
            if (!(e > b)) return 0;
            if (!(e < DBL_MAX) && p->parent == nullptr) return 0;
        } else {
            if (!(e < b)) return 0;
            if (!(e > -DBL_MAX) && p->parent == nullptr) return 0;
        }
        NODEsetBound(p, e);
    }
    return 1;
}

double NODElevelUpBnd(const MINLPnode* s, int32_t k) {
    if (s->nBranchDecType == kDecisionNone) return DBL_MAX;
    double v = (s->nBranchDecType == kDecisionVar && s->branchVar == k) ? s->branchUpBnd : DBL_MAX;
    for (int32_t i = 0; i < s->nFixed; ++i)
        if (s->fixedVars[i] == k) v = std::min(v, s->fixedVals[i]);
    for (int32_t i = 0; i < s->nExtraBnds; ++i)
        if (s->extraVars[i] == k && s->extraKinds[i] == kExtraUpper) v = std::min(v, s->extraVals[i]);
    return v;
}

double NODElevelLoBnd(const MINLPnode* s, int32_t k) {
    if (s->nBranchDecType == kDecisionNone) return -DBL_MAX;
    double v = (s->nBranchDecType == kDecisionVar && s->branchVar == k) ? s->branchLoBnd : -DBL_MAX;
    for (int32_t i = 0; i < s->nFixed; ++i)
        if (s->fixedVars[i] == k) v = std::max(v, s->fixedVals[i]);
    for (int32_t i = 0; i < s->nExtraBnds; ++i)
        if (s->extraVars[i] == k && s->extraKinds[i] == kExtraLower) v = std::max(v, s->extraVals[i]);
    return v;
}

double NODEvarUpBnd(const MINLPnode* node, const double* base, int32_t k) {
    double v = base[k];
    for (const MINLPnode* s = node; s != nullptr; s = s->parent) v = std::min(v, NODElevelUpBnd(s, k));
    return v;
}

double NODEvarLoBnd(const MINLPnode* node, const double* base, int32_t k) {
    double v = base[k];
    for (const MINLPnode* s = node; s != nullptr; s = s->parent) v = std::max(v, NODElevelLoBnd(s, k));
    return v;
}

// Fixed only by one level's own bounds: a lower bound from one level and an
// equal upper bound from another do not count.
int32_t NODEisVarFixed(const MINLPnode* node, int32_t k) {
    for (const MINLPnode* s = node; s != nullptr; s = s->parent) {
        const double lo = NODElevelLoBnd(s, k);
        if (lo != -DBL_MAX && lo == NODElevelUpBnd(s, k)) return 1;
    }
    return 0;
}

int32_t NODEgubSide(const MINLPnode* node, int32_t gub, int32_t variable) {
    for (const MINLPnode* s = node; s != nullptr; s = s->parent) {
        if (s->nBranchDecType != kDecisionGub || s->gubIndex != gub) continue;
        for (int32_t i = 0; i < s->nZeroVars; ++i)
            if (s->zeroVars[i] == variable) return 0;
        for (int32_t i = 0; i < s->nOneVars; ++i)
            if (s->oneVars[i] == variable) return 1;
    }
    return -1;
}

}  // namespace quarix
