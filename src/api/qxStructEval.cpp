// Dense evaluation of the structured parts of a model at a point, read from
// the entry lists as the model calls left them (or as a solve preparation
// reordered them). It needs no merged pattern, so that checks and tests can
// compare the structure with hand computations on small models.
#include <algorithm>

#include "api/qxStructFrame.h"

namespace quarix {

void evalStructDense(QX_context* ctx, const double* x, const double* lambda, double objFactor,
                     DenseStructEval* out) {
    const QX_model* m = ctx->model;
    const QX_linStruct* lin = m->linStruct;
    const int64_t n = ctx->prob.numVars;
    const int64_t mCons = ctx->prob.numCons;
    out->obj = 0.0;
    if (out->cons != nullptr) std::fill(out->cons, out->cons + mCons, 0.0);
    if (out->objGrad != nullptr) std::fill(out->objGrad, out->objGrad + n, 0.0);
    if (out->jac != nullptr) std::fill(out->jac, out->jac + mCons * n, 0.0);
    if (out->hess != nullptr) std::fill(out->hess, out->hess + n * n, 0.0);
    if (out->rsds != nullptr) std::fill(out->rsds, out->rsds + ctx->prob.numRsds, 0.0);

    for (int64_t k = 0; k < lin->objNnz; ++k) {
        const int32_t v = lin->objIndexVars[k];
        out->obj += lin->objCoefs[k] * x[v];
        if (out->objGrad != nullptr) out->objGrad[v] += lin->objCoefs[k];
    }
    for (int64_t k = 0; k < m->jacEntryCount; ++k) {
        if (!isLinearJacEntry(m, k)) continue;
        const int32_t c = m->jacEntryCons[k];
        const int32_t v = m->jacEntryVars[k];
        if (out->cons != nullptr) out->cons[c] += m->jacEntryCoefs[k] * x[v];
        if (out->jac != nullptr) out->jac[c * n + v] += m->jacEntryCoefs[k];
    }
    for (int64_t k = 0; k < m->hessEntryCount; ++k) {
        if (!isQuadHessEntry(m, k)) continue;
        const int32_t owner = m->hessEntryCons[k];
        const int32_t i = m->hessEntryVars1[k];
        const int32_t j = m->hessEntryVars2[k];
        const double h = m->hessEntryCoefs[k];
        const double value = (i == j ? 0.5 : 1.0) * h * x[i] * x[j];
        // Gradient of the term: h*x_j at i and h*x_i at j (h*x_i once on the diagonal).
        const double gi = h * x[j];
        const double gj = h * x[i];
        if (owner < 0) {
            out->obj += value;
            if (out->objGrad != nullptr) {
                out->objGrad[i] += gi;
                if (i != j) out->objGrad[j] += gj;
            }
        } else {
            if (out->cons != nullptr) out->cons[owner] += value;
            if (out->jac != nullptr) {
                out->jac[owner * n + i] += gi;
                if (i != j) out->jac[owner * n + j] += gj;
            }
        }
        if (out->hess != nullptr) {
            const double f = owner < 0 ? objFactor : (lambda != nullptr ? lambda[owner] : 0.0);
            out->hess[i * n + j] += f * h;
            if (i != j) out->hess[j * n + i] += f * h;
        }
    }
    if (out->cons != nullptr) evalL2normCons(ctx, x, out->cons);
    if (out->rsds != nullptr) {
        for (int64_t k = 0; k < m->rsdJacEntryCount; ++k) {
            if (m->rsdJacEntryKinds != nullptr && m->rsdJacEntryKinds[k] != 1) continue;
            out->rsds[m->rsdJacEntryRsds[k]] += m->rsdJacEntryCoefs[k] * x[m->rsdJacEntryVars[k]];
        }
    }
}

}  // namespace quarix
