// The records of a multistart run: the repository of distinct feasible
// points and the run's state (best result, stop bookkeeping, statistics
// sums), and the steps of the driver that only its own files call.
//
// Both records are plain data. Their vectors are allocated when the state is
// created, in the calling thread, through the context's allocators; only the
// vectors of repository slots after the first are allocated later (softly,
// see repositoryAddPoint), possibly in a worker thread.
#pragma once

#include <cstdint>
#include <cstdio>

#include "driver/driver.h"

struct QX_context;

namespace quarix {

// Objective goal of a repository: 0 minimise, 1 maximise, anything else a
// feasibility problem (the objective takes no part in the ranking).
enum MsObjectiveGoal : int32_t { kMsMinimise = 0, kMsMaximise = 1, kMsFeasibility = 2 };

struct MultiStartRepository {
    int32_t capacity;        // most points stored (ms_num_to_save); 0 stores nothing
    double saveTol;          // tolerance of the distinctness test (ms_savetol)
    int32_t writeFile;       // 1: rewrite the points file after every stored point
    int32_t objGoal;         // MsObjectiveGoal
    int32_t numVars;         // n
    int32_t numCons;         // m, or the residual count of a least-squares model
    int32_t numMultipliers;  // n + m, or n for a least-squares model
    int32_t count;           // stored points, 0 <= count <= capacity
    double* objective;       // per slot (capacity entries each)
    double* feasAbs;
    double* feasRel;
    double* optAbs;
    double* optRel;
    int32_t* status;         // return code of the sub-solve that found the point
    int32_t* solveNumber;    // the caller's number for it
    int32_t* written;        // scratch marks of the file writer
    double** points;         // capacity pointers to n values
    double** multipliers;    // capacity pointers to numMultipliers values
};

struct MultiStartState {
    int32_t solvesStarted;
    int32_t solvesCompleted;
    int32_t feasibleSolves;
    double* startPoint;      // the point around which start points are drawn (n)
    int32_t optimalFound;
    int32_t feasibleFound;
    double bestObjective;
    double* bestPoint;       // n
    double* bestMultipliers; // numMultipliers
    double* bestValues;      // constraint values (m), or residual values (r)
    double* bestObjGrad;     // n
    double bestFeasError;
    double bestFeasScale;
    double bestOptError;
    double bestOptScale;
    int32_t bestStatus;
    int32_t failuresAtStop;  // consecutive start-point failures when the run stopped for them
    int32_t maxFailures;     // max(3, trunc(0.2 ms_maxsolves)) when the state was made
    int32_t iterations;
    int32_t minorIterations;
    int32_t cgIterations;
    int32_t fcEvals;
    int32_t gaEvals;
    int32_t hEvals;
    int32_t hvEvals;
    float startPointEvalTime;
    float subsolveEvalTime;
    MultiStartRepository* repository;
    // Sizes of the vectors above.
    int32_t numVars;
    int32_t numValues;
    int32_t numMultipliers;
};

// ---- Sizes of the model -----------------------------------------------------
struct MsSizes {
    int32_t numVars;
    int32_t numValues;       // constraints, or residuals of a least-squares model
    int32_t numMultipliers;  // n + m, or n for a least-squares model
    bool leastSquares;
};
MsSizes msSizes(const QX_context* ctx);
// 0 minimise, 1 maximise: the model's objective goal.
int32_t msObjectiveGoal(const QX_context* ctx);

// ---- Repository (ms_repository.cpp, ms_points_file.cpp) ---------------------
// A new repository, or null when capacity < 0, n < 1, m < 0 or
// numMultipliers < 0. With capacity 0 nothing more is allocated and no file is
// written; otherwise the per-slot arrays and slot 0's vectors come from the
// context's allocators (out of memory takes its fatal exit) and, with
// writeFile 1, the points file is written with its header alone.
MultiStartRepository* repositoryCreate(QX_context* ctx, int32_t capacity, int32_t writeFile, int32_t objGoal,
                                       int32_t n, int32_t m, int32_t numMultipliers, double saveTol);
// Offers one point: dropped when it duplicates a stored one or loses to the
// worst of a full repository; else stored (and the file rewritten). Nothing
// for a null repository or capacity 0. Uses no fatal allocator.
void repositoryAddPoint(MultiStartRepository* rep, QX_context* ctx, const double* x, const double* lambda,
                        int32_t status, int32_t solveNumber, double objective, double feasAbs, double feasRel,
                        double optAbs, double optRel);
// Rewrites "quarix_mspoints.log" in ranking order, best first.
void repositoryWriteFile(MultiStartRepository* rep, QX_context* ctx);
void repositoryFree(MultiStartRepository* rep);

// Opens a file under the context's output directory without the context's
// allocators (worker threads may call it): "Error opening %s." on standard
// error and null when it cannot be opened.
FILE* msOpenOutputFile(QX_context* ctx, const char* name, bool append);

// ---- Termination (ms_termination.cpp) --------------------------------------
// The multistart time limit has passed (CPU or wall slot 1 of the context's
// timers); no flag is changed.
bool msTimeLimitPassed(QX_context* ctx);
// 1 when the run is over, after the best result was copied into the context;
// 0 with nothing changed.
int msCheckTermination(QX_context* ctx, MultiStartState* st);

// ---- The run (ms_run.cpp) ----------------------------------------------------
// The whole multistart of a continuous solve; returns the final return code,
// also left in the context, and leaves the solve status at 5. startObjective
// is the objective at the caller's start point.
int parallelMultiStart(QX_context* ctx, double startObjective);

// Output callback of every child: writes to the sub-solve's log stream.
int msSubsolvePuts(const char* text, void* logRecord);

}  // namespace quarix
