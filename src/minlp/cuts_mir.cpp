// Mixed-integer-rounding cuts at a node, from the row set before its
// reduction (the rows still hold their continuous variables).
#include "context/context.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"

namespace quarix {

int32_t CUTSaddMir(QX_context* ctx, QX_context* node, const double* x, const double* lambda, void* extra,
                   MINLPcutPool* pool, const MINLPcutRows* rows, int32_t force) {
    (void)lambda;
    (void)extra;
    MINLPcutStats* record = CUTSstatsOf(ctx, kMinlpCutMir);
    if (cutsSeparateNow(record, force) == 0) return 0;
    if (rows->count == 0) {
        cutsSetAutoInterval(ctx, record, kCutsMaxSkip);
        return 0;
    }
    cutsCountSeparation(record);
    struct Work {
        int32_t* selected = nullptr;
        int32_t* colType = nullptr;
        MINLPcutList input{};
        MINLPcutList cuts{};
        ~Work() {
            freeIntArray(&selected);
            freeIntArray(&colType);
            CUTSfreeCutList(&input);
            CUTSfreeCutList(&cuts);
        }
    } w;
    allocIntArray(node, &w.selected, rows->count);
    const int32_t count = cutsSelectRows(ctx, rows, x, 0, w.selected);
    if (count == 0) {
        cutsSetAutoInterval(ctx, record, kCutsMaxSkip);
        return 0;
    }
    cutsListFromRows(ctx, node, rows, w.selected, count, &w.input);
    const int32_t n = ctx->prob.numVars;
    allocIntArray(node, &w.colType, n);
    for (int32_t j = 0; j < n; ++j) w.colType[j] = cutsVarType(ctx, j) - 1;  // -1, 0 or 1
    const CutsGenSettings g{kGenMir, 0.0, 0.0, ctx->opt.bndrange, x, w.colType};
    if (cutsRunGenerator(ctx, &w.input, g, &w.cuts) == 1 && w.cuts.count > 0) {
        CUTSaddListToPool(ctx, node, pool, kMinlpCutMir, &w.cuts, x);
        cutsSetAutoInterval(ctx, record, CUTSroundLimit(ctx, pool, x));
    } else {
        cutsSetAutoInterval(ctx, record, kCutsMaxSkip);
    }
    return 0;
}

}  // namespace quarix
