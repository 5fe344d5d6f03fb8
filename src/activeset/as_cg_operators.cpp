// The operators that the projected conjugate gradient of the EQP step takes
// from the active-set method: Hessian-vector products of the Lagrangian and
// solves with the factored augmented system.
#include <algorithm>
#include <cmath>
#include <vector>

#include "activeset/as_linalg.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

namespace {

int hessTimes(QX_context* ctx, void* data, const double* p, double* hp) {
    const AsCgData* d = static_cast<const AsCgData*>(data);
    return slqpHessVecProduct(ctx, EVALHV, d->n, d->mu, p, d->x, hp);
}

// The dense QR road keeps no augmented factor: the projection solves the
// normal equations (A A' + delta I) x2 = A b1 - b2 of the working set by
// Gaussian elimination with partial pivoting (a dependent row gets a zero
// multiplier), and x1 = b1 - A' x2.
void denseAugSolve(QX_context* ctx, const double* b1, const double* b2, double* x1, double* x2) {
    const QxAsLinsys& ls = ctx->as.linsys;
    const int32_t n = ls.n, mW = ls.mW;
    std::copy(b1, b1 + n, x1);
    if (mW == 0) return;
    const size_t mm = static_cast<size_t>(mW);
    std::vector<double> a(mm * static_cast<size_t>(n), 0.0), M(mm * mm, 0.0), y(mm, 0.0);
    for (int64_t e = 0; e < ls.nnzW; ++e)
        a[static_cast<size_t>(ls.wRows[e] - 1) * n + (ls.wVars[e] - 1)] += ls.wValues[e];
    double scale = 0.0;
    for (size_t i = 0; i < mm; ++i) {
        for (size_t k = 0; k < mm; ++k) {
            double sum = 0.0;
            for (int32_t j = 0; j < n; ++j) sum += a[i * n + j] * a[k * n + j];
            M[i * mm + k] = sum;
        }
        M[i * mm + i] += ls.delta;
        scale = std::max(scale, std::fabs(M[i * mm + i]));
        double sum = 0.0;
        for (int32_t j = 0; j < n; ++j) sum += a[i * n + j] * b1[j];
        y[i] = sum - b2[i];
    }
    const double tiny = 1e-14 * std::max(scale, 1.0);
    std::vector<int> dead(mm, 0);
    for (size_t c = 0; c < mm; ++c) {
        size_t piv = c;
        for (size_t r = c + 1; r < mm; ++r)
            if (std::fabs(M[r * mm + c]) > std::fabs(M[piv * mm + c])) piv = r;
        if (std::fabs(M[piv * mm + c]) <= tiny) {
            dead[c] = 1;
            continue;
        }
        if (piv != c) {
            for (size_t k = 0; k < mm; ++k) std::swap(M[c * mm + k], M[piv * mm + k]);
            std::swap(y[c], y[piv]);
        }
        for (size_t r = c + 1; r < mm; ++r) {
            const double f = M[r * mm + c] / M[c * mm + c];
            if (f == 0.0) continue;
            for (size_t k = c; k < mm; ++k) M[r * mm + k] -= f * M[c * mm + k];
            y[r] -= f * y[c];
        }
    }
    for (size_t c = mm; c-- > 0;) {
        if (dead[c]) {
            y[c] = 0.0;
            continue;
        }
        double sum = y[c];
        for (size_t k = c + 1; k < mm; ++k) sum -= M[c * mm + k] * y[k];
        y[c] = sum / M[c * mm + c];
    }
    for (size_t i = 0; i < mm; ++i) {
        x2[i] = y[i];
        for (int32_t j = 0; j < n; ++j) x1[j] -= a[i * n + j] * y[i];
    }
}

// (x1, x2) = K^-1 (b1, b2) with one solve (no refinement).
void augSolve(QX_context* ctx, void* data, const double* b1, const double* b2, double* x1, double* x2) {
    QxAsLinsys& ls = ctx->as.linsys;
    if (ls.linsolver == kLinsolverQr) {
        denseAugSolve(ctx, b1, b2, x1, x2);
        return;
    }
    const int32_t nv = ls.augVars, mW = ls.mW, dim = ls.augDim;
    if (dim > ls.cgCapacity) {
        allocDoubleArray(ctx, &ls.cgScratch, dim);
        ls.cgCapacity = dim;
    }
    double* v = ls.cgScratch;
    std::copy(b1, b1 + nv, v);
    if (mW > 0) std::copy(b2, b2 + mW, v + nv);
    slqpAugSolve(ctx, v, 0, 5);
    std::copy(v, v + nv, x1);
    if (mW > 0) std::copy(v + nv, v + nv + mW, x2);
    (void)data;
}

}  // namespace

CgOperators asCgOperators(AsCgData* data) {
    CgOperators ops{};
    ops.data = data;
    ops.hessTimes = hessTimes;
    ops.augSolve = augSolve;
    return ops;
}

}  // namespace quarix
