// Exact 0-1 knapsack on real-valued profits and weights: the entry takes
// out the items whose value the data alone decides and hands the rest to
// the core solve (cuts_knapsack_core.cpp); the state table lives here.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/fatal.h"
#include "minlp/cuts_steps.h"

namespace quarix {

namespace {

// Partitions the item array in place: open items gather at the front, decided ones behind them,
// and the front part goes to KNAPsolveCore only if it does not fit as a whole. The selection is
// left in the items' chosen fields, so callers must expect a new item order. A table passed in
// stays allocated for later calls, while KNAPsolve passes none and uses a temporary one.
constexpr double kRelTol = 1e-10;  // relative tolerance of weight sums

// The tolerance grows with the operands: 10.0000000005 does not exceed 10, as the excess 5e-10 is
// below about 1e-9.
bool exceeds(double a, double b) { return a - b > kRelTol * std::max(std::fabs(a), std::fabs(b)); }

}  // namespace

void knapAllocTable(QX_context* ctx, KnapTable* table) {
    void* raw = nullptr;
    allocBytes(ctx, &raw, kKnapStates * static_cast<int64_t>(sizeof(KnapState)));
    table->states = static_cast<KnapState*>(raw);
    table->capacity = kKnapStates;
}

void knapFreeTable(KnapTable* table) {
    void* raw = table->states;
    freeBytes(&raw);
    *table = KnapTable{};
}

int64_t knapSolveWith(QX_context* ctx, KnapTable* table, KNAPitem* items, int32_t n, int32_t define,
                      int32_t relaxed, double c, double lb, double ub, double* exact) {
    // Written as a negation so that a NaN capacity is turned away too.
    if (!(c > 0.0)) return -1;
    int32_t m = n;
    double fixedProfit = 0.0;
    for (int32_t i = 0; i < m;) {
        KNAPitem& it = items[i];
        if (it.weight < 0.0 || it.profit < 0.0 || std::isnan(it.weight) || std::isnan(it.profit)) return -1;
        int32_t out = -1;
        if (it.profit == 0.0 || exceeds(it.weight, c))
            out = 0;
        else if (it.weight == 0.0)
            out = 1;
        if (out < 0) {
            ++i;
            continue;
        }
        it.chosen = out;
        if (out == 1) fixedProfit += it.profit;
        // The item swapped in is still unseen, so i stays put. With c = 10 and (profit, weight)
        // pairs (5, 12), (3, 0), (4, 6), the first is refused, the second taken, and m ends at 1
        // with fixedProfit 3.
        std::swap(items[i], items[--m]);
    }
    double inPlayWeight = 0.0;
    for (int32_t i = 0; i < m; ++i) inPlayWeight += items[i].weight;
    double value;
    if (!exceeds(inPlayWeight, c)) {
        value = fixedProfit;
        for (int32_t i = 0; i < m; ++i) {
            items[i].chosen = 1;
            value += items[i].profit;
        }
    } else {
        struct Own {
            KnapTable t{};
            ~Own() { knapFreeTable(&t); }
        } own;
        if (table == nullptr) table = &own.t;
        if (table->states == nullptr) knapAllocTable(ctx, table);  // made on first use
        value = KNAPsolveCore(ctx, table, items, m, define, relaxed, c, lb, ub) + fixedProfit;
        if (exact != nullptr) *exact = value;
    }
    double chosenWeight = 0.0;
    for (int32_t i = 0; i < n; ++i)
        if (items[i].chosen == 1) chosenWeight += items[i].weight;
    // An overweight selection returns -1 with every item marked chosen, so the result must be
    // tested before chosen is read.
    if (chosenWeight - c > kMachineEps * std::max(std::fabs(c), chosenWeight)) {
        for (int32_t i = 0; i < n; ++i) items[i].chosen = 1;
        return -1;
    }
    // The cast drops the fraction, so 7.9 returns 7; the full value goes to exact when the core
    // ran.
    return static_cast<int64_t>(value);
}

int64_t KNAPsolve(QX_context* ctx, KNAPitem* items, int32_t n, int32_t define, int32_t relaxed, double c,
                  double lb, double ub) {
    return knapSolveWith(ctx, nullptr, items, n, define, relaxed, c, lb, ub, nullptr);
}

}  // namespace quarix
