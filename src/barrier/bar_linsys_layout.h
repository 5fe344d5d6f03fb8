// Index helpers shared by the layouts, value assemblies and solves of the
// augmented and the primal-dual KKT systems.
#pragma once

#include <algorithm>
#include <cstdint>

#include "barrier/bar_linsolver_internal.h"

namespace quarix {

constexpr int32_t kFormFull = 0;
constexpr int32_t kFormSlacks = 1;
constexpr int32_t kFormBounds = 2;
constexpr int32_t kFormIneqs = 3;
constexpr double kHugeElimWeight = 1e20;
// States of a system's recorded fill slots.
constexpr int32_t kFillSlotsNone = 0;
constexpr int32_t kFillSlotsToRecord = 1;
constexpr int32_t kFillSlotsValid = 2;

// The Jacobian list ends with the bound rows' variable entries and then one
// entry per slack (inequality slacks, cone entries, bound slacks).
inline int64_t firstSlackEntry(const QxBarrierFields& b) { return b.form.nnzJac - b.form.nSlacks - b.cone.coneDim; }
inline int64_t firstBoundVarEntry(const QxBarrierFields& b) { return firstSlackEntry(b) - b.form.nBounds; }
inline int64_t boundSlackEntry(const QxBarrierFields& b, int32_t k) {
    return firstSlackEntry(b) + b.form.nIneq + b.cone.coneDim + k;
}
// Emits the Jacobian entries a walk of the given form takes, at (column,
// base + row): the condensed forms stop before the slack entries, form
// bounds before the bound rows' entries. The arrays are held in locals, out
// of reach of the emits' stores.
template <class Emit>
inline void emitFormJacobian(const QxBarrierFields& b, int32_t form, int32_t base, bool wantValues, Emit&& emit) {
    int64_t jacEnd = b.form.nnzJac;
    if (form != kFormFull) jacEnd = std::min(jacEnd, firstSlackEntry(b));
    if (form == kFormBounds) jacEnd = std::min(jacEnd, firstBoundVarEntry(b));
    const int32_t* const jc = b.form.jacCol;
    const int32_t* const jr = b.form.jacRow;
    const double* const jv = b.it.jacVal;
    for (int64_t e = 0; e < jacEnd; ++e) emit(jc[e], base + jr[e], wantValues ? jv[e] : 0.0);
}
inline int32_t firstBoundRow(const QxBarrierFields& b) { return b.form.nRows - b.form.nBounds; }
inline int32_t firstBoundSlack(const QxBarrierFields& b) { return b.form.nVars + b.form.nIneq + b.cone.coneDim; }

// Form bounds: bound row j's right-hand side v goes to elimRhs and folds
// into its variable's row of out.
inline void foldBoundRhs(const QxBarrierFields& b, const QxLinearSystem& sys, int32_t j, double v, double* out) {
    sys.elimRhs[j] = v;
    out[b.form.boundVarIdx[j]] += v * sys.elimDiag[j] * b.it.jacVal[firstBoundVarEntry(b) + j];
}
// Back in forms bounds and ineqs: the rows folded into the variable block
// get their values in z from the solved variables.
void expandFoldedRows(QX_context* ctx, const QxLinearSystem& sys, double* z);

// Bound rows that take no regularisation: the bounds the steps keep and the
// elastic variables' bounds.
inline bool boundRowExempt(const QxBarrierFields& b, int32_t k) {
    if (k < b.form.nVarBnds) return b.form.varHonorBnds != nullptr && b.form.varHonorBnds[b.form.boundVarIdx[k]] == 1;
    return b.modes.hasElastic && k < b.form.nVarBnds + b.form.nElastic;
}

// Regularisation of the augmented-system values (shared by both storages).
double augRegularisation(QX_context* ctx, const QxLinsysBackend& be);
// A back end with pivoting switched off (MA57's control) or a non-positive
// pivot tolerance asks for a regularisation of at least 1e-15.
bool regularisationFloorApplies(const QX_context* ctx, const QxLinsysBackend& be);

[[noreturn]] void formUnavailable(QX_context* ctx, const char* what);

}  // namespace quarix
