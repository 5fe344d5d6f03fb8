// Node records of the older branch and bound: creation, set-up under a
// parent, finishing (status and bound handed to the parent's slot),
// clearing for reuse, release, and the plain links and getters.
#include <algorithm>
#include <cfloat>
#include <cstring>

#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_node_internal.h"

namespace quarix {

namespace {

// The root's generated pool asks for one slot per linear row, within the
// pool's limits.
constexpr int32_t kRootPoolMinimum = 2;

bool linearOrConstant(int32_t type) { return type == QXL_CONTYPE_LINEAR || type == QXL_OBJTYPE_CONSTANT; }

int32_t countLinearRows(const QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    if (p.cTypes == nullptr) return 0;
    int32_t count = 0;
    for (int32_t j = 0; j < p.numCons; ++j)
        if (linearOrConstant(p.cTypes[j])) ++count;
    return count;
}

// What a node owns of its own, apart from the sub-context and the
// subproblem arrays that stay with the record. The pools go whenever they
// exist: clearing zeroes the record, so a pool kept because the caller's
// cuts flag was off would be lost.
void releaseOwned(MINLPnode* node) {
    NODEreleasePool(&node->localCuts);
    NODEreleasePool(&node->genCuts);
    freeIntArray(&node->varTypes);
    node->hasStoredSolution = 0;
    freeDoubleArray(&node->storedPoint);
    freeIntArray(&node->varStatus);
    freeIntArray(&node->conStatus);
    freeIntArray(&node->zeroVars);
    freeIntArray(&node->oneVars);
    freeIntArray(&node->fixedVars);
    freeDoubleArray(&node->fixedVals);
    freeIntArray(&node->extraVars);
    freeIntArray(&node->extraKinds);
    freeDoubleArray(&node->extraVals);
    freeDoubleArray(&node->savedPoint);
    freeDoubleArray(&node->target);
}

}  // namespace

void NODEreleasePool(MINLPcutPool** pool) {
    if (*pool == nullptr) return;
    poolFree(*pool);
    void* raw = *pool;
    freeBytes(&raw);
    *pool = nullptr;
}

MINLPnode* NODEcreate(QX_context* ctx, int32_t id, int32_t debug, FILE* debugFile, int32_t linearModel) {
    MINLPnode* node = newZeroedRecord<MINLPnode>(ctx);
    node->id = id;
    node->debug = debug;
    node->debugFile = debugFile;
    node->linearModel = linearModel;
    node->context = ctx;
    node->unused = 1;
    return node;
}

void NODEsetup(QX_context* ctx, MINLPnode* node, MINLPnode* parent, int32_t objGoal, int32_t outsub, int32_t cuts) {
    NODEclear(node, cuts);
    node->context = ctx;
    node->unused = 0;
    node->parent = parent;
    node->objGoal = objGoal;
    node->storedObj = objGoal == QXL_OBJGOAL_MAXIMIZE ? -DBL_MAX : DBL_MAX;
    node->outsub = outsub;
    node->status = kNodeNone;
    node->level = parent != nullptr ? parent->level + 1 : 0;
    node->nBranchDecType = kDecisionNone;
    node->branchVar = -1;
    node->branchLoBnd = -DBL_MAX;
    node->branchUpBnd = DBL_MAX;
    node->gubIndex = -1;
    node->isNLP = -1;
    if (cuts) {
        if (parent == nullptr) {
            const int32_t size = std::min(poolSizeLimit(), std::max(countLinearRows(ctx), kRootPoolMinimum));
            node->genCuts = poolCreate(ctx, node, kPoolScopeGlobal, size);
        }
        allocIntArray(ctx, &node->varTypes, ctx->prob.numVars);
    }
    node->nVars = ctx->prob.numVars;
    node->nCons = ctx->prob.numCons;
}

void NODEfinish(int32_t status, MINLPnode* node, int32_t cuts) {
    node->status = status;
    const bool final = status >= kNodeIntegerFeasible && status <= kNodeSubproblemError;
    MINLPnode* parent = node->parent;
    if (!final || parent == nullptr) return;
    MINLPnode** slots[3] = {&parent->child1, &parent->child2, &parent->child3};
    for (int i = 0; i < 3; ++i) {
        if (*slots[i] != node) continue;
        parent->childStatus[i] = status;
        parent->childBound[i] = NODEgetBound(node);
        *slots[i] = nullptr;
        break;
    }
    NODEclear(node, cuts);
}

void NODEclear(MINLPnode* node, int32_t) {
    releaseOwned(node);
    // Everything else goes back to zero; the identity, the debug settings and
    // the sub-context with its arrays stay for the next node on this record.
    MINLPnode kept = *node;
    std::memset(static_cast<void*>(node), 0, sizeof(MINLPnode));
    node->id = kept.id;
    node->debug = kept.debug;
    node->debugFile = kept.debugFile;
    node->linearModel = kept.linearModel;
    node->subproblem = kept.subproblem;
    node->subContext = kept.subContext;
    node->x = kept.x;
    node->lambda = kept.lambda;
    node->c = kept.c;
    node->objGrad = kept.objGrad;
    node->jac = kept.jac;
    node->hess = kept.hess;
    node->hv = kept.hv;
    node->xParent = kept.xParent;
    node->lambdaParent = kept.lambdaParent;
    node->context = kept.context;
    node->unused = 1;
}

void NODEfree(MINLPnode* node, int32_t freeContext, int32_t) {
    if (node == nullptr) return;
    releaseOwned(node);
    // A context handed in from outside belongs to whoever handed it in.
    if (freeContext && !node->contextGiven) NODEfreeSubproblem(node);
    void* raw = node;
    freeBytes(&raw);
}

void NODEsetChild1(MINLPnode* child, MINLPnode* parent) { parent->child1 = child; }
void NODEsetChild2(MINLPnode* child, MINLPnode* parent) { parent->child2 = child; }
void NODEsetChild3(MINLPnode* child, MINLPnode* parent) { parent->child3 = child; }
MINLPnode* NODEgetParent(const MINLPnode* node) { return node->parent; }
MINLPnode* NODEgetChild1(const MINLPnode* node) { return node->child1; }
MINLPnode* NODEgetChild2(const MINLPnode* node) { return node->child2; }
MINLPnode* NODEgetChild3(const MINLPnode* node) { return node->child3; }
int32_t NODEgetStatus(const MINLPnode* node) { return node->status; }
int32_t NODEgetLevel(const MINLPnode* node) { return node->level; }
int32_t NODEgetId(const MINLPnode* node) { return node->id; }
int32_t NODEisUnused(const MINLPnode* node) { return node->unused; }
int32_t NODEisRoot(const MINLPnode* node) { return node->parent == nullptr ? 1 : 0; }

}  // namespace quarix
