// Solve driver: what only its own files (and tests) call.
#pragma once

#include "driver/driver.h"

namespace quarix {

// Release the solve-time workspace of the barrier methods and of the
// active-set method. Every slot is freed through the null-safe typed
// release, so both may run again on a partly released context. A sparse
// solver's failure to release ends through the fatal exit.
void freeSolverWorkspace(QX_context* ctx);
void freeActiveSetWorkspace(QX_context* ctx);

// One algorithm run on the context itself: 0, or -1 when the caller's
// pointers are unusable or the solve failed in a way that puts the context
// into its error state.
int solveSingle(QX_context* ctx, double* x, double* lambda, double* obj);

// The per-solve set-up: resolved option copies with every AUTO value
// replaced, honour-bounds flags, quasi-Newton storage, start point moved into
// its bounds. Returns 0.
int setupSolve(QX_context* ctx);

// The quasi-Newton storage of the barrier for the Hessian option in use
// (part of setupSolve; again before a restart's run, whose workspace
// release freed it).
void allocateQuasiNewtonStorage(QX_context* ctx);

// The AUTO resolution table; changes the values behind the pointers in place.
struct AutoOptions {
    int32_t* algorithm;
    int32_t* barMurule;
    int32_t* barInitpt;
    int32_t* barPenaltyrule;
    int32_t* barPenaltycons;
    int32_t* maxit;
    int32_t* linsolver;
    int32_t* barSwitchrule;
    int32_t* actQpalg;
    int32_t* linesearch;
    int32_t* xtolIters;      // the option field itself
    double* barInitmu;
    int32_t* barMaxcorrectors;
    int32_t* barDirectinterval;
    double* barSlackboundpush;
};

struct SolverSpaceCounts;

// k: the solver-space counts of this set-up (solverSpaceCounts); the first
// form takes them itself.
void resolveAutoOptions(QX_context* ctx, const AutoOptions& a);
void resolveAutoOptions(QX_context* ctx, const AutoOptions& a, const SolverSpaceCounts& k);

// "Quarix changing ... from AUTO to ..." lines (outlev >= 4, not on a repeat).
void printAutoChanges(QX_context* ctx);

// Moves the eligible components of x (n) inside [lo, up]; returns how many
// moved.
int shiftStartPointIntoBounds(QX_context* ctx, int n, double* x, const double* lo, const double* up,
                              const int32_t* honour);

// Maps into solver space, runs the algorithm, maps back, restarts or crosses
// over, postsolves. 1 when the loop finished, 0 when the algorithm ended with
// -503 or -505 (nothing mapped back).
int runAlgorithm(QX_context* ctx);

void printProblemClass(QX_context* ctx);
// As above with the solver-space counts the caller already holds.
void printProblemClass(QX_context* ctx, const SolverSpaceCounts& k);

// 1 when the bounds are acceptable, 0 after the refusal (return code set).
int checkBoundRange(QX_context* ctx, const double* xLo, const double* xUp, const double* cLo, const double* cUp);

// 1 when the solve stops at the current point (return code and status set).
int checkStartPointStop(QX_context* ctx);

}  // namespace quarix
