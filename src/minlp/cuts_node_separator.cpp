// The frame of the node separators that run a cut generator (clique, MIR):
// skip protocol, row selection, generator input, hand-over to the pool and
// the automatic skip interval.
#include "context/context.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

// A clique among the point's values counts when they sum past 1 + 0.001.
constexpr double kNodeCliqueTolerance = 0.001;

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
};

}  // namespace

int32_t cutsSeparateWithGenerator(QX_context* ctx, QX_context* node, const double* x, MINLPcutPool* pool,
                                  const MINLPcutRows* rows, int32_t force, int32_t generator) {
    const bool clique = generator == kGenClique;
    const int32_t family = clique ? kMinlpCutClique : kMinlpCutMir;
    MINLPcutStats* record = CUTSstatsOf(ctx, family);
    if (cutsBeginNodeSeparation(ctx, record, rows, force) == 0) return 0;
    Work w;
    allocIntArray(node, &w.selected, rows->count);
    const int32_t count = cutsSelectRows(ctx, rows, x, clique ? 1 : 0, w.selected);
    if (count == 0) {
        cutsSetAutoInterval(ctx, record, kCutsMaxSkip);
        return 0;
    }
    cutsListFromRows(ctx, node, rows, w.selected, count, &w.input);
    const int32_t n = ctx->prob.numVars;
    allocIntArray(node, &w.colType, n);
    for (int32_t j = 0; j < n; ++j) w.colType[j] = clique ? cutsCliqueColumnType(ctx, j) : cutsVarType(ctx, j) - 1;
    const CutsGenSettings g{generator, kCutsEps, kNodeCliqueTolerance, ctx->opt.bndrange, x, w.colType};
    if (cutsRunGenerator(ctx, &w.input, g, &w.cuts) == 1 && w.cuts.count > 0) {
        if (clique)
            cutsOfferCliqueCuts(ctx, node, pool, &w.cuts, x);
        else
            CUTSaddListToPool(ctx, node, pool, family, &w.cuts, x);
        cutsSetAutoInterval(ctx, record, CUTSroundLimit(ctx, pool, x));
    } else {
        cutsSetAutoInterval(ctx, record, kCutsMaxSkip);
    }
    return 0;
}

}  // namespace quarix
