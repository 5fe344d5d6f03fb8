// Right-hand side of the steered residual gradient of the normal step: the
// rows whose linearised values must not change are masked out of J J'c.
#include <algorithm>

#include "barrier/bar_trust_steps.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "kernels/kernels.h"
#include "kernels/sparse.h"

namespace quarix {

void maskedResidualRhs(QX_context* ctx, int32_t nCons, int32_t nPrimal, int32_t nRows, const double* c, double* w,
                       double* u, const double* jacVal, const int32_t* jacRow, const int32_t* jacCol, int64_t nnzJac,
                       int32_t nEq, int32_t nFixed, int32_t feasWanted, int32_t feasModeOn) {
    const QxBarrierFields& b = ctx->bar;
    cooTransTimesVec(ctx, 0, nPrimal, nRows, nnzJac, jacVal, jacRow, jacCol, c, u);
    cooTimesVec(ctx, 0, nPrimal, nRows, nnzJac, jacVal, jacRow, jacCol, u, w);
    const bool feasibleMode = feasWanted != 0 && feasModeOn != 0;
    auto clearRows = [&](int32_t first, int32_t last) {
        for (int32_t i = std::max(first, 0); i < std::min(last, nRows); ++i) w[i] = 0.0;
    };
    // Inequality and cone rows while feasible mode holds them.
    if (feasibleMode) clearRows(nEq, nCons - b.cone.nNormAux);
    // Fixed variables whose bounds are honoured.
    for (int32_t i = 0; i < nFixed && nCons + i < nRows; ++i)
        if (b.form.varHonorBnds[b.form.fixedVarIdx[i]] == 1) w[nCons + i] = 0.0;
    // Bound rows: all of them in feasible mode, else those of honoured bounds.
    const int32_t firstBound = nCons + nFixed;
    const int32_t e = nRows - 2 * b.form.nRelaxEq - b.form.nElastic - b.cone.nNormQuad;
    if (feasibleMode) {
        clearRows(firstBound, e);
    } else {
        for (int32_t k = 0; firstBound + k < e && k < b.form.nBounds; ++k)
            if (b.form.varHonorBnds[b.form.boundVarIdx[k]] == 1) w[firstBound + k] = 0.0;
    }
    // The elastic bounds always keep their values.
    clearRows(e, e + b.form.nElastic);
    blasDscal(ctx, nRows, -1.0, w, 1);
}

}  // namespace quarix
