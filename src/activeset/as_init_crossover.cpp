// The inputs of the crossover's working-set guess: the barrier point with
// its bounds and multipliers, and the constraint sides as items (one per
// equality constraint, then in constraint order one per one-sided or free
// constraint and two per range), with their slacks and rows.
#include <algorithm>
#include <cmath>

#include "activeset/as_main.h"
#include "context/context.h"

namespace quarix {

namespace {

// Turns the constraint sides into a flat list of items for the crossover, in memory that is
// reserved, filled and released by three separate calls. Reserving counts items and entries by the
// same side rule that filling walks, so it must run first on the same presolve data; filling does
// no bounds checks of its own. Filling computes the slacks and rows but borrows the point, bounds,
// types and multipliers as pointers. Releasing frees the former and just drops the latter.
constexpr int32_t kTypeRange = 3, kTypeFixed = 4;
constexpr double kFreeSlack = 1e30;

int32_t sidesOf(int32_t type) { return type == kTypeRange ? 2 : 1; }

// Items of the constraints and entries of their rows in solver space.
void countItems(const QX_context* ctx, int32_t* items, int64_t* nnz) {
    const QxPresolveFields& pre = ctx->pre;
    const int32_t m = pre.numConsSolver;
    *items = 0;
    // Fixed, range and one-sided constraints together give 1 + 2 + 1 = 4 items.
    for (int32_t j = 0; j < m; ++j) *items += pre.solverConBndType[j] == kTypeFixed ? 1 : sidesOf(pre.solverConBndType[j]);
    *nnz = 0;
    // An entry of a range row is needed once per side: three entries in a range row and two in a
    // fixed one count 3 * 2 + 2 = 8.
    for (int64_t e = 0; e < pre.solverJacNnz; ++e) *nnz += sidesOf(pre.solverConBndType[pre.solverJacCons[e]]);
}

}  // namespace

void slqpReserveCrossoverItems(QX_context* ctx) {
    QxActiveSetFields& a = ctx->as;
    QxAsLoopState& L = a.loop;
    const int32_t n = ctx->pre.numVarsSolver, m = ctx->pre.numConsSolver;
    int32_t items = 0;
    int64_t nnz = 0;
    countItems(ctx, &items, &nnz);
    // The null test covers a first call with nothing to store, where the count 0 does not exceed
    // the capacity 0. One element is then requested, while the capacity still records 0.
    if (items > L.itemCapacity || a.asItemSlacks == nullptr) {
        for (double** v : {&a.asItemSlacks, &a.asItemRowNorms}) allocDoubleArray(ctx, v, std::max(items, 1));
        allocIntArray(ctx, &a.asItemMarks, std::max(items, 1));
        L.itemCapacity = items;
    }
    if (nnz > L.itemNnzCapacity || a.asItemValues == nullptr) {
        const int64_t cap = std::max<int64_t>(nnz, 1);
        allocDoubleArray(ctx, &a.asItemValues, cap);
        allocIntArray(ctx, &a.asItemRows, cap);
        allocIntArray(ctx, &a.asItemVars, cap);
        L.itemNnzCapacity = nnz;
    }
    if (n > L.itemVarCapacity || a.asVarMarks == nullptr) {
        allocIntArray(ctx, &a.asVarMarks, std::max(n, 1));
        L.itemVarCapacity = n;
    }
    if (m > L.itemConCapacity || a.loop.conFirstItem == nullptr) {
        allocIntArray(ctx, &a.loop.conFirstItem, std::max(m, 1));
        L.itemConCapacity = m;
    }
}

void slqpFillCrossoverItems(QX_context* ctx) {
    QxActiveSetFields& a = ctx->as;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;
    const double* c = a.loop.c;
    a.asNumVars = n;
    a.asNumCons = m;
    // Borrowed pointers: they go stale if the work state or the presolve reallocates its arrays.
    a.asX = a.work.x;
    a.asXLoBnds = pre.xLoBndsSolver;
    a.asXUpBnds = pre.xUpBndsSolver;
    a.asVarBndType = pre.solverVarBndType;
    a.asConBndType = pre.solverConBndType;
    a.asMultipliers = a.loop.lambda;
    // Equality items first, then the others in constraint order.
    int32_t k = 0;
    for (int32_t j = 0; j < m; ++j) {
        if (pre.solverConBndType[j] != kTypeFixed) continue;
        a.loop.conFirstItem[j] = k;
        a.asItemSlacks[k++] = 0.0;
    }
    // Items with an index below this count are equalities.
    a.asNumEqCons = k;
    for (int32_t j = 0; j < m; ++j) {
        const int32_t t = pre.solverConBndType[j];
        if (t == kTypeFixed) continue;
        a.loop.conFirstItem[j] = k;
        // Slacks are positive inside the bounds and negative when violated: c = 3 within [1, 7]
        // gives 2 and 4.
        const double toLo = c[j] - pre.cLoBndsSolver[j], toUp = pre.cUpBndsSolver[j] - c[j];
        switch (t) {
            case 1: a.asItemSlacks[k++] = toLo; break;
            case 2: a.asItemSlacks[k++] = toUp; break;
            case kTypeRange:
                a.asItemSlacks[k++] = toLo;
                a.asItemSlacks[k++] = toUp;
                break;
            default: a.asItemSlacks[k++] = kFreeSlack; break;
        }
    }
    a.asNumItems = k;
    int64_t e = 0;
    for (int64_t q = 0; q < pre.solverJacNnz; ++q) {
        const int32_t j = pre.solverJacCons[q];
        for (int32_t s = 0; s < sidesOf(pre.solverConBndType[j]); ++s) {
            // conFirstItem is 0-based and the stored row 1-based: a range whose first item is 2
            // fills rows 3 and 4. The variable index is copied without a shift, and both sides
            // take the Jacobian value with the same sign.
            a.asItemRows[e] = a.loop.conFirstItem[j] + s + 1;
            a.asItemVars[e] = pre.solverJacVars[q];
            a.asItemValues[e] = pre.solverJac[q];
            ++e;
        }
    }
    a.asItemNnz = e;
}

void slqpReleaseCrossoverItems(QX_context* ctx) {
    QxActiveSetFields& a = ctx->as;
    QxAsLoopState& L = a.loop;
    for (double** v : {&a.asItemSlacks, &a.asItemRowNorms, &a.asItemValues}) freeDoubleArray(v);
    for (int32_t** v : {&a.asItemMarks, &a.asItemRows, &a.asItemVars, &a.asVarMarks, &a.loop.conFirstItem})
        freeIntArray(v);
    // The others point into arrays of the work state and the presolve.
    a.asX = a.asXLoBnds = a.asXUpBnds = a.asMultipliers = nullptr;
    a.asVarBndType = a.asConBndType = nullptr;
    a.asNumItems = a.asNumEqCons = 0;
    a.asItemNnz = 0;
    // Zero capacities make the next reserve allocate again for any nonzero count.
    L.itemCapacity = L.itemVarCapacity = L.itemConCapacity = 0;
    L.itemNnzCapacity = 0;
}

}  // namespace quarix
