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
#include "barrier/barrier.h"
#include "kernels/sparse.h"

namespace quarix {

namespace {

constexpr double kRowLengthFloor = 100.1;

void releaseArrays(QxBarrierFields& b) {
    freeIntArray(&b.elimRowFlag);
    freeIntArray(&b.elimRowShift);
    freeIntArray(&b.elimRowOf);
    freeInt64Array(&b.elimJacRowStart);
    freeInt64Array(&b.elimJacCol);
    freeInt64Array(&b.elimJacEntry);
    freeDoubleArray(&b.elimJacVal);
    freeIntArray(&b.elimProdRow);
    freeIntArray(&b.elimProdCol);
    freeDoubleArray(&b.elimProdVal);
    freeDoubleArray(&b.elimWeight);
    freeInt64Array(&b.ineqsMergedStart);
    freeIntArray(&b.ineqsMergedCol);
    freeInt64Array(&b.ineqsHessSlot);
    freeInt64Array(&b.ineqsProdSlot);
    b.elimProdNnz = 0;
    b.nElimRows = 0;
    b.nnzElimRows = 0;
}

// Where a variable row's off-diagonal entry (r, c), c > r, sits among the
// merged slots.
int64_t mergedSlot(const QxBarrierFields& b, int32_t r, int32_t c) {
    const int32_t* first = b.ineqsMergedCol + b.ineqsMergedStart[r];
    const int32_t* last = b.ineqsMergedCol + b.ineqsMergedStart[r + 1];
    return b.ineqsMergedStart[r] + (std::lower_bound(first, last, c) - first);
}

// The KKT's variable rows: the upper triangle of H merged with elimProd.
void buildMergedPattern(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    std::vector<std::vector<int32_t>> cols(static_cast<size_t>(std::max(b.nVars, 1)));
    for (int64_t k = 0; k < pre.solverHessNnz; ++k) {
        const int32_t i = pre.solverHessIndex1[k], j = pre.solverHessIndex2[k];
        if (i != j) cols[static_cast<size_t>(std::min(i, j))].push_back(std::max(i, j));
    }
    for (int64_t k = 0; k < b.elimProdNnz; ++k)
        if (b.elimProdRow[k] != b.elimProdCol[k]) cols[static_cast<size_t>(b.elimProdRow[k])].push_back(b.elimProdCol[k]);
    allocInt64Array(ctx, &b.ineqsMergedStart, static_cast<int64_t>(b.nVars) + 1);
    b.ineqsMergedStart[0] = 0;
    for (int32_t r = 0; r < b.nVars; ++r) {
        auto& c = cols[static_cast<size_t>(r)];
        std::sort(c.begin(), c.end());
        c.erase(std::unique(c.begin(), c.end()), c.end());
        b.ineqsMergedStart[r + 1] = b.ineqsMergedStart[r] + static_cast<int64_t>(c.size());
    }
    allocIntArray(ctx, &b.ineqsMergedCol, std::max<int64_t>(b.ineqsMergedStart[b.nVars], 1));
    for (int32_t r = 0; r < b.nVars; ++r)
        std::copy(cols[static_cast<size_t>(r)].begin(), cols[static_cast<size_t>(r)].end(),
                  b.ineqsMergedCol + b.ineqsMergedStart[r]);
    allocInt64Array(ctx, &b.ineqsHessSlot, std::max<int64_t>(pre.solverHessNnz, 1));
    for (int64_t k = 0; k < pre.solverHessNnz; ++k) {
        const int32_t i = pre.solverHessIndex1[k], j = pre.solverHessIndex2[k];
        b.ineqsHessSlot[k] = i == j ? -1 : mergedSlot(b, std::min(i, j), std::max(i, j));
    }
    allocInt64Array(ctx, &b.ineqsProdSlot, std::max<int64_t>(b.elimProdNnz, 1));
    for (int64_t k = 0; k < b.elimProdNnz; ++k) {
        const int32_t i = b.elimProdRow[k], j = b.elimProdCol[k];
        b.ineqsProdSlot[k] = i == j ? -1 : mergedSlot(b, i, j);
    }
}

}  // namespace

void freeEliminatedRows(QX_context* ctx) { releaseArrays(ctx->bar); }

void ensureEliminatedRows(QX_context* ctx) {
    if (ctx->bar.elimRowFlag == nullptr) elimRowsPattern(ctx);
}

void elimRowsPattern(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    releaseArrays(b);
    const int64_t slack0 = firstSlackEntry(b);

    // 1-2. Entries per inequality row and the length threshold.
    std::vector<int64_t> count(static_cast<size_t>(std::max(b.nRows, 1)), 0);
    for (int64_t e = 0; e < slack0; ++e) ++count[static_cast<size_t>(b.jacRow[e])];
    int64_t ineqEntries = 0;
    for (int32_t i = 0; i < b.nIneq; ++i) ineqEntries += count[static_cast<size_t>(b.nEq + i)];
    const double avg = b.nIneq > 0 ? static_cast<double>(ineqEntries) / b.nIneq : 0.0;
    const double t = std::max(kRowLengthFloor, std::min(0.1 * b.nVars, 1.2 * avg));

    // 3-4. Short inequality rows and every bound row.
    allocIntArray(ctx, &b.elimRowFlag, std::max(b.nRows, 1));
    allocIntArray(ctx, &b.elimRowShift, std::max(b.nRows, 1));
    const int32_t br = firstBoundRow(b);
    int32_t shift = 0;
    for (int32_t r = 0; r < b.nRows; ++r) {
        const bool ineq = r >= b.nEq && r < b.nEq + b.nIneq;
        const bool elim = r >= br || (ineq && static_cast<double>(count[static_cast<size_t>(r)]) <= t);
        b.elimRowFlag[r] = elim ? 1 : 0;
        if (elim) {
            ++shift;
            b.nnzElimRows += count[static_cast<size_t>(r)];
        }
        b.elimRowShift[r] = shift;
    }
    b.nElimRows = shift;
    allocIntArray(ctx, &b.elimRowOf, std::max(b.nElimRows, 1));
    for (int32_t r = 0; r < b.nRows; ++r)
        if (b.elimRowFlag[r]) b.elimRowOf[b.elimRowShift[r] - 1] = r;

    // 5. The eliminated rows' variable entries, row-compressed with sorted
    // columns; elimJacEntry remembers each one's Jacobian list entry.
    std::vector<int64_t> entries;
    entries.reserve(static_cast<size_t>(b.nnzElimRows));
    for (int64_t e = 0; e < slack0; ++e)
        if (b.elimRowFlag[b.jacRow[e]]) entries.push_back(e);
    std::stable_sort(entries.begin(), entries.end(), [&](int64_t p, int64_t q) {
        const int32_t rp = b.elimRowShift[b.jacRow[p]], rq = b.elimRowShift[b.jacRow[q]];
        return rp != rq ? rp < rq : b.jacCol[p] < b.jacCol[q];
    });
    const int64_t nnz = b.nnzElimRows;
    allocInt64Array(ctx, &b.elimJacRowStart, static_cast<int64_t>(b.nElimRows) + 1);
    allocInt64Array(ctx, &b.elimJacCol, std::max<int64_t>(nnz, 1));
    allocInt64Array(ctx, &b.elimJacEntry, std::max<int64_t>(nnz, 1));
    allocDoubleArray(ctx, &b.elimJacVal, std::max<int64_t>(nnz, 1));
    allocDoubleArray(ctx, &b.elimWeight, std::max(b.nElimRows, 1));
    for (int64_t p = 0; p < nnz; ++p) {
        const int64_t e = entries[static_cast<size_t>(p)];
        b.elimJacCol[p] = b.jacCol[e];
        b.elimJacEntry[p] = e;
        ++b.elimJacRowStart[b.elimRowShift[b.jacRow[e]]];
    }
    for (int32_t k = 0; k < b.nElimRows; ++k) b.elimJacRowStart[k + 1] += b.elimJacRowStart[k];

    // 6. Pattern of the upper triangle of elimJac' elimJac.
    int64_t prodNnz = 0;
    const int rc = sparseAtAPattern(ctx, b.nElimRows, b.nVars, nnz, b.elimJacRowStart, nullptr, b.elimJacCol, &prodNnz);
    if (rc != 0) {
        logPrintf(ctx, "ERROR: The pattern of the eliminated rows could not be formed (status %d).\n", rc);
        throwFatal(ctx, rc == 1 ? QX_RC_OUT_OF_MEMORY : QX_RC_INTERNAL_ERROR);
    }
    b.elimProdNnz = prodNnz;
    allocIntArray(ctx, &b.elimProdRow, std::max<int64_t>(prodNnz, 1));
    allocIntArray(ctx, &b.elimProdCol, std::max<int64_t>(prodNnz, 1));
    allocDoubleArray(ctx, &b.elimProdVal, std::max<int64_t>(prodNnz, 1));
    if (prodNnz > 0) {
        for (int64_t p = 0; p < nnz; ++p) b.elimJacVal[p] = 1.0;
        sparseSyrkProduct(ctx, 0, b.nElimRows, b.nVars, nnz, b.elimJacVal, b.elimJacRowStart, nullptr, b.elimJacCol,
                          nullptr, prodNnz, b.elimProdRow, b.elimProdCol, b.elimProdVal);
    }
    buildMergedPattern(ctx);
}

void eliminatedRowProduct(QX_context* ctx, bool augValues, double* diagOut) {
    QxBarrierFields& b = ctx->bar;
    const double* s = b.x + b.nVars;
    for (int32_t k = 0; k < b.nElimRows; ++k) {
        const int32_t slack = b.elimRowOf[k] - b.nEq;
        double w;
        if (augValues) {
            const double v = s[slack];
            w = v != 0.0 ? 1.0 / (v * v) : kHugeElimWeight;
        } else {
            const double f = b.slackOverMult[slack];
            w = f > 0.0 ? 1.0 / f : kHugeElimWeight;
        }
        b.elimWeight[k] = w;
        diagOut[slack] = w;
    }
    for (int64_t p = 0; p < b.nnzElimRows; ++p) b.elimJacVal[p] = b.jacVal[b.elimJacEntry[p]];
    if (b.elimProdNnz > 0)
        sparseSyrkProduct(ctx, 1, b.nElimRows, b.nVars, b.nnzElimRows, b.elimJacVal, b.elimJacRowStart, nullptr,
                          b.elimJacCol, b.elimWeight, b.elimProdNnz, b.elimProdRow, b.elimProdCol, b.elimProdVal);
}

void condenseEliminatedRhs(QX_context* ctx, double* bv, double* elimRhs, const double* diag) {
    QxBarrierFields& b = ctx->bar;
    const int32_t nv = b.nVars;
    std::vector<double> m(static_cast<size_t>(std::max(b.nElimRows, 1)), 0.0);
    for (int32_t r = b.nEq; r < b.nRows; ++r) elimRhs[r - b.nEq] = b.elimRowFlag[r] ? bv[nv + r] : 0.0;
    for (int32_t k = 0; k < b.nElimRows; ++k) {
        const int32_t i = b.elimRowOf[k] - b.nEq;
        m[static_cast<size_t>(k)] = elimRhs[i] * diag[i];
    }
    for (int64_t p = 0; p < b.nnzElimRows; ++p) b.elimJacVal[p] = b.jacVal[b.elimJacEntry[p]];
    std::vector<double> u(static_cast<size_t>(std::max(nv, 1)), 0.0);
    sparseTransMatVecMkl(ctx, 0, 1, nv, b.nElimRows, b.nnzElimRows, nullptr, b.elimJacVal, b.elimJacRowStart,
                         b.elimJacCol, m.data(), u.data());
    for (int32_t j = 0; j < nv; ++j) bv[j] += u[static_cast<size_t>(j)];
    for (int32_t r = b.nEq; r < b.nRows; ++r)
        if (!b.elimRowFlag[r]) bv[nv + r - b.elimRowShift[r]] = bv[nv + r];
}

void expandEliminatedRows(QX_context* ctx, double* z, const double* elimRhs, const double* diag) {
    QxBarrierFields& b = ctx->bar;
    const int32_t nv = b.nVars;
    for (int32_t r = b.nRows; r-- > b.nEq;)
        if (!b.elimRowFlag[r]) z[nv + r] = z[nv + r - b.elimRowShift[r]];
    for (int64_t p = 0; p < b.nnzElimRows; ++p) b.elimJacVal[p] = b.jacVal[b.elimJacEntry[p]];
    std::vector<double> u(static_cast<size_t>(std::max(b.nElimRows, 1)), 0.0);
    sparseMatVecMkl(ctx, 0, 1, nv, b.nElimRows, b.nnzElimRows, nullptr, b.elimJacVal, b.elimJacRowStart, b.elimJacCol,
                    z, u.data());
    for (int32_t k = 0; k < b.nElimRows; ++k) {
        const int32_t r = b.elimRowOf[k];
        const int32_t i = r - b.nEq;
        z[nv + r] = diag[i] * (u[static_cast<size_t>(k)] - elimRhs[i]);
    }
}

}  // namespace quarix

namespace quarix {

void condenseEliminatedRows(QX_context* ctx) {
    if (ctx->bar.kkt.kktForm != kFormIneqs || ctx->bar.kkt.elimDiag == nullptr) return;
    ensureEliminatedRows(ctx);
    eliminatedRowProduct(ctx, false, ctx->bar.kkt.elimDiag);
}

}  // namespace quarix
