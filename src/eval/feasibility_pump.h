// The objective of a feasibility-pump sub-solve (creator kinds 8 and 9):
// the distance of the binary variables to the rounded point and the sum of
// the pump's slack variables replace the model's objective in the values,
// the gradient and the Hessian.
#pragma once

#include "minlp/minlp.h"

struct QX_context;

namespace quarix {
namespace pump {

// The pump's record of a feasibility-pump context, else null.
const MINLPsubproblem* subproblem(const QX_context* ctx, void* creatorUserPtr);

// obj := the pump's objective at x (left as it is unless the record asks for
// the distance or the slack objective).
void objective(const QX_context* ctx, const MINLPsubproblem* sub, const double* x, double* obj);
// objGrad := the gradient of that objective (left as it is likewise).
void gradient(const QX_context* ctx, const MINLPsubproblem* sub, double* objGrad);

// The pump's Hessian is the constraint part alone: the multipliers of the
// original model's constraints are scaled up by 1e20 before the Hessian
// callbacks run (so that the objective's part becomes negligible) and the
// result is scaled back afterwards; it is 0 when no non-linear constraint
// has a multiplier.
bool hessianScalingApplies(const MINLPsubproblem* sub, double sigma);
void scaleMultipliersUp(const MINLPsubproblem* sub, double* lambda);
void scaleHessianBack(const QX_context* ctx, const MINLPsubproblem* sub, int evalType, double* lambda, double* hess,
                      double* hessVector);

}  // namespace pump
}  // namespace quarix
