// The cone blocks of the primal-dual KKT matrix in the condensed forms
// (slacks and bounds): eliminating the cone entries leaves, in the rows of
// cone k, -P(w) - delta I = -(2ww' - det(w) J) - delta I, J = diag(1, -1,
// ..., -1). Small cones store that block densely; large ones store
// -det(w) I - delta I with two extra rows u, v per cone whose elimination
// gives back the dense block, so that the matrix stays sparse.
#pragma once

#include <cstdint>

#include "barrier/barrier_fields.h"

namespace quarix {

// Extra KKT rows of the expanded cone form.
inline int32_t coneExtraRows(const QxBarrierFields& b) { return b.cone.largeCones == 1 ? 2 * b.cone.coneCount : 0; }

// Emits the entries of every cone block in storage order: rows of cone k
// at base + nEq + nIneq + coneStart[k] + l, the extra rows at
// kktDim - 2 coneCount + 2k. w and wDet are the scaling point and its
// determinants; wDet null means 1 for every cone (augmented values).
template <class Emit>
void emitConeKktBlocks(const QxBarrierFields& b, int32_t base, int32_t kktDim, bool wantValues, double delta,
                       const double* w, const double* wDet, Emit&& emit) {
    const int32_t first = base + b.form.nEq + b.form.nIneq;
    for (int32_t k = 0; k < b.cone.coneCount; ++k) {
        const int32_t s = b.cone.coneStart[k], d = b.cone.coneStart[k + 1] - s;
        const double omega = wantValues ? (wDet != nullptr ? wDet[k] : 1.0) : 0.0;
        const double* wk = wantValues ? w + s : nullptr;
        const int32_t r0 = first + s;
        if (b.cone.largeCones != 1) {
            for (int32_t l = 0; l < d; ++l) {
                double diag = 0.0;
                if (wantValues) diag = l == 0 ? -(2.0 * wk[0] * wk[0] - omega + delta) : -(2.0 * wk[l] * wk[l] + omega + delta);
                emit(r0 + l, r0 + l, diag);
                for (int32_t q = l + 1; q < d; ++q) emit(r0 + l, r0 + q, wantValues ? -2.0 * wk[l] * wk[q] : 0.0);
            }
            continue;
        }
        const int32_t u = kktDim - 2 * b.cone.coneCount + 2 * k, v = u + 1;
        for (int32_t l = 0; l < d; ++l) {
            emit(r0 + l, r0 + l, wantValues ? -omega - delta : 0.0);
            emit(r0 + l, u, wantValues ? -2.0 * wk[l] : 0.0);
            if (l == 0) emit(r0, v, wantValues ? 2.0 * omega : 0.0);
        }
        emit(u, u, wantValues ? 2.0 - delta : 0.0);
        emit(v, v, wantValues ? -2.0 * omega - delta : 0.0);
    }
}

}  // namespace quarix
