// What the main loop of the interior-point methods calls of the direct step,
// the multiplier estimates, the termination test, the barrier modes and
// switches, feasible mode, the elastic penalty and the trust-region step.
// Each routine lives with its own topic.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// ---- Direct step ------------------------------------------------------------
// Primal-dual step at the current iterate; retry 1 when the main loop repeats
// it after a rejection. Outcome in stepAccepted, d/dLambda (scaled by
// alphaP/alphaD when accepted), alphaP, alphaD, alphaMin, tau,
// correctorCount and, in predictor-corrector mode, mu. A failure that must
// end the solve sets returnCode and solveStatus 5.
void barrierDirectStep(QX_context* ctx, int32_t retry);

// ---- Multiplier estimates -----------------------------------------------------
// Least-squares multipliers at the current point into lambdaTrial (and
// lambdaPos); a failing solve leaves a negative returnCode.
void leastSquaresMultipliers(QX_context* ctx);
// The optimality test's estimate: least-squares multipliers of gradPhi from
// the current factor (no new factorisation), repaired to non-negative pair
// multipliers. primalOut is an nPrimal work vector, estimate receives
// nRows entries.
void optimalityMultiplierEstimate(QX_context* ctx, double* primalOut, double* estimate);
// Raises the bound multipliers of lambda toward the values that cancel the
// dual residual.
void boundMultiplierCorrection(QX_context* ctx, double* lambda);
// Solver-space problem multipliers (m constraints, then n variables) from the
// barrier multipliers lambda. The rows solved as cones get 0: the cone
// multipliers speak for them (the optimality measure adds their part).
void toProblemMultipliers(QX_context* ctx, const double* lambda, double* out);
// toProblemMultipliers of two vectors (lambda[q] into out[q]) in one pass.
void toProblemMultipliersPair(QX_context* ctx, const double* const lambda[2], double* const out[2]);
// For the results: the multiplier that its cone's multipliers z (coneDim
// entries) imply for each row solved as a cone, into out[row].
void coneRowMultipliers(QX_context* ctx, const double* z, double* out);

// ---- Termination ----------------------------------------------------------------
// Optimality measures and stopping rules at the current point: the decision
// is left in returnCode and terminate (returnCode 0 with terminate unset
// means continue). Returns returnCode.
int32_t terminationTest(QX_context* ctx);

// ---- Modes, switches, restarts and watchdog -----------------------------------
// 1 when the run should end and restart.
int32_t restartTest(QX_context* ctx);
void switchToFeasibility(QX_context* ctx);
void switchBack(QX_context* ctx);
// Residuals of the switch rows at (c, x) into out (nSwitchRows).
void switchResiduals(QX_context* ctx, const double* c, const double* x, double* out);
// out := ||switchRowResidual + J_sw d|| (and complLinValue with pairs).
void switchRowsLinResidual(QX_context* ctx, const double* d, double* out);
int32_t testSwitchToFeasibility(QX_context* ctx);
int32_t testSwitchBack(QX_context* ctx);
void watchdogRestore(QX_context* ctx);

// ---- Feasible mode and elastic penalty --------------------------------------------
void testPointFeasible(QX_context* ctx, const double* x, const double* xLo, const double* xUp, const double* c,
                       const double* cLo, double bndTol, double conTol, const double* cUp, int32_t honorbnds,
                       int32_t skipVarTest, int32_t* pointFeasible, int32_t* pointInBounds);
// Slack reset of a new feasible mode (tryMerit 0) or of a trial (tryMerit 1)
// at x, with the barrier function phi and residuals c updated to match.
void resetSlacks(QX_context* ctx, double* x, double* phi, double* c, double mu, int32_t tryMerit);
// Whether that reset compares merits, and so reads cTrialSq and cTrialSqNorm.
bool resetComparesMerits(const QX_context* ctx, int32_t tryMerit);
void updateElasticPenalty(QX_context* ctx, const double* x, double* rho, double* t);

// ---- Trust-region step ------------------------------------------------------------
// Runs the trust-region task named by barrierTask (4 normal step, 5 model
// gradient and preconditioner, 6 tangential step, 7 combined step) and sets
// the next task. 0, or nonzero when the solve must end (returnCode and
// solveStatus 5 set).
int32_t runTrustRegionTask(QX_context* ctx);
void enlargeTrustRadius(double* ratio, double* trustRadius, int32_t* radiusUnchanged, int32_t* stepAccepted,
                        double normDScaled);
void shrinkTrustRadius(double* trustRadius, int32_t* radiusUnchanged, int32_t stepType, int32_t nRejections,
                       double prevTrustRadius, double normDScaled);

}  // namespace quarix
