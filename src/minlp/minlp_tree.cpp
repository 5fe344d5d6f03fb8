// The node tree of the older branch and bound: creation with its root,
// nodes handed out from fixed blocks (made 100 at a time, reused while
// their block is the current one), the active list, the saved root data
// and the release.
#include <algorithm>

#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_node_internal.h"

namespace quarix {

namespace {

// Owns the nodes of a branch and bound search and the list of those still to be explored.
// TREEcreate makes the record and the root, TREEnewNode hands out children from blocks of node
// pointers, and TREEpushActive records a node's id for the later selection. Node ids, not
// pointers, link the active list to the blocks, so numbering and block layout must stay in step.
// TREEfree releases the nodes, the blocks and the lists together.
constexpr int32_t kNodesPerBatch = 100;
constexpr int32_t kActiveStep = 1000;
// The limit the message names: kTreeMaxBlocks full blocks.
constexpr int32_t kMaxNodes = 1000000000;

// Needs at least one block in use; with none the index would be -1.
MINLPnode** currentBlock(const MINLPtree* t) { return t->blocks[t->blocksInUse - 1]; }

void allocBlockTable(QX_context* ctx, MINLPnode**** slot, int64_t count) {
    void** raw = reinterpret_cast<void**>(*slot);
    allocPtrArray(ctx, &raw, count);
    *slot = reinterpret_cast<MINLPnode***>(raw);
}

void allocBlock(QX_context* ctx, MINLPnode*** slot) {
    void** raw = nullptr;
    allocPtrArray(ctx, &raw, kTreeBlockSize);
    *slot = reinterpret_cast<MINLPnode**>(raw);
}

}  // namespace

MINLPtree* TREEcreate(QX_context* ctx, int32_t selectRule, int32_t debug, FILE* debugFile, int32_t objGoal,
                      int32_t outsub, int32_t sharedContext, int32_t linearModel, int32_t cuts) {
    MINLPtree* t = newZeroedRecord<MINLPtree>(ctx);
    t->context = ctx;
    t->selectRule = selectRule;
    t->debug = debug;
    t->debugFile = debugFile;
    t->objGoal = objGoal;
    t->outsub = outsub;
    t->sharedContext = sharedContext;
    t->linearModel = linearModel;
    // Together with blocksInUse at 0 this marks a tree without blocks, so the first TREEnewNode
    // opens one.
    t->slotsMade = -1;
    allocBlockTable(ctx, &t->blocks, kTreeMaxBlocks);
    // The root gets id -1 and lives outside the blocks. Block ids start at 0, so selection can
    // take a negative id in the active list as the root.
    t->root = NODEcreate(ctx, -1, debug, debugFile, linearModel);
    NODEsetup(ctx, t->root, nullptr, objGoal, outsub, cuts);
    return t;
}

MINLPnode* TREEgetRoot(const MINLPtree* tree) { return tree->root; }

MINLPnode* TREEnewNode(MINLPtree* t, MINLPnode* parent, int32_t cuts) {
    QX_context* ctx = t->context;
    // A released node is taken again only from the current block.
    if (t->blocksInUse > 0) {
        MINLPnode** block = currentBlock(t);
        // The scan starts at slot 0, so the lowest unused slot of the block is set up again under
        // its old id.
        for (int32_t s = 0; s < t->slotsMade; ++s) {
            if (!NODEisUnused(block[s])) continue;
            NODEsetup(ctx, block[s], parent, t->objGoal, t->outsub, cuts);
            return block[s];
        }
    }
    if (t->slotsMade < 0 || t->slotsMade >= kTreeBlockSize) {
        if (t->blocksInUse >= kTreeMaxBlocks) {
            logPrintf(ctx, "ERROR: Too many nodes created, maximum number is %d.\n", kMaxNodes);
            throwFatal(ctx, QX_RC_OUT_OF_MEMORY);
        }
        // The count goes up only after the allocation has returned, so TREEfree does not walk a
        // block that was never made.
        allocBlock(ctx, &t->blocks[t->blocksInUse]);
        ++t->blocksInUse;
        t->slotsMade = 0;
    }
    MINLPnode** block = currentBlock(t);
    // On the first call slots 0 to 99 are made and node 0 is returned. When the block has no
    // unused slot left, the next batch is 100 to 199, cut short at the block's end.
    const int32_t first = t->slotsMade;
    const int32_t end = std::min(first + kNodesPerBatch, kTreeBlockSize);
    // An id is block index times kTreeBlockSize plus slot; selection undoes this by division and
    // remainder, so ids stay unique across blocks.
    const int32_t base = (t->blocksInUse - 1) * kTreeBlockSize;
    for (int32_t s = first; s < end; ++s) {
        block[s] = NODEcreate(ctx, base + s, t->debug, t->debugFile, t->linearModel);
        t->slotsMade = s + 1;  // a failing creation leaves only made slots counted
    }
    NODEsetup(ctx, block[first], parent, t->objGoal, t->outsub, cuts);
    return block[first];
}

// TREEfree does not release what these root fields point to, so they must not be used once their
// owner has let the data go.
void TREEsaveRootData(const MINLPnode* root, MINLPtree* t) {
    t->rootSubContext = NODEgetSubproblem(root, &t->rootSubproblem, &t->rootX, &t->rootLambda, &t->rootC,
                                          &t->rootObjGrad, &t->rootJac, &t->rootHess, &t->rootHv, &t->rootXParent,
                                          &t->rootLambdaParent);
    t->rootDataSaved = 1;
}

QX_context* TREEgetRootSubContext(const MINLPtree* t) { return t->rootSubContext; }
MINLPsubproblem* TREEgetRootSubproblem(const MINLPtree* t) { return t->rootSubproblem; }
double* TREEgetRootX(const MINLPtree* t) { return t->rootX; }
double* TREEgetRootLambda(const MINLPtree* t) { return t->rootLambda; }
double* TREEgetRootC(const MINLPtree* t) { return t->rootC; }
double* TREEgetRootObjGrad(const MINLPtree* t) { return t->rootObjGrad; }
double* TREEgetRootJac(const MINLPtree* t) { return t->rootJac; }
double* TREEgetRootHess(const MINLPtree* t) { return t->rootHess; }
double* TREEgetRootHv(const MINLPtree* t) { return t->rootHv; }
double* TREEgetRootXParent(const MINLPtree* t) { return t->rootXParent; }
double* TREEgetRootLambdaParent(const MINLPtree* t) { return t->rootLambdaParent; }

void TREEpushActive(MINLPnode* node, MINLPtree* t) {
    // With 1000 entries in 1000 places the room becomes 2000. activeRoom is raised only after both
    // arrays have grown, so it does not promise places that one of them lacks.
    if (t->activeUsed == t->activeRoom) {
        const int64_t room = int64_t(t->activeRoom) + kActiveStep;
        allocIntArray(t->context, &t->activeIds, room);
        allocIntArray(t->context, &t->activeBelow, room);
        t->activeRoom = static_cast<int32_t>(room);
    }
    t->activeIds[t->activeUsed] = NODEgetId(node);
    // Index of the entry beneath, -1 for the bottom one. Depth-first selection pops by setting
    // activeUsed to this value plus 1, which gives 0 after the last entry.
    t->activeBelow[t->activeUsed] = t->activeUsed - 1;
    ++t->activeUsed;
    ++t->activeCount;
}

int32_t TREEnumActive(const MINLPtree* t) { return t->activeCount; }

void TREEfree(MINLPtree* t, int32_t cuts) {
    if (t == nullptr) return;
    // The root is released with its sub-context in either mode, hence the fixed 1.
    NODEfree(t->root, 1, cuts);
    // Nodes that share the root's sub-context leave it to the root.
    const int32_t freeContexts = t->sharedContext == 0 ? 1 : 0;
    for (int32_t b = 0; b < t->blocksInUse; ++b) {
        MINLPnode** block = t->blocks[b];
        // A new block is opened only when the current one is full, so only the last can be partly
        // made; slots past slotsMade hold no node to free.
        const int32_t made = b == t->blocksInUse - 1 ? t->slotsMade : kTreeBlockSize;
        for (int32_t s = 0; s < made; ++s) NODEfree(block[s], freeContexts, cuts);
        void** raw = reinterpret_cast<void**>(t->blocks[b]);
        freePtrArray(&raw);
    }
    void** table = reinterpret_cast<void**>(t->blocks);
    freePtrArray(&table);
    freeIntArray(&t->activeIds);
    freeIntArray(&t->activeBelow);
    void* raw = t;
    freeBytes(&raw);
}

}  // namespace quarix
