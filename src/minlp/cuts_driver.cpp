// The cut separation driver: the root derivation into the linear-row store
// and the separation at one node into a pool, with the node families in
// their fixed order (MIR on the full rows, then the reduction, then the
// integer-only separators), and at the end the hand-over of the cuts that
// the node's continuous solve made.
#include "context/context.h"
#include "minlp/cuts_continuous.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Turns the cut options into separator calls, at the root through CUTSderiveRoot and at a node
// through CUTSseparate. An option set to kMipCutTree counts for both, while kMipCutRoot counts for
// the root derivation only, apart from Gomory and lift-and-project, whose cuts are also handed
// over at nodes. The root call reports through cutsWanted whether cut handling is needed later.
// The node call gathers one row set, which its separators share in turn and which the reduction
// changes in between.
bool atNodes(int32_t value) { return value == kMipCutTree; }
bool selected(int32_t value) { return value == kMipCutRoot || value == kMipCutTree; }

// The row set of one call, released on every exit.
struct RowsGuard {
    MINLPcutRows rows{};
    ~RowsGuard() { CUTSfreeRows(&rows); }
};

// All three integer separators skip this node together.
bool skipTogether(QX_context* ctx, int32_t force) {
    // CUTSseparate asks only once zero-half is on at nodes, so clique and MIR are what remains to
    // check. A non-zero force rules out skipping.
    const QxOptions& o = ctx->opt;
    if (force != 0 || !atNodes(o.mip_clique) || !atNodes(o.mip_mir)) return false;
    MINLPcutStats* families[] = {CUTSstatsOf(ctx, kMinlpCutZeroHalf), CUTSstatsOf(ctx, kMinlpCutMir),
                                 CUTSstatsOf(ctx, kMinlpCutClique)};
    for (MINLPcutStats* s : families) {
        const MINLPcutStats now = cutsStatsSnapshot(s);
        // One family that is due makes the whole call run: with an interval of 3 and counters 1, 1
        // and 3, the test 3 < 3 fails. The counters move only after this loop, so a refusal leaves
        // them all unchanged.
        if (!(now.skipCounter < now.skipInterval)) return false;
    }
    for (MINLPcutStats* s : families) __atomic_fetch_add(&s->skipCounter, 1, __ATOMIC_RELAXED);
    return true;
}

}  // namespace

void cutsPrintDerived(QX_context* ctx, const char* what, int32_t derived, int32_t examined) {
    logPrintf(ctx, "Quarix derived %d %s%s", derived, what, derived == 1 ? "" : "s");
    // Finishes the line begun above, as in "Quarix derived 2 clique cuts after examining 1
    // constraint". A count of 0 takes the plural.
    logPrintf(ctx, examined == 1 ? " after examining %d constraint\n" : " after examining %d constraints\n", examined);
}

int32_t CUTSderiveRoot(int32_t n, int32_t m, QX_context* ctx, const double* jacValues, MINLPlinCons* store,
                       int32_t debugLevel, FILE* debugFile, int32_t* cutsWanted) {
    (void)n;
    (void)m;
    const QxOptions& o = ctx->opt;
    *cutsWanted = 0;
    if (selected(o.mip_knapsack)) {
        int32_t examined = 0, derived = 0;
        CUTSaddKnapsack(ctx, jacValues, debugLevel, debugFile, store, &examined, &derived);
        if (derived != 0) *cutsWanted = 1;
        cutsPrintDerived(ctx, "knapsack cover", derived, examined);
    }
    if (selected(o.mip_clique)) {
        int32_t examined = 0, derived = 0;
        CUTSaddCliqueRoot(ctx, jacValues, debugLevel, debugFile, store, &examined, &derived);
        if (derived != 0) *cutsWanted = 1;
        cutsPrintDerived(ctx, "clique cut", derived, examined);
    }
    if (selected(o.mip_zerohalf)) {
        int32_t examined = 0, derived = 0;
        CUTSderiveZeroHalf(ctx, jacValues, store, &examined, &derived);
        // Unlike the knapsack and clique counts, the zero-half count does not set cutsWanted.
        cutsPrintDerived(ctx, "zero-half cut", derived, examined);
    }
    const bool nodeFamily = atNodes(o.mip_zerohalf) || atNodes(o.mip_knapsack) || atNodes(o.mip_mir) ||
                            atNodes(o.mip_clique);
    // Even when the root derived nothing, a family active at nodes may still find cuts there,
    // provided there are linear constraints to separate from.
    if (nodeFamily && *cutsWanted == 0 && ctx->prob.numLinearCons > 0) *cutsWanted = 1;
    if (selected(o.mip_gomory) || o.mip_liftproject == kMipCutRoot) *cutsWanted = 1;
    return 0;
}

int32_t CUTSseparate(QX_context* ctx, QX_context* node, int32_t isRoot, MINLPcutPool* pool, const double* x,
                     const double* lambda, void* extra, int32_t force) {
    const QxOptions& o = ctx->opt;
    // Runs before the rows are gathered and needs none of them, so a later return of -1 does not
    // undo its work.
    if (atNodes(o.mip_knapsack)) CUTSaddLiftedKnapsack(ctx, node, x, lambda, extra, pool, force);
    if (atNodes(o.mip_zerohalf)) {
        if (skipTogether(ctx, force)) return -1;
    } else if (!atNodes(o.mip_mir) && !selected(o.mip_gomory) && o.mip_liftproject != kMipCutRoot &&
               !atNodes(o.mip_clique)) {
        return -1;
    }
    RowsGuard set;
    // The gathering can stop at the time limit with the rows half filled; the guard, declared
    // before the call, releases them then too. At the root only model rows are taken, elsewhere
    // the pool's cuts as well.
    if (CUTSgatherRows(ctx, node, &set.rows, pool, x, isRoot != 0 ? kGatherModelRows : kGatherBoth) != 0)
        return -1;
    if (atNodes(o.mip_mir)) CUTSaddMir(ctx, node, x, lambda, extra, pool, &set.rows, force);
    // Changes the set in place by moving continuous entries out of the rows, so MIR has to read
    // them before this call.
    CUTSreduceRows(ctx, node, &set.rows, x);
    if (atNodes(o.mip_zerohalf)) CUTSaddZeroHalf(ctx, node, x, pool, &set.rows, force);
    if (atNodes(o.mip_clique)) CUTSaddClique(ctx, node, x, lambda, extra, pool, &set.rows, force);
    // Nothing is separated here: the cuts already lie in the node's store, and they are pooled
    // only if the flag is set and the stored result is 0.
    if (selected(o.mip_gomory) && node->mip.gomoryFlag != 0 && cutsStoreResult(node, kMinlpCutGomory) == 0)
        CUTSpoolGomoryCuts(ctx, node, pool);
    if (o.mip_liftproject == kMipCutRoot && node->mip.liftProjectFlag != 0 &&
        cutsStoreResult(node, kMinlpCutLiftProject) == 0)
        CUTSpoolLiftProjectCuts(ctx, node, pool);
    return 0;
}

}  // namespace quarix
