// The multipliers of the solver-space problem (m constraints, then n
// variables) from the barrier's row multipliers. The barrier's rows are
// written so that its pair multipliers are non-negative; the problem's
// multipliers follow the Lagrangian f + sum y c, hence the sign of each row
// kind.
#include <algorithm>
#include <vector>

#include "barrier/bar_linsys_layout.h"
#include "barrier/bar_pairs.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"

namespace quarix {

namespace {

constexpr int32_t kNormRecordCone = 3;

}  // namespace

namespace {

// toProblemMultipliers of K barrier vectors: the rows' and bounds' maps
// are read once, each output takes the values of its own call.
template <int K>
void toProblemMultipliersOf(QX_context* ctx, const double* const* lambdaIn, double* const* outs) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t m = ctx->pre.numConsSolver, n = ctx->pre.numVarsSolver;
    const double* lambda[K];
    double* out[K];
    for (int q = 0; q < K; ++q) lambda[q] = lambdaIn[q], out[q] = outs[q];
    const bool normRows = b.cone.nNormQuad > 0;
    const int32_t* conToRow = b.form.conToRow;
    const int32_t* rowUpperOnly = b.form.rowUpperOnly;
    const int32_t nEq = b.form.nEq, nEqIneq = b.form.nEq + b.form.nIneq;
    for (int32_t i = 0; i < m; ++i) {
        const int32_t r = conToRow[i];
        if (normRows && b.form.conBndType[i] == 6 && b.cone.conToNorm[i] >= 0) {
            // the head row y0 = u - a' x
            const int32_t head = b.form.nCons - b.cone.nNormAux + b.cone.normStart[b.cone.conToNorm[i]];
            for (int q = 0; q < K; ++q) out[q][i] = lambda[q][head];
        } else if (r < nEq) {
            for (int q = 0; q < K; ++q) out[q][i] = -lambda[q][r];
        } else if (r < nEqIneq) {
            const bool upper = rowUpperOnly[r] != 0;
            for (int q = 0; q < K; ++q) out[q][i] = upper ? lambda[q][r] : -lambda[q][r];
        } else {
            for (int q = 0; q < K; ++q) out[q][i] = 0.0;  // cone and auxiliary rows
        }
    }
    double* z[K];
    for (int q = 0; q < K; ++q) {
        z[q] = out[q] + m;
        std::fill(z[q], z[q] + n, 0.0);
    }
    // The fixed rows and bound items name their variables, so the mapping
    // follows exactly the rows the set-up made (a variable whose bounds met
    // has a fixed row, not two bound rows). Elastic and relaxation
    // variables beyond n have no problem multiplier.
    for (int32_t k = 0; k < b.form.nFixed; ++k) {
        const int32_t v = b.form.fixedVarIdx[k];
        if (v >= 0 && v < n)
            for (int q = 0; q < K; ++q) z[q][v] = -lambda[q][b.form.nCons + k];
    }
    // The bound rows' arrays in locals: the compiler would load them from
    // the context again after every store to z.
    const int32_t row0 = firstBoundRow(b);
    const int32_t nBounds = b.form.nBounds;
    const int32_t* boundVar = b.form.boundVarIdx;
    const int32_t* upperOnly = b.form.rowUpperOnly + row0;
    // 0 <= v < n as one unsigned compare.
    const uint32_t nKept = static_cast<uint32_t>(n);
    for (int32_t j = 0; j < nBounds; ++j) {
        const int32_t v = boundVar[j];
        if (static_cast<uint32_t>(v) >= nKept) continue;
        const bool upper = upperOnly[j] != 0;
        for (int q = 0; q < K; ++q) {
            const double l = lambda[q][row0 + j];
            z[q][v] += upper ? l : -l;
        }
    }
}

}  // namespace

void toProblemMultipliers(QX_context* ctx, const double* lambda, double* out) {
    toProblemMultipliersOf<1>(ctx, &lambda, &out);
}

void toProblemMultipliersPair(QX_context* ctx, const double* const lambda[2], double* const out[2]) {
    toProblemMultipliersOf<2>(ctx, lambda, out);
}

// The multipliers of the rows solved as cones. A norm record is its cone,
// scaled as its row: the row's multiplier is the head entry of the cone
// multiplier z. A cone built from a quadratic row takes the multiplier
// whose row gradient comes closest to the cone's part -M'z of the
// Lagrangian gradient (least squares on the row's gradient at the last
// evaluated point; the two are parallel at a solution).
void coneRowMultipliers(QX_context* ctx, const double* z, double* out) {
    const QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    if (b.cone.coneCount == 0 || b.cone.coneType == nullptr || b.cone.coneStart == nullptr || b.cone.coneCon == nullptr) return;
    bool quadraticCones = false;
    for (int32_t k = 0; k < b.cone.coneCount; ++k) {
        if (b.cone.coneType[k] == kNormRecordCone)
            out[b.cone.coneCon[k]] = z[b.cone.coneStart[k]];
        else
            quadraticCones = true;
    }
    if (!quadraticCones || pre.solverJac == nullptr || b.cone.coneMatRow == nullptr) return;
    // The map entries of cone k are contiguous and in cone order.
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;
    std::vector<int64_t> mapStart(static_cast<size_t>(b.cone.coneCount) + 1, b.cone.coneNnz);
    mapStart[0] = 0;
    for (int64_t p = 0, k = 0; p < b.cone.coneNnz; ++p)
        while (k + 1 < b.cone.coneCount && b.cone.coneMatRow[p] >= b.cone.coneStart[k + 1]) mapStart[static_cast<size_t>(++k)] = p;
    // The Jacobian entries of each cone row.
    std::vector<int64_t> rowStart(static_cast<size_t>(b.cone.coneCount) + 1, 0);
    for (int64_t e = 0; e < pre.solverJacNnz; ++e) {
        const int32_t i = pre.solverJacCons[e];
        if (i >= 0 && i < m && b.cone.conToCone[i] >= 0) ++rowStart[static_cast<size_t>(b.cone.conToCone[i]) + 1];
    }
    for (int32_t k = 0; k < b.cone.coneCount; ++k) rowStart[static_cast<size_t>(k) + 1] += rowStart[static_cast<size_t>(k)];
    std::vector<int64_t> rowEntries(static_cast<size_t>(std::max<int64_t>(rowStart.back(), 1)));
    std::vector<int64_t> next(rowStart.begin(), rowStart.end() - 1);
    for (int64_t e = 0; e < pre.solverJacNnz; ++e) {
        const int32_t i = pre.solverJacCons[e];
        if (i >= 0 && i < m && b.cone.conToCone[i] >= 0) rowEntries[static_cast<size_t>(next[static_cast<size_t>(b.cone.conToCone[i])]++)] = e;
    }
    std::vector<double> g(static_cast<size_t>(std::max(n, 1)), 0.0);
    for (int32_t k = 0; k < b.cone.coneCount; ++k) {
        if (b.cone.coneType[k] == kNormRecordCone) continue;
        const size_t kk = static_cast<size_t>(k);
        for (int64_t p = mapStart[kk]; p < mapStart[kk + 1]; ++p) {
            const int32_t j = b.cone.coneMatCol[p];
            if (j >= 0 && j < n) g[static_cast<size_t>(j)] += b.cone.coneMatVal[p] * z[b.cone.coneMatRow[p]];
        }
        double dot = 0.0, norm = 0.0;
        for (int64_t q = rowStart[kk]; q < rowStart[kk + 1]; ++q) {
            const int64_t e = rowEntries[static_cast<size_t>(q)];
            const int32_t j = pre.solverJacVars[e];
            if (j < 0 || j >= n) continue;
            dot += g[static_cast<size_t>(j)] * pre.solverJac[e];
            norm += pre.solverJac[e] * pre.solverJac[e];
        }
        out[b.cone.coneCon[k]] = norm > 0.0 ? -dot / norm : 0.0;
        for (int64_t p = mapStart[kk]; p < mapStart[kk + 1]; ++p) {
            const int32_t j = b.cone.coneMatCol[p];
            if (j >= 0 && j < n) g[static_cast<size_t>(j)] = 0.0;
        }
    }
}

}  // namespace quarix
