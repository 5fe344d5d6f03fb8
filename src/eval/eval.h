// Evaluation layer: what other subsystems may call.
#pragma once

#include <cstdint>

struct QX_context;

struct QX_callback;

namespace quarix {

// ---- Value evaluations ------------------------------------------------------
// Results of the value evaluations: 0; -502 an evaluation error at the point
// (evalOk 0, return code and solve status untouched: the caller decides);
// -504 stop (solve status 5); -401/-411 a driver's time limit (status 5);
// -402/-412 the evaluation limit maxfevals (return code only); any other
// negative value a callback failure (status 5, return code -500).
//
// The values of a least-squares model are its residuals (in c, numRsds
// entries) and obj = 1/2 sum r^2; otherwise obj and numCons constraint
// values. creatorUserPtr is the context's creation user data.
int callbackForFC(QX_context* ctx, const double* x, double* obj, double* c, void* creatorUserPtr);
// The start point of a solve, on the context's own arrays: the values (when
// withValues is set) and then the first derivatives. 0 and *statusWord = 2 on
// success; -2 when the values met an evaluation error; -1 on any other
// failure.
int callbackEvalFCGAatX0(QX_context* ctx, int32_t* statusWord, int withValues);
// The values of one callback record alone (no structured parts), added by the
// record's index lists into obj and c, which start at 0.
int callbackForFinDiffFC(QX_context* ctx, QX_callback* cb, const double* x, double* obj, double* c);
// Adds the objective constant, the constraint constants and the linear,
// quadratic and L2-norm parts of a model that is not least squares. 0.
int addStructuredValues(QX_context* ctx, const double* x, double* obj, double* c);

// ---- First and second derivatives ----------------------------------------------
// The incumbent buffers that the active-set method hands to the finite
// differences of a mixed-integer solve; null everywhere else.
struct FdIncumbent {
    double* bestX;    // numVars
    double* bestObj;  // one value
    double* bestC;    // numCons
};
// Objective gradient and Jacobian (least squares: residual Jacobian into jac,
// objGrad left to the caller) from the user's derivative callbacks and the
// linear and quadratic structure. 1, or 0 after a failure (every failure ends
// the solve: return code -502 or -500, status 5).
int callbackForGA(QX_context* ctx, const double* x, double* objGrad, double* jac, void* creatorUserPtr);
// callbackForGA, then the finite differences of the records that need them,
// then for least squares objGrad = J'r (c holds the values at x). 0 or -1.
int evalGradients(QX_context* ctx, const double* x, double* obj, double* c, double* objGrad, double* jac,
                  const FdIncumbent* incumbent, void* creatorUserPtr);
// callbackForFC, then callbackForGA (no finite differences); least squares:
// objGrad = J'r. 1, or 0 after a failure.
int evalValuesAndGrads(QX_context* ctx, const double* x, double* obj, double* c, double* objGrad, double* jac,
                       void* creatorUserPtr);
// Hessian of the Lagrangian (EVALH, EVALH_NO_F into hess) or its product
// with the vector that hessVector holds on entry (EVALHV, EVALHV_NO_F), or
// the Gauss-Newton Hessian under hessopt 7. lambda: numCons + numVars
// multipliers (scaled in place and restored for a feasibility pump). 1, also
// when the Hessian option keeps nothing to evaluate; 0 after a failure.
int callbackForH(QX_context* ctx, int evalType, const double* x, double* lambda, double* hess, double* hessVector,
                 void* creatorUserPtr);

// Calls the new-point callback with the current point and multipliers: 1 to
// go on, 0 to stop (return code set).
int callNewpointCallback(QX_context* ctx, const double* x, const double* lambda);

// ---- Gauss-Newton Hessian ---------------------------------------------------------
// Builds the row-compressed residual Jacobian and the pattern of the upper
// triangle of J'J, which becomes the context's Hessian pattern, when the
// Hessian option in use is 7. *flagOut := 1 when the algorithm works with
// products instead (no matrix). 0, or the kernels' status: 1 out of memory,
// -1 another failure.
int setupGaussNewtonHessian(QX_context* ctx, int32_t* flagOut);
// Releases the Gauss-Newton Hessian data of a least-squares context.
void freeGaussNewtonHessian(QX_context* ctx);
// hess := the upper triangle of J'J for the current residual-Jacobian values,
// in the pattern the set-up built. 0, or the product's status.
int gaussNewtonValues(QX_context* ctx, double* hess);

// ---- Finite differences -----------------------------------------------------------
// The step of variable j at x: forward when forward is set, else the central
// step, positive for direction 1 and negative otherwise. cb may be null.
double fdStepSize(QX_context* ctx, const QX_callback* cb, int j, const double* x, int direction, int forward);
// Adds the finite-difference first derivatives of one record at x into
// objGrad and jac (least squares: the residual-Jacobian values in jac). 1, or
// 0 after a failure (return code and solve status set).
int computeFinDiffGACallback(QX_context* ctx, QX_callback* cb, const double* x, double* objGrad, double* jac,
                             const FdIncumbent* incumbent, void* creatorUserPtr);
// *hOut := 1e-7 (1 + ||x||) and xOut := x + h v (n entries).
void fdStepFromNorm(QX_context* ctx, int n, const double* x, const double* v, double* xOut, double* hOut);

// ---- Derivative checker -------------------------------------------------------------
// Compares the user's derivatives with finite differences at x (null: a
// generated point) and the multipliers lambda (null or none given: generated)
// as derivcheck asks. type 1 forward, else central differences. 0 all within
// the tolerances; 1 a first-derivative element, 2 a second-derivative
// element, 3 both outside them; a negative code when an evaluation failed.
int derivativeCheck(QX_context* ctx, const double* x, const double* lambda, int type, void* creatorUserPtr,
                    double absTol, double relTol);
// The solve entries' use of the check: 0 to go on; -523 after a failed check
// and -524 after a finished one with derivcheck_terminate 2, each with its
// EXIT line and as the return code.
int derivativeCheckAtSolveStart(QX_context* ctx, const double* x, const double* lambda, void* creatorUserPtr);

// ---- Context data ---------------------------------------------------------------------
// The finite-difference accuracy at the start of every solve.
void resetFiniteDiffAccuracy(QX_context* ctx);
// Releases every array of the evaluation layer: its part of the release of
// the solver state (context/state_release.h).
void releaseEvalState(QX_context* ctx);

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

// ---- Analyses that prepare a solve ------------------------------------------
namespace quarix {

// Convexity of the symmetric matrix of nnz terms (values[k] at (index1[k],
// index2[k]) and mirrored), negated when negate is 1 (concavity), shifted by
// 1e-8 on the diagonal: 1 when it has no negative eigenvalue, else 0 (also
// after a failed PARDISO factorisation, with a warning). rowStarts may be
// null. usedMarks and absentBefore: n ints of scratch. The terms are not
// changed.
int detectConvexity(QX_context* ctx, int negate, int n, int64_t nnz, const double* values, const int64_t* rowStarts,
                    const int32_t* index1, const int32_t* index2, int32_t* usedMarks, int32_t* absentBefore);
// Whether the quadratic parts of the current problem are convex: 1 when
// every part examined is. *verdict is 0 when the answer is a proof of
// non-convexity (or the problem is not of a quadratic class), 1 otherwise.
// force 1 examines every quadratic constraint (filling conConvexity) even
// when the objective is not convex or not quadratic.
int convexityCheck(QX_context* ctx, int force, int* verdict);

// Start point of a non-convex quadratic model from an auxiliary model
// solved on a child context, under the strategy inUse.ncvx_qcqp_init: 1 when
// xOut (numVars) was overwritten, 0 when it was left as it was.
int computeBilinearStartPoint(QX_context* ctx, double* xOut);

// Estimates objRelErrBound (and, with findiff_estnoise 2, curvatureFactor)
// from objective values along a random direction through x: 1 a noise level
// was found, 0 not, -1 the values varied too much even at the smallest step.
// *evalsUsed: the whole-model evaluations it cost.
int estimateRelativeError(QX_context* ctx, const double* x, int* evalsUsed);
// 1 when the optimality error is explained by the error of the forward
// finite-difference gradient (the caller then stops with return code 0).
int terminateOnFDError(QX_context* ctx, double targetTol, double lowLimit);
// Fills fdErrBound: 0, 1 for a failed plausibility test, or the negative
// code of a failed evaluation.
int computeFDErrorBounds(QX_context* ctx);
// Adds every record's contribution to fdErrBound[j]; results as above.
int fdErrorBoundForVariable(QX_context* ctx, const double* point, const double* multipliers,
                            const double* baseValues, int j, int numRecords);

// ---- Crossover set-up (active-set solver-space fields) ---------------------
// Marks the initial working set from the barrier solution.
void crossoverInit(QX_context* ctx);
// The largest safe step to the inactive items and bounds (*step) and the
// initial trust-region radius (*radius).
void crossoverMaxStep(QX_context* ctx, double* radius, double* step);

// ---- Complementarity pairs in the solver space ------------------------------
double complementarityResidual(const QX_context* ctx, const double* x);
double complementarityViolation(QX_context* ctx, const double* x);
// Multiplier estimates of the pairs (the last pairs entries of lambda's
// asNumRows rows) and their terms added into g; returns max |g|.
double complementarityMultipliers(QX_context* ctx, const double* x, double* lambda, double* g);
double complementarityError(QX_context* ctx, const double* x, const double* lambda);
void updateComplementarityPenalty(QX_context* ctx, const double* x);
int mapComplementarityHessianEntries(QX_context* ctx);
void addComplementarityKKTEntries(QX_context* ctx);
void addComplementarityHessVec(QX_context* ctx, const double* v, double* w);

}  // namespace quarix
