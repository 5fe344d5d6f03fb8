// Evaluation layer: what only its own files (and tests) call.
#pragma once

#include "eval/eval.h"

namespace quarix {

// The values of one callback record alone (no structured parts), added by the
// record's index lists into obj and c, which start at 0.
int callbackForFinDiffFC(QX_context* ctx, QX_callback* cb, const double* x, double* obj, double* c);

// Adds the objective constant, the constraint constants and the linear,
// quadratic and L2-norm parts of a model that is not least squares. 0.
int addStructuredValues(QX_context* ctx, const double* x, double* obj, double* c);

// Objective gradient and Jacobian (least squares: residual Jacobian into jac,
// objGrad left to the caller) from the user's derivative callbacks and the
// linear and quadratic structure. 1, or 0 after a failure (every failure ends
// the solve: return code -502 or -500, status 5).
int callbackForGA(QX_context* ctx, const double* x, double* objGrad, double* jac, void* creatorUserPtr);

// callbackForFC, then callbackForGA (no finite differences); least squares:
// objGrad = J'r. 1, or 0 after a failure.
int evalValuesAndGrads(QX_context* ctx, const double* x, double* obj, double* c, double* objGrad, double* jac,
                       void* creatorUserPtr);

// Releases the Gauss-Newton Hessian data of a least-squares context.
void freeGaussNewtonHessian(QX_context* ctx);

// hess := the upper triangle of J'J for the current residual-Jacobian values,
// in the pattern the set-up built. 0, or the product's status.
int gaussNewtonValues(QX_context* ctx, double* hess);

// The step of variable j at x: forward when forward is set, else the central
// step, positive for direction 1 and negative otherwise. cb may be null.
double fdStepSize(QX_context* ctx, const QX_callback* cb, int j, const double* x, int direction, int forward);

// Adds the finite-difference first derivatives of one record at x into
// objGrad and jac (least squares: the residual-Jacobian values in jac). 1, or
// 0 after a failure (return code and solve status set).
int computeFinDiffGACallback(QX_context* ctx, QX_callback* cb, const double* x, double* objGrad, double* jac,
                             const FdIncumbent* incumbent, void* creatorUserPtr);

// Compares the user's derivatives with finite differences at x (null: a
// generated point) and the multipliers lambda (null or none given: generated)
// as derivcheck asks. type 1 forward, else central differences. 0 all within
// the tolerances; 1 a first-derivative element, 2 a second-derivative
// element, 3 both outside them; a negative code when an evaluation failed.
int derivativeCheck(QX_context* ctx, const double* x, const double* lambda, int type, void* creatorUserPtr,
                    double absTol, double relTol);

// A pair whose value and derivative fields are both set.
bool legacyDerivPairComplete(const QX_context* ctx, LegacyPairs which);

// Some value field of the tested pairs is set.
bool legacyValueCallbackSet(const QX_context* ctx, LegacyPairs which);

// Some of the four func/grad fields is set (complete pair or not).
bool legacyFuncGradAnySet(const QX_context* ctx);

// Factor for a largest absolute value a: 1 for a < 2^-51, else
// max(1e-8, min(1, 100 / a)).
double scaleFactorRule(double a);

// hess_k := d_row d_col hess_k (when d is given), then s0 hess_k when
// rowScale is given and s0 differs from 1 by at least 2^-52.
void scaleHessianEntries(QX_context* ctx, const double* d, int32_t mS, const double* rowScale, int64_t nnzH,
                         double* hess, const int32_t* rows, const int32_t* cols);

// Convexity of the symmetric matrix of nnz terms (values[k] at (index1[k],
// index2[k]) and mirrored), negated when negate is 1 (concavity), shifted by
// 1e-8 on the diagonal: 1 when it has no negative eigenvalue, else 0 (also
// after a failed PARDISO factorisation, with a warning). rowStarts may be
// null. usedMarks and absentBefore: n ints of scratch. The terms are not
// changed.
int detectConvexity(QX_context* ctx, int negate, int n, int64_t nnz, const double* values, const int64_t* rowStarts,
                    const int32_t* index1, const int32_t* index2, int32_t* usedMarks, int32_t* absentBefore);

// Fills fdErrBound: 0, 1 for a failed plausibility test, or the negative
// code of a failed evaluation.
int computeFDErrorBounds(QX_context* ctx);

// Adds every record's contribution to fdErrBound[j]; results as above.
int fdErrorBoundForVariable(QX_context* ctx, const double* point, const double* multipliers,
                            const double* baseValues, int j, int numRecords);

// Marks the initial working set from the barrier solution.
void crossoverInit(QX_context* ctx);

// The largest safe step to the inactive items and bounds (*step) and the
// initial trust-region radius (*radius).
void crossoverMaxStep(QX_context* ctx, double* radius, double* step);

// Multiplier estimates of the pairs (the last pairs entries of lambda's
// asNumRows rows) and their terms added into g; returns max |g|.
double complementarityMultipliers(QX_context* ctx, const double* x, double* lambda, double* g);

double complementarityError(QX_context* ctx, const double* x, const double* lambda);


}  // namespace quarix
