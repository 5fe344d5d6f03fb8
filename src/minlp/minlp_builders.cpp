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
void startPoint(QX_context* ctx, const MINLPnode* node, int32_t mSub, std::vector<double>* x0,
                std::vector<double>* duals) {
    const int32_t n = ctx->prob.numVars, m = ctx->prob.numCons;
    x0->assign(size_t(n), 0.0);
    duals->assign(size_t(mSub) + size_t(n), 0.0);
    const MINLPnode* f = node->parent;
    if (f != nullptr && f->hasStoredSolution && f->storedPoint != nullptr) {
        std::copy(f->storedPoint, f->storedPoint + std::min(n, f->storedN), x0->begin());
        return;
    }
    if (ctx->prob.x != nullptr) std::copy(ctx->prob.x, ctx->prob.x + n, x0->begin());
    if (!ctx->noInitialPoint && ctx->prob.lambda != nullptr) {
        std::copy(ctx->prob.lambda, ctx->prob.lambda + m, duals->begin());
        std::copy(ctx->prob.lambda + m, ctx->prob.lambda + m + n, duals->begin() + mSub);
    }
}

int32_t setStart(QX_context* sc, const std::vector<double>& x0, const std::vector<double>& duals, int32_t mSub) {
    int32_t rc = QX_set_var_primal_init_values_all(sc, x0.data());
    if (rc == 0 && mSub > 0) rc = QX_set_con_dual_init_values_all(sc, duals.data());
    if (rc == 0) rc = QX_set_var_dual_init_values_all(sc, duals.data() + mSub);
    return rc;
}

// The added rows through the public calls: GUB rows with coefficient 1.0,
// then the global and the local cut rows with the pools' coefficients.
int32_t loadRows(QX_context* ctx, QX_context* sc, MINLPnode* node, const RelaxationPlan& plan,
                 std::vector<double>* lo, std::vector<double>* up) {
    const int32_t m = ctx->prob.numCons;
    const int32_t added = 2 * plan.gubs.decisions + plan.globalRows + plan.localRows;
    const int64_t nnz = plan.gubs.nonzeros + plan.cutNonzeros;
    std::vector<int32_t> marks(size_t(added) + 1), rowIdx(size_t(nnz) + 1), colIdx(size_t(nnz) + 1);
    std::vector<double> rlo(size_t(added) + 1), rup(size_t(added) + 1), values(size_t(nnz) + 1, 1.0);
    NodeRowArrays rows{m, m, 0, marks.data(), rlo.data(), rup.data(), rowIdx.data(), colIdx.data()};
    NODEaddGubRows(node, &rows);
    const int64_t cutStart = rows.nextNz;
    const int32_t globalLimit = std::min(poolGetNumGlobalCuts(plan.global), plan.budget);
    const int32_t globalAdded = NODEaddPoolRows(ctx, plan.global, kPoolScopeGlobal, std::max(globalLimit, 0), &rows,
                                                lo->data(), up->data());
    const int32_t localLimit = std::min(poolGetNumLocalCuts(node->localCuts), plan.budget - globalAdded);
    NODEaddPoolRows(ctx, node->localCuts, kPoolScopeLocal, std::max(localLimit, 0), &rows, lo->data(), up->data());
    int64_t pos = NODEaddPoolCoefs(plan.global, kPoolScopeGlobal, std::max(globalLimit, 0), cutStart, values.data());
    NODEaddPoolCoefs(node->localCuts, kPoolScopeLocal, std::max(localLimit, 0), pos, values.data());
    if (QX_set_var_lobnds_all(sc, lo->data()) != 0 || QX_set_var_upbnds_all(sc, up->data()) != 0) return -1;
    const int32_t rowsAdded = rows.next - m;
    if (rowsAdded == 0) return 0;
    std::vector<int> newRows(static_cast<size_t>(rowsAdded));
    if (QX_add_cons(sc, rowsAdded, newRows.data()) != 0) return -1;
    if (QX_set_con_lobnds(sc, rowsAdded, newRows.data(), rlo.data()) != 0 ||
        QX_set_con_upbnds(sc, rowsAdded, newRows.data(), rup.data()) != 0)
        return -1;
    if (rows.nextNz > 0 &&
        QX_add_con_linear_struct(sc, rows.nextNz, rowIdx.data(), colIdx.data(), values.data()) != 0)
        return -1;
    return 0;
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
    std::vector<double> lo2(lo, lo + n), up2(up, up + n), x0, duals;
    NODEtightenAlongPath(node, &lo2, &up2);
    startPoint(ctx, node, mSub, &x0, &duals);
    int32_t status = 0;
    if (node->contextGiven) {
        status = setStart(sc, x0, duals, mSub);
        if (status == 0) status = QX_set_var_lobnds_all(sc, lo2.data());
        if (status == 0) status = QX_set_var_upbnds_all(sc, up2.data());
        setStatusLocked(sc, kSubproblemContinuous);
    } else {
        if (loadRows(ctx, sc, node, plan, &lo2, &up2) != 0 || setStart(sc, x0, duals, mSub) != 0)
            return QX_RC_INTERNAL_ERROR;
        if (ctx->opt.gradopt == kGradoptForward || ctx->opt.gradopt == kGradoptCentral)
            copyVarBounds(sc, ctx->prob.xLoBnds, ctx->prob.xUpBnds);
    }
    if (status != 0) {
        if (node->debug == 1)
            logPrintf(ctx, "ERROR: NODEinitAppRelaxation: QXL_init_problem failed with status=%d.\n", status);
        const bool kept = status == QX_RC_OUT_OF_MEMORY || status == QX_RC_INFEAS_VAR_BOUNDS ||
                          status == QX_RC_INFEAS_CON_BOUNDS;
        return kept ? status : QX_RC_INTERNAL_ERROR;
    }
    MINLPsubproblem* s = node->subproblem;
    if (s != nullptr) {
        s->nGubRows = 2 * plan.gubs.decisions;
        s->nGubNonzeros = plan.gubs.nonzeros;
        s->parentContext = ctx;
        s->xParent = node->xParent;
        s->lambdaParent = node->lambdaParent;
        *s->storeCell2 = store;
    }
    return 1;
}

}  // namespace quarix
