// Gauss-Newton Hessian of least-squares models.
#include "context/context.h"
#include "eval/eval.h"

namespace quarix {

void freeGaussNewtonHessian(QX_context* /*ctx*/) {}

}  // namespace quarix
