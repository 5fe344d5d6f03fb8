// Evaluation layer: what other subsystems may call.
#pragma once

struct QX_context;

namespace quarix {

// Releases the Gauss-Newton Hessian data of a least-squares context.
void freeGaussNewtonHessian(QX_context* ctx);

}  // namespace quarix
