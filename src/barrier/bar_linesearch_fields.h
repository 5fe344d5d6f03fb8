// Merit function, penalty parameter, line search and second-order correction.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarLineSearch {
    double penaltyParam;
    double penaltyLower;
    double penaltyFactor;
    double penaltyRef;
    double penaltySaved;
    int32_t penaltySign;
    int32_t socFlag;
    int32_t meritFirstTrial;
    // Penalty parameter companions (penaltyParam is nu, penaltyLower nu_low,
    // penaltyFactor nu_high, penaltyRef nu_ref).
    double penaltyFloor;        // smallest penalty at the start of a step
    double penaltyTrial;        // last candidate of the flexible update, -1 after a ratio
    // Predicted and actual reductions of the merit function phi + nu ||c||.
    double predObj;
    double predC;
    double pred;
    double meritCur;
    double meritTrial;
    double meritSlope0;         // directional derivative of the merit along the unscaled step
    double dPhi;
    double dC;
    double normCTrial;
    double ared;
    double aredLow;
    double aredHigh;
    double aredNu;
    double ratio;
    double ratioLow;
    double ratioHigh;
    double ratioNu;
    int32_t tinyRatioCount;     // ratios forced to 1 by negligible reductions (per solve)
    int32_t flexCount;
    double flexGrowth;
    int32_t ascentStep;         // the last predicted reduction flagged an ascent direction
    int32_t correctorCount;     // correctors used by the current direct step
    // Line search.
    int32_t lsTrials;
    int32_t socTried;
    int32_t socReady;
    int32_t tinyStepAccepted;
    int32_t tinyStepCount;      // per solve
    int32_t trialAcceptable;    // the feasibility check of the trial passed
    int32_t lineSearchTrials;   // passes of task 9 in the current iteration (bounded)
    int32_t failedTrialEvals;   // trial evaluations in a row that failed or were not finite
    // Second-order correction of the line search.
    int32_t socFailed;          // the correction gave up; the search goes on from the plain step
    double socAlphaP;           // step lengths of the corrected step
    double socAlphaD;
    double* cTrialKept;         // nRows: cTrial as the evaluation left it, before the slack reset
    double* keptSlacks;         // the slack and cone part of the trial, for the slack reset's second pass
    int64_t keptSlacksLength;
    // Squared residuals of the trial point, kept consistent by the slack reset.
    double* cTrialSq;           // nRows
    double cTrialSqNorm;
    // The barrier function's sum of the slacks' logarithms, with the slacks
    // it was taken from (all positive; slackLogCount 0 when none is kept).
    double* slackLogCopy;       // nSlacks, in slack order
    int64_t slackLogCopyLength;
    int32_t slackLogCount;
    double slackLogValue;
};

struct QX_context;

namespace quarix {

// The record's arrays for one run, and their release.
void allocLineSearchArrays(QX_context* ctx);
void releaseLineSearchArrays(QX_context* ctx);
// The values the record starts a run with (the per-run counters of the
// step follow in initStepState).
void initLineSearchState(QX_context* ctx, bool firstRun);

}  // namespace quarix
