// The continuous relaxation of a node: the parent's model with the bounds
// of the node's path, two rows per GUB decision on the path and, with cuts,
// a budget of m * mip_cutfactor rows from the root's global cuts and the
// node's inherited local cuts; single-nonzero cuts tighten bounds instead.
#include <algorithm>
#include <cstring>
#include <vector>

#include "context/context.h"
#include "context/problem.h"
#include "minlp/minlp.h"
#include "minlp/minlp_builders_internal.h"
#include "minlp/minlp_inherit_cuts.h"
#include "minlp/minlp_node_internal.h"
#include "minlp/minlp_subproblem_internal.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// The node's rows and their cut budget, counted before the sub-context is
// made so that it gets the subproblem's sizes.
struct RelaxationPlan {
    NodeGubCount gubs;
    int32_t budget = 0;
    int32_t globalRows = 0;
    int32_t localRows = 0;
    int64_t cutNonzeros = 0;
    MINLPcutPool* global = nullptr;
};

// Fresh pools for a child: the local pool receives the inherited cuts, the
// generated pool this node's own. The parent's local pool has served its
// subproblem and goes, unless the parent is the root.
void makeChildPools(QX_context* ctx, MINLPnode* node) {
    MINLPnode* f = node->parent;
    int32_t localSize = f->childLocalPoolSize;
    if (f->parent != nullptr) {
        NODEfreeCuts(f);
        localSize += f->childLocalPoolExtra;
    }
    NODEreleasePool(&node->localCuts);
    NODEreleasePool(&node->genCuts);
    node->localCuts = poolCreate(ctx, node, kPoolScopeLocal, localSize);
    node->genCuts = poolCreate(ctx, node, kPoolScopeGlobal, f->childGenPoolSize);
}

void planCuts(QX_context* ctx, MINLPnode* node, RelaxationPlan* plan) {
    const MINLPnode* root = node;
    while (root->parent != nullptr) root = root->parent;
    const double* order = nullptr;
    if (node->parent != nullptr) {
        makeChildPools(ctx, node);
        if (node->parent->hasStoredSolution) order = node->parent->storedPoint;
    }
    plan->global = root->genCuts;
    NODEloadAncestorCuts(ctx, node->localCuts, node, order);
    plan->budget = static_cast<int32_t>(ctx->prob.numCons * ctx->opt.mip_cutfactor);
    const int32_t globalLimit = std::min(poolGetNumGlobalCuts(plan->global), plan->budget);
    if (globalLimit > 0)
        plan->globalRows = NODEcountPoolRows(plan->global, kPoolScopeGlobal, globalLimit, &plan->cutNonzeros);
    const int32_t localLimit = std::min(poolGetNumLocalCuts(node->localCuts), plan->budget - plan->globalRows);
    if (localLimit > 0)
        plan->localRows = NODEcountPoolRows(node->localCuts, kPoolScopeLocal, localLimit, &plan->cutNonzeros);
    const int32_t n = ctx->prob.numVars;
    if (node->varTypes == nullptr) allocIntArray(ctx, &node->varTypes, n);
    if (const int32_t* t = NODEparentVarTypes(ctx)) std::memcpy(node->varTypes, t, sizeof(int32_t) * size_t(n));
}

// The start point: the parent's stored point, else the mixed-integer
// context's point with its multipliers when the caller gave a start.
NodeStart relaxationStart(const QX_context* ctx, const MINLPnode* node, int32_t nSub, int32_t mSub) {
    NodeStart start(nSub, mSub);
    const double* stored = NODEstoredPoint(node->parent, ctx->prob.numVars);
    if (stored != nullptr) start.fromParent(ctx, stored, false);
    else start.fromParent(ctx, ctx->prob.x, NODEparentHasStart(ctx));
    return start;
}

// The added rows through the public calls: GUB rows with coefficient 1.0,
// then the global and the local cut rows with the pools' coefficients.
int32_t loadRows(QX_context* ctx, QX_context* sc, MINLPnode* node, const RelaxationPlan& plan,
                 std::vector<double>* lo, std::vector<double>* up) {
    const int32_t m = ctx->prob.numCons;
    const int32_t added = 2 * plan.gubs.decisions + plan.globalRows + plan.localRows;
    NodeAddedRows rows(m, added, plan.gubs.nonzeros + plan.cutNonzeros);
    NODEappendGubRows(node, &rows);
    const int64_t cutStart = rows.nextNz;
    NodeRowArrays v = rows.view();
    const int32_t globalLimit = std::max(std::min(poolGetNumGlobalCuts(plan.global), plan.budget), 0);
    const int32_t globalAdded =
        NODEaddPoolRows(ctx, plan.global, kPoolScopeGlobal, globalLimit, &v, lo->data(), up->data());
    const int32_t localLimit = std::max(std::min(poolGetNumLocalCuts(node->localCuts), plan.budget - globalAdded), 0);
    NODEaddPoolRows(ctx, node->localCuts, kPoolScopeLocal, localLimit, &v, lo->data(), up->data());
    rows.advance(v);
    const int64_t pos = NODEaddPoolCoefs(plan.global, kPoolScopeGlobal, globalLimit, cutStart, rows.values.data());
    NODEaddPoolCoefs(node->localCuts, kPoolScopeLocal, localLimit, pos, rows.values.data());
    return NODEloadFresh(sc, ctx->prob.numVars, *lo, *up, rows);
}

}  // namespace

int32_t NODEinitAppRelaxation(QX_context* ctx, MINLPlinCons* store, const double* lo, const double* up,
                              MINLPnode* node, int32_t cuts) {
    node->isNLP = 1;
    node->isFeasibility = node->fixedInt = node->projection = node->strongBranch = node->mpec = 0;
    const int32_t n = ctx->prob.numVars, m = ctx->prob.numCons;
    RelaxationPlan plan;
    plan.gubs = NODEcountGubRows(node);
    if (cuts) planCuts(ctx, node, &plan);
    const int32_t mSub = m + 2 * plan.gubs.decisions + plan.globalRows + plan.localRows;
    const int64_t nnz = ctx->prob.jacNnz + plan.gubs.nonzeros + plan.cutNonzeros;
    const int32_t isRoot = node->parent == nullptr ? 1 : 0;
    if (!NODEnewSubContext(ctx, n, mSub, nnz, ctx->prob.hessNnz, isRoot, node)) return QX_RC_INTERNAL_ERROR;
    QX_context* sc = node->subContext;
    std::vector<double> lo2(lo, lo + n), up2(up, up + n);
    NODEtightenAlongPath(node, &lo2, &up2);
    int32_t status = 0;
    if (node->contextGiven) {
        // The parent's basis warm-starts the child when the parent stored
        // its solution.
        const MINLPnode* f = node->parent;
        const MINLPnode* statuses = NODEstoredPoint(f, n) != nullptr ? f : nullptr;
        status = NODEreloadGiven(sc, ctx, relaxationStart(ctx, node, sc->prob.numVars, sc->prob.numCons), lo2, up2,
                                 statuses);
    } else {
        if (loadRows(ctx, sc, node, plan, &lo2, &up2) != 0 ||
            NODEsetStartValues(sc, relaxationStart(ctx, node, n, mSub)) != 0)
            return QX_RC_INTERNAL_ERROR;
        NODEcopyFdBounds(ctx, sc, lo2, up2);
    }
    if (status != 0) return NODEloadFailure(ctx, node, "NODEinitAppRelaxation", status, true);
    NODEcompleteRecord(ctx, node, plan.gubs, nullptr, store);
    return 1;
}

}  // namespace quarix
