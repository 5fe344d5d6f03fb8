// The per-family cut statistics, the node skip protocol and the adaptive
// skip interval. Tree-search tasks share the master context's records, so
// every access is an atomic operation on the plain int32 fields.
#include <cmath>

#include "context/context.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

// Relaxed order makes each single access atomic but orders nothing between fields, so no code may
// infer one counter's state from another's.
int32_t load(const int32_t* field) { return __atomic_load_n(field, __ATOMIC_RELAXED); }
void store(int32_t* field, int32_t value) { __atomic_store_n(field, value, __ATOMIC_RELAXED); }

}  // namespace

// Returns a pointer into the context's own array, so writes through it reach the shared record. An
// unlisted family gives null, which the caller must test before use.
MINLPcutStats* CUTSstatsOf(QX_context* ctx, int32_t family) {
    MINLPcutStats* s = ctx->mip.cutStats;
    switch (family) {
        case kMinlpCutKnapsack: return &s[kStatsKnapsack];
        case kMinlpCutZeroHalf: return &s[kStatsZeroHalf];
        case kMinlpCutGomory: return &s[kStatsGomory];
        case kMinlpCutClique: return &s[kStatsClique];
        case kMinlpCutMir: return &s[kStatsMir];
        case kMinlpCutLiftProject: return &s[kStatsLiftProject];
        default: return nullptr;
    }
}

void CUTSinitStats(QX_context* ctx, MINLPcutStats* record) {
    store(&record->rootCuts, 0);
    store(&record->nodeCuts, 0);
    store(&record->sepCalls, 0);
    store(&record->skipCounter, 0);
    const int32_t factor = ctx->opt.mip_skipfactor;
    // Under the automatic setting -1 the interval starts at 0, so the first node separates at
    // once; any other factor is taken as the fixed interval.
    store(&record->skipInterval, factor == -1 ? 0 : factor);
}

void CUTSinitAllStats(QX_context* ctx) {
    for (MINLPcutStats& s : ctx->mip.cutStats) CUTSinitStats(ctx, &s);
}

// With interval 2 and counter 0, two calls raise the counter to 1 and 2 and return 0; the third
// finds 2 < 2 false, resets it and returns 1. A forced call also restarts the count.
int32_t cutsSeparateNow(MINLPcutStats* record, int32_t force) {
    // Test and increment are separate atomic steps, so concurrent tasks may push the counter past
    // the interval; comparing with < rather than for equality still ends the skipping.
    if (force == 0 && load(&record->skipCounter) < load(&record->skipInterval)) {
        __atomic_fetch_add(&record->skipCounter, 1, __ATOMIC_RELAXED);
        return 0;
    }
    store(&record->skipCounter, 0);
    return 1;
}

void cutsCountSeparation(MINLPcutStats* record) { __atomic_fetch_add(&record->sepCalls, 1, __ATOMIC_RELAXED); }

int32_t cutsBeginNodeSeparation(QX_context* ctx, MINLPcutStats* record, const MINLPcutRows* rows, int32_t force) {
    if (cutsSeparateNow(record, force) == 0) return 0;
    // By now the skip counter has been reset, so an empty row set uses up this turn, but it does
    // not count in sepCalls.
    if (rows->count == 0) {
        cutsSetAutoInterval(ctx, record, kCutsMaxSkip);
        return 0;
    }
    cutsCountSeparation(record);
    return 1;
}

void cutsSetAutoInterval(QX_context* ctx, MINLPcutStats* record, int32_t interval) {
    // A fixed skip factor stays as CUTSinitStats stored it, so separators can call this
    // unconditionally.
    if (ctx->opt.mip_skipfactor == -1) store(&record->skipInterval, interval);
}

// Replaces the count rather than adding to it.
void cutsSetRootCuts(MINLPcutStats* record, int32_t count) { store(&record->rootCuts, count); }

// Each field is loaded on its own, so the copy may mix moments while other tasks write. The
// initializer is positional and must follow the field order of MINLPcutStats.
MINLPcutStats cutsStatsSnapshot(const MINLPcutStats* record) {
    return MINLPcutStats{load(&record->rootCuts), load(&record->nodeCuts), load(&record->sepCalls),
                         load(&record->skipCounter), load(&record->skipInterval)};
}

// mean = average scaled slack |u - a x| / ||a||_2 of the pool's cuts; b the
// integer variables, f those fractional at x; interval ceil(f / (15 mean
// log10 b)), at most 32.
int32_t CUTSroundLimit(QX_context* ctx, const MINLPcutPool* pool, const double* x) {
    // Stays -1 when the pool has no cut with a nonzero coefficient, which leads to the cap below.
    double mean = -1.0;
    const int32_t cuts = poolGetNumCuts(pool);
    if (cuts > 0) {
        const int32_t* start = poolGetRowStarts(pool);
        const int32_t* cols = poolGetColIndices(pool);
        const double* a = poolGetCoefs(pool);
        const double* up = poolGetUpBnds(pool);
        double sum = 0.0;
        int32_t used = 0;
        for (int32_t i = 0; i < cuts; ++i) {
            double ax = 0.0, norm2 = 0.0;
            // The last cut ends at start[cuts], so the row starts need cuts + 1 entries.
            for (int32_t k = start[i]; k < start[i + 1]; ++k) {
                ax += a[k] * x[cols[k]];
                norm2 += a[k] * a[k];
            }
            if (norm2 <= 0.0) continue;  // an empty cut has no distance
            // For 3 x + 4 y <= 5 at (1, 1), a x is 7 and the norm 5, so the distance is 2 / 5 =
            // 0.4.
            sum += std::fabs(up[i] - ax) / std::sqrt(norm2);
            ++used;
        }
        if (used > 0) mean = sum / used;
    }
    int32_t b = 0, f = 0;
    const double tol = ctx->opt.mip_integer_tol;
    for (int32_t j = 0; j < ctx->prob.numVars; ++j) {
        const int32_t t = cutsVarType(ctx, j);
        if (t != QXL_VARTYPE_INTEGER && t != QXL_VARTYPE_BINARY) continue;
        ++b;
        if (std::fabs(x[j] - std::round(x[j])) > tol) ++f;
    }
    // log10 1 = 0: a single integer variable takes the cap.
    if (!(mean > 0.0) || b <= 1) return kCutsMaxSkip;
    // With f = 60, mean = 0.5 and b = 100 this is 60 / (0.5 * 15 * 2) = 4. No fractional variable
    // gives 0, so no node is skipped.
    const double v = std::fabs(std::ceil(f / (mean * 15.0 * std::log10(static_cast<double>(b)))));
    // Compared as a double before the cast, so a huge quotient from a tiny mean cannot overflow
    // int32.
    return v < kCutsMaxSkip ? static_cast<int32_t>(v) : kCutsMaxSkip;
}

}  // namespace quarix
