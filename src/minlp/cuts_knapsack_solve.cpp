// Exact 0-1 knapsack on real-valued profits and weights. The entry takes
// out the items whose value the data alone decides; the core is a dynamic
// program over non-dominated (profit, weight) states, items taken by
// decreasing efficiency, each state bounded by the Dantzig bound of the
// items still to come. A state carries the decisions of the last 64 items
// it saw (item k in bit k mod 64); the decisions before those are found
// again by a core solve on the earlier items.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/context.h"
#include "context/fatal.h"
#include "minlp/cuts_steps.h"

namespace quarix {

namespace {

constexpr double kRelTol = 1e-10;     // relative tolerance of sums
constexpr double kImprove = 1e-10;    // an improvement must exceed z by more
constexpr int32_t kVectorBits = 64;

bool exceeds(double a, double b) { return a - b > kRelTol * std::max(std::fabs(a), std::fabs(b)); }
bool agree(double a, double b) { return !exceeds(a, b) && !exceeds(b, a); }

[[noreturn]] void internalError(QX_context* ctx, const char* what) {
    (void)what;  // the text names the fault for a debugger; it is not shown
    throwFatal(ctx, -600);
}

// Profit and weight prefix sums of the items in efficiency order, for the
// Dantzig bound of items [k, m) with residual capacity r.
struct Bounds {
    const KNAPitem* items;
    const double* wsum;  // m + 1 entries
    const double* psum;
    int32_t m;
    double dantzig(int32_t k, double r) const {
        if (r < 0.0) return -1.0;
        const double limit = wsum[k] + r;
        const int32_t j = static_cast<int32_t>(std::upper_bound(wsum + k, wsum + m + 1, limit) - wsum) - 1;
        double b = psum[j] - psum[k];
        if (j < m) b += (limit - wsum[j]) * items[j].profit / items[j].weight;
        return b;
    }
};

struct Incumbent {
    double p = 0.0, w = 0.0;
    uint64_t vector = 0;
    int32_t stage = -1;  // items [0, stage) had been seen; -1 none
};

double solveCore(QX_context* ctx, KnapTable* table, KNAPitem* items, int32_t m, int32_t define, double c,
                 double lb, double ub);

// Sets the chosen flags of items [0, m) from the incumbent.
void defineSolution(QX_context* ctx, KnapTable* table, KNAPitem* items, int32_t m, double c,
                    const Incumbent& inc) {
    for (int32_t k = 0; k < m; ++k) items[k].chosen = 0;
    const int32_t first = std::max(0, inc.stage - kVectorBits);
    double pw = 0.0, ww = 0.0;
    for (int32_t k = first; k < inc.stage; ++k)
        if ((inc.vector >> (k % kVectorBits)) & 1u) {
            items[k].chosen = 1;
            pw += items[k].profit;
            ww += items[k].weight;
        }
    const double restP = inc.p - pw;
    if (restP == 0.0 && inc.w - ww == 0.0) return;
    if (first == 0) {
        if (agree(inc.p, pw)) return;
        internalError(ctx, "wrong backtrack");
    }
    // The earlier items: any best packing of what the window leaves of c
    // completes an optimum.
    solveCore(ctx, table, items, first, 1, c - ww, restP - 1.0, restP);
}

double solveCore(QX_context* ctx, KnapTable* table, KNAPitem* items, int32_t m, int32_t define, double c,
                 double lb, double ub) {
    if (ub != 0.0 && agree(lb, ub)) return lb;
    std::stable_sort(items, items + m, [](const KNAPitem& a, const KNAPitem& b) {
        return a.profit * b.weight - b.profit * a.weight > 0.0;
    });
    struct Sums {
        double* w = nullptr;
        double* p = nullptr;
        ~Sums() { freeDoubleArray(&w); freeDoubleArray(&p); }
    } sums;
    allocDoubleArray(ctx, &sums.w, static_cast<int64_t>(m) + 1);
    allocDoubleArray(ctx, &sums.p, static_cast<int64_t>(m) + 1);
    for (int32_t k = 0; k < m; ++k) {
        sums.w[k + 1] = sums.w[k] + items[k].weight;
        sums.p[k + 1] = sums.p[k] + items[k].profit;
    }
    const Bounds bound{items, sums.w, sums.p, m};
    const double upper = ub == 0.0 ? bound.dantzig(0, c) : ub;

    KnapState* s = table->states;
    const int64_t cap = table->capacity;
    // The current list sits at the top of the table, [top, cap), by
    // increasing weight and strictly increasing profit.
    int64_t top = cap - 1;
    s[top] = KnapState{0.0, 0.0, 0};
    double z = lb;
    Incumbent inc;
    if (0.0 > z + kImprove) {
        z = 0.0;
        inc.stage = 0;
    }
    for (int32_t k = 0; k < m && top < cap && !(exceeds(z, upper) || agree(z, upper)); ++k) {
        const double pk = items[k].profit, wk = items[k].weight;
        const uint64_t bit = uint64_t{1} << (k % kVectorBits);
        // Merge the list with its copy shifted by item k into [0, out).
        int64_t ia = top, ib = top, out = 0;
        double best = -1.0;
        while (ia < cap || ib < cap) {
            KnapState next;
            const bool bValid = ib < cap && !exceeds(s[ib].w + wk, c);
            if (ib < cap && !bValid) ib = cap;  // heavier ones do not fit either
            const bool takeA = ia < cap && (!bValid || s[ia].w < s[ib].w + wk ||
                                            (s[ia].w == s[ib].w + wk && s[ia].p >= s[ib].p + pk));
            if (takeA) {
                next = KnapState{s[ia].p, s[ia].w, s[ia].v & ~bit};
                ++ia;
            } else if (bValid) {
                next = KnapState{s[ib].p + pk, s[ib].w + wk, s[ib].v | bit};
                ++ib;
            } else {
                break;
            }
            if (next.p <= best) continue;  // dominated by a lighter state
            // Unread states of the old list lie at min(ia, ib) and above.
            if (out >= std::min(ia, ib)) internalError(ctx, "multiply, no space");
            s[out++] = next;
            best = next.p;
        }
        // The heaviest state that fits holds the best profit of the list.
        if (out > 0 && s[out - 1].p > z + kImprove) {
            if (exceeds(s[out - 1].w, c)) internalError(ctx, "wrong improvesol");
            z = s[out - 1].p;
            inc = Incumbent{s[out - 1].p, s[out - 1].w, s[out - 1].v, k + 1};
        }
        // Keep the states that may still beat z, then move them to the top.
        int64_t kept = 0;
        for (int64_t i = 0; i < out; ++i)
            if (s[i].p + bound.dantzig(k + 1, c - s[i].w) > z + kImprove) s[kept++] = s[i];
        top = cap - kept;
        std::memmove(s + top, s, static_cast<size_t>(kept) * sizeof(KnapState));
    }
    if (define != 0 && inc.stage >= 0) defineSolution(ctx, table, items, m, c, inc);
    return z;
}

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

double KNAPsolveCore(QX_context* ctx, KnapTable* table, KNAPitem* items, int32_t m, int32_t define,
                     int32_t relaxed, double c, double lb, double ub) {
    (void)relaxed;  // the core has no surrogate step
    return solveCore(ctx, table, items, m, define, c, lb, ub);
}

int64_t knapSolveWith(QX_context* ctx, KnapTable* table, KNAPitem* items, int32_t n, int32_t define,
                      int32_t relaxed, double c, double lb, double ub, double* exact) {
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
    if (chosenWeight - c > kMachineEps * std::max(std::fabs(c), chosenWeight)) {
        for (int32_t i = 0; i < n; ++i) items[i].chosen = 1;
        return -1;
    }
    return static_cast<int64_t>(value);
}

int64_t KNAPsolve(QX_context* ctx, KNAPitem* items, int32_t n, int32_t define, int32_t relaxed, double c,
                  double lb, double ub) {
    return knapSolveWith(ctx, nullptr, items, n, define, relaxed, c, lb, ub, nullptr);
}

}  // namespace quarix
