// The proximal term of the feasibility run: rho/2 * ||sigma (x - centre)||^2
// (scalarprox) or rho/2 * (x - centre)' D (x - centre) (diagprox) over the
// problem variables. The evaluations add its value and gradient; here are
// its Hessian pieces.
#include "barrier/bar_modes.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// The term exists only while the feasibility problem is solved, so that the
// Hessian matches the function the evaluations minimise.
bool proximalActive(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t kind = ctx->opt.bar_switchobj;
    if (!b.modes.objSwitchedOff || b.modes.barrierMode != kBarModeFeasibility) return false;
    if (kind == kSwitchobjDiagProx) return b.modes.proxDiag != nullptr;
    return kind == kSwitchobjScalarProx;
}

}  // namespace

void diagMatVec(QX_context* /*ctx*/, int32_t k, const double* a, const double* x, double* y, double alpha,
                double beta) {
    // beta 0 overwrites y, whatever it held.
    for (int32_t i = 0; i < k; ++i) y[i] = alpha * a[i] * x[i] + (beta == 0.0 ? 0.0 : beta * y[i]);
}

void addProximalDiagonal(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t h = ctx->inUse.hessopt;
    const int32_t n = ctx->pre.numVarsSolver;
    if (!(h == kHessExact || h == kHessGaussNewton) || n < 1 || !proximalActive(ctx)) return;
    if (b.lsys.kkt.values == nullptr || b.lsys.kkt.diagPos == nullptr) return;
    const bool diag = ctx->opt.bar_switchobj == kSwitchobjDiagProx;
    const double scalar = b.modes.proxWeight * b.modes.proxScale * b.modes.proxScale;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t pos = b.lsys.kkt.diagPos[i];
        if (pos < 0) continue;  // no diagonal entry in the pattern
        b.lsys.kkt.values[pos] += diag ? (b.modes.proxDiag != nullptr ? b.modes.proxWeight * b.modes.proxDiag[i] : 0.0) : scalar;
    }
}

void addProximalHessVec(QX_context* ctx, const double* x, double* y) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t h = ctx->inUse.hessopt;
    const int32_t n = ctx->pre.numVarsSolver;
    if (!(h == kHessExact || h == kHessProduct || h == kHessGaussNewton) || !proximalActive(ctx)) return;
    if (ctx->opt.bar_switchobj == kSwitchobjDiagProx) {
        diagMatVec(ctx, n, b.modes.proxDiag, x, y, b.modes.proxWeight, 1.0);
        return;
    }
    const double scalar = b.modes.proxScale * b.modes.proxScale * b.modes.proxWeight;
    for (int32_t j = 0; j < n; ++j) y[j] += scalar * x[j];
}

}  // namespace quarix
