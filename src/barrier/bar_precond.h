// Projection preconditioner of the trust-region CG step (cg_precond chol):
// an incomplete Cholesky factor of M = H + A_I' Sigma A_I over the barrier
// variables, with the equality-type rows treated exactly through a small
// dense Schur complement.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Whether the preconditioner serves the running algorithm.
bool preconditionerWanted(const QX_context* ctx);
// Workspace of the run (released with the work state).
void allocPreconditioner(QX_context* ctx);
void freePreconditioner(QX_context* ctx);
// Patterns of the run: 0 (the set-up has no failing kernel).
int32_t initPreconditioner(QX_context* ctx);
// Factors at the current point (nothing while the objective is switched
// off): 0. A failed dense factorisation of the Schur complement is a fatal
// exit with -600.
int32_t factorPreconditioner(QX_context* ctx);

// r (mD) := S^-1 r with the QR factors of the Schur complement (the
// minimum-norm solution when S is rank deficient): 0, or a negative status.
int32_t precondSchurSolve(QX_context* ctx, double* r);

// Whether the tangential CG runs in the preconditioned mode.
bool cgPreconditionedMode(const QX_context* ctx);
// z (nPrimal) := the preconditioned null-space operator applied to r: the
// variables, then the slack block; w2 is work of nVars doubles. A failed
// dense solve of the Schur complement is a fatal exit.
void applyPrecondProjection(QX_context* ctx, const double* r, double* z, double* w2);
// Multiplier estimates of the slack block from a residual r and its
// preconditioned projection z.
void precondSlackMultipliers(const QX_context* ctx, const double* r, const double* z, double* lambdaEst);

}  // namespace quarix
