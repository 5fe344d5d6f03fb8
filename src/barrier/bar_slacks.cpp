// Starting slacks of the barrier form and the two slack extremes that the
// termination test, the barrier-parameter update and the debug rows read.
#include <algorithm>

#include "barrier/bar_cone.h"
#include "barrier/bar_form.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"

namespace quarix {

void initSlacks(QX_context* ctx, const double* cValues, const double* cLo, const double* cUp,
                const int32_t* conBndType, const int32_t* boundVarIdx, double push, const int32_t* boundSign,
                const double* boundVal, double* x) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t m = ctx->pre.numConsSolver;
    const double big = ctx->opt.bndrange;

    // Inequality slacks, one per constraint that is neither an equality nor
    // a cone constraint; a violated side gives the push.
    int32_t k = 0;
    for (int32_t i = 0; i < m && k < b.form.nIneq; ++i) {
        const int32_t t = conBndType[i];
        if (t == 4 || t == 5) continue;
        double s;
        if (t == 6 && b.cone.conToNorm != nullptr && b.cone.conToNorm[i] >= 0) {
            // A rewritten norm: its row is y0^2 - |y_tail|^2 at the
            // auxiliary point.
            const int32_t j = b.cone.conToNorm[i];
            const double* y = x + (b.form.nVars - b.cone.nNormAux);
            double v = y[b.cone.normStart[j]] * y[b.cone.normStart[j]];
            for (int32_t q = b.cone.normStart[j] + 1; q < b.cone.normStart[j + 1]; ++q) v -= y[q] * y[q];
            s = std::max(push, v);
        } else if (cLo[i] > -big) s = std::max(push, cValues[i] - cLo[i]);
        else if (cUp[i] < big) s = std::max(push, cUp[i] - cValues[i]);
        else s = push;
        x[b.form.nVars + k] = s;
        ++k;
    }

    // Cone entries: the cone map at x, moved inside the cones.
    if (b.cone.coneCount > 0 && b.cone.coneMatCol != nullptr && b.cone.coneConst != nullptr) {
        double* z = x + conePrimalStart(b);
        coneConstraintValues(ctx, x, z);
        for (int32_t j = 0; j < b.cone.coneDim; ++j) z[j] += b.cone.coneConst[j];
        SOConeShiftByMargin(ctx, z, std::max(b.muRule.mu, push));
    }

    // Bound slacks, bound rows in order.
    const int32_t first = b.form.nVars + b.form.nIneq + b.cone.coneDim;
    for (int32_t j = 0; j < b.form.nBounds; ++j) {
        const double xv = x[boundVarIdx[j]];
        x[first + j] = boundSign[j] == 1 ? std::max(push, xv - boundVal[j]) : std::max(push, boundVal[j] - xv);
    }
}

double maxSlack(QX_context* ctx, const double* slacks) {
    const QxBarrierFields& b = ctx->bar;
    double v = 0.0;
    for (int32_t i = 0; i < b.form.nSlacks + b.cone.coneDim; ++i) v = std::max(v, slacks[i]);
    return v;
}

double minSlack(QX_context* ctx, const double* slacks) {
    const QxBarrierFields& b = ctx->bar;
    if (b.form.nSlacks + b.cone.coneDim < 1) return 0.0;
    const double* bounds = slacks + b.form.nIneq + b.cone.coneDim;
    double v = b.form.nIneq > 0 ? slacks[0] : (b.form.nBounds > 0 ? bounds[0] : slacks[b.form.nIneq]);
    for (int32_t i = 0; i < b.form.nIneq; ++i) v = std::min(v, slacks[i]);
    for (int32_t j = 0; j < b.form.nBounds; ++j) v = std::min(v, bounds[j]);
    for (int32_t k = 0; k < b.cone.coneCount && b.cone.coneStart != nullptr; ++k) v = std::min(v, slacks[b.form.nIneq + b.cone.coneStart[k]]);
    return v;
}

}  // namespace quarix
