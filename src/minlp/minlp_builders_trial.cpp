// Two builders over the parent's own variables: the NLP with every integer
// and binary variable fixed, and the strong-branching trial of a node. Both
// append the path's GUB rows and the store's rows, start from the newest
// stored point and, on a handed-in context, only re-bound and re-start it.
#include <vector>

#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_builders_internal.h"
#include "quarix.h"

namespace quarix {

namespace {

struct TrialKind {
    const char* name;
    bool fixedInt;
};

// The node's own stored point, else its parent's, else the context's start
// with its multipliers when the caller gave one; zeros otherwise.
NodeStart trialStart(const QX_context* parent, const MINLPnode* node, int32_t nSub, int32_t mSub) {
    NodeStart start(nSub, mSub);
    const int32_t n = parent->prob.numVars;
    const double* stored = NODEstoredPoint(node, n);
    if (stored == nullptr) stored = NODEstoredPoint(node->parent, n);
    if (stored != nullptr) start.fromParent(parent, stored, false);
    else if (NODEparentHasStart(parent)) start.fromParent(parent, parent->prob.x, true);
    return start;
}

int32_t buildTrial(QX_context* parent, MINLPlinCons* store, const std::vector<double>& lo,
                   const std::vector<double>& up, MINLPnode* node, const TrialKind& kind) {
    node->isNLP = 1;
    node->fixedInt = kind.fixedInt ? 1 : 0;
    node->strongBranch = kind.fixedInt ? 0 : 1;
    node->isFeasibility = node->projection = node->mpec = 0;
    const int32_t n = parent->prob.numVars, m = parent->prob.numCons;
    const NodeSubSize size = NODEsizeSubproblem(parent, node, store, 0, 0, 0);
    if (!NODEopenSubContext(parent, node, size)) return QX_RC_INTERNAL_ERROR;
    QX_context* sc = node->subContext;
    int32_t status = 0;
    if (node->contextGiven) {
        // The fixed-integer NLP warm-starts from the node's own basis.
        const MINLPnode* statuses = kind.fixedInt ? node : nullptr;
        status = NODEreloadGiven(sc, parent, trialStart(parent, node, sc->prob.numVars, sc->prob.numCons), lo, up,
                                 statuses);
    } else {
        NodeAddedRows rows(m, size.mSub - m, size.addedNz);
        NODEappendGubRows(node, &rows);
        NODEappendStoreRows(store, &rows);
        if (NODEloadFresh(sc, n, lo, up, rows) != 0 ||
            NODEsetStartValues(sc, trialStart(parent, node, n, size.mSub)) != 0)
            return QX_RC_INTERNAL_ERROR;
        NODEcopyFdBounds(parent, sc, lo, up);
    }
    if (status != 0) return NODEloadFailure(parent, node, kind.name, status, false);
    NODEcompleteRecord(parent, node, size.gubs, nullptr, store);
    return 1;
}

}  // namespace

int32_t NODEinitAppFixedInt(QX_context* parent, MINLPlinCons* store, const double* lo, const double* up,
                            const int32_t* intValues, MINLPnode* node) {
    const int32_t n = parent->prob.numVars;
    std::vector<double> lo2(lo, lo + n), up2(up, up + n);
    NODEfixIntegers(parent, intValues, &lo2, &up2);
    return buildTrial(parent, store, lo2, up2, node, TrialKind{"NODEinitAppFixedInt", true});
}

int32_t NODEinitSBranch(QX_context* parent, MINLPlinCons* store, const double* lo, const double* up,
                        MINLPnode* node) {
    const int32_t n = parent->prob.numVars;
    std::vector<double> lo2(lo, lo + n), up2(up, up + n);
    NODEtightenAlongPath(node, &lo2, &up2);
    return buildTrial(parent, store, lo2, up2, node, TrialKind{"NODEinitSBranch", false});
}

}  // namespace quarix
