// Evaluation layer: what other subsystems may call.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Releases the Gauss-Newton Hessian data of a least-squares context.
void freeGaussNewtonHessian(QX_context* ctx);

// Calls the new-point callback with the current point and multipliers: 1 to
// go on, 0 to stop (return code set).
int callNewpointCallback(QX_context* ctx, const double* x, const double* lambda);
// ---- Complementarity pairs ------------------------------------------------
// Grows the partner list, when it exists, from oldN to newN variables (new
// variables are in no pair).
void growComplementarityPartners(QX_context* ctx, int64_t oldN, int64_t newN);
// Releases the pair store and the per-pair data.
void freeComplementarityStore(QX_context* ctx);
// Raises negative lower bounds of paired variables to 0 (in xLoBnds) and
// reports a pair whose two variables must both be strictly positive.
// 1 consistent, 0 infeasible (bounds raised for earlier pairs stay raised).
int checkComplementarityBounds(QX_context* ctx, double* xLoBnds);

}  // namespace quarix
