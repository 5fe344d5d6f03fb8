// The multipliers of the solver-space problem (m constraints, then n
// variables) from the barrier's row multipliers. The barrier's rows are
// written so that its pair multipliers are non-negative; the problem's
// multipliers follow the Lagrangian f + sum y c, hence the sign of each row
// kind.
#include <algorithm>

#include "barrier/bar_linsys_layout.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/barrier.h"
#include "context/context.h"

namespace quarix {

void toProblemMultipliers(QX_context* ctx, const double* lambda, double* out) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t m = ctx->pre.numConsSolver, n = ctx->pre.numVarsSolver;
    for (int32_t i = 0; i < m; ++i) {
        const int32_t r = b.conToRow[i];
        double y = 0.0;
        if (b.nNormQuad > 0 && b.conBndType[i] == 6 && b.conToNorm[i] >= 0)
            y = lambda[b.nCons - b.nNormAux + b.normStart[b.conToNorm[i]]];  // the head row y0 = u - a' x
        else if (r < b.nEq) y = -lambda[r];
        else if (r < b.nEq + b.nIneq) y = b.rowUpperOnly[r] != 0 ? lambda[r] : -lambda[r];
        out[i] = y;  // cone and auxiliary rows: 0
    }
    double* z = out + m;
    std::fill(z, z + n, 0.0);
    // The fixed rows and bound items name their variables, so the mapping
    // follows exactly the rows the set-up made (a variable whose bounds met
    // has a fixed row, not two bound rows). Elastic and relaxation
    // variables beyond n have no problem multiplier.
    for (int32_t k = 0; k < b.nFixed; ++k) {
        const int32_t v = b.fixedVarIdx[k];
        if (v >= 0 && v < n) z[v] = -lambda[b.nCons + k];
    }
    const int32_t row0 = firstBoundRow(b);
    for (int32_t j = 0; j < b.nBounds; ++j) {
        const int32_t v = b.boundVarIdx[j];
        if (v < 0 || v >= n) continue;
        const int32_t row = row0 + j;
        z[v] += b.rowUpperOnly[row] != 0 ? lambda[row] : -lambda[row];
    }
}

}  // namespace quarix
