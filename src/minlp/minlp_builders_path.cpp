// The parts of a node subproblem that come from the node's path: the two
// rows of every GUB decision and the bounds of every branching decision.
#include <algorithm>

#include "minlp/minlp.h"
#include "minlp/minlp_builders_internal.h"

namespace quarix {

namespace {

// Row data is written at next - first, while the nonzeros carry the full row number next; the two
// agree when the view has first at 0. An empty list still takes up a row. Coefficients are not
// written here, so the caller has to fill them in.
void addListRow(NodeRowArrays* rows, int32_t count, const int32_t* vars, double bound) {
    const int32_t r = rows->next - rows->first;
    rows->linearMarks[r] = 1;
    rows->lo[r] = bound;
    rows->up[r] = bound;
    for (int32_t k = 0; k < count; ++k) {
        rows->rowIdx[rows->nextNz] = rows->next;
        rows->colIdx[rows->nextNz] = vars[k];
        ++rows->nextNz;
    }
    ++rows->next;
}

}  // namespace

// Buffers are sized from this count, so the walk and its filter must stay the same as in
// NODEaddGubRows. A decision with 2 zero variables and 3 one variables counts as 1 decision and 5
// nonzeros.
NodeGubCount NODEcountGubRows(const MINLPnode* node) {
    NodeGubCount count;
    for (const MINLPnode* a = node; a != nullptr; a = a->parent) {
        if (a->nBranchDecType != kDecisionGub) continue;
        ++count.decisions;
        count.nonzeros += a->nZeroVars + a->nOneVars;
    }
    return count;
}

void NODEaddGubRows(const MINLPnode* node, NodeRowArrays* rows) {
    for (const MINLPnode* a = node; a != nullptr; a = a->parent) {
        if (a->nBranchDecType != kDecisionGub) continue;
        addListRow(rows, a->nZeroVars, a->zeroVars, 0.0);
        addListRow(rows, a->nOneVars, a->oneVars, 1.0);
    }
}

void NODEtightenAlongPath(const MINLPnode* node, std::vector<double>* lo, std::vector<double>* up) {
    const int32_t n = static_cast<int32_t>(lo->size());
    for (const MINLPnode* a = node; a != nullptr; a = a->parent) {
        if (a->nBranchDecType == kDecisionNone) continue;
        // Max and min keep the tightest bound, so the order of the walk does not matter: a lower
        // bound of 0 that meets 2 and then 1 ends at 2.
        for (int32_t k = 0; k < n; ++k) {
            (*lo)[k] = std::max((*lo)[k], NODElevelLoBnd(a, k));
            (*up)[k] = std::min((*up)[k], NODElevelUpBnd(a, k));
        }
    }
}

}  // namespace quarix
