// The evaluation layer's data in the context: the finite-difference
// accuracy at the start of a solve and the release of its arrays.
#include "context/context.h"
#include "context/qxlUtils.h"
#include "context/state_release.h"
#include "eval/deriv_check.h"
#include "eval/eval_internal.h"

namespace quarix {

void resetFiniteDiffAccuracy(QX_context* ctx) {
    QxEvalFields& e = ctx->eval;
    e.fdErrEnabled = 0;
    e.objRelErrBound = kMachineEps;
    e.curvatureFactor = 1.0;
}

void releaseEvalState(QX_context* ctx) {
    QxEvalFields& e = ctx->eval;
    freeGaussNewtonHessian(ctx);
    freeDoubleArray(&e.findiffRelStepSizes);
    dcheck::freeCheckArrays(ctx);
    e.checkState = 0;
    freeIntArray(&e.conConvexity);
}

}  // namespace quarix
