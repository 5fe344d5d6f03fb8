// Node selection from the active list: depth first, best bound, the
// combination of the two after value branching, and the guide rule, each
// dropping the nodes whose effective bound cannot beat the cutoff.
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

bool maximising(const MINLPtree* t) { return t->objGoal == QXL_OBJGOAL_MAXIMIZE; }

MINLPnode* nodeOfId(const MINLPtree* t, int32_t id) {
    if (id < 0) return t->root;
    return t->blocks[id / kTreeBlockSize][id % kTreeBlockSize];
}

// A child with no bound of its own is ranked by its parent's; otherwise by
// the weaker of the two.
double effectiveBound(const MINLPnode* node) {
    const double b = NODEgetBound(node);
    const MINLPnode* parent = NODEgetParent(node);
    if (parent == nullptr) return b;
    const double pb = NODEgetBound(parent);
    if (b == DBL_MAX || b == -DBL_MAX) return pb;
    return node->objGoal == QXL_OBJGOAL_MAXIMIZE ? std::fmax(b, pb) : std::fmin(b, pb);
}

// Strictly better than the cutoff.
bool beatsCutoff(const MINLPtree* t, double e, double cutoff) { return maximising(t) ? e > cutoff : cutoff > e; }

void removeEntry(MINLPtree* t, int32_t k) {
    for (int32_t i = k + 1; i < t->activeUsed; ++i) {
        t->activeIds[i - 1] = t->activeIds[i];
        t->activeBelow[i - 1] = t->activeBelow[i] - 1;
    }
    --t->activeUsed;
    --t->activeCount;
}

// Pruning messages go to the MIP debug file at mip_debug 1.
FILE* pruningFile(const MINLPtree* t) { return t->debug == 1 ? t->debugFile : nullptr; }

MINLPnode* selectDepthFirst(MINLPtree* t, double cutoff) {
    while (t->activeUsed > 0) {
        const int32_t top = t->activeUsed - 1;
        MINLPnode* node = nodeOfId(t, t->activeIds[top]);
        t->activeUsed = t->activeBelow[top] + 1;
        --t->activeCount;
        const double e = effectiveBound(node);
        if (beatsCutoff(t, e, cutoff)) return node;
        if (FILE* f = pruningFile(t)) {
            std::fprintf(f, "Select is pruning node %p, relax bound = %24.16e.\n", static_cast<void*>(node), e);
            std::fflush(f);
        }
    }
    return nullptr;
}

MINLPnode* selectBestBound(MINLPtree* t, double cutoff) {
    if (t->activeUsed == 0) return nullptr;
    const bool maxim = maximising(t);
    int32_t bestAt = t->activeUsed - 1;
    double best = effectiveBound(nodeOfId(t, t->activeIds[bestAt]));
    // Top down, replacing only on strict improvement: ties go to the entry
    // nearest the top.
    for (int32_t k = bestAt - 1; k >= 0; --k) {
        const double e = effectiveBound(nodeOfId(t, t->activeIds[k]));
        if (maxim ? e > best : e < best) {
            best = e;
            bestAt = k;
        }
    }
    if (!beatsCutoff(t, best, cutoff)) {
        if (FILE* f = pruningFile(t)) {
            std::fprintf(f, "Select is pruning remaining nodes, best relax bound = %24.16e.\n", best);
            std::fflush(f);
        }
        return nullptr;
    }
    MINLPnode* node = nodeOfId(t, t->activeIds[bestAt]);
    removeEntry(t, bestAt);
    return node;
}

// Best bound right after a three-way (value) branching, depth first
// otherwise.
MINLPnode* selectCombination(MINLPtree* t, MINLPnode* last, double cutoff) {
    const MINLPnode* p = last != nullptr ? NODEgetParent(last) : nullptr;
    const bool threeWay = p != nullptr && NODEgetStatus(p) == kNodeBranched && NODEgetChild1(p) != nullptr &&
                          NODEgetChild2(p) != nullptr && NODEgetChild3(p) != nullptr;
    return threeWay ? selectBestBound(t, cutoff) : selectDepthFirst(t, cutoff);
}

MINLPnode* selectGuide(MINLPtree* t, double cutoff) {
    for (;;) {
        if (t->activeUsed == 0) {
            logPrintf(t->context, "dGuideBest: %e\n", DBL_MAX);
            return nullptr;
        }
        // r = round(1000 guide), halves away from zero; the smallest wins,
        // ties to the entry nearest the top.
        double best = DBL_MAX;
        int32_t bestAt = -1;
        for (int32_t k = t->activeUsed - 1; k >= 0; --k) {
            const double r = std::round(1000.0 * NODEgetGuide(nodeOfId(t, t->activeIds[k])));
            if (r < best) {
                best = r;
                bestAt = k;
            }
        }
        logPrintf(t->context, "dGuideBest: %e\n", best);
        if (bestAt < 0) return nullptr;
        MINLPnode* node = nodeOfId(t, t->activeIds[bestAt]);
        removeEntry(t, bestAt);
        if (beatsCutoff(t, effectiveBound(node), cutoff)) return node;
    }
}

}  // namespace

MINLPnode* TREEselect(MINLPnode* last, MINLPtree* t, double cutoff) {
    switch (t->selectRule) {
        case kSelectDepthFirst: return selectDepthFirst(t, cutoff);
        case kSelectBestBound: return selectBestBound(t, cutoff);
        case kSelectCombination: return selectCombination(t, last, cutoff);
        case kSelectGuide: return selectGuide(t, cutoff);
        default: return nullptr;
    }
}

}  // namespace quarix
