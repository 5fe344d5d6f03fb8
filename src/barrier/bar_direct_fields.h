// Direct step: inertia control, predictor-corrector and multiplier estimates.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarDirect {
    double* slackStepFraction;  // nSlacks: min(1, own boundary limit) of the last direct step
    // Recorded step lengths of the direct step.
    double alphaMin;
    double alphaP;
    double alphaD;
    // nPrimal / nRows each (direct step): [0] the predictor, [1] a corrector
    // or centring direction, [2] the combined direction of the corrector loop.
    double* directPrimal[3];
    double* directRows[3];
    double pertHPrev;
    int32_t nNoDirect;
    int32_t directCount;
    int32_t dampingCount;
    int32_t directRetry;
    int32_t correctorFlag;
    int32_t mpcActive;           // predictor-corrector mode of the current call
    int32_t inertiaOk;           // the last factorisation loop ended with acceptable inertia
    int32_t extraFactorizations; // perturbed refactorisations over the solve
    int32_t convexInertiaWarned; // a model marked convex showed wrong inertia
    int32_t negExpected;         // negative eigenvalues a correctly inertial KKT matrix has
    double centrality;           // min/average complementarity at the current point
    double avgCompl;             // average complementarity at the current point
    double sigmaMinPrev;         // lower end of the last centring search, 0 before the first
    // The last least-squares estimate with its negative pair multipliers
    // set to zero (nRows), and a zero row right-hand side / scratch row
    // vector of the estimate (nRows). Allocated with the work state.
    double* lambdaPos;
    double* lambdaWork;
    // The direct step's KKT solves: their right-hand side and the three work
    // vectors of each solve, solveWorkLength entries each (at least
    // nPrimal + nRows and the KKT order), kept so that no solve allocates.
    double* solveRhs;
    double* solveWork[3];
    int64_t solveWorkLength;
};

struct QX_context;

namespace quarix {

// The record's arrays for one run, and their release.
void allocDirectArrays(QX_context* ctx);
void releaseDirectArrays(QX_context* ctx);
// The solve's right-hand side, with it the work vectors, grown to the
// current system (a change of the KKT form may enlarge it within a run).
double* directSolveRhs(QX_context* ctx);
// The values the record starts a run with.
void initDirectState(QX_context* ctx, bool firstRun);

}  // namespace quarix
