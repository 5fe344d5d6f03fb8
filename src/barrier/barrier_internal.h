// Barrier methods: what only their own files (and tests) call.
#pragma once

#include <algorithm>
#include <cstdint>

#include "barrier/barrier.h"
#include "platform/linsys_ops.h"

struct QX_context;

namespace quarix {

// ---- Solves and products used by the conjugate gradient and quasi-Newton
// kernels -------------------------------------------------------------------
// Solves the factored augmented system for (rhsPrimal, rhsRows): the primal
// part goes to xOut, the row part to lamOut; full, work1..work3 are scratch.
void solveAug(QX_context* ctx, double* xOut, double* lamOut, const double* rhsPrimal,
              const double* rhsRows, double* full, double* work1, double* work2, double* work3,
              int32_t maxRefine);
// out := W v with the barrier's current Hessian model; 0, or 1 when an
// evaluation failed.
int32_t evalHessVec(QX_context* ctx, int32_t n, int32_t nSlacks, int64_t nnzH, const double* hessVal,
                    const int32_t* hessRow, const int64_t* hessRowPtr, const int32_t* hessCol,
                    const double* slackDiag, const double* x, const double* lambda, const double* v,
                    double* out);
// Overwrites the dense-row vector r with the solution of the preconditioner's
// dense QR system.
void denseQRsolve(QX_context* ctx, double* r);

// ---- Values printed by the debug rows -------------------------------------
// The debug rows' values of the current iteration (dbg.barrierDebugState).
void fillBarrierDebugState(QX_context* ctx);
double lambdaInfNorm(QX_context* ctx, const double* lambda);
double minPairMultiplier(QX_context* ctx, const double* lambda);
// Smallest, largest and average complementarity product; returns the sum.
double averageComplementarity(QX_context* ctx, const double* x, const double* lambda, int32_t capBySlack,
                              double* smallest, double* largest, double* average);
double maxSlack(QX_context* ctx, const double* slacks);
double minSlack(QX_context* ctx, const double* slacks);
double maxElasticValue(QX_context* ctx, const double* x);

// ==== Barrier-parameter rules and step lengths to the boundary ============
// Complementarity pairs are the inequality and bound slacks with the
// multipliers of their rows, plus one term per second-order cone; averages
// divide by nSlacks + coneCount. All statistics are 0 without pairs and cones.

// Plain products max(s,0)*max(lambda,0) (cones: the block inner product when
// both heads are positive). Fills smallest, largest and average; returns the
// sum, and the number of terms in *count (count may be null).
double complementarityStats(QX_context* ctx, const double* x, const double* lambda, double* smallest,
                            double* largest, double* average, int32_t* count);
// (averageComplementarity above: the same statistics; with capBySlack 0 each
// term is capped by its slack, or by the cone's primal head.)

// Candidate raised to the floor of the barrier parameter.
double muFloor(QX_context* ctx, double candidate);
// Fraction-to-the-boundary parameter for a barrier parameter v; never below 0.995.
double fractionToBoundary(QX_context* ctx, double v);
// mu from the KKT residual at a convex start point (uses w1 as scratch).
void initMuFromKktResidual(QX_context* ctx);
// Main-loop update of mu, muPrev, muTol, muPow and tau.
void updateMu(QX_context* ctx);
// Adaptive rule on the pairs of (x, lambda), banded around muPrev;
// the new mu goes to *muOut.
void muLoqoRule(QX_context* ctx, const double* x, const double* lambda, double* muOut);
// Predictor rule from the complementarity sum s0 of the current
// point and the affine step (d, dLambda): sets muDyn (also returned) and
// gives the affine step lengths. The trial point is built in xTrial and
// lambdaTrial.
double muPredictorRule(QX_context* ctx, double s0, const double* d, const double* dLambda, double* alphaPOut,
                       double* alphaDOut);

// Fraction-to-the-boundary step lengths of the direction (d, dLambda) at
// (x, lambda) with fraction tau; slackFractionOut (nSlacks, may be null)
// receives each slack's own limit capped at 1. The recorded alphaMin and
// alphaP of the work state are then lowered by the bounds of the variables
// that must stay within them (the outputs may be those very fields).
void barrierStepLengths(QX_context* ctx, const double* x, const double* d, const double* lambda,
                        const double* dLambda, double* alphaMinOut, double tau, double* alphaPOut,
                        double* alphaDOut, double* slackFractionOut);
// The recording of barrierStepLengths into the work state's fields for the
// slack limits (alphaP, alphaD) of d found elsewhere, without cones.
void recordStepLengths(QX_context* ctx, const double* d, double tau, double alphaP, double alphaD);
// The slack limits of barrierStepLengths with fraction tau > 0, taken slack
// by slack from a slack's step ds, its row's multiplier step dl and
// multiplier l: the smallest step so far (from 0) and the dual limit so far
// (from 1). The primal limit, min(1, -tau / ds) over the steps ds < 0, is
// that of the smallest step, as a correctly rounded tau / |ds| never rises
// while |ds| grows; a slack's own limit capped at 1 is 1 unless ds < -tau,
// since -tau / ds >= 1 before the rounding otherwise.
inline void lowerSlackDualLimit(double dl, double l, double tau, double& alphaD) {
    if (dl < 0.0) alphaD = std::min(alphaD, std::max(-tau * l / dl, 0.0));
}
inline void takeSlackStepLimits(double ds, double dl, double l, double tau, double& smallestStep, double& alphaD) {
    smallestStep = std::min(smallestStep, ds);
    lowerSlackDualLimit(dl, l, tau, alphaD);
}
inline double slackPrimalLimit(double smallestStep, double tau) {
    return smallestStep < 0.0 ? std::min(1.0, -tau / smallestStep) : 1.0;
}
inline double slackStepFraction(double ds, double tau) { return ds < -tau ? std::min(1.0, -tau / ds) : 1.0; }
// ==== End of the barrier-parameter and step-length block ==================

}  // namespace quarix

// ==== Linear-solver selection, back ends and factorisations ================
// The back ends serve the systems through the linear-system seam
// (platform/linsys_ops.h, whose codes ctx->bar.lsys.aug.be and ctx->bar.lsys.kkt.be
// hold).
namespace quarix {

// Chooses the back end of both systems from linsolver, the problem size and
// whether a linear-solver callback is registered (barrier initialisation).
void selectLinsolverBackends(QX_context* ctx);
// The internal back end of a system (1: the augmented one) when no callback
// serves it: hybrid gives the augmented system MA27 below 10000 variables
// plus constraints and MA57 otherwise, the KKT system MA57.
int32_t internalBackendCode(const QX_context* ctx, int32_t augSystem);

// Analyse (when needed) and factor the augmented system, regularising once
// when it is singular. 0 when the back end holds a usable factor, else the
// failing status (negative).
int32_t factoraug(QX_context* ctx);
// Release the augmented system's back-end storage and rebuild it for form.
int32_t freeAugFactor(QX_context* ctx, int32_t form);

// Analyse (when needed) and factor the KKT matrix; negExpected is the number
// of negative eigenvalues of a correctly inertial matrix. Sets kkt.negEig
// (-1 when no usable factor resulted). 0 when the back end holds a usable
// factor, else the failing status (negative).
int32_t barrierKKTfactor(QX_context* ctx, int32_t negExpected);
void freeKKTFactor(QX_context* ctx, int32_t form);

// Back-end solves in place (rhs: the system's order). A system without a
// usable factor ends the solve with -522 instead of solving.
void augBackendSolve(QX_context* ctx, double* rhs);
void kktBackendSolve(QX_context* ctx, double* rhs);

}  // namespace quarix
// ==== end of the linear-solver block ========================================

// ==== Hessian, barrier function, merit function and line search ============
namespace quarix {

// Hessian of the barrier Lagrangian at (x, lambda) for request EVALH or
// EVALH_NO_F: the solver-space Hessian values, the slack diagonal lambda*s
// into multTimesSlackOut and s/lambda into slackOverMult. 0, or 1 when the
// evaluation failed (return code and status set). Updates the quasi-Newton
// approximation for bfgs, sr1 and lbfgs; forms no matrix for the product
// options; an unresolved option is refused with -600.
int32_t evalHessian(QX_context* ctx, int32_t requestCode, const double* x, const double* lambda,
                    double* multTimesSlackOut);
// Entries per primal row of the Hessian block in the upper triangle of the
// KKT matrix and their prefix sums (startOut[0] = 0). pairHessPos may be null
// without complementarity pairs.
void hessianRowCounts(QX_context* ctx, const int32_t* hessRow, const int32_t* hessCol, const int32_t* pairFirst,
                      const int32_t* pairSecond, const int64_t* pairHessPos, const int32_t* noHessDiag,
                      int32_t* countOut, int64_t* startOut);

// Barrier function phi, extended objective fExt and gradient gradPhi at x
// from the solver-space objective value and gradient of that point.
void updatefg(QX_context* ctx, int32_t nVars, int32_t nPrimal, int32_t nRows, int32_t nSlacks, double mu,
              double objective, double* fExt, double* phi, double* gradPhi, const double* x);

// Merit function phi + nu ||c||_2 and its penalty parameter. d is the
// step, hessD the Hessian times d; stepAccepted 1 for a direct step.
// dVarsNorm, when given, gets the 2-norm of d over the variables as
// vectorNorm2 takes it.
void predictedReduction(QX_context* ctx, const double* d, double alpha, double alphaP, const double* gradPhi,
                        const double* hessD, const double* c, int32_t stepAccepted, double* dVarsNorm = nullptr);
// Merit at the trial point (phiTrial, cTrial, xTrial of the work state).
void trialMerit(QX_context* ctx);
void meritRatio(QX_context* ctx);
void flexPenaltyUpdate(QX_context* ctx);

// Line search along the step d (direct or trust-region step): 0, or -1 when
// an evaluation at a trial point failed. Acceptance sets iterOutcome 1 and
// barrierTask 12.
int32_t barrierLineSearch(QX_context* ctx);
int32_t backtrackLineSearch(QX_context* ctx);
int32_t wolfeLineSearch(QX_context* ctx);

}  // namespace quarix
// ==== end of the Hessian, merit and line-search block =======================
// ==== Augmented and primal-dual KKT systems: layout, values, solves =========
namespace quarix {

// 1-based (row, column) of every entry, in the order the value assembly
// visits them (the index builder's pattern).
void kktPattern(QX_context* ctx, int32_t* rows, int32_t* cols);
void augPattern(QX_context* ctx, int32_t* rows, int32_t* cols);
// Write every value; recomputeReg 0 keeps the last regularisation.
void updateKKTmatrix(QX_context* ctx, int32_t recomputeReg);
void updateAugMatrix(QX_context* ctx);
// Before a trust-region step: leave form bounds when it proved inaccurate,
// then assemble and factor the augmented system.
void updateAugSystem(QX_context* ctx);

// Pieces of the two solves.
// rhsSlacks: the slack part (nSlacks + coneDim) of the right-hand side as
// the caller passed it.
void expandKktSolution(QX_context* ctx, double* scratch, const double* rhsSlacks, double* z);
void condenseAugRhs(QX_context* ctx, const double* rhsPrimal, const double* rhsRows, double* out);
void expandAugSolution(QX_context* ctx, const double* z, const double* rhsPrimal, double* xOut, double* lamOut);
// The real solves behind solveAug and barrierKKTsolve.
void barrierKKTsolveDirect(QX_context* ctx, double* xOut, double* lambdaOut, double* rhs, double* work1,
                           double* work2, double* work3, int32_t maxRefine, int32_t skipCompact);
// barrierKKTsolveDirect (maxRefine 0) for a caller that adds the solution to
// a base and does not read rhs again: base + solution straight into the
// trial (which may be the base). False, with nothing done, off its road.
// With rowsZero the rows' part of rhs counts as zeros and is not read.
// limits, when given, takes the trial's slack limits with its fraction tau
// as barrierStepLengths finds them from the multipliers lambda (taken says
// whether the layout of the slacks' rows let the solve find them).
// With fraction given the solve also takes the limits with fraction
// finalTau into (finalAlphaP, finalAlphaD) and each slack's own limit capped
// at 1 into fraction (nSlacks), as barrierStepLengths with slackFractionOut.
struct TrialStepLimits {
    const double* lambda;
    double tau;
    double alphaP, alphaD;
    bool taken;
    double* fraction = nullptr;
    double finalTau = 1.0;
    double finalAlphaP = 1.0, finalAlphaD = 1.0;
};
bool barrierKKTsolveOnto(QX_context* ctx, const double* basePrimal, const double* baseRows, double* trialPrimal,
                         double* trialRows, double* rhs, double* work1, double* work2, double* work3,
                         bool rowsZero, TrialStepLimits* limits);
void solveAugDirect(QX_context* ctx, double* xOut, double* lamOut, const double* rhsPrimal, const double* rhsRows,
                    double* full, double* work1, double* work2, double* work3, int32_t maxRefine);

}  // namespace quarix
// ==== end of the augmented and KKT systems block ============================
// ==== Barrier main loop ======================================================
namespace quarix {

// The common exit of a barrier run: the best point recorded by the solve is
// restored, mapped into solver space and left there with its multipliers;
// the solve status becomes 5.
void barrierFinish(QX_context* ctx);
// The new-point report of an accepted iteration (callback and file): nonzero
// when the solve must stop (the return code is set then).
int32_t barrierNewPoint(QX_context* ctx);

}  // namespace quarix
// ==== end of the barrier main loop block ====================================
// ==== Multiplier estimates: repairs and measures ===========================
// Pair multipliers are the inequality and bound rows (the nSlacks entries of
// bar_pairs.h); equality, fixed, cone and auxiliary rows are left to their
// own rules. Vectors are nRows long unless said otherwise.
namespace quarix {

// v: pair multipliers below max(1e-15, 1e-5 mu/s) (direct algorithm) or
// 1e-15 (CG) become mu/s, with s the slack in the primal vector x; work is
// nRows scratch.
void replaceNegByPrimal(QX_context* ctx, double mu, const double* x, double* v, double* work);
// u := v with negative pair multipliers set to 0 and cone blocks outside
// their cone moved onto its boundary; v receives u as well (u may be v).
void replaceNegByZero(QX_context* ctx, double* v, double* u);
// Pair multipliers clamped to [floorValue, 1e10].
void clampPositiveMultipliers(QX_context* ctx, double* v, double floorValue);
// max(0, -smallest pair multiplier).
double multiplierDeficit(QX_context* ctx, const double* v);
// out := mu/s + alphaL (estimate - mu/s) on the pair multipliers with the
// largest alphaL in [0, 1] keeping each at least (1 - e) mu/s (e = tau with
// useTau, else 1); the other rows are copied from the estimate.
void alphaLMultipliers(QX_context* ctx, double mu, double tau, const double* x, const double* estimate,
                       double* out, int32_t useTau);

}  // namespace quarix
// ==== end of the multiplier estimates block =================================

// ==== Feasible mode, second-order correction and elastic penalty ===========
// (testPointFeasible, resetSlacks and updateElasticPenalty are declared with
// the main loop's calls in bar_loop_calls.h.)
namespace quarix {

// The variable part of the feasibility test on the barrier bounds: problem
// variables 0 .. n-1 against xLo/xUp with margin tol, elastic variables
// n .. nVarsElastic-1 against 0. Sets pointFeasible, pointInBounds and
// honoredBndsOk (1 first, cleared by a failure).
void checkTrialBounds(QX_context* ctx, int32_t n, int32_t nVarsElastic, const double* x, const double* xLo,
                      const double* xUp, double tol, const int32_t* varBndType, int32_t* pointFeasible,
                      int32_t* pointInBounds);

// Elastic variables of the penalised constraints after a barrier-mode
// switch: from the residuals c (against cLo, cUp; solver space) and the
// slacks that x holds, with t the spread of an equality's pair.
void resetElasticVars(QX_context* ctx, double t, const double* c, const double* cLo, const double* cUp, double* x);

}  // namespace quarix
// ==== end of the feasible mode, second-order correction and elastic penalty block

// ==== Linear-system variants: form ineqs, dense QR, limited-memory paths ====
namespace quarix {
// Form ineqs: the KKT values' elimination (fills elimDiag and the product).
void condenseEliminatedRows(QX_context* ctx);
// Dense QR back end (linsolver qr): factor the Jacobian after each
// evaluation; the reduced Hessian Z'WZ (order nPrimal - rank) into redHess;
// its Cholesky factor (0, or the status; also refreshes the compact
// limited-memory arrays); the null-space solve of the KKT system.
void factorDenseJacobian(QX_context* ctx);
void reducedHessian(QX_context* ctx);
int32_t factorReducedHessian(QX_context* ctx);
void kktNullSpaceSolve(QX_context* ctx, const double* rx, const double* rc, double* xOut, double* lambdaOut);
// The compact limited-memory representation after a KKT factorisation (or
// alone for unconstrained problems), and its correction of one solution of
// the KKT order nPrimal + nRows.
void factorLbfgsCompactKkt(QX_context* ctx);
void applyLbfgsCompact(QX_context* ctx, double* z);
// ---- Set-up steps of a barrier run -----------------------------------------------
// Start values of mu, muPrev, muTol and muPow for a barrier run.
void initBarrierParameter(QX_context* ctx);
// mu from the largest constraint residual (start of a feasibility run);
// both outputs receive it.
void initMuFromInfeasibility(QX_context* ctx, double* out1, double* out2);
// Set the controls of the system's back end, build its index arrays from the
// layout's pattern and, for the callback, make its initialising call.
void initAugSolverControls(QX_context* ctx);
void initKKTSolverControls(QX_context* ctx);
// Penalty, ratio and Hessian-cache state of a new solve (the barrier
// initialisation calls it once per solve).
void initStepState(QX_context* ctx);
// Size and allocate each system for its current form (nothing with the dense
// QR solver, outside the direct algorithm for the KKT matrix, or while the
// augmented system lives in the KKT storage).
void allocKKTStructure(QX_context* ctx);
void allocAugStructure(QX_context* ctx);
// Starts feasible mode at the current point x (a passing testPointFeasible
// is the caller's): the bounds of every variable are honoured from now on and
// the slacks are reset to the constraint values. Prints the start message
// once per solve.
void startFeasibleMode(QX_context* ctx);
// Releases the form-ineqs elimination and the dense QR arrays of the run.
void freeLinsysVariantArrays(QX_context* ctx);

}  // namespace quarix
// ==== end of the linear-system variants block ================================
