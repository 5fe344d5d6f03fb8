// The record of the older branch and bound: its heuristics' records, the
// scratch arrays of its fixed-integer set-ups and of the dive, and their
// release.
#include "context/context.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_node_internal.h"
#include "minlp/minlp_run.h"

namespace quarix {

MINLPbb* BBcreate(QX_context* ctx, int32_t debug, FILE* debugFile, MINLPsolver* s, MINLPtree* tree,
                  MINLPpseudoCost* pseudoCost, MINLPlinCons* store, const double* lo, const double* up) {
    MINLPbb* b = newZeroedRecord<MINLPbb>(ctx);
    b->context = ctx;
    b->solver = s;
    b->debug = debug;
    b->debugFile = debugFile;
    b->tree = tree;
    b->pseudoCost = pseudoCost;
    b->store = store;
    b->lo = lo;
    b->up = up;
    b->rounding = ROUNDcreate(ctx, debug, debugFile);
    const int32_t rule = ctx->opt.mip_branchrule;
    if (rule == kBbRulePseudoCost || rule == kBbRuleStrong) b->strong = SBcreate(ctx, debug, debugFile);
    b->cuts = MINLPgetNodeCutsFlag(s);
    b->fractional = -1;
    b->firstFathom = -1;
    b->state = kBbInitial;
    const int32_t n = ctx->prob.numVars, m = ctx->prob.numCons;
    allocIntArray(ctx, &b->intValues, n);
    allocDoubleArray(ctx, &b->diveX, n);
    allocDoubleArray(ctx, &b->diveLambda, int64_t(n) + m);
    if (m > 0) allocDoubleArray(ctx, &b->diveC, m);
    return b;
}

// The lifted knapsack-cover separation at the nodes takes its work area for
// each call and releases it on return, so the search keeps none in the
// context.
void BBallocLiftWork(QX_context*) {}

void BBfree(MINLPbb* b) {
    if (b == nullptr) return;
    ROUNDfree(b->rounding);
    SBfree(b->strong);
    freeIntArray(&b->intValues);
    freeDoubleArray(&b->diveX);
    freeDoubleArray(&b->diveLambda);
    freeDoubleArray(&b->diveC);
    void* raw = b;
    freeBytes(&raw);
}

}  // namespace quarix
