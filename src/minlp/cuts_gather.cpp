// The row set of one separation: the linear model rows nearest to being
// active, each as a x <= u rows (a ranged row twice), then the pool's cuts.
// Entries of fixed variables stay in the rows; the reduction moves the
// fixed integer ones and every continuous one out later.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/sort.h"
#include "context/timers.h"
#include "params/option_values.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

template <class T>
struct Scratch {
    T* data = nullptr;
    ~Scratch() { std::free(data); }
};

// The model row of constraint i in set position r: node bounds with the
// constant term moved into them, all of its Jacobian entries.
void copyModelRow(QX_context* node, MINLPcutRows* rows, int32_t r, int32_t i, const int32_t* rowStart,
                  const int64_t* entries) {
    const QxProblemData& p = node->prob;
    const double range = node->opt.bndrange;
    const int32_t len = rowStart[i + 1] - rowStart[i];
    rows->length[r] = len;
    allocIntArray(node, &rows->columns[r], len);
    allocDoubleArray(node, &rows->coefs[r], len);
    for (int32_t k = 0; k < len; ++k) {
        const int64_t e = entries[rowStart[i] + k];
        rows->columns[r][k] = p.jacIndexVars[e];
        rows->coefs[r][k] = p.jacValues[e];
    }
    const double constant = node->api.cConstants != nullptr ? node->api.cConstants[i] : 0.0;
    double lo = p.cLoBnds[i], up = p.cUpBnds[i];
    if (lo > -range) lo -= constant;
    if (up < range) up -= constant;
    rows->loBnds[r] = lo;
    rows->upBnds[r] = up;
}

// Row r becomes its negation: -a x <= -lower.
void negateInto(QX_context* node, MINLPcutRows* rows, int32_t r, int32_t from) {
    const int32_t len = rows->length[from];
    rows->length[r] = len;
    allocIntArray(node, &rows->columns[r], len);
    allocDoubleArray(node, &rows->coefs[r], len);
    for (int32_t k = 0; k < len; ++k) {
        rows->columns[r][k] = rows->columns[from][k];
        rows->coefs[r][k] = -rows->coefs[from][k];
    }
    rows->upBnds[r] = -rows->loBnds[from];
    rows->loBnds[r] = -node->opt.bndrange;
}

}  // namespace

int32_t cutsTimeLimitReached(QX_context* ctx) {
    return timerElapsedCpu(ctx->timers, QX_CPU_MIP) >= ctx->opt.mip_maxtimecpu ||
           timerElapsedWall(ctx->timers, QX_WALL_MIP) >= ctx->opt.mip_maxtimereal;
}

int32_t CUTSgatherRows(QX_context* ctx, QX_context* node, MINLPcutRows* rows, const MINLPcutPool* pool,
                       const double* x, int32_t mode) {
    (void)x;
    *rows = MINLPcutRows{};
    rows->context = node;
    if (ctx->opt.debug == kDebugExecution) ctx->checksum = contextChecksum(ctx);
    const QxProblemData& p = node->prob;
    const double range = ctx->opt.bndrange;
    // The model's constraints: a node context may hold further rows (the
    // store's and the pool's) behind them, which are not separated from.
    const int32_t m = std::min(ctx->prob.numCons, p.numCons);
    const bool modelRows = mode == kGatherModelRows || mode == kGatherBoth;
    const bool poolCuts = mode == kGatherPoolCuts || mode == kGatherBoth;

    // Constraints by increasing distance of their value to the nearer bound,
    // the linear ones taken while the budget lasts.
    Scratch<double> dist;
    Scratch<int32_t> order, rowStart;
    Scratch<int64_t> entries;
    int32_t taken = 0, budget = 0;
    if (modelRows && m > 0) {
        allocDoubleArray(node, &dist.data, m);
        allocIntArray(node, &order.data, m);
        for (int32_t i = 0; i < m; ++i) {
            const double v = ctx->prob.c != nullptr ? ctx->prob.c[i] : 0.0;
            dist.data[i] = std::min(std::fabs(v - p.cUpBnds[i]), std::fabs(v - p.cLoBnds[i]));
            order.data[i] = i;
        }
        quickSortDoubleIdx(dist.data, order.data, 0, m - 1);
        for (int32_t s = 0; s < m && budget < ctx->opt.mip_maxsepcons; ++s) {
            const int32_t i = order.data[s];
            if (p.cTypes == nullptr || p.cTypes[i] != QXL_CONTYPE_LINEAR) continue;
            budget += (p.cLoBnds[i] > -range && p.cUpBnds[i] < range) ? 2 : 1;
            order.data[taken++] = i;
        }
        // The node's Jacobian entries by constraint, in storage order.
        allocIntArray(node, &rowStart.data, static_cast<int64_t>(m) + 1);
        allocInt64Array(node, &entries.data, std::max<int64_t>(p.jacNnz, 1));
        for (int64_t e = 0; e < p.jacNnz; ++e)
            if (p.jacIndexCons[e] < m) ++rowStart.data[p.jacIndexCons[e] + 1];
        for (int32_t i = 0; i < m; ++i) rowStart.data[i + 1] += rowStart.data[i];
        Scratch<int32_t> fill;
        allocIntArray(node, &fill.data, m);
        for (int64_t e = 0; e < p.jacNnz; ++e) {
            const int32_t i = p.jacIndexCons[e];
            if (i < m) entries.data[rowStart.data[i] + fill.data[i]++] = e;
        }
    }
    const int32_t fromPool = poolCuts ? poolGetNumCuts(pool) : 0;
    const int32_t count = budget + fromPool;
    rows->count = count;
    rows->poolRows = fromPool;
    allocIntArray(node, &rows->length, count);
    void** slot = nullptr;
    allocPtrArray(node, &slot, count);
    rows->columns = reinterpret_cast<int32_t**>(slot);
    slot = nullptr;
    allocPtrArray(node, &slot, count);
    rows->coefs = reinterpret_cast<double**>(slot);
    allocDoubleArray(node, &rows->loBnds, count);
    allocDoubleArray(node, &rows->upBnds, count);

    int32_t r = 0;
    for (int32_t s = 0; s < taken && r < budget; ++s) {
        if (cutsTimeLimitReached(ctx)) return -1;
        const int32_t i = order.data[s];
        copyModelRow(node, rows, r, i, rowStart.data, entries.data);
        const bool finiteLo = rows->loBnds[r] > -range, finiteUp = rows->upBnds[r] < range;
        if (finiteLo && finiteUp && r + 1 < budget) {
            negateInto(node, rows, r + 1, r);
            r += 2;
            continue;
        }
        if (!finiteUp) {
            // Only a lower bound: a x >= l written as -a x <= -l.
            for (int32_t k = 0; k < rows->length[r]; ++k) rows->coefs[r][k] = -rows->coefs[r][k];
            rows->upBnds[r] = -rows->loBnds[r];
            rows->loBnds[r] = -range;
        }
        ++r;
    }
    const int32_t* start = poolGetRowStarts(pool);
    const int32_t* cols = poolGetColIndices(pool);
    const double* a = poolGetCoefs(pool);
    for (int32_t i = 0; i < fromPool; ++i, ++r) {
        if (cutsTimeLimitReached(ctx)) return -1;
        const int32_t len = start[i + 1] - start[i];
        rows->length[r] = len;
        allocIntArray(node, &rows->columns[r], len);
        allocDoubleArray(node, &rows->coefs[r], len);
        std::copy(cols + start[i], cols + start[i + 1], rows->columns[r]);
        std::copy(a + start[i], a + start[i + 1], rows->coefs[r]);
        rows->loBnds[r] = poolGetLoBnd(pool, i);
        rows->upBnds[r] = poolGetUpBnd(pool, i);
    }
    return 0;
}

}  // namespace quarix
