// The tasks of the barrier main loop. The loop is a state machine: the field
// barrierTask names the next action, each task sets the one after it and
// answers how the dispatch goes on.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Values of barrierTask.
enum BarrierTask : int32_t {
    kTaskFactor = 1,
    kTaskMultipliers = 2,
    kTaskTermination = 3,
    kTaskTrustNormal = 4,
    kTaskTrustGradient = 5,
    kTaskTrustTangential = 6,
    kTaskTrustCombine = 7,
    kTaskLineSearch = 9,
    kTaskShiftSlacks = 10,
    kTaskDirectStep = 11,
    kTaskDecision = 12,
    kTaskNewPoint = 14,
    kTaskRejected = 15,
    kTaskAccepted = 16,
    kTaskStepReady = 17,
    kTaskContinue = 18,
    // Not a task of its own: the barrier update runs next.
    kTaskBarrierUpdate = 0
};

// Values of iterOutcome (and lastOutcome, the outcome of the iteration
// before).
enum IterOutcome : int32_t {
    kOutcomeAccepted = 1,
    kOutcomeRejected = 2,     // no progress: the step was not taken
    kOutcomeError = 3,        // an evaluation or a solve failed
    kOutcomeTightened = 4,    // the termination test tightened the barrier parameter at the same point
    kOutcomeRetryTrust = 5    // a restored point, retried with a trust-region step
};

// Values of stepType: the step the iteration computes.
enum StepType : int32_t {
    kStepTrust = 1,           // trust-region step by conjugate gradients
    kStepDirect = 2,
    kStepTrustRestricted = 3  // trust-region step, conjugate gradients restricted
};

// Values of lastStepKind: the step that gave the current point.
enum LastStepKind : int32_t {
    kLastStepTrust = 1,
    kLastStepDirect = 2,
    kLastStepRestored = 5     // a direct step's point, restored for a trust-region retry
};

// How the dispatch goes on after a task.
enum class LoopFlow {
    kNext,    // dispatch barrierTask
    kExit,    // the common exit (final iteration line, then barrierFinish)
    kReturn   // already finished: leave barrierMain
};

// Dispatch (bar_main_dispatch.cpp).
LoopFlow barrierUpdate(QX_context* ctx);
LoopFlow startIteration(QX_context* ctx);
// Hessian at the current point for the next step: 0, or 1 when the
// evaluation failed.
int32_t hessianForStep(QX_context* ctx);
// "finish": barrierFinish with the solve status set, no final line.
LoopFlow finishRun(QX_context* ctx);

// Steps (bar_main_step.cpp).
LoopFlow taskFactor(QX_context* ctx);
LoopFlow taskMultipliers(QX_context* ctx);
LoopFlow taskDirectStep(QX_context* ctx);
LoopFlow taskTrustRegion(QX_context* ctx);
LoopFlow taskShiftSlacks(QX_context* ctx);
LoopFlow taskStepReady(QX_context* ctx);
LoopFlow taskLineSearch(QX_context* ctx);
// The end of a failed direct step when cones are in use (task 11, step 4).
LoopFlow coneFallback(QX_context* ctx);
// Factor of the augmented system for least-squares multipliers and the
// trust-region step: 0, or the negative return code of a failure.
int32_t factorAugmentedSystem(QX_context* ctx);

// Accept or reject (bar_main_accept.cpp).
LoopFlow taskDecision(QX_context* ctx);
LoopFlow taskAccepted(QX_context* ctx);
LoopFlow taskRejected(QX_context* ctx);

// Termination, reports and the end of an iteration (bar_main_finish.cpp).
LoopFlow taskTermination(QX_context* ctx);
LoopFlow taskNewPoint(QX_context* ctx);
LoopFlow taskContinue(QX_context* ctx);
// The iteration line of the log for the current iteration.
void printLoopIterLine(QX_context* ctx);

// Calls that a test may replace through the main-loop seam.
void callDirectStep(QX_context* ctx, int32_t retry);
int32_t callLineSearch(QX_context* ctx);
int32_t callTerminationTest(QX_context* ctx);
int32_t callRestartTest(QX_context* ctx);
void callLeastSquaresMultipliers(QX_context* ctx);


}  // namespace quarix
