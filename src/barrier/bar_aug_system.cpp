// The augmented system [D A'; A -R] of the constraint Jacobian in its own
// storage: layout and values in the forms full, slacks and bounds, the
// switch from form bounds to slacks, and solveAug with refinement (or the
// KKT solve while the system lives in the KKT storage). The row part of the
// solution keeps the system's own sign.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/bar_ineqs_form.h"
#include "barrier/bar_linsys_layout.h"
#include "barrier/barrier_internal.h"
#include "context/norm_pass.h"

namespace quarix {

namespace {

constexpr double kRefineTarget = 1e-6;
constexpr double kInaccurate = 1e-4;

bool augOwnStorage(const QX_context* ctx) {
    return ctx->inUse.linsolver != kBackendDenseQR && !ctx->bar.lsys.augInKkt;
}

void checkAugForm(QX_context* ctx, int32_t form) {
    if (form < kFormFull || form > kFormIneqs) formUnavailable(ctx, "this augmented-system form");
    const QxBarrierFields& b = ctx->bar;
    if (form == kFormIneqs &&
        (b.form.nFixed > 0 || b.form.nElastic > 0 || b.form.nRelaxEq > 0 || b.cone.nNormAux > 0 || b.cone.coneDim > 0))
        formUnavailable(ctx, "form ineqs with fixed, elastic, relaxation, auxiliary or cone variables");
}

int32_t augDimension(const QxBarrierFields& b, int32_t form) {
    switch (form) {
        case kFormFull: return b.form.nPrimal + b.form.nRows;
        case kFormSlacks: return b.form.nVars + b.form.nRows;
        case kFormBounds: return b.form.nVars + b.form.nCons + b.form.nFixed;
        case kFormIneqs: return b.form.nVars + b.form.nRows - b.lsys.nElimRows;
        default: return 0;
    }
}

// Every entry in storage order; foldDiag(k, var, w) adds w onto a variable
// row's diagonal, which is its first entry.
// Form ineqs: the variable rows hold 1 plus the eliminated rows' product
// (diagonal first, then its off-diagonals in product order), then come the
// kept rows' Jacobian entries, the kept inequality rows and the equalities.
template <class Emit>
void walkAugIneqs(QX_context* ctx, bool wantValues, double g, double delta, Emit&& emit) {
    QxBarrierFields& b = ctx->bar;
    const int32_t nv = b.form.nVars;
    std::vector<double> diag;
    if (wantValues) {
        eliminatedRowProduct(ctx, true, b.lsys.aug.elimDiag);
        diag.assign(static_cast<size_t>(nv), 1.0);
        for (int64_t k = 0; k < b.lsys.elimProdNnz; ++k)
            if (b.lsys.elimProdRow[k] == b.lsys.elimProdCol[k]) diag[static_cast<size_t>(b.lsys.elimProdRow[k])] += b.lsys.elimProdVal[k];
    }
    for (int32_t r = 0; r < nv; ++r) emit(r, r, wantValues ? diag[static_cast<size_t>(r)] : 0.0);
    for (int64_t k = 0; k < b.lsys.elimProdNnz; ++k)
        if (b.lsys.elimProdRow[k] != b.lsys.elimProdCol[k])
            emit(b.lsys.elimProdRow[k], b.lsys.elimProdCol[k], wantValues ? b.lsys.elimProdVal[k] : 0.0);
    const int64_t slack0 = firstSlackEntry(b);
    for (int64_t e = 0; e < slack0; ++e) {
        const int32_t r = b.form.jacRow[e];
        if (!b.lsys.elimRowFlag[r]) emit(b.form.jacCol[e], nv + r - b.lsys.elimRowShift[r], wantValues ? b.it.jacVal[e] : 0.0);
    }
    for (int32_t i = 0; i < b.form.nIneq; ++i) {
        const int32_t r = b.form.nEq + i;
        if (b.lsys.elimRowFlag[r]) continue;
        const int32_t row = nv + r - b.lsys.elimRowShift[r];
        const double v = wantValues ? b.it.jacVal[slack0 + i] : 0.0;
        emit(row, row, -v * v - delta);
    }
    for (int32_t i = 0; i < b.form.nEq; ++i) emit(nv + i, nv + i, -g);
}

template <class Emit, class Fold>
void walkAug(QX_context* ctx, bool wantValues, double g, double delta, Emit&& emit, Fold&& foldDiag) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t form = b.lsys.aug.form;
    if (form == kFormIneqs) {
        walkAugIneqs(ctx, wantValues, g, delta, emit);
        return;
    }
    const int32_t primalRows = form == kFormFull ? b.form.nPrimal : b.form.nVars;
    const int32_t base = primalRows;
    for (int32_t r = 0; r < primalRows; ++r) emit(r, r, 1.0);
    emitFormJacobian(b, form, base, wantValues, emit);
    const int64_t slack0 = firstSlackEntry(b);
    if (form != kFormFull && b.form.nSlacks + b.cone.coneDim > 0) {
        // Inequality and cone rows.
        for (int32_t i = 0; i < b.form.nIneq + b.cone.coneDim; ++i) {
            const double v = wantValues ? b.it.jacVal[slack0 + i] : 0.0;
            emit(base + b.form.nEq + i, base + b.form.nEq + i, -v * v - delta);
        }
        for (int32_t k = 0; k < b.form.nBounds; ++k) {
            const double v = wantValues ? b.it.jacVal[boundSlackEntry(b, k)] : 0.0;
            if (form == kFormSlacks) {
                const int32_t r = base + firstBoundRow(b) + k;
                emit(r, r, -v * v - (boundRowExempt(b, k) ? 0.0 : delta));
            } else {
                foldDiag(k, b.form.boundVarIdx[k], v != 0.0 ? 1.0 / (v * v) : kHugeElimWeight);
            }
        }
    }
    if (form == kFormFull) {
        for (int32_t i = 0; i < b.form.nRows; ++i) emit(base + i, base + i, i < b.form.nEq ? -g : -delta);
    } else {
        for (int32_t i = 0; i < b.form.nEq; ++i) emit(base + i, base + i, -g);
        for (int32_t j = 0; j < b.form.nFixed; ++j) emit(base + b.form.nCons + j, base + b.form.nCons + j, -delta);
    }
}

}  // namespace

void allocAugStructure(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxLinearSystem& A = b.lsys.aug;
    if (!augOwnStorage(ctx)) {
        A.dim = 0;
        A.nnz = 0;
        return;
    }
    checkAugForm(ctx, A.form);
    if (A.form == kFormIneqs) ensureEliminatedRows(ctx);
    int64_t nnz = 0;
    walkAug(ctx, false, 0.0, 0.0, [&](int32_t, int32_t, double) { ++nnz; }, [](int32_t, int32_t, double) {});
    allocLinearSystem(ctx, &A, augDimension(b, A.form), nnz);
}

void augPattern(QX_context* ctx, int32_t* rows, int32_t* cols) {
    int64_t n = 0;
    walkAug(
        ctx, false, 0.0, 0.0,
        [&](int32_t r, int32_t c, double) {
            rows[n] = r + 1;
            cols[n] = c + 1;
            ++n;
        },
        [](int32_t, int32_t, double) {});
}

void updateAugMatrix(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxLinearSystem& A = b.lsys.aug;
    if (A.dim <= 0) return;
    checkAugForm(ctx, A.form);
    LinsysDebugTimer timer(ctx, QX_WALL_AUG_FORM, &b.dbg.numAugForm);
    const double g = augRegularisation(ctx, A.be);
    A.reg = g;
    b.lsys.kktConRegularization = b.modes.feasWanted && b.modes.feasModeOn ? 0.0 : g;
    const double delta = b.lsys.kktConRegularization;
    QxLinsysBackend& be = A.be;
    std::fill(be.rowCount, be.rowCount + A.dim, 0);
    double* val = A.values;
    const int64_t* const rowStart = be.rowStart;
    int32_t* const rowCount = be.rowCount;
    double* const elimDiag = A.elimDiag;
    walkAug(
        ctx, true, g, delta, [&](int32_t r, int32_t, double v) { val[rowStart[r] - 1 + rowCount[r]++] = v; },
        [&](int32_t k, int32_t var, double w) {
            elimDiag[k] = w;
            val[rowStart[var] - 1] += w;  // the diagonal leads every variable row
        });
    finishLinsysValues(ctx, &be, A.dim, val);
}

void updateAugSystem(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxLinearSystem& A = b.lsys.aug;
    if (b.form.nRows == 0 || A.be.backendCode == kBackendDenseQR || ctx->inUse.linsolver == kBackendDenseQR) return;
    if (A.form == kFormBounds && (A.inaccurate || b.tr.cgCurvatureFlag)) {
        if (!b.lsys.augInKkt) freeAugStructure(ctx);
        A.form = kFormSlacks;
        allocAugStructure(ctx);
        initAugSolverControls(ctx);
        raiseAfterRebuild(augCall(ctx));
        requireAnalysis(&A);
        if (linsysDebug(ctx) && ctx->opt.outlev >= 1) linsysDebugLine(ctx, "***Updated AUG linear system...\n");
    }
    updateAugMatrix(ctx);
    factoraug(ctx);
}

namespace {

// The rows' right-hand side r, or zeros without one: a zero row takes
// 0.0 + t as the stored zero's sum did, so a -0.0 term still gives +0.0.
template <bool kZeroRows>
void condenseAugRhsOf(QX_context* ctx, const double* rhsPrimal, const double* rhsRows, double* out) {
    const QxBarrierFields& b = ctx->bar;
    const QxLinearSystem& A = b.lsys.aug;
    const double* s = b.it.x + b.form.nVars;
    const double* rS = rhsPrimal + b.form.nVars;
    const auto r = [&](int32_t i) { return kZeroRows ? 0.0 : rhsRows[i]; };
    std::copy(rhsPrimal, rhsPrimal + b.form.nVars, out);
    // The rows written by segment: the slack-bearing ones take their slack
    // terms as they are copied, the bound rows fold as they are formed.
    double* rows = out + b.form.nVars;
    const int32_t nEq = b.form.nEq, nIneq = b.form.nIneq, coneDim = b.cone.coneDim;
    const int32_t fbr = firstBoundRow(b);
    if (kZeroRows) {
        std::fill(rows, rows + nEq, 0.0);
        std::fill(rows + nEq + nIneq + coneDim, rows + fbr, 0.0);
    } else {
        std::copy(rhsRows, rhsRows + nEq, rows);
        std::copy(rhsRows + nEq + nIneq + coneDim, rhsRows + fbr, rows + nEq + nIneq + coneDim);
    }
    for (int32_t i = 0; i < nIneq; ++i) rows[nEq + i] = r(nEq + i) + s[i] * rS[i];
    for (int32_t j = 0; j < coneDim; ++j) rows[nEq + nIneq + j] = r(nEq + nIneq + j) + rS[nIneq + j];
    const int32_t bs = firstBoundSlack(b) - b.form.nVars;
    const bool fold = A.form == kFormBounds;
    for (int32_t j = 0; j < b.form.nBounds; ++j) {
        const double v = r(fbr + j) + s[bs + j] * rS[bs + j];
        rows[fbr + j] = v;
        if (fold) foldBoundRhs(b, A, j, v, out);
    }
    if (A.form == kFormIneqs) condenseEliminatedRhs(ctx, out, A.elimRhs, A.elimDiag);
}

// full := (rhsPrimal, rhsRows), the rows zeros without rhsRows.
void copyAugRhs(const QxBarrierFields& b, const double* rhsPrimal, const double* rhsRows, double* full) {
    std::copy(rhsPrimal, rhsPrimal + b.form.nPrimal, full);
    if (rhsRows != nullptr)
        std::copy(rhsRows, rhsRows + b.form.nRows, full + b.form.nPrimal);
    else
        std::fill(full + b.form.nPrimal, full + b.form.nPrimal + b.form.nRows, 0.0);
}

}  // namespace

void condenseAugRhs(QX_context* ctx, const double* rhsPrimal, const double* rhsRows, double* out) {
    if (rhsRows == nullptr)
        condenseAugRhsOf<true>(ctx, rhsPrimal, nullptr, out);
    else
        condenseAugRhsOf<false>(ctx, rhsPrimal, rhsRows, out);
}

void expandAugSolution(QX_context* ctx, const double* zIn, const double* rhsPrimal, double* xOut, double* lamOut) {
    const QxBarrierFields& b = ctx->bar;
    const QxLinearSystem& A = b.lsys.aug;
    double* z = const_cast<double*>(zIn);  // the bound multipliers are written after the condensed rows
    const int32_t br = b.form.nVars + firstBoundRow(b);
    expandFoldedRows(ctx, A, z);
    const bool condensed = A.form != kFormFull && b.form.nSlacks + b.cone.coneDim > 0;
    if (condensed) {
        // Each slack entry formed from its right-hand side in one pass.
        const int32_t nv = b.form.nVars, nEq = b.form.nEq, nIneq = b.form.nIneq, coneDim = b.cone.coneDim;
        const double* s = b.it.x + nv;
        std::copy(z, z + nv, xOut);
        for (int32_t i = 0; i < nIneq; ++i) xOut[nv + i] = rhsPrimal[nv + i] + s[i] * z[nv + nEq + i];
        for (int32_t j = 0; j < coneDim; ++j) xOut[nv + nIneq + j] = rhsPrimal[nv + nIneq + j] + z[nv + nEq + nIneq + j];
        const int32_t bs = firstBoundSlack(b);
        for (int32_t j = 0; j < b.form.nBounds; ++j) xOut[bs + j] = rhsPrimal[bs + j] + s[bs - nv + j] * z[br + j];
        std::copy(rhsPrimal + bs + b.form.nBounds, rhsPrimal + b.form.nPrimal, xOut + bs + b.form.nBounds);
    } else {
        std::copy(z, z + b.form.nPrimal, xOut);
    }
    const int32_t base = condensed ? b.form.nVars : b.form.nPrimal;
    std::copy(z + base, z + base + b.form.nRows, lamOut);
}

// Without rhsRows the rows' right-hand side is zero (the multiplier
// estimates' case), taken so without a vector of zeros to read.
void solveAugDirect(QX_context* ctx, double* xOut, double* lamOut, const double* rhsPrimal, const double* rhsRows,
                    double* full, double* work1, double* work2, double* work3, int32_t maxRefine) {
    QxBarrierFields& b = ctx->bar;
    QxLinearSystem& A = b.lsys.aug;
    if (b.lsys.augInKkt && b.lsys.kktHoldsAug) {
        copyAugRhs(b, rhsPrimal, rhsRows, full);
        barrierKKTsolveDirect(ctx, xOut, lamOut, full, work1, work2, work3, maxRefine, 0);
        for (int32_t i = 0; i < b.form.nRows; ++i) lamOut[i] = -lamOut[i];
        return;
    }
    if (A.be.backendCode == kBackendDenseQR) formUnavailable(ctx, "the dense augmented-system solve");
    if (A.dim <= 0 || A.values == nullptr) formUnavailable(ctx, "a solve without an augmented system");
    LinsysDebugTimer timer(ctx, QX_WALL_AUG_BACKSOLVE, &b.dbg.numAugBacksolve);
    checkAugForm(ctx, A.form);
    const int32_t n = A.dim;
    if (A.form != kFormFull && b.form.nSlacks + b.cone.coneDim > 0) {
        condenseAugRhs(ctx, rhsPrimal, rhsRows, full);
    } else {
        copyAugRhs(b, rhsPrimal, rhsRows, full);
    }
    const LinsysOps& ops = linsysOpsOf(A.be);
    if (ops.solvesInexactly != nullptr && ops.solvesInexactly(ctx)) maxRefine = 0;
    int32_t k = 0;
    double best = 0.0;
    if (maxRefine <= 0) {
        augBackendSolve(ctx, full);
        k = 1;
    } else {
        // The first solve runs in full itself (work1 keeps the right-hand
        // side for the residuals); refinement passes solve for the residual
        // in work3 and add. The residual sums its rows in work3 from zeros,
        // which the passes that copy the right-hand side and add a
        // correction leave there.
        const double bNorm = std::max(1.0, norm2Of(n, [&](int32_t i) {
            work3[i] = 0.0;
            return work1[i] = full[i];
        }));
        // At most maxRefine + 1 solves.
        for (;;) {
            augBackendSolve(ctx, k == 0 ? full : work3);
            ++k;
            if (k > 1)
                for (int32_t i = 0; i < n; ++i) {
                    full[i] += work3[i];
                    work3[i] = 0.0;
                }
            const double ratio = symmetricResidualNorm2Cleared(A.be, n, A.values, full, work1, work3) / bNorm;
            if (ratio <= kRefineTarget) {
                best = ratio;
                break;
            }
            if (k == 1 || ratio < best) {
                std::copy(full, full + n, work2);
                best = ratio;
            }
            if (k > maxRefine) {
                std::copy(work2, work2 + n, full);
                break;
            }
        }
    }
    expandAugSolution(ctx, full, rhsPrimal, xOut, lamOut);
    if (k > 1 && best > kInaccurate && A.form == kFormBounds) A.inaccurate = 1;
}

}  // namespace quarix
