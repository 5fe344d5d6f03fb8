// The second-derivative terms of the barrier's complementarity penalty
// rho * sum x_a x_b: where each pair's product term sits in the Hessian
// block, its value in the KKT matrix, and its share of a Hessian-vector
// product.
#include <algorithm>

#include "context/context.h"
#include "eval/analysis_work.h"
#include "eval/eval_internal.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Places the second derivatives of the pair penalty, which for each pair are one weight at the
// symmetric positions (a, b) and (b, a) and nothing on the diagonal.
// mapComplementarityHessianEntries must run first: it records whether a pair falls on an entry of
// the Hessian pattern or needs an extra one behind it. addComplementarityKKTEntries then follows
// those records to add the weight to the matrix values. addComplementarityHessVec needs no map and
// works from the index pairs directly. Without index arrays the pair count is 0 and the loops over
// pairs do nothing.
int32_t pairCount(const QX_context* ctx) {
    if (ctx->pre.solverIndexComps1 == nullptr || ctx->pre.solverIndexComps2 == nullptr) return 0;
    return ctx->pre.numCompConsSolver;
}

// While the objective is switched off the barrier minimises infeasibility
// and counts the pair term with weight 1.
double pairWeight(const QX_context* ctx) { return ctx->bar.modes.objSwitchedOff ? 1.0 : ctx->bar.comp.complPenalty; }

}  // namespace

// Writes two views of one mapping: compHessPos leads from pair to position, hessEntryComp from
// pattern entry back to pair, with -1 for none. The result is always 0.
int mapComplementarityHessianEntries(QX_context* ctx) {
    QxBarrierFields& bar = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int64_t nnzH = pre.solverHessNnz;
    // Cleared before the early return, so that marks of an earlier mapping do not survive when
    // there are no pairs.
    if (bar.comp.hessEntryComp != nullptr) std::fill(bar.comp.hessEntryComp, bar.comp.hessEntryComp + nnzH, -1);
    bar.comp.numCompHessExtra = 0;
    const int32_t pairs = pairCount(ctx);
    if (pairs == 0) return 0;
    std::fill(bar.comp.compHessPos, bar.comp.compHessPos + pairs, -1);
    const int32_t* ia = ctx->pre.solverIndexComps1;
    const int32_t* ib = ctx->pre.solverIndexComps2;
    const int hessopt = ctx->inUse.hessopt;
    const int64_t N = pre.numVarsSolver;
    for (int32_t i = 0; i < pairs; ++i) {
        const int64_t a = ia[i], b = ib[i];
        if (hessopt == kHessBfgs || hessopt == kHessSr1) {
            // Dense packed upper triangle, row by row.
            const int64_t lo = std::min(a, b), hi = std::max(a, b);
            // Row lo starts after the lo longer rows above it. For N = 4 and the pair (3, 1), lo =
            // 1 and hi = 3 give 4 - 0 + 2 = 6, behind the four entries of row 0 and the entries
            // (1,1) and (1,2).
            const int64_t pos = lo * N - lo * (lo - 1) / 2 + (hi - lo);
            bar.comp.compHessPos[i] = pos;
            if (bar.comp.hessEntryComp != nullptr && pos < nnzH) bar.comp.hessEntryComp[pos] = i;
        } else if (hessopt == kHessLbfgs) {
            bar.comp.compHessPos[i] = bar.comp.hessExtraBase + bar.comp.numCompHessExtra;
            ++bar.comp.numCompHessExtra;
        } else {
            int64_t found = -1;
            // The pattern may hold the entry in either index order, so both are tried; the scan
            // stops at the first match.
            for (int64_t k = 0; k < nnzH && found < 0; ++k) {
                const int64_t r = pre.solverHessIndex1[k], c = pre.solverHessIndex2[k];
                if ((r == a && c == b) || (r == b && c == a)) found = k;
            }
            if (found >= 0) {
                bar.comp.compHessPos[i] = found;
                if (bar.comp.hessEntryComp != nullptr) bar.comp.hessEntryComp[found] = i;
            } else {
                // The position lies at or past nnzH as long as hessExtraBase is not negative, and
                // that is how addComplementarityKKTEntries tells an extra entry from a shared one.
                bar.comp.compHessPos[i] = nnzH + bar.comp.hessExtraBase + bar.comp.numCompHessExtra;
                ++bar.comp.numCompHessExtra;
            }
        }
    }
    return 0;
}

// kktRowStart counts from 1: the 0-based position of the c-th entry
// (counted from 1) of row r is kktRowStart[r] + c - 1.
void addComplementarityKKTEntries(QX_context* ctx) {
    const int hessopt = ctx->inUse.hessopt;
    if (ctx->pre.mpec != 1) return;
    if (hessopt != kHessExact && hessopt != kHessBfgs && hessopt != kHessSr1 && hessopt != kHessLbfgs && hessopt != kHessGaussNewton) return;
    QxBarrierFields& bar = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const double w = pairWeight(ctx);
    const int32_t rows = bar.lsys.kktNumRows;
    // Counts the entries already passed in each row. The KKT rows must hold their Hessian entries
    // in the order of the solver pattern, or the weight lands on the wrong value.
    WorkArray<int64_t> counter(ctx, rows);
    for (int64_t k = 0; k < pre.solverHessNnz; ++k) {
        const int32_t r = std::min(pre.solverHessIndex1[k], pre.solverHessIndex2[k]);
        if (r < 0 || r >= rows) continue;
        // The slot already carries a Hessian value, so the weight is added; a second call without
        // refilling the values would count it twice. With kktRowStart[r] = 5 and two entries
        // passed, the index is 5 + 2 - 1 = 6.
        if (bar.comp.hessEntryComp != nullptr && bar.comp.hessEntryComp[k] >= 0)
            bar.lsys.kktValues[bar.lsys.kktRowStart[r] + counter[r] - 1] += w;
        ++counter[r];
    }
    // A row with an extra diagonal entry has it between its pattern entries and its pair entries,
    // so the counter steps over it.
    if (hessopt != kHessBfgs && hessopt != kHessSr1 && bar.lsys.kktDiagExtra != nullptr) {
        for (int32_t r = 0; r < bar.lsys.kktNumDiagExtra && r < rows; ++r)
            if (bar.lsys.kktDiagExtra[r]) ++counter[r];
    }
    const int32_t* ia = ctx->pre.solverIndexComps1;
    const int32_t* ib = ctx->pre.solverIndexComps2;
    for (int32_t i = 0; i < pairCount(ctx); ++i) {
        // A pair inside the pattern got its weight in the first loop.
        if (bar.comp.compHessPos[i] < pre.solverHessNnz) continue;
        const int32_t r = std::min(ia[i], ib[i]);
        if (r < 0 || r >= rows) continue;
        // An extra entry holds nothing but the pair term, so it is assigned. The row is the
        // smaller index, as in the upper triangle.
        bar.lsys.kktValues[bar.lsys.kktRowStart[r] + counter[r] - 1] = w;
        ++counter[r];
    }
}

// Adds to w and does not clear it. With weight 10, v[a] = 2 and v[b] = 3, w[a] grows by 30 and
// w[b] by 20.
void addComplementarityHessVec(QX_context* ctx, const double* v, double* w) {
    const int hessopt = ctx->inUse.hessopt;
    if (ctx->pre.mpec != 1) return;
    if (hessopt < kHessExact || hessopt > kHessGaussNewton || hessopt == kHessProductFindiff) return;
    const double c = pairWeight(ctx);
    const int32_t* ia = ctx->pre.solverIndexComps1;
    const int32_t* ib = ctx->pre.solverIndexComps2;
    for (int32_t i = 0; i < pairCount(ctx); ++i) {
        w[ia[i]] += c * v[ib[i]];
        w[ib[i]] += c * v[ia[i]];
    }
}

}  // namespace quarix
