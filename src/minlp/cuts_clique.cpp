// Clique cuts: derived once from the all-integer linear rows into the
// linear-row store, and separated at nodes from the row set into the pool.
#include <algorithm>
#include <cfloat>

#include "context/context.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

constexpr int32_t kMaxRootRows = 10000;
constexpr int32_t kMaxNodeCuts = 10;
// At the root every clique is wanted: a negative tolerance cuts off any.
constexpr double kRootCliqueTolerance = -1.0;

// Work arrays of one call; the lists are released with it.
struct Work {
    int32_t* ints[4] = {};
    double* point = nullptr;
    MINLPcutList input{};
    MINLPcutList cuts{};
    ~Work() {
        for (int32_t*& p : ints) freeIntArray(&p);
        freeDoubleArray(&point);
        CUTSfreeCutList(&input);
        CUTSfreeCutList(&cuts);
    }
};

}  // namespace

int32_t CUTSaddCliqueRoot(QX_context* ctx, const double* jacValues, int32_t debugLevel, FILE* debugFile,
                          MINLPlinCons* store, int32_t* examined, int32_t* derived) {
    (void)debugLevel;
    (void)debugFile;
    *examined = 0;
    *derived = 0;
    const QxProblemData& p = ctx->prob;
    const int32_t m = p.numCons, n = p.numVars;
    if (m == 0) return 0;
    Work w;
    int32_t*& entries = w.ints[0];  // integer entries per constraint, -1 excluded
    allocIntArray(ctx, &entries, m);
    for (int64_t e = 0; e < p.jacNnz; ++e) {
        if (cutsTimeLimitReached(ctx)) return -1;
        const int32_t i = p.jacIndexCons[e];
        if (p.cTypes == nullptr || p.cTypes[i] != QXL_CONTYPE_LINEAR || entries[i] < 0) continue;
        const int32_t t = cutsVarType(ctx, p.jacIndexVars[e]);
        entries[i] = (t == QXL_VARTYPE_INTEGER || t == QXL_VARTYPE_BINARY) ? entries[i] + 1 : -1;
    }
    int32_t*& chosen = w.ints[1];  // selected constraints, by index
    allocIntArray(ctx, &chosen, std::min(m, kMaxRootRows));
    int32_t rows = 0, nz = 0;
    for (int32_t i = 0; i < m && rows < kMaxRootRows; ++i)
        if (entries[i] > 0) {
            chosen[rows++] = i;
            nz += entries[i];
        }
    if (rows == 0) return 0;

    MINLPcutList& in = w.input;
    CUTSallocCutList(ctx, &in, rows, nz, n);
    for (int32_t s = 0; s < rows; ++s) {
        const int32_t i = chosen[s];
        in.length[s] = entries[i];
        in.start[s] = s == 0 ? 0 : in.start[s - 1] + in.length[s - 1];
        // The constant term moves into the upper bound.
        const double constant = ctx->api.cConstants != nullptr ? ctx->api.cConstants[i] : 0.0;
        in.rhs[s] = p.cUpBnds[i] < ctx->opt.bndrange ? p.cUpBnds[i] - constant : p.cUpBnds[i];
        in.sense[s] = 'L';
    }
    int32_t*& fill = w.ints[2];
    allocIntArray(ctx, &fill, rows);
    for (int64_t e = 0; e < p.jacNnz; ++e) {
        if (cutsTimeLimitReached(ctx)) return -1;
        const int32_t i = p.jacIndexCons[e];
        const int32_t* at = std::lower_bound(chosen, chosen + rows, i);
        if (at == chosen + rows || *at != i) continue;
        const int32_t s = static_cast<int32_t>(at - chosen);
        const int32_t k = in.start[s] + fill[s]++;
        in.colIndex[k] = p.jacIndexVars[e];
        in.coef[k] = jacValues[e];
    }
    int32_t*& colType = w.ints[3];
    allocIntArray(ctx, &colType, n);
    allocDoubleArray(ctx, &w.point, n);
    for (int32_t j = 0; j < n; ++j) {
        in.varLoBnds[j] = p.xLoBnds[j];
        in.varUpBnds[j] = p.xUpBnds[j];
        colType[j] = cutsCliqueColumnType(ctx, j);
        w.point[j] = colType[j] == 1 ? 0.5 : p.xUpBnds[j];
    }
    const CutsGenSettings g{kGenClique, kCutsEps, kRootCliqueTolerance, ctx->opt.bndrange, w.point, colType};
    const int32_t before = LINCONSgetNumRows(store);
    if (cutsRunGenerator(ctx, &in, g, &w.cuts) == 1 && w.cuts.count > 0)
        CUTSaddListToLinCons(ctx, store, kMinlpCutClique, &w.cuts);
    *examined = rows;
    *derived = LINCONSgetNumRows(store) - before;
    cutsSetRootCuts(CUTSstatsOf(ctx, kMinlpCutClique), *derived);
    return 0;
}

void cutsOfferCliqueCuts(QX_context* ctx, QX_context* node, MINLPcutPool* pool, MINLPcutList* cuts,
                         const double* x) {
    const int32_t all = cuts->count;
    cuts->count = std::min(all, kMaxNodeCuts);
    CUTSaddListToPool(ctx, node, pool, kMinlpCutClique, cuts, x);
    cuts->count = all;
}

// Rows with at least 2 entries and |upper bound| <= 1, the clique column
// types and the node's point; at most 10 cuts offered.
int32_t CUTSaddClique(QX_context* ctx, QX_context* node, const double* x, const double* lambda, void* extra,
                      MINLPcutPool* pool, const MINLPcutRows* rows, int32_t force) {
    (void)lambda;
    (void)extra;
    return cutsSeparateWithGenerator(ctx, node, x, pool, rows, force, kGenClique);
}

}  // namespace quarix
