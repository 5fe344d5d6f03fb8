// The primal-dual KKT matrix: its size and block layout in the forms full,
// slacks and bounds, the regularisation of its constraint rows and the value
// assembly (KKT values, or augmented-system values while the KKT storage
// lends itself to the augmented system). The pattern writer and the value
// assembly walk the entries in one order, so a refactorisation never needs a
// new analysis.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "barrier/bar_alloc.h"
#include "barrier/bar_cone_kkt.h"
#include "barrier/bar_ineqs_form.h"
#include "barrier/bar_linsys_layout.h"
#include "barrier/bar_modes.h"
#include "barrier/barrier_internal.h"
#include "context/qxlUtils.h"
#include "eval/eval.h"
#include "eval/vector_passes.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kRegCap = 1e-8;
constexpr double kRegFloor = 1e-15;

bool kktFormed(const QX_context* ctx) {
    return ctx->inUse.linsolver != kBackendDenseQR && ctx->inUse.algorithm == kAlgDirect;
}

bool explicitDiagonals(const QX_context* ctx) {
    return ctx->inUse.hessopt == kHessExact || ctx->inUse.hessopt == kHessGaussNewton;
}

// A free variable without curvature has nothing on its diagonal: the rows
// alone must then pin its step, and where they barely do (a free column
// that another column nearly repeats, or one that only the slack of a loose
// row holds) the pivots are tiny and the steps huge. A small primal
// regularisation gives such a row a diagonal of its own; it changes the
// step, not the point the iteration converges to.
constexpr double kFreeVarReg = 1e-8;

double freeVarDiagonal(const QX_context* ctx, int32_t r) {
    const QxBarrierFields& b = ctx->bar;
    if (r >= ctx->pre.numVarsSolver || b.form.varBndType == nullptr || b.hess.noHessDiag == nullptr) return 0.0;
    return b.form.varBndType[r] == 0 && b.hess.noHessDiag[r] ? kFreeVarReg : 0.0;
}

bool denseQuasiNewton(const QX_context* ctx) { return ctx->inUse.hessopt == kHessBfgs || ctx->inUse.hessopt == kHessSr1; }

int32_t kktDimension(const QxBarrierFields& b, int32_t form) {
    switch (form) {
        case kFormFull: return b.form.nPrimal + b.form.nRows;
        case kFormSlacks: return b.form.nVars + b.form.nRows + coneExtraRows(b);
        case kFormBounds: return b.form.nVars + b.form.nCons + b.form.nFixed + coneExtraRows(b);
        case kFormIneqs: return b.form.nVars + b.form.nRows - b.lsys.nElimRows;
        default: return 0;
    }
}

// Form ineqs relies on the bound rows following the inequality rows.
void checkIneqsLayout(QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    if (b.form.nFixed > 0 || b.form.nElastic > 0 || b.form.nRelaxEq > 0 || b.cone.nNormAux > 0 || b.cone.coneDim > 0)
        formUnavailable(ctx, "form ineqs with fixed, elastic, relaxation, auxiliary or cone variables");
}

void checkForm(QX_context* ctx, int32_t form) {
    if (form < kFormFull || form > kFormIneqs) formUnavailable(ctx, "this KKT form");
    // Cone blocks live in the condensed forms only.
    if (ctx->bar.cone.coneDim > 0 && form == kFormFull) formUnavailable(ctx, "the full KKT form with cone blocks");
    if (form == kFormIneqs) checkIneqsLayout(ctx);
}

// Curvature of the rewritten norm constraints y_0^2 - |y_tail|^2 >= 0 on
// their auxiliary variables: -2 lambda_k on y_0, +2 lambda_k on the others.
// Each auxiliary variable's entry in its constraint's row identifies the
// constraint; the first such entry of a row belongs to y_0.
void normCurvature(const QX_context* ctx, std::vector<double>& curv) {
    const QxBarrierFields& b = ctx->bar;
    if (b.cone.nNormAux <= 0 || b.it.lambda == nullptr) return;
    curv.assign(static_cast<size_t>(b.cone.nNormAux), 0.0);
    const int32_t aux0 = b.form.nVars - b.cone.nNormAux;
    const int32_t auxRow0 = b.form.nCons - b.cone.nNormAux;
    std::vector<char> seen(static_cast<size_t>(std::max(b.form.nRows, 1)), 0);
    const int64_t slack0 = firstSlackEntry(b);
    for (int64_t e = 0; e < slack0; ++e) {
        const int32_t c = b.form.jacCol[e], r = b.form.jacRow[e];
        if (c < aux0 || c >= b.form.nVars || (r >= auxRow0 && r < b.form.nCons)) continue;
        if (r >= b.form.nCons) continue;  // the auxiliary variables' bound rows
        const double twoLambda = 2.0 * b.it.lambda[r];
        curv[static_cast<size_t>(c - aux0)] = seen[static_cast<size_t>(r)] ? twoLambda : -twoLambda;
        seen[static_cast<size_t>(r)] = 1;
    }
}

// Complementarity pairs whose product term lies outside the Hessian
// pattern get entries of their own after the Hessian block of their row.
bool pairEntriesApply(const QX_context* ctx) {
    const int32_t h = ctx->inUse.hessopt;
    return ctx->pre.mpec == 1 && (h == kHessExact || h == kHessLbfgs || h == kHessGaussNewton) && ctx->bar.comp.compHessPos != nullptr &&
           ctx->pre.solverIndexComps1 != nullptr && ctx->pre.solverIndexComps2 != nullptr;
}

// With the limited-memory Hessian the rows hold no Hessian pattern for the
// pair routine to count, so the pair values are written here; otherwise the
// routine writes them after the walk.
template <class Emit>
void emitPairEntries(const QX_context* ctx, bool kktValues, Emit&& emit) {
    if (!pairEntriesApply(ctx)) return;
    const QxPresolveFields& pre = ctx->pre;
    const double w = ctx->bar.modes.objSwitchedOff ? 1.0 : ctx->bar.comp.complPenalty;
    const bool here = kktValues && ctx->inUse.hessopt == kHessLbfgs;
    for (int32_t i = 0; i < pre.numCompConsSolver; ++i) {
        if (ctx->inUse.hessopt != kHessLbfgs && ctx->bar.comp.compHessPos[i] < pre.solverHessNnz) continue;
        const int32_t a = pre.solverIndexComps1[i], c = pre.solverIndexComps2[i];
        emit(std::min(a, c), std::max(a, c), here ? w : 0.0);
    }
}

// The variable rows that the Hessian block gives a diagonal entry. The
// sizes and arrays are held in locals: the stores into has (chars) would
// otherwise make the compiler reload them on every entry.
std::vector<char> rowsWithDiagonal(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t nVars = b.form.nVars;
    std::vector<char> has(static_cast<size_t>(std::max(nVars, 1)), 0);
    if (ctx->inUse.hessopt == kHessLbfgs) {
        std::fill(has.begin(), has.end(), 1);
        return has;
    }
    char* const mark = has.data();
    const int64_t nnz = pre.solverHessNnz;
    const int32_t* const i1 = pre.solverHessIndex1;
    const int32_t* const i2 = pre.solverHessIndex2;
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t i = i1[k];
        if (i == i2[k] && i < nVars) mark[i] = 1;
    }
    if (explicitDiagonals(ctx) && b.hess.noHessDiag != nullptr) {
        const int32_t* const noDiag = b.hess.noHessDiag;
        for (int32_t r = 0; r < nVars; ++r)
            if (noDiag[r]) mark[r] = 1;
    } else if (denseQuasiNewton(ctx)) {
        for (int32_t r = nVars - b.cone.nNormAux; r < nVars; ++r) mark[r] = 1;
    }
    return has;
}

// The bounded variables whose row has no diagonal before the fold, in
// bound order.
template <class Visit>
void forEachFoldDiagonal(const QX_context* ctx, Visit&& visit) {
    const QxBarrierFields& b = ctx->bar;
    std::vector<char> has = rowsWithDiagonal(ctx);
    const int32_t nBounds = b.form.nBounds;
    const int32_t* const boundVar = b.form.boundVarIdx;
    for (int32_t k = 0; k < nBounds; ++k) {
        const int32_t v = boundVar[k];
        if (has[static_cast<size_t>(v)]) continue;
        has[static_cast<size_t>(v)] = 1;
        visit(v);
    }
}

// The fold's own diagonals: from the list kept with the storage, or found
// anew when there is none (storage laid out elsewhere).
template <class Emit>
void emitFoldDiagonals(const QX_context* ctx, Emit&& emit) {
    const QxLinearSystem& K = ctx->bar.lsys.kkt;
    if (K.foldDiagValid) {
        const int32_t n = K.foldDiagCount;
        const int32_t* const vars = K.foldDiagVars;
        for (int32_t k = 0; k < n; ++k) emit(vars[k], vars[k], 0.0);
        return;
    }
    forEachFoldDiagonal(ctx, [&](int32_t v) { emit(v, v, 0.0); });
}

// Keeps the fold's own diagonals of form bounds with the storage.
void keepFoldDiagonals(QX_context* ctx) {
    QxLinearSystem& K = ctx->bar.lsys.kkt;
    K.foldDiagValid = 0;
    if (K.form != kFormBounds) return;
    std::vector<int32_t> vars;
    forEachFoldDiagonal(ctx, [&](int32_t v) { vars.push_back(v); });
    const int32_t n = static_cast<int32_t>(vars.size());
    allocIntArrayUnzeroed(ctx, &K.foldDiagVars, std::max(n, 1));
    std::copy(vars.begin(), vars.end(), K.foldDiagVars);
    K.foldDiagCount = n;
    K.foldDiagValid = 1;
}

// Keeps with the storage the variable rows that take an explicit diagonal
// (no Hessian diagonal of their own), in row order: the Hessian pattern is
// fixed while the storage lives, so the value assemblies need not scan
// every variable for them.
void keepExplicitDiagonals(QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    QxLinearSystem& K = ctx->bar.lsys.kkt;
    K.explicitDiagValid = 0;
    if (!explicitDiagonals(ctx) || b.hess.noHessDiag == nullptr) return;
    const int32_t nVars = b.form.nVars;
    const int32_t* const noDiag = b.hess.noHessDiag;
    int32_t n = 0;
    for (int32_t r = 0; r < nVars; ++r) n += noDiag[r] ? 1 : 0;
    allocIntArrayUnzeroed(ctx, &K.explicitDiagRows, std::max(n, 1));
    int32_t* const rows = K.explicitDiagRows;
    n = 0;
    for (int32_t r = 0; r < nVars; ++r)
        if (noDiag[r]) rows[n++] = r;
    K.explicitDiagCount = n;
    K.explicitDiagValid = 1;
}

// Variable rows of form ineqs: each row starts with its diagonal (H, the
// eliminated rows' product and pertH), then the merged off-diagonals.
template <class Emit>
void walkIneqsVariableRows(QX_context* ctx, bool wantValues, Emit&& emit) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int64_t merged = b.lsys.ineqsMergedStart[b.form.nVars];
    std::vector<double> diag, off;
    if (wantValues) {
        condenseEliminatedRows(ctx);
        diag.assign(static_cast<size_t>(b.form.nVars), b.lsys.kkt.pertH);
        if (explicitDiagonals(ctx))
            for (int32_t r = 0; r < b.form.nVars; ++r) diag[static_cast<size_t>(r)] += freeVarDiagonal(ctx, r);
        off.assign(static_cast<size_t>(std::max<int64_t>(merged, 1)), 0.0);
        for (int64_t k = 0; k < pre.solverHessNnz; ++k) {
            const int64_t slot = b.lsys.ineqsHessSlot[k];
            if (slot < 0) diag[static_cast<size_t>(pre.solverHessIndex1[k])] += pre.solverHessValues[k];
            else off[static_cast<size_t>(slot)] += pre.solverHessValues[k];
        }
        for (int64_t k = 0; k < b.lsys.elimProdNnz; ++k) {
            const int64_t slot = b.lsys.ineqsProdSlot[k];
            if (slot < 0) diag[static_cast<size_t>(b.lsys.elimProdRow[k])] += b.lsys.elimProdVal[k];
            else off[static_cast<size_t>(slot)] += b.lsys.elimProdVal[k];
        }
    }
    for (int32_t r = 0; r < b.form.nVars; ++r) {
        emit(r, r, wantValues ? diag[static_cast<size_t>(r)] : 0.0);
        for (int64_t p = b.lsys.ineqsMergedStart[r]; p < b.lsys.ineqsMergedStart[r + 1]; ++p)
            emit(r, b.lsys.ineqsMergedCol[p], wantValues ? off[static_cast<size_t>(p)] : 0.0);
    }
}

// Form ineqs: variable rows, the kept rows' Jacobian entries, the kept
// inequality rows and the equality rows.
template <class Emit>
void walkIneqs(QX_context* ctx, bool wantValues, double g, double delta, Emit&& emit) {
    const QxBarrierFields& b = ctx->bar;
    walkIneqsVariableRows(ctx, wantValues, emit);
    const int32_t nv = b.form.nVars;
    const int64_t slack0 = firstSlackEntry(b);
    for (int64_t e = 0; e < slack0; ++e) {
        const int32_t r = b.form.jacRow[e];
        if (b.lsys.elimRowFlag[r]) continue;
        emit(b.form.jacCol[e], nv + r - b.lsys.elimRowShift[r], wantValues ? b.it.jacVal[e] : 0.0);
    }
    for (int32_t i = 0; i < b.form.nIneq; ++i) {
        const int32_t r = b.form.nEq + i;
        if (b.lsys.elimRowFlag[r]) continue;
        const int32_t row = nv + r - b.lsys.elimRowShift[r];
        emit(row, row, wantValues ? -b.lsys.slackOverMult[i] - delta : 0.0);
    }
    for (int32_t i = 0; i < b.form.nEq; ++i) emit(nv + i, nv + i, -g);
}

// Whether the walk starts with the Hessian entries, one per entry in the
// Hessian's order (all forms but ineqs, unless the limited-memory Hessian
// gives only a diagonal).
bool hessianLeadsWalk(const QX_context* ctx) {
    return ctx->bar.lsys.kkt.form != kFormIneqs && ctx->inUse.hessopt != kHessLbfgs;
}

// Whether some of the n flags is 1. The variables' bounds take the flag of
// their variable (all below n); where no byte of the flags is 1, none is
// and every bound takes the regularisation without a flag read per bound.
bool anyFlagOne(const int32_t* flags, int32_t n) {
    return flags != nullptr && n > 0 && std::memchr(flags, 1, static_cast<size_t>(n) * sizeof(int32_t)) != nullptr;
}

// The KKT values of the Hessian entries that lead the walk, as its Hessian
// loop forms them, into consecutive slots from out.
void placeHessianRun(const QX_context* ctx, double pertH, double* out) {
    const QxPresolveFields& pre = ctx->pre;
    const int64_t nnzH = pre.solverHessNnz;
    const double* const hv = pre.solverHessValues;
    if (pertH == 0.0 && !std::signbit(pertH)) {
        formEntries(out, nnzH, [hv](int64_t k) { return hv[k] + 0.0; });
        return;
    }
    const int32_t* const hi1 = pre.solverHessIndex1;
    const int32_t* const hi2 = pre.solverHessIndex2;
    for (int64_t k = 0; k < nnzH; ++k) out[k] = hv[k] + (hi1[k] == hi2[k] ? pertH : 0.0);
}

// Walks every entry of the current form in storage order: emit(row, col,
// value) places an entry, foldDiag(var, value) adds onto a variable row's
// diagonal. g and delta are the equality and other-row regularisations;
// values are only computed when wanted. augValues may be a
// std::integral_constant, which takes its tests out of the loops. With
// hessianPlaced the Hessian entries that lead the walk are not emitted (the
// caller has placed them).
template <class Emit, class Fold, class Aug>
void walkKkt(QX_context* ctx, Aug augValues, bool wantValues, double g, double delta, Emit&& emit, Fold&& foldDiag,
             bool hessianPlaced = false) {
    const QxBarrierFields& b = ctx->bar;
    const QxLinearSystem& K = b.lsys.kkt;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t form = K.form;
    const double pertH = K.pertH;
    const int32_t base = form == kFormFull ? b.form.nPrimal : b.form.nVars;
    if (form == kFormIneqs) {
        walkIneqs(ctx, wantValues, g, delta, emit);
        return;
    }

    // Hessian block.
    if (ctx->inUse.hessopt == kHessLbfgs) {
        const int32_t n = pre.numVarsSolver;
        for (int32_t r = 0; r < b.form.nVars; ++r) {
            const bool scaled = r < n || r >= b.form.nVars - b.cone.nNormAux;
            emit(r, r, wantValues ? (scaled ? b.hess.lbfgsSigma : 0.0) + pertH : 0.0);
        }
    } else {
        // Sizes and arrays in locals: the emits store into int arrays, which
        // would otherwise make every loop reload them from the fields.
        const int64_t nnzH = hessianPlaced ? 0 : pre.solverHessNnz;
        const int32_t* const hi1 = pre.solverHessIndex1;
        const int32_t* const hi2 = pre.solverHessIndex2;
        const double* const hv = pre.solverHessValues;
        if (wantValues && !augValues && pertH == 0.0 && !std::signbit(pertH)) {
            // A pertH of +0 adds what every off-diagonal entry gets, so no
            // entry needs the diagonal test (nor, for a fill through its
            // slots, its indices).
            for (int64_t k = 0; k < nnzH; ++k) {
                const int32_t i = hi1[k];
                const int32_t j = hi2[k];
                emit(std::min(i, j), std::max(i, j), hv[k] + 0.0);
            }
        } else {
            for (int64_t k = 0; k < nnzH; ++k) {
                const int32_t i = hi1[k];
                const int32_t j = hi2[k];
                double v = 0.0;
                if (wantValues) {
                    if (augValues)
                        v = i == j ? 1.0 : 0.0;
                    else
                        v = hv[k] + (i == j ? pertH : 0.0);
                }
                emit(std::min(i, j), std::max(i, j), v);
            }
        }
        if (explicitDiagonals(ctx) && b.hess.noHessDiag != nullptr) {
            std::vector<double> curv;
            if (wantValues && !augValues) normCurvature(ctx, curv);
            const int32_t nVars = b.form.nVars;
            const int32_t aux0 = nVars - b.cone.nNormAux;
            auto emitExplicit = [&](int32_t r) {
                double v = augValues ? 1.0 : pertH;
                if (!augValues) v += freeVarDiagonal(ctx, r);
                if (!curv.empty() && r >= aux0) v += curv[static_cast<size_t>(r - aux0)];
                emit(r, r, v);
            };
            if (K.explicitDiagValid) {
                const int32_t n = K.explicitDiagCount;
                const int32_t* const rows = K.explicitDiagRows;
                for (int32_t k = 0; k < n; ++k) emitExplicit(rows[k]);
            } else {
                const int32_t* const noDiag = b.hess.noHessDiag;
                for (int32_t r = 0; r < nVars; ++r)
                    if (noDiag[r]) emitExplicit(r);
            }
        } else if (denseQuasiNewton(ctx) && b.cone.nNormAux > 0) {
            // The dense quasi-Newton matrix covers the problem variables
            // only; the rewritten norms' curvature is known exactly.
            std::vector<double> curv;
            if (wantValues && !augValues) normCurvature(ctx, curv);
            const int32_t aux0 = b.form.nVars - b.cone.nNormAux;
            for (int32_t r = aux0; r < b.form.nVars; ++r) {
                double v = augValues ? 1.0 : pertH;
                if (!curv.empty()) v += curv[static_cast<size_t>(r - aux0)];
                emit(r, r, wantValues ? v : 0.0);
            }
        }
    }
    // Form bounds folds every bound onto its variable's diagonal: a bounded
    // variable whose row has none so far (no Hessian diagonal, as the
    // elastic variables under a quasi-Newton Hessian) gets one, 0 before the
    // fold, so the matrix stays the exact condensation of form slacks.
    if (form == kFormBounds) emitFoldDiagonals(ctx, emit);
    // Complementarity entries outside the Hessian pattern (their values
    // are written after the walk).
    emitPairEntries(ctx, wantValues && !augValues, emit);
    // Slack rows of the full form.
    if (form == kFormFull) {
        const int32_t nSlacks = b.form.nSlacks, slackRow0 = b.form.nVars;
        const double* const ms = b.lsys.multTimesSlack;
        for (int32_t k = 0; k < nSlacks; ++k) emit(slackRow0 + k, slackRow0 + k, wantValues ? (augValues ? 1.0 : ms[k]) : 0.0);
    }
    // Jacobian entries, by the row of their primal column.
    emitFormJacobian(b, form, base, wantValues, emit);
    const int64_t slack0 = firstSlackEntry(b);
    // Slack-bearing rows of the condensed forms.
    if (form != kFormFull && b.form.nSlacks + b.cone.coneDim > 0) {
        {
            const int32_t nIneq = b.form.nIneq;
            const int32_t row0 = base + b.form.nEq;
            const double* const js = b.it.jacVal + (wantValues ? slack0 : 0);
            const double* const sOverL = b.lsys.slackOverMult;
            for (int32_t i = 0; i < nIneq; ++i) {
                double v = 0.0;
                if (wantValues) v = (augValues ? -js[i] * js[i] : -sOverL[i]) - delta;
                emit(row0 + i, row0 + i, v);
            }
        }
        // Cone blocks; the augmented values take the scaling point e.
        if (b.cone.coneCount > 0) {
            const int32_t dim = kktDimension(b, form);
            if (augValues) emitConeKktBlocks(b, base, dim, wantValues, delta, b.cone.coneIdentity, nullptr, emit);
            else emitConeKktBlocks(b, base, dim, wantValues, delta, b.cone.coneW, b.cone.coneWDet, emit);
        }
        // The sizes and arrays held in locals, out of reach of the emits'
        // stores (the bound slacks' entries follow one another).
        const int32_t nBounds = b.form.nBounds;
        const int32_t* const boundVar = b.form.boundVarIdx;
        const double* const jacVal = b.it.jacVal;
        const int64_t js0 = boundSlackEntry(b, 0);
        const double* const sOverLAll = b.lsys.slackOverMult;
        const int32_t nIneq = b.form.nIneq;
        const int32_t row0 = base + firstBoundRow(b);
        // The exempt rows' 0 is the regularisation itself when that is +0,
        // and the fold of the augmented values takes none: no test then.
        const bool regTested = !(delta == 0.0 && !std::signbit(delta)) && !(augValues && form != kFormSlacks);
        auto boundValue = [&](int32_t k) {
            if (!wantValues) return 0.0;
            const double js = jacVal[js0 + k];
            return augValues ? js * js : sOverLAll[nIneq + k];
        };
        // The exemption by ranges of bounds rather than tested per bound:
        // the variables' bounds by their kept flag, then the elastic
        // variables' bounds (all exempt), then the rest (none).
        const int32_t varEnd = std::min(b.form.nVarBnds, nBounds);
        const int32_t* const honor =
            regTested && varEnd > 0 && anyFlagOne(b.form.varHonorBnds, ctx->pre.numVarsSolver) ? b.form.varHonorBnds
                                                                                             : nullptr;
        const int32_t elasticEnd =
            regTested && b.modes.hasElastic ? std::max(varEnd, std::min(b.form.nVarBnds + b.form.nElastic, nBounds)) : varEnd;
        auto eachBound = [&](auto&& visit) {
            int32_t k = 0;
            if (honor != nullptr)
                for (; k < varEnd; ++k) visit(k, honor[boundVar[k]] == 1 ? 0.0 : delta);
            for (; k < varEnd; ++k) visit(k, delta);
            for (; k < elasticEnd; ++k) visit(k, 0.0);
            for (; k < nBounds; ++k) visit(k, delta);
        };
        if (form == kFormSlacks) {
            eachBound([&](int32_t k, double reg) {
                const int32_t r = row0 + k;
                emit(r, r, -boundValue(k) - reg);
            });
        } else {
            eachBound([&](int32_t k, double reg) {
                const double sOverL = boundValue(k);
                const double f = augValues ? sOverL : sOverL + reg;
                foldDiag(k, boundVar[k], f > 0.0 ? 1.0 / f : kHugeElimWeight);
            });
        }
    }
    // Equality and fixed-variable rows (every constraint row in the full form).
    const int32_t nEq = b.form.nEq;
    if (form == kFormFull) {
        const int32_t nRows = b.form.nRows;
        for (int32_t i = 0; i < nRows; ++i) emit(base + i, base + i, i < nEq ? -g : -delta);
    } else {
        const int32_t nFixed = b.form.nFixed, fixed0 = base + b.form.nCons;
        for (int32_t i = 0; i < nEq; ++i) emit(base + i, base + i, -g);
        for (int32_t j = 0; j < nFixed; ++j) emit(fixed0 + j, fixed0 + j, -delta);
    }
}

int64_t countKktEntries(QX_context* ctx) {
    int64_t n = 0;
    walkKkt(ctx, false, false, 0.0, 0.0, [&](int32_t, int32_t, double) { ++n; }, [](int32_t, int32_t, double) {});
    return n;
}

// Steps 1 to 6 of the regularisation; returns g and sets delta.
double kktRegularisation(QX_context* ctx, int32_t recomputeReg) {
    QxBarrierFields& b = ctx->bar;
    QxLinearSystem& K = b.lsys.kkt;
    double t = 0.01 * std::max(b.it.feasError, b.lsys.optError);
    if (b.form.nSlacks + b.cone.coneDim > 0) t = std::min(t, b.muRule.mu);
    K.pardisoMinDiag = std::min(t, kRegCap);
    if (recomputeReg == 0) return b.lsys.kktHoldsAug ? b.lsys.aug.reg : K.reg;
    double g = 0.0;
    if (b.lsys.kktHoldsAug) {
        g = augRegularisation(ctx, K.be);
        b.lsys.aug.reg = g;
    } else {
        if (K.regCount > 2 || K.singularCount > 2 || K.regularize) {
            // A regularised row i is solved as J_i d - g y_i = r_i, so the
            // step leaves g |y_i| of the row's residual behind, and y is of
            // the size of the multipliers. Dividing by that size keeps the
            // leftover below t: with multipliers of 1e5 a flat 1e-8 left a
            // residual the steps could never remove (the multipliers then
            // crept by r_i / g per iteration instead).
            g = std::min(t / std::max(1.0, absMaxElement(ctx, b.form.nRows, b.it.lambda, 1)), kRegCap);
            if (K.singularCount > 2 || (K.regularize && (K.reg > 0.0 || problemUnconstrained(ctx))))
                K.pertH = std::max(K.pertH, kRegFloor);
        }
        if (regularisationFloorApplies(ctx, K.be)) g = std::max(g, kRegFloor);
        K.reg = g;
    }
    b.lsys.kktConRegularization = b.modes.feasWanted && b.modes.feasModeOn ? 0.0 : g;
    return g;
}

}  // namespace

[[noreturn]] void formUnavailable(QX_context* ctx, const char* what) {
    logPrintf(ctx, "ERROR: Internal error: %s is not available.\n", what);
    throwFatal(ctx, QX_RC_INTERNAL_ERROR);
}

bool regularisationFloorApplies(const QX_context* ctx, const QxLinsysBackend& be) {
    const LinsysOps& ops = linsysOpsOf(be);
    return (ops.pivotingOff != nullptr && ops.pivotingOff(&be)) || ctx->opt.linsolver_pivottol <= 0.0;
}

double augRegularisation(QX_context* ctx, const QxLinsysBackend& be) {
    const QxBarrierFields& b = ctx->bar;
    double g = 0.0;
    if (b.lsys.aug.regCount > 2 || b.lsys.aug.regularize) {
        g = std::max(b.it.feasError, b.lsys.optError);
        if (b.muRule.mu > 0.0) g = std::min(g, b.muRule.mu);
        g *= 1e-8;
        if (b.loop.iterCount == 0 && g <= 5e-16) g = 1e-8;
        g = std::min(g, kRegCap);
    }
    if (regularisationFloorApplies(ctx, be)) g = std::max(g, kRegFloor);
    return g;
}

void allocKKTStructure(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxLinearSystem& K = b.lsys.kkt;
    if (!kktFormed(ctx)) {
        K.dim = 0;
        K.nnz = 0;
        K.foldDiagValid = 0;
        K.explicitDiagValid = 0;
        return;
    }
    checkForm(ctx, K.form);
    if (K.form == kFormIneqs) ensureEliminatedRows(ctx);
    keepFoldDiagonals(ctx);
    keepExplicitDiagonals(ctx);
    allocLinearSystem(ctx, &K, kktDimension(b, K.form), countKktEntries(ctx));
    // The pattern's load writes the diagonal positions of the first
    // min(nPrimal, dim) rows, which hold every variable row (the only ones
    // read): no zero fill.
    barInt64sUnfilled(ctx, &K.diagPos, std::max(b.form.nPrimal, 1));
}

void kktPattern(QX_context* ctx, int32_t* rows, int32_t* cols) {
    // The storage is laid out from this walk: the next value fill may
    // record where each entry goes.
    ctx->bar.lsys.kkt.fillSlotState = kFillSlotsToRecord;
    int64_t n = 0;
    walkKkt(
        ctx, false, false, 0.0, 0.0,
        [&](int32_t r, int32_t c, double) {
            rows[n] = r + 1;
            cols[n] = c + 1;
            ++n;
        },
        [](int32_t, int32_t, double) {});
}

void updateKKTmatrix(QX_context* ctx, int32_t recomputeReg) {
    QxBarrierFields& b = ctx->bar;
    QxLinearSystem& K = b.lsys.kkt;
    if (K.dim <= 0) return;
    checkForm(ctx, K.form);
    const double g = kktRegularisation(ctx, recomputeReg);
    const double delta = b.lsys.kktConRegularization;
    LinsysDebugTimer timer(ctx, QX_WALL_KKT_FORM, &b.dbg.numKktForm);
    QxLinsysBackend& be = K.be;
    if (b.lsys.augInKkt && !b.lsys.kktHoldsAug) b.lsys.aug.factorValid = 0;
    double* val = K.values;
    const int64_t* const rowStart = be.rowStart;
    int32_t* const rowCount = be.rowCount;
    double* const elimDiag = K.elimDiag;
    const int64_t* const diagPos = K.diagPos;
    auto fold = [&](int32_t k, int32_t var, double w) {
        elimDiag[k] = w;
        const int64_t p = diagPos[var];
        if (p < 0) formUnavailable(ctx, "a bound fold onto a row without a diagonal");
        val[p] += w;
    };
    const bool holdsAug = b.lsys.kktHoldsAug != 0;
    auto fillWith = [&](auto&& place, auto&& foldDiag) {
        if (holdsAug) walkKkt(ctx, std::true_type{}, true, g, delta, place, foldDiag);
        else walkKkt(ctx, std::false_type{}, true, g, delta, place, foldDiag);
    };
    auto fill = [&](auto&& place) { fillWith(place, fold); };
    if (K.fillSlotState == kFillSlotsValid) {
        // The row counts are left as the recording fill left them, and that
        // fill found a diagonal for every fold (the bounds' variables and
        // the diagonals' positions stay with the storage).
        const int64_t* slot = K.fillSlot;
        auto placeAt = [&](int32_t, int32_t, double v) { val[*slot++] = v; };
        auto foldAt = [&](int32_t k, int32_t var, double w) {
            elimDiag[k] = w;
            val[diagPos[var]] += w;
        };
        // Hessian entries whose slots run on are written as one block, the
        // rest of the walk through its slots.
        const int64_t nnzH = ctx->pre.solverHessNnz;
        if (!holdsAug && K.fillHessRun >= 0 && K.fillHessRunLength == nnzH && hessianLeadsWalk(ctx)) {
            placeHessianRun(ctx, K.pertH, val + K.fillHessRun);
            slot += nnzH;
            walkKkt(ctx, std::false_type{}, true, g, delta, placeAt, foldAt, true);
        } else {
            fillWith(placeAt, foldAt);
        }
    } else {
        std::fill(be.rowCount, be.rowCount + K.dim, 0);
        if (K.fillSlotState == kFillSlotsToRecord) {
            // The slots are kept only if the walk gave one per stored entry.
            allocInt64ArrayUnzeroed(ctx, &K.fillSlot, std::max<int64_t>(K.nnz, 1));
            int64_t* const slot = K.fillSlot;
            const int64_t nnz = K.nnz;
            int64_t n = 0;
            fill([&](int32_t r, int32_t, double v) {
                const int64_t p = rowStart[r] - 1 + rowCount[r]++;
                if (n < nnz) slot[n] = p;
                ++n;
                val[p] = v;
            });
            K.fillSlotState = n == nnz ? kFillSlotsValid : kFillSlotsNone;
            K.fillHessRun = -1;
            K.fillHessRunLength = 0;
            const int64_t nnzH = ctx->pre.solverHessNnz;
            if (K.fillSlotState == kFillSlotsValid && hessianLeadsWalk(ctx) && nnzH > 0 && nnzH <= nnz) {
                const int64_t first = slot[0];
                bool run = true;
                for (int64_t k = 1; k < nnzH; ++k) run = run && slot[k] == first + k;
                if (run) {
                    K.fillHessRun = first;
                    K.fillHessRunLength = nnzH;
                }
            }
        } else {
            // Storage laid out by another pattern: the entries find their
            // place through the row counts.
            fill([&](int32_t r, int32_t, double v) { val[rowStart[r] - 1 + rowCount[r]++] = v; });
        }
    }
    if (!b.lsys.kktHoldsAug) {
        if (pairEntriesApply(ctx) && ctx->inUse.hessopt != kHessLbfgs) {
            // The pair routine finds its entries from the row starts and the
            // Hessian and explicit-diagonal counts of each row.
            b.lsys.kktRowStart = be.rowStart;
            b.lsys.kktValues = val;
            b.lsys.kktNumRows = K.dim;
            b.lsys.kktDiagExtra = b.hess.noHessDiag;
            b.lsys.kktNumDiagExtra = b.form.nVars;
            addComplementarityKKTEntries(ctx);
        }
        if (b.modes.barrierMode == 3 && ctx->opt.bar_switchobj != kSwitchobjNone && b.modes.objSwitchedOff) addProximalDiagonal(ctx);
    }
    finishLinsysValues(ctx, &be, K.dim, val);
    // A back end that perturbs small pivots gets the primal diagonal floored
    // at the size it perturbs to.
    if (linsysOpsOf(be).perturbsPivots) {
        const int32_t rows = std::min(b.form.nVars - b.cone.nNormAux, K.dim);
        for (int32_t r = 0; r < rows; ++r) {
            double& d = val[be.rowStart[r] - 1];
            if (K.pardisoMinDiag > std::fabs(d)) d = K.pardisoMinDiag;
        }
    }
}

}  // namespace quarix
