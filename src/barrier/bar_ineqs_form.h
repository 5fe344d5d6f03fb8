// Form ineqs of the barrier linear systems: short inequality rows and all
// bound rows are folded into the variable block as J_e' D J_e. The pattern
// is chosen once per run; the weights and values are renewed per assembly.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Chooses the eliminated rows and builds the patterns of elimJac and
// elimProd (and of the KKT's merged variable rows). Replaces any earlier
// elimination of the same context.
void elimRowsPattern(QX_context* ctx);
void freeEliminatedRows(QX_context* ctx);
// Builds the elimination when the current run has none yet.
void ensureEliminatedRows(QX_context* ctx);

// Weights of the eliminated rows into diagOut (indexed by row - nEq, as
// elimDiag is) and elimWeight: lambda/s for the KKT values, 1/s^2 for the
// augmented system; a non-positive ratio gives 1e20. Then the values of
// elimProd = upper triangle of elimJac' diag(weight) elimJac.
void eliminatedRowProduct(QX_context* ctx, bool augValues, double* diagOut);

// Condensation of the row part: b holds [variables; all rows] on entry (the
// slack terms already added); the eliminated rows' entries go to elimRhs
// (row - nEq; 0 for kept rows), the variable part gains
// elimJac' (elimRhs . diag) and the kept rows move down to their places.
void condenseEliminatedRhs(QX_context* ctx, double* b, double* elimRhs, const double* diag);
// Back: the kept rows move up to their row positions, each eliminated row
// gets diag * (elimJac dx - elimRhs).
void expandEliminatedRows(QX_context* ctx, double* z, const double* elimRhs, const double* diag);

}  // namespace quarix
