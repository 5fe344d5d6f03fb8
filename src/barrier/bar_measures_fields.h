// Optimality measures, termination test and the returned point.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarMeasures {
    int32_t fdTerminated;        // stopped on the finite-difference gradient error
    int32_t fstopvalReached;     // stopped at fstopval
    int32_t finalPointFeasible;  // the final point is feasible
    // Error measures of the current iterate.
    double rowResidualMax;   // largest row residual
    double statErr;          // stationarity error
    double compInfeas;       // reported complementarity
    double thetaMax;         // larger of the infeasibility and optimality measures
    int32_t historyInUse;
    double* objHistory;         // historyLength
    double* infeasHistory;
    double* multStart;          // m + n: working copy of the solver-space multipliers
    double* resultC;            // m: constraint values of the result
    double reportedObj;         // objective of the result (solver space)
    int32_t smallStepCount;
    int32_t stallCount;
    int32_t stallFlag;
    int32_t noProgressCount;
    int32_t terminate;
    // Measures of the current point (solver space unless said otherwise).
    double feasErrorBest;
    double optimalityError;
    double dualInfeas;
    double dualInfeasStart;
    double compErr;              // complementarity error of the barrier form
    double kktErr;
    double thetaMaxPrev;
    double kktMax;
    double switchErr[4];         // stationarity over variables, slacks, both; row residual
    double* lambdaReport;        // nRows: barrier multipliers of the returned point
    int32_t multChoice;          // 2 working, 0 estimate, 1 previous report, 5 no objective
    int32_t iterFeasible;
    int32_t wasFeasible;
    int32_t everFeasible;
    int32_t feasibleRun;
    double objHistory100[100];   // barrier objective of the last measurements, newest first
    double objHistoryMax;
    int32_t stallRun;
    int32_t filterSize;          // pairs in objHistory / infeasHistory
    // Tolerances and scales of the termination test.
    double feasTol;
    double optimalityTol;
    double feasScale;
    double optimalityScale;
    double objGradMaxStart;
    double jtcNorm;
    double jtcScale;
    int32_t infeasStallCount;
    double infeasStallAnchor;    // lowest feasError of the current stall count
    int32_t infeasStationaryCount;
    int32_t xtolCount;
    int32_t ftolCount;
    int32_t xtolCountFd;
    int32_t ftolCountFd;
    int32_t retryPending;        // a saved point was restored for a trust-region retry
    int32_t fdErrorStop;
    int32_t measuredCount;       // measurements of this run (first, second)
    double prevUserObjective;    // user-space barrier objective at the last measurement
    int32_t elasticIncreaseRequest;  // the elastic penalty must grow (read by its update)
    double* optimalityWork;          // the optimality test's candidates and residual, kept between calls
    int64_t optimalityWorkLength;
};

struct QX_context;

namespace quarix {

// The record's arrays for one run, and their release.
void allocMeasureArrays(QX_context* ctx);
void releaseMeasureArrays(QX_context* ctx);
// The values the record starts a run with.
void initMeasureState(QX_context* ctx, bool firstRun);

}  // namespace quarix
