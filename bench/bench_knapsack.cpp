// The exact 0-1 knapsack core against the plain dynamic program it
// replaced, on the same random instances of 20 to 1000 items: mean time per
// solve of each and their ratio. Both must reach the same optimum.
//
//   bench_knapsack [repeats]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "context/context.h"
#include "context/fatal.h"
#include "minlp/cuts_steps.h"
#include "quarix.h"

namespace {

using quarix::KnapState;
using quarix::KnapTable;
using quarix::KNAPitem;

// ---- The former core: items by decreasing efficiency, one at a time ----
constexpr double kRelTol = 1e-10;
constexpr double kImprove = 1e-10;
constexpr int32_t kVectorBits = 64;

bool exceeds(double a, double b) { return a - b > kRelTol * std::max(std::fabs(a), std::fabs(b)); }
bool agree(double a, double b) { return !exceeds(a, b) && !exceeds(b, a); }

[[noreturn]] void internalError(QX_context* ctx, const char* what) {
    std::fprintf(stderr, "dynamic program: %s\n", what);
    quarix::throwFatal(ctx, -600);
}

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
        ~Sums() { quarix::freeDoubleArray(&w); quarix::freeDoubleArray(&p); }
    } sums;
    quarix::allocDoubleArray(ctx, &sums.w, static_cast<int64_t>(m) + 1);
    quarix::allocDoubleArray(ctx, &sums.p, static_cast<int64_t>(m) + 1);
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

// ---- The instances ----
enum Kind { kUncorrelated, kWeak, kStrong, kKinds };
const char* const kKindNames[kKinds] = {"uncorrelated", "weakly correlated", "strongly correlated"};

struct Instance {
    std::vector<KNAPitem> items;
    double c;
};

Instance makeInstance(std::mt19937& rng, int n, Kind kind) {
    Instance in;
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = 1.0 + static_cast<double>(rng() % 1000);
        const double noise = static_cast<double>(rng() % 201) - 100.0;
        const double p = kind == kUncorrelated ? 1.0 + static_cast<double>(rng() % 1000)
                         : kind == kWeak       ? std::max(1.0, w + noise)
                                               : w + 100.0;
        in.items.push_back(KNAPitem{p, w, -1, i});
        total += w;
    }
    in.c = std::floor(total / 2.0);
    return in;
}

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return 1;
    KnapTable table{};
    quarix::knapAllocTable(qc, &table);
    std::mt19937 rng(1320);
    std::printf("%-20s %6s %14s %14s %8s\n", "instances", "items", "DP [ms]", "core [ms]", "DP/core");
    int mismatches = 0;
    for (int kind = 0; kind < kKinds; ++kind)
        for (int n : {20, 50, 100, 200, 500, 1000}) {
            double tOld = 0.0, tNew = 0.0;
            for (int r = 0; r < repeats; ++r) {
                const Instance in = makeInstance(rng, n, static_cast<Kind>(kind));
                std::vector<KNAPitem> a = in.items, b = in.items;
                double zOld = -1.0, zNew = -1.0;
                try {
                    const auto t0 = Clock::now();
                    zOld = solveCore(qc, &table, a.data(), n, 1, in.c, -1.0, 1e10);
                    const auto t1 = Clock::now();
                    zNew = quarix::KNAPsolveCore(qc, &table, b.data(), n, 1, 1, in.c, -1.0, 1e10);
                    const auto t2 = Clock::now();
                    tOld += std::chrono::duration<double, std::milli>(t1 - t0).count();
                    tNew += std::chrono::duration<double, std::milli>(t2 - t1).count();
                } catch (const quarix::QxFatal& f) {
                    std::printf("internal error %d (%s, %d items)\n", f.code, kKindNames[kind], n);
                    ++mismatches;
                    continue;
                }
                if (zOld != zNew) {
                    std::printf("optimum differs: %.17g vs %.17g (%s, %d items)\n", zOld, zNew, kKindNames[kind], n);
                    ++mismatches;
                }
            }
            std::printf("%-20s %6d %14.4f %14.4f %8.1f\n", kKindNames[kind], n, tOld / repeats, tNew / repeats,
                        tNew > 0.0 ? tOld / tNew : 0.0);
        }
    quarix::knapFreeTable(&table);
    QX_free(&qc);
    return mismatches == 0 ? 0 : 1;
}
