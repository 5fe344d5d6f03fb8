// Form ineqs: which rows are eliminated, the row-compressed Jacobian of
// those rows, the pattern and values of J_e' D J_e, and the condensation and
// expansion of the row part shared by the KKT and the augmented system.
//
// The form is used only without cones, fixed variables, elastic, relaxation
// and auxiliary variables, so the bound rows follow the inequality rows
// directly and row r >= nEq owns slack r - nEq.
#include "barrier/bar_ineqs_form.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "barrier/bar_linsys_layout.h"
#include "barrier/barrier_internal.h"
#include "kernels/sparse.h"

namespace quarix {

namespace {

// Short inequality rows are compared against a threshold that never drops below this, so a row of
// up to 100 variable entries is eliminated whatever the problem size; the proportional part of the
// threshold can only take over above 1001 variables.
constexpr double kRowLengthFloor = 100.1;

// The three counters are cleared along with the arrays because elimRowsPattern adds to nnzElimRows
// instead of assigning it. A count left from an earlier pattern would size the new arrays wrongly.
void releaseArrays(QxBarrierFields& b) {
    freeIntArray(&b.lsys.elimRowFlag);
    freeIntArray(&b.lsys.elimRowShift);
    freeIntArray(&b.lsys.elimRowOf);
    freeInt64Array(&b.lsys.elimJacRowStart);
    freeInt64Array(&b.lsys.elimJacCol);
    freeInt64Array(&b.lsys.elimJacEntry);
    freeDoubleArray(&b.lsys.elimJacVal);
    freeIntArray(&b.lsys.elimProdRow);
    freeIntArray(&b.lsys.elimProdCol);
    freeDoubleArray(&b.lsys.elimProdVal);
    freeDoubleArray(&b.lsys.elimWeight);
    freeInt64Array(&b.lsys.ineqsMergedStart);
    freeIntArray(&b.lsys.ineqsMergedCol);
    freeInt64Array(&b.lsys.ineqsHessSlot);
    freeInt64Array(&b.lsys.ineqsProdSlot);
    b.lsys.elimProdNnz = 0;
    b.lsys.nElimRows = 0;
    b.lsys.nnzElimRows = 0;
}

// Where a variable row's off-diagonal entry (r, c), c > r, sits among the
// merged slots.
int64_t mergedSlot(const QxBarrierFields& b, int32_t r, int32_t c) {
    // The column must already be in row r's sorted, duplicate-free list. The binary search does
    // not check for a match, so an absent column would yield the slot of the next larger one.
    const int32_t* first = b.lsys.ineqsMergedCol + b.lsys.ineqsMergedStart[r];
    const int32_t* last = b.lsys.ineqsMergedCol + b.lsys.ineqsMergedStart[r + 1];
    return b.lsys.ineqsMergedStart[r] + (std::lower_bound(first, last, c) - first);
}

// The KKT's variable rows: the upper triangle of H merged with elimProd.
void buildMergedPattern(QX_context* ctx) {
    // Collects the off-diagonal columns of each row, sorts and deduplicates them, then maps every
    // Hessian and product entry to its slot. With Hessian columns {5, 3} and product columns {3,
    // 7} in row 2, the merged row is {3, 5, 7}: Hessian entry (2, 5) gets the row's start plus 1,
    // and both entries (2, 3) share the first slot.
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    std::vector<std::vector<int32_t>> cols(static_cast<size_t>(std::max(b.form.nVars, 1)));
    for (int64_t k = 0; k < pre.solverHessNnz; ++k) {
        const int32_t i = pre.solverHessIndex1[k], j = pre.solverHessIndex2[k];
        // Ordering the index pair lets a Hessian entry from either triangle land in the upper one.
        // Product entries get no such swap below, so they must already satisfy row <= column.
        if (i != j) cols[static_cast<size_t>(std::min(i, j))].push_back(std::max(i, j));
    }
    for (int64_t k = 0; k < b.lsys.elimProdNnz; ++k)
        if (b.lsys.elimProdRow[k] != b.lsys.elimProdCol[k]) cols[static_cast<size_t>(b.lsys.elimProdRow[k])].push_back(b.lsys.elimProdCol[k]);
    allocInt64Array(ctx, &b.lsys.ineqsMergedStart, static_cast<int64_t>(b.form.nVars) + 1);
    b.lsys.ineqsMergedStart[0] = 0;
    for (int32_t r = 0; r < b.form.nVars; ++r) {
        auto& c = cols[static_cast<size_t>(r)];
        std::sort(c.begin(), c.end());
        c.erase(std::unique(c.begin(), c.end()), c.end());
        b.lsys.ineqsMergedStart[r + 1] = b.lsys.ineqsMergedStart[r] + static_cast<int64_t>(c.size());
    }
    allocIntArray(ctx, &b.lsys.ineqsMergedCol, std::max<int64_t>(b.lsys.ineqsMergedStart[b.form.nVars], 1));
    for (int32_t r = 0; r < b.form.nVars; ++r)
        std::copy(cols[static_cast<size_t>(r)].begin(), cols[static_cast<size_t>(r)].end(),
                  b.lsys.ineqsMergedCol + b.lsys.ineqsMergedStart[r]);
    allocInt64Array(ctx, &b.lsys.ineqsHessSlot, std::max<int64_t>(pre.solverHessNnz, 1));
    for (int64_t k = 0; k < pre.solverHessNnz; ++k) {
        const int32_t i = pre.solverHessIndex1[k], j = pre.solverHessIndex2[k];
        // Diagonal entries have no place among the merged slots, so -1 marks them, here and in the
        // product map. Users of the maps must test for it before indexing.
        b.lsys.ineqsHessSlot[k] = i == j ? -1 : mergedSlot(b, std::min(i, j), std::max(i, j));
    }
    allocInt64Array(ctx, &b.lsys.ineqsProdSlot, std::max<int64_t>(b.lsys.elimProdNnz, 1));
    for (int64_t k = 0; k < b.lsys.elimProdNnz; ++k) {
        const int32_t i = b.lsys.elimProdRow[k], j = b.lsys.elimProdCol[k];
        b.lsys.ineqsProdSlot[k] = i == j ? -1 : mergedSlot(b, i, j);
    }
}

}  // namespace

void freeEliminatedRows(QX_context* ctx) { releaseArrays(ctx->bar); }

void ensureEliminatedRows(QX_context* ctx) {
    // The flag array is allocated with at least one element, so a pattern that eliminates no row
    // still counts as built and is not formed again on each call.
    if (ctx->bar.lsys.elimRowFlag == nullptr) elimRowsPattern(ctx);
}

// Decides the eliminated rows from entry counts alone and builds all index arrays that the value
// routines reuse. Nothing here depends on Jacobian values, so one pattern serves changing iterates
// as long as the sparsity structure stays the same.
void elimRowsPattern(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    releaseArrays(b);
    const int64_t slack0 = firstSlackEntry(b);

    // 1-2. Entries per inequality row and the length threshold.
    std::vector<int64_t> count(static_cast<size_t>(std::max(b.form.nRows, 1)), 0);
    for (int64_t e = 0; e < slack0; ++e) ++count[static_cast<size_t>(b.form.jacRow[e])];
    int64_t ineqEntries = 0;
    for (int32_t i = 0; i < b.form.nIneq; ++i) ineqEntries += count[static_cast<size_t>(b.form.nEq + i)];
    const double avg = b.form.nIneq > 0 ? static_cast<double>(ineqEntries) / b.form.nIneq : 0.0;
    // A row with k entries can add k(k+1)/2 positions to the product's upper triangle, so long
    // rows are kept out. With 5000 variables and an average of 200 entries the threshold is
    // max(100.1, min(500, 240)) = 240; with an average of 20 it falls back to 100.1.
    const double t = std::max(kRowLengthFloor, std::min(0.1 * b.form.nVars, 1.2 * avg));

    // 3-4. Short inequality rows and every bound row.
    allocIntArray(ctx, &b.lsys.elimRowFlag, std::max(b.form.nRows, 1));
    allocIntArray(ctx, &b.lsys.elimRowShift, std::max(b.form.nRows, 1));
    const int32_t br = firstBoundRow(b);
    int32_t shift = 0;
    for (int32_t r = 0; r < b.form.nRows; ++r) {
        const bool ineq = r >= b.form.nEq && r < b.form.nEq + b.form.nIneq;
        const bool elim = r >= br || (ineq && static_cast<double>(count[static_cast<size_t>(r)]) <= t);
        b.lsys.elimRowFlag[r] = elim ? 1 : 0;
        if (elim) {
            ++shift;
            b.lsys.nnzElimRows += count[static_cast<size_t>(r)];
        }
        // The running count includes the row itself. Flags 0, 1, 0, 1 give shifts 0, 1, 1, 2: an
        // eliminated row has index shift - 1 among the eliminated ones (row 3 is number 1), and a
        // kept row moves up by shift (row 2 goes to position 1). The condensation and expansion
        // depend on both readings.
        b.lsys.elimRowShift[r] = shift;
    }
    b.lsys.nElimRows = shift;
    allocIntArray(ctx, &b.lsys.elimRowOf, std::max(b.lsys.nElimRows, 1));
    for (int32_t r = 0; r < b.form.nRows; ++r)
        if (b.lsys.elimRowFlag[r]) b.lsys.elimRowOf[b.lsys.elimRowShift[r] - 1] = r;

    // 5. The eliminated rows' variable entries, row-compressed with sorted
    // columns; elimJacEntry remembers each one's Jacobian list entry.
    std::vector<int64_t> entries;
    entries.reserve(static_cast<size_t>(b.lsys.nnzElimRows));
    // This scans the same entry range as the counting loop, so the list ends up with exactly
    // nnzElimRows elements, the length the fill loop below assumes.
    for (int64_t e = 0; e < slack0; ++e)
        if (b.lsys.elimRowFlag[b.form.jacRow[e]]) entries.push_back(e);
    std::stable_sort(entries.begin(), entries.end(), [&](int64_t p, int64_t q) {
        const int32_t rp = b.lsys.elimRowShift[b.form.jacRow[p]], rq = b.lsys.elimRowShift[b.form.jacRow[q]];
        return rp != rq ? rp < rq : b.form.jacCol[p] < b.form.jacCol[q];
    });
    const int64_t nnz = b.lsys.nnzElimRows;
    allocInt64Array(ctx, &b.lsys.elimJacRowStart, static_cast<int64_t>(b.lsys.nElimRows) + 1);
    allocInt64Array(ctx, &b.lsys.elimJacCol, std::max<int64_t>(nnz, 1));
    allocInt64Array(ctx, &b.lsys.elimJacEntry, std::max<int64_t>(nnz, 1));
    allocDoubleArray(ctx, &b.lsys.elimJacVal, std::max<int64_t>(nnz, 1));
    allocDoubleArray(ctx, &b.lsys.elimWeight, std::max(b.lsys.nElimRows, 1));
    for (int64_t p = 0; p < nnz; ++p) {
        const int64_t e = entries[static_cast<size_t>(p)];
        b.lsys.elimJacCol[p] = b.form.jacCol[e];
        b.lsys.elimJacEntry[p] = e;
        // Row k is counted at position k + 1, since its shift is already one higher than its
        // index. Rows of 2 and 3 entries give 0, 2, 3, which the prefix sum turns into the starts
        // 0, 2, 5. This relies on the array being zero when allocated.
        ++b.lsys.elimJacRowStart[b.lsys.elimRowShift[b.form.jacRow[e]]];
    }
    for (int32_t k = 0; k < b.lsys.nElimRows; ++k) b.lsys.elimJacRowStart[k + 1] += b.lsys.elimJacRowStart[k];

    // 6. Pattern of the upper triangle of elimJac' elimJac.
    int64_t prodNnz = 0;
    const int rc = sparseAtAPattern(ctx, b.lsys.nElimRows, b.form.nVars, nnz, b.lsys.elimJacRowStart, nullptr, b.lsys.elimJacCol, &prodNnz);
    if (rc != 0) {
        logPrintf(ctx, "ERROR: The pattern of the eliminated rows could not be formed (status %d).\n", rc);
        throwFatal(ctx, rc == 1 ? QX_RC_OUT_OF_MEMORY : QX_RC_INTERNAL_ERROR);
    }
    b.lsys.elimProdNnz = prodNnz;
    allocIntArray(ctx, &b.lsys.elimProdRow, std::max<int64_t>(prodNnz, 1));
    allocIntArray(ctx, &b.lsys.elimProdCol, std::max<int64_t>(prodNnz, 1));
    allocDoubleArray(ctx, &b.lsys.elimProdVal, std::max<int64_t>(prodNnz, 1));
    if (prodNnz > 0) {
        // Only the positions matter at this stage, so ones take the place of Jacobian values;
        // being positive, their products cannot cancel. eliminatedRowProduct later overwrites both
        // elimJacVal and elimProdVal.
        for (int64_t p = 0; p < nnz; ++p) b.lsys.elimJacVal[p] = 1.0;
        sparseSyrkProduct(ctx, 0, b.lsys.nElimRows, b.form.nVars, nnz, b.lsys.elimJacVal, b.lsys.elimJacRowStart, nullptr, b.lsys.elimJacCol,
                          nullptr, prodNnz, b.lsys.elimProdRow, b.lsys.elimProdCol, b.lsys.elimProdVal);
    }
    // This has to come last, because the merge reads the product's row and column indices filled
    // just above.
    buildMergedPattern(ctx);
}

// Computes J_e' D J_e on the stored pattern. The weights are kept twice: elimWeight is indexed by
// eliminated row for the sparse product, diagOut by slack for the right-hand side routines.
// Entries of diagOut that belong to kept rows are not touched.
void eliminatedRowProduct(QX_context* ctx, bool augValues, double* diagOut) {
    QxBarrierFields& b = ctx->bar;
    const double* s = b.it.x + b.form.nVars;
    for (int32_t k = 0; k < b.lsys.nElimRows; ++k) {
        const int32_t slack = b.lsys.elimRowOf[k] - b.form.nEq;
        double w;
        if (augValues) {
            const double v = s[slack];
            // A slack of 0.5 gives weight 4. A zero slack takes the large fixed weight instead of
            // dividing by zero; in the other branch a ratio that is zero, negative or NaN does the
            // same.
            w = v != 0.0 ? 1.0 / (v * v) : kHugeElimWeight;
        } else {
            const double f = b.lsys.slackOverMult[slack];
            w = f > 0.0 ? 1.0 / f : kHugeElimWeight;
        }
        b.lsys.elimWeight[k] = w;
        diagOut[slack] = w;
    }
    for (int64_t p = 0; p < b.lsys.nnzElimRows; ++p) b.lsys.elimJacVal[p] = b.it.jacVal[b.lsys.elimJacEntry[p]];
    if (b.lsys.elimProdNnz > 0)
        sparseSyrkProduct(ctx, 1, b.lsys.nElimRows, b.form.nVars, b.lsys.nnzElimRows, b.lsys.elimJacVal, b.lsys.elimJacRowStart, nullptr,
                          b.lsys.elimJacCol, b.lsys.elimWeight, b.lsys.elimProdNnz, b.lsys.elimProdRow, b.lsys.elimProdCol, b.lsys.elimProdVal);
}

// Eliminating y = D (J_e x - r) from the system adds J_e' D r to the variable part of the
// right-hand side. For H = 1, J_e = 2, D = 4, variable part 3 and r = 1, the reduced system is 17
// x = 3 + 8 = 11, and the expansion then recovers y = 4 (22/17 - 1) = 20/17.
void condenseEliminatedRhs(QX_context* ctx, double* bv, double* elimRhs, const double* diag) {
    QxBarrierFields& b = ctx->bar;
    const int32_t nv = b.form.nVars;
    std::vector<double> m(static_cast<size_t>(std::max(b.lsys.nElimRows, 1)), 0.0);
    // The eliminated rows' values must be saved before the compaction at the end overwrites their
    // places; expandEliminatedRows needs them again after the solve.
    for (int32_t r = b.form.nEq; r < b.form.nRows; ++r) elimRhs[r - b.form.nEq] = b.lsys.elimRowFlag[r] ? bv[nv + r] : 0.0;
    for (int32_t k = 0; k < b.lsys.nElimRows; ++k) {
        const int32_t i = b.lsys.elimRowOf[k] - b.form.nEq;
        m[static_cast<size_t>(k)] = elimRhs[i] * diag[i];
    }
    for (int64_t p = 0; p < b.lsys.nnzElimRows; ++p) b.lsys.elimJacVal[p] = b.it.jacVal[b.lsys.elimJacEntry[p]];
    std::vector<double> u(static_cast<size_t>(std::max(nv, 1)), 0.0);
    sparseTransMatVecMkl(ctx, 0, 1, nv, b.lsys.nElimRows, b.lsys.nnzElimRows, nullptr, b.lsys.elimJacVal, b.lsys.elimJacRowStart,
                         b.lsys.elimJacCol, m.data(), u.data());
    for (int32_t j = 0; j < nv; ++j) bv[j] += u[static_cast<size_t>(j)];
    // Kept rows close the gaps in ascending order. Each target lies at or before its source, so no
    // value is overwritten before it has been moved. Equality rows come first and stay in place.
    for (int32_t r = b.form.nEq; r < b.form.nRows; ++r)
        if (!b.lsys.elimRowFlag[r]) bv[nv + r - b.lsys.elimRowShift[r]] = bv[nv + r];
}

// Reverses the compaction and recovers the eliminated rows from the solved variables. It needs the
// elimRhs and diag of the matching condensation, and an unchanged Jacobian, or the recovered rows
// would not fit the solved system.
void expandEliminatedRows(QX_context* ctx, double* z, const double* elimRhs, const double* diag) {
    QxBarrierFields& b = ctx->bar;
    const int32_t nv = b.form.nVars;
    // Runs from the last row down, because targets now lie at or after their sources; ascending
    // order would overwrite kept values not yet moved. The eliminated positions hold stale values
    // until the final loop fills them.
    for (int32_t r = b.form.nRows; r-- > b.form.nEq;)
        if (!b.lsys.elimRowFlag[r]) z[nv + r] = z[nv + r - b.lsys.elimRowShift[r]];
    for (int64_t p = 0; p < b.lsys.nnzElimRows; ++p) b.lsys.elimJacVal[p] = b.it.jacVal[b.lsys.elimJacEntry[p]];
    std::vector<double> u(static_cast<size_t>(std::max(b.lsys.nElimRows, 1)), 0.0);
    sparseMatVecMkl(ctx, 0, 1, nv, b.lsys.nElimRows, b.lsys.nnzElimRows, nullptr, b.lsys.elimJacVal, b.lsys.elimJacRowStart, b.lsys.elimJacCol,
                    z, u.data());
    for (int32_t k = 0; k < b.lsys.nElimRows; ++k) {
        const int32_t r = b.lsys.elimRowOf[k];
        const int32_t i = r - b.form.nEq;
        z[nv + r] = diag[i] * (u[static_cast<size_t>(k)] - elimRhs[i]);
    }
}

}  // namespace quarix

namespace quarix {

// Refreshes the product and the diagonal with the slackOverMult weights. It does nothing for the
// other forms or while the KKT system has no diagonal array.
void condenseEliminatedRows(QX_context* ctx) {
    if (ctx->bar.lsys.kkt.form != kFormIneqs || ctx->bar.lsys.kkt.elimDiag == nullptr) return;
    ensureEliminatedRows(ctx);
    eliminatedRowProduct(ctx, false, ctx->bar.lsys.kkt.elimDiag);
}

void expandFoldedRows(QX_context* ctx, const QxLinearSystem& sys, double* z) {
    const QxBarrierFields& b = ctx->bar;
    if (sys.form == kFormBounds) {
        const int32_t br = b.form.nVars + firstBoundRow(b);
        const int64_t e0 = firstBoundVarEntry(b);
        // Each bound row has a single variable entry, so the general recovery reduces to one
        // multiplication. With entry -1, variable value 2, right-hand side 0.5 and diagonal 3, the
        // row gets 3 (-2 - 0.5) = -7.5.
        for (int32_t j = 0; j < b.form.nBounds; ++j)
            z[br + j] = sys.elimDiag[j] * (b.it.jacVal[e0 + j] * z[b.form.boundVarIdx[j]] - sys.elimRhs[j]);
    }
    if (sys.form == kFormIneqs) expandEliminatedRows(ctx, z, sys.elimRhs, sys.elimDiag);
}

}  // namespace quarix
