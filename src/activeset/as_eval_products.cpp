// Products with the active-set Jacobian and the model gradients built from
// them: J v, the penalty gradient g + J'w of the l1 merit function, and the
// gradient H d + g of the quadratic model.
#include <algorithm>

#include "activeset/as_linalg.h"
#include "context/context.h"

namespace quarix {

void slqpJacVec(QX_context* /*ctx*/, const AsRowJacobian& J, const double* v, double* out) {
    std::fill(out, out + J.rows, 0.0);
    for (int64_t e = 0; e < J.nnz; ++e) out[J.rowIdx[e] - 1] += J.values[e] * v[J.varIdx[e] - 1];
}

void slqpPenaltyGradient(QX_context* /*ctx*/, int32_t n, const AsRowJacobian& J, double nu, const double* rowSigns,
                         const double* boundSigns, const double* g, double* out) {
    // w = (nu rowSigns, -nu boundSigns); the bound rows are the identity.
    std::copy(g, g + n, out);
    for (int64_t e = 0; e < J.nnz; ++e) out[J.varIdx[e] - 1] += J.values[e] * nu * rowSigns[J.rowIdx[e] - 1];
    if (boundSigns != nullptr)
        for (int32_t i = 0; i < n; ++i) out[i] -= nu * boundSigns[i];
}

int slqpModelGradient(QX_context* ctx, int32_t n, const double* mu, const double* x, const double* d,
                      const double* g, double* out) {
    if (slqpHessVecProduct(ctx, EVALHV, n, mu, d, x, out) != 0) return 1;
    for (int32_t i = 0; i < n; ++i) out[i] += g[i];
    return 0;
}

}  // namespace quarix
