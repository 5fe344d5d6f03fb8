// Problem blocks of the Hessian-vector product for the Hessian options that
// have no stored matrix: finite differences of gradients, the user's
// products and the limited-memory matrix; and the quasi-Newton update that
// evalHessian runs for bfgs, sr1 and lbfgs. Each product writes out[0..n)
// and returns 0, or 1 after a failure (return code and status set).
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Shared with evalHessian: the solver-space multipliers of the barrier rows,
// and whether the elastic weight scales the objective's curvature.
void toSolverMultipliers(QX_context* ctx, const double* lambda);
bool elasticWeighting(const QX_context* ctx);

int32_t finiteDifferenceHessVec(QX_context* ctx, int32_t n, const double* x, const double* lambda,
                                const double* v, double* out);
// 0; 1 when the callback failed; 2 when a product entry is not finite (the
// caller completes the product and then reports the failure).
int32_t userHessVec(QX_context* ctx, int32_t n, const double* x, const double* lambda, const double* v,
                    double* out);
// J'(J v) with the residual Jacobian of a least-squares model, without
// forming J'J: 0, or 1 when the Gauss-Newton set-up is missing.
int32_t gaussNewtonHessVec(QX_context* ctx, int32_t n, const double* x, const double* v, double* out);
void lbfgsHessVec(QX_context* ctx, int32_t n, const double* v, double* out);
void quasiNewtonUpdate(QX_context* ctx);
// What the barrier hands the quasi-Newton update at its current point.
struct QnUpdateInput;
QnUpdateInput quasiNewtonInput(const QX_context* ctx);

}  // namespace quarix
