// Lifted knapsack cover cuts at a node: per linear inequality row the cover
// that the point violates most, lifted up in the order the point suggests
// and then down on its most loaded variable, with exact 0-1 knapsack solves.
// The work area and the solver's state table belong to one call, taken from
// the node context, so concurrent tree-search tasks share nothing but the
// atomic statistics.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "context/context.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

constexpr double kCoverScale = 1000000.0;

// A cut over knapsack items while it is built: item positions, coefficients.
struct ItemCut {
    int32_t length;
    int32_t* pos;
    double* coef;
    double rhs;
};

struct LiftWork {
    QX_context* node;
    int32_t* ints[8] = {};
    double* dbls[5] = {};
    KNAPitem* items = nullptr;
    KnapTable table{};
    ~LiftWork() {
        for (int32_t*& p : ints) freeIntArray(&p);
        for (double*& p : dbls) freeDoubleArray(&p);
        void* raw = items;
        freeBytes(&raw);
        knapFreeTable(&table);
    }
};

// The knapsack over the cut's items with capacity cap: its whole-number
// optimum, or -1.
int64_t cutKnapsack(QX_context* node, LiftWork& w, const ItemCut& cut, const double* weights, double cap) {
    for (int32_t k = 0; k < cut.length; ++k)
        w.items[k] = KNAPitem{cut.coef[k], weights[cut.pos[k]], -1, cut.pos[k]};
    return knapSolveWith(node, &w.table, w.items, cut.length, 0, 1, cap, -1.0, 1e10, nullptr);
}

// Up-lifting of the items of [0, count) that are not in the cut, skipping
// the excluded position; the cut grows in place (room for count entries).
void liftUp(QX_context* node, LiftWork& w, int32_t count, const double* weights, int32_t excluded, double b,
            const double* xp, ItemCut* cut) {
    int32_t* active = w.ints[5];
    double* coef = w.dbls[2];
    for (int32_t j = 0; j < count; ++j) active[j] = j != excluded ? 1 : 0;
    for (int32_t k = 0; k < cut->length; ++k) active[cut->pos[k]] = 0;
    for (;;) {
        bool any = false;
        for (int32_t j = 0; j < count; ++j) {
            if (active[j] == 0) continue;
            const int64_t z = cutKnapsack(node, w, *cut, weights, b - weights[j]);
            coef[j] = z == -1 ? -1.0 : cut->rhs - static_cast<double>(z);
            if (coef[j] <= 0.0)
                active[j] = 0;
            else
                any = true;
        }
        if (!any) return;
        int32_t pick = -1;
        double best = -1.0;
        for (int32_t j = 0; j < count; ++j)
            if (active[j] != 0 && xp[j] * coef[j] > best) {
                best = xp[j] * coef[j];
                pick = j;
            }
        if (pick < 0) return;
        cut->pos[cut->length] = pick;
        cut->coef[cut->length++] = coef[pick];
        active[pick] = 0;
    }
}

// Down-lifting of the cut's variable with the largest x' w: fixed at one,
// the rest lifted up on the reduced row, then brought back with the
// coefficient its absence allows. -1 for an empty cut.
int32_t liftDown(QX_context* node, LiftWork& w, int32_t count, const double* weights, double b, const double* xp,
                 ItemCut* cut) {
    int32_t o = -1;
    double best = -1.0;
    for (int32_t k = 0; k < cut->length; ++k) {
        const double v = xp[cut->pos[k]] * weights[cut->pos[k]];
        if (v > best) {
            best = v;
            o = k;
        }
    }
    if (o < 0) return -1;
    const int32_t fixed = cut->pos[o];
    const double fixedCoef = cut->coef[o];
    for (int32_t k = o; k + 1 < cut->length; ++k) {
        cut->pos[k] = cut->pos[k + 1];
        cut->coef[k] = cut->coef[k + 1];
    }
    --cut->length;
    cut->rhs = std::max(0.0, cut->rhs - fixedCoef);
    liftUp(node, w, count, weights, fixed, std::max(0.0, b - weights[fixed]), xp, cut);
    const int64_t z = cutKnapsack(node, w, *cut, weights, b);
    const double down = z == -1 ? -1.0 : static_cast<double>(z) - cut->rhs;
    if (down > 0.0) {
        cut->pos[cut->length] = fixed;
        cut->coef[cut->length++] = down;
        cut->rhs += down;
    }
    return 0;
}

// One linear inequality row: knapsack form, cover, lifting, hand-over.
void separateRow(QX_context* ctx, QX_context* node, LiftWork& w, int32_t length, const int32_t* vars,
                 const double* coefs, double lo, double up, const double* x, MINLPcutPool* pool) {
    const QxProblemData& q = node->prob;
    KnapRow row{0.0, 0, w.ints[0], w.dbls[0], w.ints[1]};
    if (KNAPformRow(ctx, length, vars, coefs, q.xLoBnds, lo, up, q.xUpBnds, &row, w.ints[2], w.dbls[1],
                    w.ints[3]) == 0)
        return;
    if (row.capacity < 0.0 || row.count == 0) return;
    // x' in item positions: 1 - x for complemented items.
    double* xp = w.dbls[3];
    for (int32_t k = 0; k < row.count; ++k)
        xp[k] = row.complemented[k] != 0 ? 1.0 - x[row.vars[k]] : x[row.vars[k]];
    // Cover: the items a packing of what the cover may leave out does not take.
    // A point a hair above 1 counts as 1: a negative profit would make the
    // whole cover problem fail.
    double total = 0.0;
    for (int32_t k = 0; k < row.count; ++k) {
        w.items[k] = KNAPitem{std::max(0.0, std::floor((1.0 - xp[k]) * kCoverScale)), row.weights[k], -1, k};
        total += row.weights[k];
    }
    const double ceiling = std::ceil(row.capacity);
    if (!(ceiling <= static_cast<double>(INT32_MAX))) return;  // beyond a 32-bit capacity
    const double cap = total - ceiling - 1.0;
    // A failed cover problem gives an empty cover, whatever flags it set.
    const bool solved = knapSolveWith(node, &w.table, w.items, row.count, 1, 1, cap, -1.0, 1e10, nullptr) >= 0;
    ItemCut cut{0, w.ints[4], w.dbls[4], 0.0};
    for (int32_t k = 0; k < row.count && solved; ++k)
        if (w.items[k].chosen == 0) {
            cut.pos[cut.length] = w.items[k].tag;
            cut.coef[cut.length++] = 1.0;
        }
    if (cut.length == 0) return;
    cut.rhs = cut.length - 1.0;
    liftUp(node, w, row.count, row.weights, -1, row.capacity, xp, &cut);
    if (liftDown(node, w, row.count, row.weights, row.capacity, xp, &cut) != 0 || cut.length == 0) return;
    // Back to the variables: an item 1 - x with coefficient a gives -a x and
    // lowers the right-hand side by a.
    MINLPcutList list{};
    struct ListGuard {
        MINLPcutList* l;
        ~ListGuard() { CUTSfreeCutList(l); }
    } guard{&list};
    CUTSallocCutList(node, &list, 1, cut.length, ctx->prob.numVars);
    double rhs = cut.rhs;
    for (int32_t k = 0; k < cut.length; ++k) {
        const int32_t p = cut.pos[k];
        list.colIndex[k] = row.vars[p];
        list.coef[k] = row.complemented[p] != 0 ? -cut.coef[k] : cut.coef[k];
        if (row.complemented[p] != 0) rhs -= cut.coef[k];
    }
    list.start[0] = 0;
    list.length[0] = cut.length;
    list.rhs[0] = rhs;
    list.sense[0] = 'L';
    CUTSaddListToPool(ctx, node, pool, kMinlpCutKnapsack, &list, x);
}

}  // namespace

int32_t CUTSaddLiftedKnapsack(QX_context* ctx, QX_context* node, const double* x, const double* lambda,
                              void* extra, MINLPcutPool* pool, int32_t force) {
    (void)lambda;
    (void)extra;
    MINLPcutStats* record = CUTSstatsOf(ctx, kMinlpCutKnapsack);
    if (cutsSeparateNow(record, force) == 0) return 0;
    cutsCountSeparation(record);
    const int32_t before = cutsStatsSnapshot(record).nodeCuts;
    const QxProblemData& q = node->prob;
    const int32_t n = ctx->prob.numVars;
    // The model's own constraints; rows that a node context holds behind
    // them came from the store and the pool.
    const int32_t m = std::min(ctx->prob.numCons, q.numCons);
    LiftWork w{node};
    for (int32_t*& p : w.ints) allocIntArray(node, &p, std::max(n, 1));
    for (double*& p : w.dbls) allocDoubleArray(node, &p, std::max(n, 1));
    void* raw = nullptr;
    allocBytes(node, &raw, static_cast<int64_t>(std::max(n, 1)) * static_cast<int64_t>(sizeof(KNAPitem)));
    w.items = static_cast<KNAPitem*>(raw);
    // The node's Jacobian entries by constraint.
    struct Csr {
        int32_t* start = nullptr;
        int32_t* fill = nullptr;
        int32_t* vars = nullptr;
        double* vals = nullptr;
        ~Csr() { freeIntArray(&start); freeIntArray(&fill); freeIntArray(&vars); freeDoubleArray(&vals); }
    } csr;
    allocIntArray(node, &csr.start, static_cast<int64_t>(m) + 1);
    allocIntArray(node, &csr.fill, std::max(m, 1));
    for (int64_t e = 0; e < q.jacNnz; ++e)
        if (q.jacIndexCons[e] < m) ++csr.start[q.jacIndexCons[e] + 1];
    for (int32_t i = 0; i < m; ++i) csr.start[i + 1] += csr.start[i];
    allocIntArray(node, &csr.vars, std::max(csr.start[m], 1));
    allocDoubleArray(node, &csr.vals, std::max(csr.start[m], 1));
    for (int64_t e = 0; e < q.jacNnz; ++e) {
        const int32_t i = q.jacIndexCons[e];
        if (i >= m) continue;
        const int32_t k = csr.start[i] + csr.fill[i]++;
        csr.vars[k] = q.jacIndexVars[e];
        csr.vals[k] = q.jacValues[e];
    }
    const double range = ctx->opt.bndrange;
    for (int32_t i = 0; i < m; ++i) {
        if (q.cTypes == nullptr || q.cTypes[i] != QXL_CONTYPE_LINEAR || q.cLoBnds[i] == q.cUpBnds[i]) continue;
        const double constant = node->api.cConstants != nullptr ? node->api.cConstants[i] : 0.0;
        const double lo = q.cLoBnds[i] > -range ? q.cLoBnds[i] - constant : q.cLoBnds[i];
        const double up = q.cUpBnds[i] < range ? q.cUpBnds[i] - constant : q.cUpBnds[i];
        const int32_t len = csr.start[i + 1] - csr.start[i];
        if (len > n) continue;  // a row repeats a variable: no knapsack form
        separateRow(ctx, node, w, len, csr.vars + csr.start[i], csr.vals + csr.start[i], lo, up, x, pool);
    }
    const bool found = cutsStatsSnapshot(record).nodeCuts > before;
    cutsSetAutoInterval(ctx, record, found ? CUTSroundLimit(ctx, pool, x) : kCutsMaxSkip);
    return 0;
}

}  // namespace quarix
