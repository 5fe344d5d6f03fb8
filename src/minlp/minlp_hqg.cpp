// The record of the hybrid outer-approximation method: the rounding
// heuristic's record, the bounds with eta's free entry, the Jacobian entries
// grouped by row for the linearisations, the row buffers of one append, and
// their release.
#include <cfloat>

#include "context/context.h"
#include "minlp/minlp_hqg.h"
#include "minlp/minlp_node_internal.h"

namespace quarix {

namespace {

// The Jacobian's coordinate entries by row, each row in Jacobian order.
void groupJacobianByRow(QX_context* ctx, MINLPhqg* r) {
    const QxProblemData& p = ctx->prob;
    const int32_t m = p.numCons;
    allocIntArray(ctx, &r->jacRowStart, int64_t(m) + 1);
    for (int32_t i = 0; i <= m; ++i) r->jacRowStart[i] = 0;
    if (p.jacNnz > 0) allocIntArray(ctx, &r->jacOrder, p.jacNnz);
    for (int64_t k = 0; k < p.jacNnz; ++k) ++r->jacRowStart[p.jacIndexCons[k] + 1];
    for (int32_t i = 0; i < m; ++i) r->jacRowStart[i + 1] += r->jacRowStart[i];
    int32_t* next = nullptr;
    allocIntArray(ctx, &next, m > 0 ? m : 1);
    for (int32_t i = 0; i < m; ++i) next[i] = r->jacRowStart[i];
    for (int64_t k = 0; k < p.jacNnz; ++k) r->jacOrder[next[p.jacIndexCons[k]]++] = int32_t(k);
    freeIntArray(&next);
}

}  // namespace

MINLPhqg* HQGcreate(QX_context* ctx, int32_t debug, FILE* debugFile, MINLPsolver* s, MINLPtree* tree,
                    MINLPpseudoCost*, MINLPlinCons* store, const double* lo, const double* up) {
    MINLPhqg* r = newZeroedRecord<MINLPhqg>(ctx);
    r->context = ctx;
    r->solver = s;
    r->debug = debug;
    r->debugFile = debugFile;
    r->tree = tree;
    r->store = store;
    r->rounding = ROUNDcreate(ctx, debug, debugFile);
    r->fractional = -1;
    r->state = kHqgFirstCall;
    r->cuts = MINLPgetNodeCutsFlag(s);
    const QxProblemData& p = ctx->prob;
    const int32_t n = p.numVars, m = p.numCons;
    allocDoubleArray(ctx, &r->lo, int64_t(n) + 1);
    allocDoubleArray(ctx, &r->up, int64_t(n) + 1);
    for (int32_t j = 0; j < n; ++j) {
        r->lo[j] = lo[j];
        r->up[j] = up[j];
    }
    r->lo[n] = -DBL_MAX;
    r->up[n] = DBL_MAX;
    groupJacobianByRow(ctx, r);
    // One append holds at most every row and the objective row.
    const int64_t entries = p.jacNnz + n + 1;
    allocDoubleArray(ctx, &r->rowLo, int64_t(m) + 1);
    allocDoubleArray(ctx, &r->rowUp, int64_t(m) + 1);
    allocIntArray(ctx, &r->rowIdx, entries);
    allocIntArray(ctx, &r->colIdx, entries);
    allocDoubleArray(ctx, &r->values, entries);
    allocIntArray(ctx, &r->intValues, n > 0 ? n : 1);
    allocDoubleArray(ctx, &r->assignment, n > 0 ? n : 1);
    return r;
}

void HQGfree(MINLPhqg* r) {
    if (r == nullptr) return;
    ROUNDfree(r->rounding);
    LINCONSfree(r->master);
    freeDoubleArray(&r->lo);
    freeDoubleArray(&r->up);
    freeIntArray(&r->jacRowStart);
    freeIntArray(&r->jacOrder);
    freeDoubleArray(&r->rowLo);
    freeDoubleArray(&r->rowUp);
    freeIntArray(&r->rowIdx);
    freeIntArray(&r->colIdx);
    freeDoubleArray(&r->values);
    freeIntArray(&r->intValues);
    freeDoubleArray(&r->assignment);
    void* raw = r;
    freeBytes(&raw);
}

}  // namespace quarix
