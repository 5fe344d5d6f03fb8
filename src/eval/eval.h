// Evaluation layer: what other subsystems may call.
#pragma once

struct QX_context;

namespace quarix {

// Releases the Gauss-Newton Hessian data of a least-squares context.
void freeGaussNewtonHessian(QX_context* ctx);

// Calls the new-point callback with the current point and multipliers: 1 to
// go on, 0 to stop (return code set).
int callNewpointCallback(QX_context* ctx, const double* x, const double* lambda);

}  // namespace quarix
