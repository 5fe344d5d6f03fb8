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

// ---- Scaling and maximisation signs ---------------------------------------
namespace quarix {

// The solver-space arrays that scaling and the sign changes work on. Any
// pointer may be null (that part is skipped). Jacobian rows and columns and
// Hessian rows and columns are solver indices.
struct QxScaleView {
    int32_t numVars;          // nS
    int32_t numCons;          // mS
    double* objective;        // one value
    double* x;
    double* c;
    double* cLoBnds;
    double* cUpBnds;
    double* xLoBnds;
    double* xUpBnds;
    double* grad;             // nS
    int64_t jacNnz;
    double* jac;
    const int32_t* jacRows;
    const int32_t* jacCols;
    int64_t hessNnz;
    double* hess;
    const int32_t* hessRows;
    const int32_t* hessCols;
    double* hessVector;       // nS (Hessian-vector product)
    double* lambda;           // mS row multipliers, then nS bound ones
    const double* xFactors;   // d (nS) or null
    const double* xCenters;   // c (nS) or null
    const double* cFactors;   // user row factors (mS) or null
    int64_t rsdJacNnz;        // residual Jacobian in CSR form (solver columns)
    double* rsdJac;
    const int64_t* rsdJacCols;
};

// Factor for a largest absolute value a: 1 for a < 2^-51, else
// max(1e-8, min(1, 100 / a)).
double scaleFactorRule(double a);
// v_j := (v_j - c_j) / d_j, each part only when its array is given.
void scaleVector(QX_context* ctx, int64_t n, const double* d, const double* c, double* v);
// v_j := v_j d_j + c_j, each part only when its array is given.
void unscaleVector(QX_context* ctx, int64_t n, const double* d, const double* c, double* v);
// Shifts and divides every finite bound (strictly inside +-bndrange).
void shiftBounds(QX_context* ctx, int64_t n, const double* d, const double* c, double* lo, double* up);
// hess_k := d_row d_col hess_k (when d is given), then s0 hess_k when
// rowScale is given and s0 differs from 1 by at least 2^-52.
void scaleHessianEntries(QX_context* ctx, const double* d, int32_t mS, const double* rowScale, int64_t nnzH,
                         double* hess, const int32_t* rows, const int32_t* cols);
// Computes the row and objective factors into rowScale (mS + 1) when
// ctx->pre.scalingDone is 0, then scales the values of v in place for the
// evaluation request code. Nothing when the option scale is 0.
void computeScaling(QX_context* ctx, double* rowScale, const QxScaleView& v, int request);
// Undoes the point and multiplier scaling of v in place.
void unscaleSolution(QX_context* ctx, const double* rowScale, const QxScaleView& v);
// The sign changes of a maximisation on the way in.
void negateForMaximize(QX_context* ctx, const QxScaleView& v, int request);
// The sign change of the multipliers on the way out.
void negateMultipliersForMaximize(QX_context* ctx, const QxScaleView& v);

}  // namespace quarix
