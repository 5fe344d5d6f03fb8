// Products and solves with the full barrier Jacobian J (nRows x nPrimal,
// zero-based coordinates) that the trust-region steps share: J v, J'y, the
// minimum-norm solution of J x = r and the projection onto the null space
// of J. The solves use the factored augmented system [I J'; J 0], or the
// dense QR factors of J' with linsolver 3.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// out (nRows) := J v.
void trJacTimes(QX_context* ctx, const double* v, double* out);
// out (nPrimal) := J'y.
void trJacTransTimes(QX_context* ctx, const double* y, double* out);
// x (nPrimal) := the minimum-norm solution of J x = r (r: nRows).
// zeroP (nPrimal, zero-filled here), lam (nRows) and aug[4] are scratch.
void trMinNormSolve(QX_context* ctx, const double* r, double* x, double* zeroP, double* lam, double* const aug[4]);
// x (nPrimal) := the projection of r (nPrimal) onto the null space of J.
// zeroR (nRows, zero-filled here), lam (nRows) and aug[4] are scratch.
void trNullProject(QX_context* ctx, const double* r, double* x, double* zeroR, double* lam, double* const aug[4]);
// out (nPrimal) := H v with the barrier's Hessian at (x, lambda); 0, or 1
// when the product failed (return code set by the evaluation).
int32_t trHessTimes(QX_context* ctx, const double* v, double* out);
// ||c + J v||, with rows (nRows) as scratch.
double trResidualNorm(QX_context* ctx, const double* v, double* rows);

}  // namespace quarix
