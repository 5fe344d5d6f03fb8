// The penalty LP of the active-set method: its layout in the work state,
// the dispatcher that hands it to an engine, the working set and violated
// set taken from its solution, the steering of the penalty nu around it,
// the parametric search over its box radius, the switch that stops
// penalising linear constraints, and the multiplier LP of the final repair.
//
// Everything reads and writes the work state of the context (ctx->as.work);
// the LP arrays are those of its penalty-LP block.
//
// Result codes: a function that returns int gives 0 on success. A negative
// result means the solve must end; the context's return code and solve
// status 5 are then set (an engine failure -501, an internal fault -600).
// Where a step also gives a positive result (1: stop the solve), its
// comment says so.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Elastic modes of the LP: no elastic columns, elastics on every row, or on
// the rows of nonlinear constraints only (and rows of no constraint).
enum AsElasticMode : int32_t { kAsElasticNone = 0, kAsElasticAll = 1, kAsElasticNonlinear = 2 };
// Objective modes: the penalty objective, or the feasibility objective (0 on
// the step, 1 on every elastic).
enum AsLpObjectiveMode : int32_t { kAsLpObjPenalty = 1, kAsLpObjFeasibility = 2 };
// Steering states of one LP phase.
enum AsSteerState : int32_t {
    kAsSteerNone = 0,
    kAsSteerFirstAccepted = 1,
    kAsSteerFeasHelpedSatisfiable = 2,
    kAsSteerFeasNoHelp = 3,
    kAsSteerFeasHelpedUnsatisfiable = 4,
    kAsSteerStopped = 5
};

// ---- Layout and dispatch (as_penalty_lp*.cpp) -----------------------------------
// Layout helpers of the steps below. The constraint of an LP row, or -1 for
// a row of no constraint (complementarity pairs).
int32_t slqpRowConstraint(const QX_context* ctx, int32_t row);
// The row comes from a linear constraint.
bool slqpRowIsLinear(const QX_context* ctx, int32_t row);
// Infinity of the engine: the largest double with Clp, 1e20 with CPLEX and
// Xpress.
double slqpLpInfinity(const QX_context* ctx);
// rLin = r + J d over the LP rows.
void slqpLinearizedRows(const QX_context* ctx, const double* d, double* rLin);
// sum_E |rLin| + sum_G max(0, -rLin).
double slqpLinearizedInfeasibility(const QX_context* ctx, const double* rLin);
// Start values of the LP phase for a solve (needs-reload, nu cap, the given
// elastic mode, the parametric settings) and the LP arrays sized for the
// largest layout. Call after asInitWorkState, the row maps and the problem
// classes of the work state (bound-constrained, unconstrained). 0, or -600
// (return code set) for a bad mode or sizes.
int slqpInitLpState(QX_context* ctx, int32_t elasticMode);
// Frees the LP arrays (part of asReleaseWorkState); safe to repeat.
void slqpReleaseLpArrays(QX_context* ctx);
// Basis-status array and row duals set to 0. 0, or negative (return code set).
int slqpClearLpBasis(QX_context* ctx);
// Column counts, 64-bit starts, row and column index of every element for
// the current elastic mode and the work state's Jacobian pattern. 0, or
// negative (return code set).
int slqpBuildLpMatrixPattern(QX_context* ctx);
// Writes the element values in the order of the pattern. 0, or negative.
int slqpFillLpMatrixValues(QX_context* ctx);
// Bounds of the step columns for the radius (box, shifted variable bounds
// or the variables' own bounds, by problem class and SQP-step mode); every
// elastic column [0, inf) when elastic is nonzero. 0, or negative.
int slqpSetLpColumnBounds(QX_context* ctx, double radius, int32_t elastic);
// (Re)builds all LP data at the current point in the given elastic mode and
// resets the per-build counters. 0, or negative (return code set).
int slqpBuildPenaltyLP(QX_context* ctx, int32_t elasticMode);
// The engine build mode (LpBuildMode) of the next solve, from the reload
// and fallback flags and the counters X, Y and the step-accepted flag W.
int32_t slqpLpBuildMode(const QX_context* ctx);
// One or more engine solves of the current LP (the infeasible re-solve with
// a larger box in elastic mode 2). 0; negative when the LP cannot be solved
// at all (return code set); engine failures come back as the LP status.
int slqpSolveLP(QX_context* ctx);
// The QP of an SQP step through the nested solve (as_sqp_qp.cpp): 0 when
// its solution is the step, 1 when it is no descent direction and the LP
// was rebuilt for its engine, negative when the solve must end.
int slqpSolveQpStep(QX_context* ctx);

// ---- Working set, violated set, warm starts (as_working_set*.cpp) -------------
// Working-set estimate from the LP solution and basis (or by values in an
// SQP step) into the row and bound marks and the working-set Jacobian.
// The unchanged-iterations count (>= 0), or negative (return code set).
int32_t slqpWorkingSet(QX_context* ctx);
// Violated-set marks (rows) from the linearised values rLin: E rows +-1 by
// sign beyond tol, G rows 1 below -tol; rows in the working set 0.
void slqpViolatedSet(int32_t nE, int32_t nG, const int32_t* workingRow, int32_t* mark, const double* rLin,
                     double tol);
// Rows outside the working set whose mark would change for the values.
int32_t slqpViolatedSetChanges(const QX_context* ctx, const int32_t* mark, const double* values, double tol);
// The working-set Jacobian from the current marks alone; *count gets its
// entry count. 0, or negative (return code set).
int slqpActiveJacobian(QX_context* ctx, int64_t* count);
// Fills the LP basis from the crossover marks (completed along the
// Lagrangian gradient). 0, or negative (return code set).
int slqpWarmStartCrossover(QX_context* ctx);
// Marks and basis of an LP-class warm start: the number of nonbasic entries
// (the engine installs the basis only when it reaches the column count), or
// negative (return code set).
int32_t slqpWarmStartLP(QX_context* ctx);
// Rows outside the working and violated sets that the step s violates after
// linearisation (flags: 1 each such row), their largest violation, and the
// step fraction along t that keeps the flagged inequality rows that are
// positive at x from becoming negative.
struct AsLinearizedViolations {
    int32_t count;
    double maxViolation;
    double fraction;
};
// 0, or negative (return code set).
int slqpLinearizedViolations(QX_context* ctx, const double* s, const double* t, int32_t* flags,
                             AsLinearizedViolations* out);

// ---- Steering, parametric radius, linear switch (as_steering*.cpp) ----------
// The LP phase of an iteration: steering of nu, or the parametric search
// when its counter is above 1. 0; 1 when a time limit stopped the solve
// (return code -401 or -411) or a model evaluation failed; negative on an
// internal failure (return code set).
int slqpSolveLPWithSteering(QX_context* ctx);
// One step of the parametric search over the LP radius after the first LP
// of an iteration. 0, or negative (return code set).
int slqpAdjustLpRadius(QX_context* ctx);
// Switch to elastic mode 2. 0, or -1 after an engine failure (return code
// -501, solve status 5).
int slqpStopPenalizingLinear(QX_context* ctx);
// After a step: clears or sets the fixed-working-set flag. 0, or negative.
int slqpDecideLpSkip(QX_context* ctx);

// Helpers of the steering and the parametric search: copies of the LP
// solution (cols + rows + 1) and basis (cols + rows); the time limits
// between solves (1 with return code -401 or -411 when reached); the norms
// of the LP step and the Cauchy ratio; the search loop itself (result as
// slqpSolveLPWithSteering).
void slqpSaveLpSolution(QX_context* ctx, double* x, int32_t* basis);
void slqpRestoreLpSolution(QX_context* ctx, const double* x, const int32_t* basis);
int slqpLpTimeLimit(QX_context* ctx);
void slqpRecordLpStep(QX_context* ctx);
int slqpParametricSearch(QX_context* ctx);

// ---- Multiplier LP (as_multiplier_lp*.cpp) ----------------------------------
// Multipliers (rows, then one per variable) from LP2 at the current point.
// 0 (also when the engine failed: the repair goes on with what it gave), or
// negative (return code set).
int slqpSolveMultiplierLP(QX_context* ctx, double* multipliers);

}  // namespace quarix
