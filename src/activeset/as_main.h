// Within the active-set method: the main loop and what it is made of, the
// initialisation of a solve (as_init*.cpp), the termination tests with the
// final multiplier repair (as_terminate*.cpp), the new-point report and the
// finish (as_main*.cpp). The loop's state is ctx->as.loop beside the work
// state ctx->as.work.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// ---- Initialisation (as_init*.cpp) ------------------------------------------------
// Prepares one solve: 1 when the loop may start, 0 when the solve ends (the
// return code and solve status 5 are then set).
int slqpInitialize(QX_context* ctx);
// Every array of the active-set state for n variables and m constraints
// (grown, contents kept). Out of memory takes the fatal exit.
void slqpAllocWorkspace(QX_context* ctx, int32_t n, int32_t m);
// The linear-solver code of the active-set systems for the effective
// linsolver, rewriting 7 and 8 to 2 in the context first.
int32_t slqpChooseLinsolver(QX_context* ctx, int32_t n);
// The crossover's inputs (the as* fields of the active-set group) from the
// current point: reserve, fill (solver space, the barrier's multipliers)
// and release.
void slqpReserveCrossoverItems(QX_context* ctx);
void slqpFillCrossoverItems(QX_context* ctx);
void slqpReleaseCrossoverItems(QX_context* ctx);
// The crossover's radii from the safe step s of its working-set guess and
// whether it keeps that working set; false when the guess holds more items
// than there are variables and bar_maxcrossit is at most 1 (the solve then
// ends with the barrier's result).
bool slqpCrossoverRadius(QX_context* ctx, double s);
// 1 when the context's crossover marks more active items than there are
// variables (the marks of the working-set guess).
bool slqpCrossoverOverfull(const QX_context* ctx);

// ---- Termination (as_terminate*.cpp) ----------------------------------------------
// Measures the current point and sets the termination flag and the code.
void slqpTerminate(QX_context* ctx, int pass);
// The termination step of an iteration with its multiplier repairs and the
// crossover's restore of the barrier result.
void slqpTerminateAndRepair(QX_context* ctx);
// The current point's multipliers from the working set and the LP duals
// (solver space, m + n): lambda from the row multipliers, estimate from
// the LP's duals and reduced costs (either may be null).
void slqpConvertMultipliers(QX_context* ctx, double* lambda, double* estimate);
// Solver-space optimality error of the multipliers mult (m + n; corrected
// toward their signs in place) at the current point.
double slqpOptimalityError(QX_context* ctx, double* mult, double* stationarity, double* complementarity);
// Makes the saved best iterate the current point (user space restored,
// mapped into solver space, the work state's point and values refreshed).
void slqpRestoreBestPoint(QX_context* ctx);
// The current point (x, c, f, multipliers) into the solver-space fields of
// the context, so that the back mapping hands them to the user.
void slqpStoreResults(QX_context* ctx);

// ---- Loop pieces (as_main*.cpp) -----------------------------------------------------
// The trial step d of an iteration (and x_t for a linear program): 0, or 1
// when the solve ends.
int slqpComputeStep(QX_context* ctx);
// The current point becomes the best iterate of the solve (user space).
void slqpSaveBestPoint(QX_context* ctx);
// 1 (stop) only when newpoint is 3 and the callback reported a stop or a
// failure.
int slqpNewPoint(QX_context* ctx);
void slqpFinish(QX_context* ctx);
// The iteration log line, the debug line and the best iterate.
void slqpReportIteration(QX_context* ctx);
// After the last iteration: the closing log line, the crossover's message
// or the results of the current point.
void slqpLeaveLoop(QX_context* ctx);
// Status back to "running" after an evaluation, unless the solve ended.
void slqpResumeStatus(QX_context* ctx);
// The rules of a rejected SQP step (as_main.cpp): the QP step without its
// EQP part (step kind 5), and the next backtracking step along the QP step
// (kind 6) while the line search may go on. False when the rule does not
// apply.
bool slqpRetryWithoutEqp(QX_context* ctx);
bool slqpBacktrackSqpStep(QX_context* ctx);
// The kind of the next step (as_main_step.cpp): an SQP step after an
// accepted step or in the mixed-integer mode, else an LP + EQP step.
void slqpChooseStepKind(QX_context* ctx);

}  // namespace quarix
