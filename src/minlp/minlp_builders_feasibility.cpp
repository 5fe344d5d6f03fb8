// The feasibility NLP of a node with its integers fixed: every row of the
// model gets one slack (two for a row with both bounds) that lets it be met,
// and the objective is the sum of the slacks, so a zero optimum proves the
// fixed integers feasible and a positive one measures how far they are.
#include <algorithm>
#include <cfloat>
#include <vector>

#include "context/context.h"
#include "context/problem.h"
#include "minlp/minlp.h"
#include "minlp/minlp_builders_internal.h"
#include "quarix.h"

namespace quarix {

namespace {

enum RowBoundKind : int32_t { kRowLowerOnly = 1, kRowTwoSided = 3, kRowFixed = 4 };

int32_t rowBoundKind(const QX_context* parent, int32_t i) {
    const QxProblemData& p = parent->prob;
    if (p.conBndType != nullptr) return p.conBndType[i];
    return boundKind(p.cLoBnds[i], p.cUpBnds[i], parent->opt.bndrange);
}

int32_t slacksOfRow(int32_t kind) { return kind == kRowTwoSided || kind == kRowFixed ? 2 : 1; }

// Slack nonzeros in the model's rows, slacks numbered from n in row order:
// +1 lets a row with only a lower bound rise to it, -1 lets one with an
// upper bound fall to it.
void appendSlacks(const QX_context* parent, NodeAddedRows* rows) {
    int32_t slack = parent->prob.numVars;
    for (int32_t i = 0; i < parent->prob.numCons; ++i) {
        const int32_t kind = rowBoundKind(parent, i);
        if (kind == kRowLowerOnly) {
            NODEappendNonzero(rows, i, slack++, 1.0);
            continue;
        }
        NODEappendNonzero(rows, i, slack++, -1.0);
        if (slacksOfRow(kind) == 2) NODEappendNonzero(rows, i, slack++, 1.0);
    }
}

}  // namespace

int32_t NODEinitFeasFixedInt(QX_context* parent, MINLPlinCons* store, const double* lo, const double* up,
                             const int32_t* intValues, MINLPnode* node) {
    // A handed-in context holds another subproblem's model; adding slacks
    // to it would change that model for its owner.
    if (node->contextGiven) return QX_RC_INTERNAL_ERROR;
    node->isNLP = node->isFeasibility = node->fixedInt = 1;
    node->projection = node->strongBranch = node->mpec = 0;
    const int32_t n = parent->prob.numVars, m = parent->prob.numCons;
    int32_t slacks = 0;
    for (int32_t i = 0; i < m; ++i) slacks += slacksOfRow(rowBoundKind(parent, i));
    const NodeSubSize size = NODEsizeSubproblem(parent, node, store, slacks, 0, slacks);
    const int32_t nSub = size.nSub;
    if (!NODEopenSubContext(parent, node, size)) return QX_RC_INTERNAL_ERROR;
    QX_context* sc = node->subContext;
    std::vector<double> lo2(size_t(nSub), 0.0), up2(size_t(nSub), DBL_MAX);
    std::copy(lo, lo + n, lo2.begin());
    std::copy(up, up + n, up2.begin());
    NODEfixIntegers(parent, intValues, &lo2, &up2);
    NodeAddedRows rows(m, size.mSub - m, size.addedNz);
    appendSlacks(parent, &rows);
    NODEappendGubRows(node, &rows);
    NODEappendStoreRows(store, &rows);
    if (NODEsetSumObjective(sc, node->subproblem, 1, 0, nullptr) != 0 || NODEloadFresh(sc, n, lo2, up2, rows) != 0)
        return QX_RC_INTERNAL_ERROR;
    if (NODEparentHasStart(parent)) {
        NodeStart start(nSub, size.mSub);
        start.fromParent(parent, parent->prob.x, true);
        if (NODEsetStartValues(sc, start) != 0) return QX_RC_INTERNAL_ERROR;
    }
    NODEcopyFdBounds(parent, sc, lo2, up2);
    NODEcompleteRecord(parent, node, size.gubs, nullptr, store);
    return 1;
}

}  // namespace quarix
