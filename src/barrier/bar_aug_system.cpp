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
#include "barrier/barrier.h"

namespace quarix {

namespace {

constexpr double kRefineTarget = 1e-6;
constexpr double kInaccurate = 1e-4;

bool augOwnStorage(const QX_context* ctx) {
    return ctx->inUse.linsolver != kBackendDenseQR && !ctx->bar.augInKkt;
}

void checkAugForm(QX_context* ctx, int32_t form) {
    if (form < kFormFull || form > kFormIneqs) formUnavailable(ctx, "this augmented-system form");
    const QxBarrierFields& b = ctx->bar;
    if (form == kFormIneqs &&
        (b.nFixed > 0 || b.nElastic > 0 || b.nRelaxEq > 0 || b.nNormAux > 0 || b.coneDim > 0))
        formUnavailable(ctx, "form ineqs with fixed, elastic, relaxation, auxiliary or cone variables");
}

int32_t augDimension(const QxBarrierFields& b, int32_t form) {
    switch (form) {
        case kFormFull: return b.nPrimal + b.nRows;
        case kFormSlacks: return b.nVars + b.nRows;
        case kFormBounds: return b.nVars + b.nCons + b.nFixed;
        case kFormIneqs: return b.nVars + b.nRows - b.nElimRows;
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
    const int32_t nv = b.nVars;
    std::vector<double> diag;
    if (wantValues) {
        eliminatedRowProduct(ctx, true, b.aug.augElimDiag);
        diag.assign(static_cast<size_t>(nv), 1.0);
        for (int64_t k = 0; k < b.elimProdNnz; ++k)
            if (b.elimProdRow[k] == b.elimProdCol[k]) diag[static_cast<size_t>(b.elimProdRow[k])] += b.elimProdVal[k];
    }
    for (int32_t r = 0; r < nv; ++r) emit(r, r, wantValues ? diag[static_cast<size_t>(r)] : 0.0);
    for (int64_t k = 0; k < b.elimProdNnz; ++k)
        if (b.elimProdRow[k] != b.elimProdCol[k])
            emit(b.elimProdRow[k], b.elimProdCol[k], wantValues ? b.elimProdVal[k] : 0.0);
    const int64_t slack0 = firstSlackEntry(b);
    for (int64_t e = 0; e < slack0; ++e) {
        const int32_t r = b.jacRow[e];
        if (!b.elimRowFlag[r]) emit(b.jacCol[e], nv + r - b.elimRowShift[r], wantValues ? b.jacVal[e] : 0.0);
    }
    for (int32_t i = 0; i < b.nIneq; ++i) {
        const int32_t r = b.nEq + i;
        if (b.elimRowFlag[r]) continue;
        const int32_t row = nv + r - b.elimRowShift[r];
        const double v = wantValues ? b.jacVal[slack0 + i] : 0.0;
        emit(row, row, -v * v - delta);
    }
    for (int32_t i = 0; i < b.nEq; ++i) emit(nv + i, nv + i, -g);
}

template <class Emit, class Fold>
void walkAug(QX_context* ctx, bool wantValues, double g, double delta, Emit&& emit, Fold&& foldDiag) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t form = b.aug.augForm;
    if (form == kFormIneqs) {
        walkAugIneqs(ctx, wantValues, g, delta, emit);
        return;
    }
    const int32_t primalRows = form == kFormFull ? b.nPrimal : b.nVars;
    const int32_t base = primalRows;
    for (int32_t r = 0; r < primalRows; ++r) emit(r, r, 1.0);
    const int64_t slack0 = firstSlackEntry(b);
    const int64_t bound0 = firstBoundVarEntry(b);
    for (int64_t e = 0; e < b.nnzJac; ++e) {
        if (form != kFormFull && e >= slack0) break;
        if (form == kFormBounds && e >= bound0) break;
        emit(b.jacCol[e], base + b.jacRow[e], wantValues ? b.jacVal[e] : 0.0);
    }
    if (form != kFormFull && b.nSlacks + b.coneDim > 0) {
        // Inequality and cone rows.
        for (int32_t i = 0; i < b.nIneq + b.coneDim; ++i) {
            const double v = wantValues ? b.jacVal[slack0 + i] : 0.0;
            emit(base + b.nEq + i, base + b.nEq + i, -v * v - delta);
        }
        for (int32_t k = 0; k < b.nBounds; ++k) {
            const double v = wantValues ? b.jacVal[boundSlackEntry(b, k)] : 0.0;
            if (form == kFormSlacks) {
                const int32_t r = base + firstBoundRow(b) + k;
                emit(r, r, -v * v - (boundRowExempt(b, k) ? 0.0 : delta));
            } else {
                foldDiag(k, b.boundVarIdx[k], v != 0.0 ? 1.0 / (v * v) : kHugeElimWeight);
            }
        }
    }
    if (form == kFormFull) {
        for (int32_t i = 0; i < b.nRows; ++i) emit(base + i, base + i, i < b.nEq ? -g : -delta);
    } else {
        for (int32_t i = 0; i < b.nEq; ++i) emit(base + i, base + i, -g);
        for (int32_t j = 0; j < b.nFixed; ++j) emit(base + b.nCons + j, base + b.nCons + j, -delta);
    }
}

double norm2(const double* v, int32_t n) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += v[i] * v[i];
    return std::sqrt(s);
}

}  // namespace

void allocAugStructure(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxAugSystem& A = b.aug;
    if (!augOwnStorage(ctx)) {
        A.augDim = 0;
        A.augNnz = 0;
        return;
    }
    checkAugForm(ctx, A.augForm);
    if (A.augForm == kFormIneqs) ensureEliminatedRows(ctx);
    A.augDim = augDimension(b, A.augForm);
    int64_t nnz = 0;
    walkAug(ctx, false, 0.0, 0.0, [&](int32_t, int32_t, double) { ++nnz; }, [](int32_t, int32_t, double) {});
    A.augNnz = nnz;
    allocLinsysBackendArrays(ctx, &A.be, A.augDim, A.augNnz);
    allocDoubleArray(ctx, &A.augVal, std::max<int64_t>(A.augNnz, 1));
    if (A.augForm == kFormBounds || A.augForm == kFormIneqs) {
        const int32_t len = A.augForm == kFormBounds ? b.nBounds : b.nRows - b.nEq;
        allocDoubleArray(ctx, &A.augElimDiag, std::max(len, 1));
        allocDoubleArray(ctx, &A.augElimRhs, std::max(len, 1));
    }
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
    QxAugSystem& A = b.aug;
    if (A.augDim <= 0) return;
    checkAugForm(ctx, A.augForm);
    LinsysDebugTimer timer(ctx, QX_WALL_AUG_FORM, &b.numAugForm);
    const double g = augRegularisation(ctx, A.be);
    A.regAUG = g;
    b.kktConRegularization = b.feasWanted && b.feasModeOn ? 0.0 : g;
    const double delta = b.kktConRegularization;
    QxLinsysBackend& be = A.be;
    std::fill(be.rowCount, be.rowCount + A.augDim, 0);
    double* val = A.augVal;
    walkAug(
        ctx, true, g, delta, [&](int32_t r, int32_t, double v) { val[be.rowStart[r] - 1 + be.rowCount[r]++] = v; },
        [&](int32_t k, int32_t var, double w) {
            A.augElimDiag[k] = w;
            val[be.rowStart[var] - 1] += w;  // the diagonal leads every variable row
        });
    finishLinsysValues(ctx, &be, A.augDim, val);
}

void updateAugSystem(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxAugSystem& A = b.aug;
    if (b.nRows == 0 || A.be.backendCode == kBackendDenseQR || ctx->inUse.linsolver == kBackendDenseQR) return;
    if (A.augForm == kFormBounds && (A.augInaccurate || b.cgCurvatureFlag)) {
        if (!b.augInKkt) freeAugStructure(ctx);
        A.augForm = kFormSlacks;
        allocAugStructure(ctx);
        initAugSolverControls(ctx);
        raiseAfterRebuild(augCall(ctx));
        A.augNeedsAnalysis = 1;
        A.augFactorValid = 0;
        A.augInaccurate = 0;
        if (linsysDebug(ctx) && ctx->opt.outlev >= 1) linsysDebugLine(ctx, "***Updated AUG linear system...\n");
    }
    updateAugMatrix(ctx);
    factoraug(ctx);
}

void condenseAugRhs(QX_context* ctx, const double* rhsPrimal, const double* rhsRows, double* out) {
    const QxBarrierFields& b = ctx->bar;
    const QxAugSystem& A = b.aug;
    const double* s = b.x + b.nVars;
    const double* rS = rhsPrimal + b.nVars;
    std::copy(rhsPrimal, rhsPrimal + b.nVars, out);
    std::copy(rhsRows, rhsRows + b.nRows, out + b.nVars);
    for (int32_t i = 0; i < b.nIneq; ++i) out[b.nVars + b.nEq + i] += s[i] * rS[i];
    for (int32_t j = 0; j < b.coneDim; ++j) out[b.nVars + b.nEq + b.nIneq + j] += rS[b.nIneq + j];
    const int32_t bs = firstBoundSlack(b) - b.nVars;
    const int32_t br = b.nVars + firstBoundRow(b);
    for (int32_t j = 0; j < b.nBounds; ++j) out[br + j] += s[bs + j] * rS[bs + j];
    if (A.augForm == kFormBounds) {
        const int64_t e0 = firstBoundVarEntry(b);
        for (int32_t j = 0; j < b.nBounds; ++j) {
            A.augElimRhs[j] = out[br + j];
            out[b.boundVarIdx[j]] += A.augElimRhs[j] * A.augElimDiag[j] * b.jacVal[e0 + j];
        }
    }
    if (A.augForm == kFormIneqs) condenseEliminatedRhs(ctx, out, A.augElimRhs, A.augElimDiag);
}

void expandAugSolution(QX_context* ctx, const double* zIn, const double* rhsPrimal, double* xOut, double* lamOut) {
    const QxBarrierFields& b = ctx->bar;
    const QxAugSystem& A = b.aug;
    double* z = const_cast<double*>(zIn);  // the bound multipliers are written after the condensed rows
    const int32_t br = b.nVars + firstBoundRow(b);
    if (A.augForm == kFormBounds) {
        const int64_t e0 = firstBoundVarEntry(b);
        for (int32_t j = 0; j < b.nBounds; ++j)
            z[br + j] = A.augElimDiag[j] * (b.jacVal[e0 + j] * z[b.boundVarIdx[j]] - A.augElimRhs[j]);
    }
    if (A.augForm == kFormIneqs) expandEliminatedRows(ctx, z, A.augElimRhs, A.augElimDiag);
    const bool condensed = A.augForm != kFormFull && b.nSlacks + b.coneDim > 0;
    if (condensed) {
        const double* s = b.x + b.nVars;
        std::copy(z, z + b.nVars, xOut);
        std::copy(rhsPrimal + b.nVars, rhsPrimal + b.nPrimal, xOut + b.nVars);
        for (int32_t i = 0; i < b.nIneq; ++i) xOut[b.nVars + i] += s[i] * z[b.nVars + b.nEq + i];
        for (int32_t j = 0; j < b.coneDim; ++j) xOut[b.nVars + b.nIneq + j] += z[b.nVars + b.nEq + b.nIneq + j];
        const int32_t bs = firstBoundSlack(b);
        for (int32_t j = 0; j < b.nBounds; ++j) xOut[bs + j] += s[bs - b.nVars + j] * z[br + j];
    } else {
        std::copy(z, z + b.nPrimal, xOut);
    }
    const int32_t base = condensed ? b.nVars : b.nPrimal;
    std::copy(z + base, z + base + b.nRows, lamOut);
}

void solveAugDirect(QX_context* ctx, double* xOut, double* lamOut, const double* rhsPrimal, const double* rhsRows,
                    double* full, double* work1, double* work2, double* work3, int32_t maxRefine) {
    QxBarrierFields& b = ctx->bar;
    QxAugSystem& A = b.aug;
    if (b.augInKkt && b.kktHoldsAug) {
        std::copy(rhsPrimal, rhsPrimal + b.nPrimal, full);
        std::copy(rhsRows, rhsRows + b.nRows, full + b.nPrimal);
        barrierKKTsolveDirect(ctx, xOut, lamOut, full, work1, work2, work3, maxRefine, 0);
        for (int32_t i = 0; i < b.nRows; ++i) lamOut[i] = -lamOut[i];
        return;
    }
    if (A.be.backendCode == kBackendDenseQR) formUnavailable(ctx, "the dense augmented-system solve");
    if (A.augDim <= 0 || A.augVal == nullptr) formUnavailable(ctx, "a solve without an augmented system");
    LinsysDebugTimer timer(ctx, QX_WALL_AUG_BACKSOLVE, &b.numAugBacksolve);
    checkAugForm(ctx, A.augForm);
    const int32_t n = A.augDim;
    if (A.augForm != kFormFull && b.nSlacks + b.coneDim > 0) {
        condenseAugRhs(ctx, rhsPrimal, rhsRows, full);
    } else {
        std::copy(rhsPrimal, rhsPrimal + b.nPrimal, full);
        std::copy(rhsRows, rhsRows + b.nRows, full + b.nPrimal);
    }
    const LinsysOps& ops = linsysOpsOf(A.be);
    if (ops.solvesInexactly != nullptr && ops.solvesInexactly(ctx)) maxRefine = 0;
    int32_t k = 0;
    double best = 0.0;
    if (maxRefine <= 0) {
        augBackendSolve(ctx, full);
        k = 1;
    } else {
        std::copy(full, full + n, work1);
        std::copy(full, full + n, work3);
        const double bNorm = std::max(1.0, norm2(work1, n));
        // At most maxRefine + 1 solves.
        for (;;) {
            augBackendSolve(ctx, work3);
            ++k;
            if (k == 1)
                std::copy(work3, work3 + n, full);
            else
                for (int32_t i = 0; i < n; ++i) full[i] += work3[i];
            symmetricProduct(A.be, n, A.augVal, full, work3);
            for (int32_t i = 0; i < n; ++i) work3[i] = work1[i] - work3[i];
            const double ratio = norm2(work3, n) / bNorm;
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
    if (k > 1 && best > kInaccurate && A.augForm == kFormBounds) A.augInaccurate = 1;
}

}  // namespace quarix
