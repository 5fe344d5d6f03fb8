// Knapsack covers derived once at the root from the data alone: fixing rows
// for items heavier than the capacity, the extended dependent-set cover and
// the dependent-set covers of sliding windows over the heaviest items.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

// Turns linear constraints with at least one binary, and no variable unbounded on both sides, into
// rows of the store. CUTSaddKnapsack passes over the Jacobian twice: once to count entries and
// rule constraints out, once to copy the candidates' entries into contiguous segments. KNAPformRow
// makes each segment a list of items y(j), and the later steps count on these lying in ascending
// weight. Items too heavy to fit are taken off the tail first, then KNAPaddDependentCovers writes
// cardinality rows for the rest. Scratch arrays belong to scope-bound owners, so an early return
// keeps only what is already stored.
constexpr int32_t kMaxCandidates = 10000;
constexpr double kEps = 2.220446049250313e-16;

void trace(int32_t debugLevel, FILE* file, const char* text) {
    if (debugLevel == 1 && file != nullptr) std::fputs(text, file);
}

// The cardinality row sum of y(j), positions [from, n), at most k, in the
// variables: 1 for x, -1 for 1 - x, the bound lowered per complemented item.
void addCardinalityRow(QX_context* ctx, MINLPlinCons* store, const KnapRow& row, int32_t from, int32_t k,
                       int32_t* cols, double* coefs) {
    double rhs = k;
    const int32_t len = row.count - from;
    for (int32_t p = 0; p < len; ++p) {
        cols[p] = row.vars[from + p];
        coefs[p] = row.complemented[from + p] != 0 ? -1.0 : 1.0;
        // Replacing y by 1 - x leaves a constant 1 that moves to the right: y0 + y1 + y2 <= 2 with
        // y1 complemented is stored as x0 - x1 + x2 <= 1.
        if (row.complemented[from + p] != 0) rhs -= 1.0;
    }
    CUTSaddRowToLinCons(ctx, store, kMinlpCutKnapsack, len, 0, cols, rhs, coefs);
}

// Work storage of one derivation, released on every exit.
struct RootWork {
    int32_t* ints[7] = {};
    double* dbls[4] = {};
    ~RootWork() {
        for (int32_t*& p : ints) freeIntArray(&p);
        for (double*& p : dbls) freeDoubleArray(&p);
    }
};

}  // namespace

void KNAPaddDependentCovers(QX_context* ctx, const KnapRow& row, int32_t debugLevel, FILE* debugFile,
                            int32_t* cols, double* coefs, MINLPlinCons* store) {
    const int32_t n = row.count;
    const double C = row.capacity;
    const double* w = row.weights;
    int32_t k = 0;
    // The k lightest items fit and the k + 1 lightest do not, so no choice of k + 1 items fits
    // either.
    for (double sum = 0.0; k < n && sum + w[k] <= C; ++k) sum += w[k];
    if (k == n) {
        trace(debugLevel, debugFile, "  -- No useful knapsack cuts exist.\n");
        return;
    }
    const double t = C / w[0];
    // When C / w[0] equals k up to rounding, the knapsack already implies the row: each weight is
    // at least w[0], so the sum of y is at most C / w[0]. Weights 2, 2, 3 with capacity 4 give t =
    // 2 = k.
    if (std::floor(t) == k && t - std::floor(t) <= n * kEps * t) {
        trace(debugLevel, debugFile, "  -- No useful knapsack cuts exist.\n");
        return;
    }
    addCardinalityRow(ctx, store, row, 0, k, cols, coefs);
    if (debugLevel == 1 && debugFile != nullptr)
        std::fprintf(debugFile, "  -- Added an extended dependent set cover inequality. NumNnz = %i\n", n);
    int32_t count = 0, nonzeros = 0;
    if (k > 1) {
        // The pending row is kept as its first position and bound.
        int32_t pendingFrom = -1, pendingK = 0;
        bool pendingFresh = false;
        for (int32_t i = 1;;) {
            double sum = 0.0;
            int32_t taken = 0, j = i;
            for (; j < n && taken < k; ++j) {
                sum += w[j];
                ++taken;
                if (sum > C) break;
            }
            // The k lightest items from i on fit together, so k cannot drop here; the window moves
            // up one position and the pending row loses its fresh mark.
            if (taken == k && sum <= C) {
                ++i;
                pendingFresh = false;
                continue;
            }
            if (sum <= C) break;  // the list ended before k items
            // A fresh pending row starts one position earlier with a bound one higher, so the new
            // row plus y <= 1 for that position implies it, and it is overwritten unwritten. Once
            // a fitting window has come between, the pending row says something of its own and
            // must be stored.
            if (pendingFrom >= 0 && !pendingFresh) {
                addCardinalityRow(ctx, store, row, pendingFrom, pendingK, cols, coefs);
                ++count;
                nonzeros += n - pendingFrom;
            }
            --k;
            pendingFrom = i;
            pendingK = k;
            pendingFresh = true;
            ++i;
            // A bound of 1 is the last useful one: the next window would hold a single item, and
            // each item fits alone.
            if (k <= 1) break;
        }
        if (pendingFrom >= 0) {
            addCardinalityRow(ctx, store, row, pendingFrom, pendingK, cols, coefs);
            ++count;
            nonzeros += n - pendingFrom;
        }
    }
    if (debugLevel == 1 && debugFile != nullptr)
        std::fprintf(debugFile, "  -- Added another %d dependent set covers. NumNnz = %i\n", count, nonzeros);
}

void CUTSaddKnapsack(QX_context* ctx, const double* jacValues, int32_t debugLevel, FILE* debugFile,
                     MINLPlinCons* store, int32_t* examined, int32_t* derived) {
    *examined = 0;
    *derived = 0;
    const QxProblemData& p = ctx->prob;
    const int32_t m = p.numCons;
    const double range = ctx->opt.bndrange;
    if (m == 0) return;
    RootWork work;
    // References into work, so that the allocations below land in the slots its destructor
    // releases. The counting relies on both arrays starting at zero.
    int32_t*& binaries = work.ints[0];  // per constraint, -1 ruled out
    int32_t*& entries = work.ints[1];
    allocIntArray(ctx, &binaries, m);
    allocIntArray(ctx, &entries, m);
    for (int64_t e = 0; e < p.jacNnz; ++e) {
        if (cutsTimeLimitReached(ctx)) return;
        const int32_t i = p.jacIndexCons[e];
        if (p.cTypes == nullptr || p.cTypes[i] != QXL_CONTYPE_LINEAR || binaries[i] < 0) continue;
        const int32_t j = p.jacIndexVars[e];
        if (cutsVarType(ctx, j) == QXL_VARTYPE_BINARY) {
            ++binaries[i];
            ++entries[i];
        } else if (p.xLoBnds[j] > -range || p.xUpBnds[j] < range) {
            ++entries[i];
        } else {
            // The mark is final, because the test above skips later entries of a constraint that
            // is already negative.
            binaries[i] = -1;
        }
    }
    int32_t candidates = 0;
    for (int32_t i = 0; i < m; ++i)
        if (binaries[i] > 0 && candidates < kMaxCandidates) ++candidates;
    if (candidates == 0) return;
    int32_t*& cand = work.ints[2];
    int32_t*& start = work.ints[3];
    allocIntArray(ctx, &cand, candidates);
    allocIntArray(ctx, &start, static_cast<int64_t>(candidates) + 1);
    int32_t longest = 0;
    for (int32_t i = 0, c = 0; i < m && c < candidates; ++i)
        if (binaries[i] > 0) {
            cand[c] = i;
            // Segment c covers start[c] up to start[c + 1]: candidates with 3 and 2 entries give
            // 0, 3, 5. The sizes hold because no entry of a surviving constraint was skipped in
            // the count.
            start[c + 1] = start[c] + entries[i];
            longest = std::max(longest, entries[i]);
            ++c;
        }
    int32_t*& segVars = work.ints[4];
    double*& segVals = work.dbls[0];
    allocIntArray(ctx, &segVars, std::max(start[candidates], 1));
    allocDoubleArray(ctx, &segVals, std::max(start[candidates], 1));
    for (int32_t c = 0; c < candidates; ++c) entries[cand[c]] = 0;  // fill counters now
    for (int64_t e = 0; e < p.jacNnz; ++e) {
        if (cutsTimeLimitReached(ctx)) return;
        const int32_t i = p.jacIndexCons[e];
        // The binary search works because cand was filled in increasing constraint order.
        const int32_t* at = std::lower_bound(cand, cand + candidates, i);
        if (at == cand + candidates || *at != i) continue;
        const int32_t k = start[at - cand] + entries[i]++;
        segVars[k] = p.jacIndexVars[e];
        segVals[k] = jacValues[e];
    }
    *examined = candidates;
    if (debugLevel == 1 && debugFile != nullptr)
        std::fprintf(debugFile, "CUTSaddKnapsack is considering %d candidate constraints.\n", candidates);

    KnapRow row{};
    allocIntArray(ctx, &work.ints[5], longest);
    allocIntArray(ctx, &work.ints[6], longest);
    allocDoubleArray(ctx, &work.dbls[1], longest);
    allocDoubleArray(ctx, &work.dbls[2], longest);
    allocDoubleArray(ctx, &work.dbls[3], longest);
    int32_t* rowVars = work.ints[5];
    int32_t* rowCompl = work.ints[6];
    row.vars = rowVars;
    row.complemented = rowCompl;
    row.weights = work.dbls[1];
    // KNAPformRow's work arrays serve again for the rows written to the store.
    struct Extra {
        int32_t* idx = nullptr;
        int32_t* used = nullptr;
        ~Extra() { freeIntArray(&idx); freeIntArray(&used); }
    } extra;
    allocIntArray(ctx, &extra.idx, longest);
    allocIntArray(ctx, &extra.used, longest);
    const double* constants = ctx->api.cConstants;
    MINLPcutStats* stats = CUTSstatsOf(ctx, kMinlpCutKnapsack);
    for (int32_t c = 0; c < candidates; ++c) {
        if (cutsTimeLimitReached(ctx)) return;
        const int32_t i = cand[c];
        const double constant = constants != nullptr ? constants[i] : 0.0;
        // The constant moves to the other side, so a.x + 3 <= 10 becomes a.x <= 7. An infinite
        // bound is left as it is, since shifting it could bring it inside the range and make it
        // look finite.
        const double lo = p.cLoBnds[i] > -range ? p.cLoBnds[i] - constant : p.cLoBnds[i];
        const double up = p.cUpBnds[i] < range ? p.cUpBnds[i] - constant : p.cUpBnds[i];
        const int32_t len = start[c + 1] - start[c];
        if (KNAPformRow(ctx, len, segVars + start[c], segVals + start[c], p.xLoBnds, lo, up, p.xUpBnds, &row,
                        extra.idx, work.dbls[2], extra.used) == 0) {
            trace(debugLevel, debugFile, "  -- Candidate is not a knapsack constraint.\n");
            continue;
        }
        // This ends the whole derivation, not just this candidate; rows stored for earlier
        // candidates stay and remain counted in derived.
        if (row.capacity < 0.0) {
            logPrintf(ctx, "WARNING -- constraint %d may be unsatisfiable, continuing.\n", i);
            logPrintf(ctx, "  Knapsack cut analysis detected infeasibility.\n");
            return;
        }
        if (row.capacity == 0.0) continue;
        if (row.count <= 1) {
            trace(debugLevel, debugFile, "  -- Candidate ignored, too short.\n");
            continue;
        }
        const int32_t before = LINCONSgetNumRows(store);
        // With the heaviest item last, the loop can stop at the first one that fits. An item that
        // does not fit has y = 0, which means x = 0, or x = 1 if complemented, and is stored as a
        // one-entry equality. In 3 y0 + 4 y1 + 12 y2 <= 10 only y2 goes, and the capacity stays
        // 10.
        while (row.count > 0 && row.weights[row.count - 1] > row.capacity) {
            const int32_t last = --row.count;
            const double fixed = row.complemented[last] != 0 ? 1.0 : 0.0;
            const int32_t col = row.vars[last];
            const double one = 1.0;
            const int32_t rowIdx = 0;
            const int32_t e = LINCONSnewEntry(store, kMinlpCutKnapsack, 1);
            LINCONSaddRows(1, &fixed, &fixed, 1, &rowIdx, &col, &one, store);
            LINCONShashEntry(store, LINCONSgetEntry(store, e), 1, &col, &one);
        }
        if (row.count > 0)
            KNAPaddDependentCovers(ctx, row, debugLevel, debugFile, extra.idx, work.dbls[3], store);
        *derived += LINCONSgetNumRows(store) - before;
        cutsSetRootCuts(stats, *derived);
    }
}

}  // namespace quarix
