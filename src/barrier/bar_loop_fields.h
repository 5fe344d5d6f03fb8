// Main loop: tasks, outcomes, counters and flags of an iteration.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarLoop {
    int32_t iterCount;
    int32_t acceptedCount;
    int32_t iterations;
    int32_t allIterations;
    int32_t nRejections;
    int32_t refineCount;
    int32_t regCount;
    int32_t barrierTask;
    int32_t iterOutcome;
    int32_t lastOutcome;
    int32_t stepType;
    int32_t lastStepKind;
    int32_t stepAccepted;
    int32_t lambdaFromStep;
    int32_t lambdaFromStepAux;
    int32_t convexInitPt;
    int32_t stepRejected;
    int32_t printFlag;
    int32_t newPointFlag;
    int32_t inexactSolve;
    int32_t cgItersLast;        // CG iterations of the last decided iteration (iteration log)
    int32_t correctorsLast;     // correctors of the last decided iteration
    // Iterations decided while the stall test held the barrier parameter
    // (stallFlag set): accepted ones over the solve, all of them over the
    // run, as the iteration counts beside them.
    int32_t stallAcceptedIters;
    int32_t stallAllIters;
    int64_t loopDispatches;     // tasks dispatched by the current run (bounded)
};

struct QX_context;

namespace quarix {

// The values the record starts a run with (after the mode state: the
// new-point flag reads the restart request).
void initLoopState(QX_context* ctx, bool firstRun);

}  // namespace quarix
