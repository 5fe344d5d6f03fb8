// The two NLPs of the integer-feasibility heuristics. The projection NLP
// finds the point of the relaxation nearest (in L1) to an integer target:
// every general integer gets a row x - s+ + s- = t, and the objective is the
// sum of the deviations plus the binaries' distance to their target. The
// MPEC NLP makes every binary x complementary to its partner y = 1 - x, so
// that a solution has every binary at 0 or 1.
#include <algorithm>
#include <cfloat>
#include <vector>

#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_builders_internal.h"
#include "minlp/minlp_subproblem_internal.h"
#include "quarix.h"

namespace quarix {

namespace {

std::vector<int32_t> variablesOfType(const QX_context* parent, int32_t type) {
    std::vector<int32_t> list;
    const int32_t* types = NODEparentVarTypes(parent);
    if (types == nullptr) return list;
    for (int32_t k = 0; k < parent->prob.numVars; ++k)
        if (types[k] == type) list.push_back(k);
    return list;
}

// The caller's bounds for the model's variables, [lo, up] for the added ones.
void subBounds(const QX_context* parent, const double* lo, const double* up, int32_t nSub, double addedLo,
               double addedUp, std::vector<double>* lo2, std::vector<double>* up2) {
    const int32_t n = parent->prob.numVars;
    lo2->assign(size_t(nSub), addedLo);
    up2->assign(size_t(nSub), addedUp);
    std::copy(lo, lo + n, lo2->begin());
    std::copy(up, up + n, up2->begin());
}

}  // namespace

int32_t NODEinitProjection(QX_context* parent, MINLPlinCons* store, const double* lo, const double* up,
                           const double* start, const double* target, MINLPnode* node) {
    // A handed-in context holds another subproblem's model; without a
    // target there is nothing to project onto.
    if (node->contextGiven || target == nullptr) return QX_RC_INTERNAL_ERROR;
    node->isNLP = node->projection = 1;
    node->isFeasibility = node->fixedInt = node->strongBranch = 0;
    const int32_t n = parent->prob.numVars, m = parent->prob.numCons;
    const std::vector<int32_t> ints = variablesOfType(parent, QX_VARTYPE_INTEGER);
    const int32_t nInt = int32_t(ints.size());
    const NodeSubSize size = NODEsizeSubproblem(parent, node, store, 2 * nInt, nInt, 3 * int64_t(nInt));
    const int32_t nSub = size.nSub, mSub = size.mSub;
    if (!NODEopenSubContext(parent, node, size)) return QX_RC_INTERNAL_ERROR;
    QX_context* sc = node->subContext;
    MINLPsubproblem* s = node->subproblem;
    std::copy(target, target + n, node->target);
    s->target = node->target;
    if (NODEsetSumObjective(sc, s, 0, 1, node->target) != 0) return QX_RC_INTERNAL_ERROR;
    // The distance is linear in the variables; the binaries' part needs
    // their types, the deviations are continuous.
    sc->prob.objType = QXL_OBJTYPE_LINEAR;
    sc->opt.ms_enable = 0;
    NODEsetSubVarTypes(parent, sc, nSub);
    std::vector<double> lo2, up2;
    subBounds(parent, lo, up, nSub, 0.0, DBL_MAX, &lo2, &up2);
    NodeAddedRows rows(m, mSub - m, size.addedNz);
    for (int32_t k = 0; k < nInt; ++k) {
        const int32_t cols[] = {ints[size_t(k)], n + 2 * k, n + 2 * k + 1};
        const double coefs[] = {1.0, -1.0, 1.0};
        const double t = node->target[ints[size_t(k)]];
        NODEappendRow(&rows, t, t, 3, cols, coefs);
    }
    NODEappendGubRows(node, &rows);
    NODEappendStoreRows(store, &rows);
    if (NODEloadFresh(sc, n, lo2, up2, rows) != 0) return QX_RC_INTERNAL_ERROR;
    NodeStart x0(nSub, mSub);
    const double* stored = NODEstoredPoint(node, n);
    x0.fromParent(parent, stored != nullptr ? stored : start, NODEparentHasStart(parent));
    // Deviations that meet the projection rows at the start.
    for (int32_t k = 0; k < nInt; ++k) {
        const double d = x0.x[size_t(ints[size_t(k)])] - node->target[ints[size_t(k)]];
        x0.x[size_t(n + 2 * k)] = std::max(d, 0.0);
        x0.x[size_t(n + 2 * k + 1)] = std::max(-d, 0.0);
    }
    if (NODEsetStartValues(sc, x0) != 0) return QX_RC_INTERNAL_ERROR;
    NODEcopyFdBounds(parent, sc, lo2, up2);
    NODEcompleteRecord(parent, node, size.gubs, nullptr, store);
    return 1;
}

int32_t NODEinitMPEC(QX_context* parent, MINLPlinCons* store, const double* lo, const double* up,
                     MINLPnode* node) {
    // A handed-in context holds another subproblem's model.
    if (node->contextGiven) return QX_RC_INTERNAL_ERROR;
    node->isNLP = node->mpec = 1;
    node->isFeasibility = node->fixedInt = node->projection = node->strongBranch = 0;
    const int32_t n = parent->prob.numVars, m = parent->prob.numCons;
    const std::vector<int32_t> bins = variablesOfType(parent, QX_VARTYPE_BINARY);
    const int32_t nBin = int32_t(bins.size());
    const NodeSubSize size = NODEsizeSubproblem(parent, node, store, nBin, nBin, 2 * int64_t(nBin));
    const int32_t nSub = size.nSub, mSub = size.mSub;
    if (!NODEopenSubContext(parent, node, size)) return QX_RC_INTERNAL_ERROR;
    QX_context* sc = node->subContext;
    std::vector<double> lo2, up2;
    subBounds(parent, lo, up, nSub, 0.0, 1.0, &lo2, &up2);
    NodeAddedRows rows(m, mSub - m, size.addedNz);
    std::vector<int32_t> partners(size_t(nBin) + 1);
    for (int32_t k = 0; k < nBin; ++k) {
        partners[size_t(k)] = n + k;
        const int32_t cols[] = {bins[size_t(k)], n + k};
        const double coefs[] = {1.0, 1.0};
        NODEappendRow(&rows, 1.0, 1.0, 2, cols, coefs);
    }
    NODEappendGubRows(node, &rows);
    NODEappendStoreRows(store, &rows);
    if (NODEloadFresh(sc, n, lo2, up2, rows) != 0) return QX_RC_INTERNAL_ERROR;
    if (nBin > 0) {
        const int32_t rc = QXL_addcompcons(sc, nBin, bins.data(), partners.data());
        if (rc != 0) return NODEloadFailure(parent, node, "NODEinitMPEC", rc, false);
    }
    NodeStart x0(nSub, mSub);
    const double* stored = NODEstoredPoint(node, n);
    x0.fromParent(parent, stored != nullptr ? stored : parent->prob.x, NODEparentHasStart(parent));
    for (int32_t k = 0; k < nBin; ++k)
        x0.x[size_t(n + k)] = std::min(1.0, std::max(0.0, 1.0 - x0.x[size_t(bins[size_t(k)])]));
    if (NODEsetStartValues(sc, x0) != 0) return QX_RC_INTERNAL_ERROR;
    NODEcopyFdBounds(parent, sc, lo2, up2);
    NODEcompleteRecord(parent, node, size.gubs, nullptr, store);
    return 1;
}

}  // namespace quarix
