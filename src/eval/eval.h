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
// Room callbackForFC needs in c, and for the constraints beside it: at least 1.
int64_t fcValueRoom(const QX_context* ctx);
// Room the derivative evaluations need in their Jacobian array: at least 1.
int64_t fcJacRoom(const QX_context* ctx);
// The start point of a solve, on the context's own arrays: the values (when
// withValues is set) and then the first derivatives. 0 and *statusWord = 2 on
// success; -2 when the values met an evaluation error; -1 on any other
// failure.
int callbackEvalFCGAatX0(QX_context* ctx, int32_t* statusWord, int withValues);

// ---- First and second derivatives ----------------------------------------------
// The incumbent buffers that the active-set method hands to the finite
// differences of a mixed-integer solve; null everywhere else.
struct FdIncumbent {
    double* bestX;    // numVars
    double* bestObj;  // one value
    double* bestC;    // numCons
};
// callbackForGA, then the finite differences of the records that need them,
// then for least squares objGrad = J'r (c holds the values at x). 0 or -1.
int evalGradients(QX_context* ctx, const double* x, double* obj, double* c, double* objGrad, double* jac,
                  const FdIncumbent* incumbent, void* creatorUserPtr);
// Values, then first derivatives (user callbacks, or finite differences by
// gradopt) at the user-space point x, for a generator that evaluates a
// model outside a solve: nonzero on success, 0 when an evaluation failed
// (the cause in the context's return code).
int evalGradOrFD(QX_context* ctx, const double* x, double* obj, double* c, double* objGrad, double* jac);
// Hessian of the Lagrangian (EVALH, EVALH_NO_F into hess) or its product
// with the vector that hessVector holds on entry (EVALHV, EVALHV_NO_F), or
// the Gauss-Newton Hessian under hessopt 7. lambda: numCons + numVars
// multipliers (scaled in place and restored for a feasibility pump). 1, also
// when the Hessian option keeps nothing to evaluate; 0 after a failure.
int callbackForH(QX_context* ctx, int evalType, const double* x, double* lambda, double* hess, double* hessVector,
                 void* creatorUserPtr);
// Whether callbackForH's EVALH matrix is the quadratic structure's
// objective terms alone (no user callbacks, no constraint terms, no pump
// scaling), the same at every point and for all multipliers.
bool structuredHessianConstant(const QX_context* ctx);
// Whether callbackForH, given the creator's user data, leaves its
// multipliers bit for bit as they were (all but a feasibility pump's).
bool hessianKeepsMultipliers(const QX_context* ctx, void* creatorUserPtr);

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

// ---- Finite differences -----------------------------------------------------------
// *hOut := 1e-7 (1 + ||x||) and xOut := x + h v (n entries).
void fdStepFromNorm(QX_context* ctx, int n, const double* x, const double* v, double* xOut, double* hOut);

// ---- Derivative checker -------------------------------------------------------------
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

// v_j := (v_j - c_j) / d_j, each part only when its array is given.
void scaleVector(QX_context* ctx, int64_t n, const double* d, const double* c, double* v);
// v_j := v_j d_j + c_j, each part only when its array is given.
void unscaleVector(QX_context* ctx, int64_t n, const double* d, const double* c, double* v);
// Shifts and divides every finite bound (strictly inside +-bndrange).
void shiftBounds(QX_context* ctx, int64_t n, const double* d, const double* c, double* lo, double* up);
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

// Whether the quadratic parts of the current problem are convex: 1 when
// every part examined is. *verdict is 0 when the answer is a proof of
// non-convexity (or the problem is not of a quadratic class), 1 otherwise.
// force 1 examines every quadratic constraint (filling conConvexity) even
// when the objective is not convex or not quadratic.
int convexityCheck(QX_context* ctx, int force, int* verdict);
// 1 when the quadratic terms of model constraint con make it convex on its
// finite side (a finite lower bound asks for a concave form); 0 when they do
// not, or when it has no quadratic term.
int quadraticConstraintConvex(QX_context* ctx, int32_t con);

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

// The largest violation of the model's complementarity pairs at a point of
// the user's variables, the smaller value of each pair (0 without pairs). A
// point made without a solve (a rounding, a heuristic's guess) is feasible
// only with this within the feasibility tolerance too.
double modelPairViolation(const QX_context* ctx, const double* x);

// ---- Complementarity pairs in the solver space ------------------------------
double complementarityResidual(const QX_context* ctx, const double* x);
double complementarityViolation(QX_context* ctx, const double* x);
void updateComplementarityPenalty(QX_context* ctx, const double* x);
// Per pair the Hessian-block position of its product term (compHessPos) and
// per Hessian entry its pair (hessEntryComp); once per barrier run.
int mapComplementarityHessianEntries(QX_context* ctx);
// The pair terms' share of a Hessian-vector product: w += (weight) P v.
void addComplementarityHessVec(QX_context* ctx, const double* v, double* w);
void addComplementarityKKTEntries(QX_context* ctx);

}  // namespace quarix
