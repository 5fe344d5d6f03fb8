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
// ---- Legacy callback registrations ----------------------------------------
// The pairs of legacy value and derivative registrations a reader tests: the
// legacy solve tests all five, the mixed-integer solve and the legacy
// first-derivative check only the func/grad pairs of the two forms.
enum class LegacyPairs { kAllFive, kFuncGradOnly };
// A pair whose value and derivative fields are both set.
bool legacyDerivPairComplete(const QX_context* ctx, LegacyPairs which);
// Some value field of the tested pairs is set.
bool legacyValueCallbackSet(const QX_context* ctx, LegacyPairs which);
// Some of the four func/grad fields is set (complete pair or not).
bool legacyFuncGradAnySet(const QX_context* ctx);
// The rule of the solve entries when derivcheck is not 0: 1 to run the
// derivative check, 0 to go on without it (after the warning that says why).
// 0 without a message when derivcheck is 0.
int legacyDerivCheckWanted(QX_context* ctx, LegacyPairs which);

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
