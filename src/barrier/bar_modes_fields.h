// Barrier modes, switches to the feasibility problem, restarts, feasible mode and elastic
// penalties.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarModes {
    // Mode of the barrier run (1 to 5) and the iterations made since the last
    // switch into mode 2 and into mode 3.
    int32_t barrierMode;
    int32_t mode2IterCount;
    int32_t mode3IterCount;
    double muSavedSwitch;    // mu saved by the barrier-mode switches
    double muSavedRestore;
    int32_t switchCount;     // barrier-mode switches made
    int32_t nSwitchRows;
    int32_t restartLength;      // largest primal length a later run may need
    int32_t proxAllowed;
    double* switchWork;         // nSwitchRows
    double* switchWorkMpec;
    double varBndRelax;
    double relaxIneqAmt;
    double relaxEqAmt;
    double elasticObjWeight;
    double elasticPenalty;
    double elasticPenaltyCap;      // largest elastic penalty
    double elasticPenaltyCapInit;  // second penalty bound
    int32_t switchLevel;
    double proxWeight;
    double proxScale;
    double* proxCenter;         // max(nPrimal, restartLength)
    double* proxDiff;           // n
    double* proxDiag;           // n
    int32_t restartCount;
    int32_t restartPending;
    int32_t feasWanted;
    int32_t feasModeOn;
    int32_t getFeasWanted;
    int32_t pointFeasible;
    int32_t pointInBounds;
    int32_t relaxEqOn;
    int32_t hasElastic;
    int32_t switchOn;
    int32_t objSwitchedOff;
    int32_t resumedAfterSwitch;
    int32_t switchRequested;
    int32_t feasModeAnnounced;
    int32_t slacksShifted;      // the starting slacks were set on a first run
    int32_t relaxEqAtStart;     // nRelaxEq of the first run
    int32_t savedAugForm;       // the forms at a switch
    int32_t savedKktForm;
    int32_t savedBarFeasible;
    int32_t savedBarPenaltycons;
    int32_t savedHonorbnds;
    int32_t savedBarMurule;
    int32_t savedBarRelaxcons;
    double savedSwitchMu;
    double savedPenaltyParam;
    double savedPenaltyLower;
    double savedPenaltyFactor;
    double savedPenaltyRef;
    double* proxCenterWork;     // max(nPrimal, restartLength)
    double swLinResidualNorm;   // linearised switch-row residual of the last step
    // The switch uses: switchWork (the residuals of the switch rows),
    // switchLevel (the count that triggers a switch), switchCount (returns
    // from barrier mode 4 to 3), mode2IterCount / mode3IterCount, proxCenter
    // (the point at the switch) and proxCenterWork (the point at the end of
    // the feasibility run), muSavedSwitch (mu at the switch) and
    // muSavedRestore (mu at the end of the feasibility run).
    int32_t proxCenterLength;   // entries allocated in proxCenter and proxCenterWork
    int32_t feasRunEndSaved;    // proxCenterWork holds the end of a feasibility run
    int32_t switchCounter;      // consecutive stalled iterations of the switch test
    int32_t switchStatCount;    // switch statistics of the run (cleared by the mode changes)
    int32_t mode3Stall;         // consecutive stalled calls of the switch-back test
    int32_t mode3Stalled;       // the feasibility phase stalled (reinitMu was set)
    int32_t restartStallCount;  // accepted iterations with a stalled spread (restart rule)
    int32_t restartIterBase;    // ctx->numIters at the last restart
    double swResidualNorm;      // ||switchWork|| at the last switch-back test
    double swResidualPrev;      // the same at the test before
    double aredInfeas;          // normC - normCTrial of the last trial
    double feasErrorAtSwitch;   // feasError when the switch was made
    double prevFeasError;       // feasError of the previous iteration
    double bestFeasError;       // smallest feasError met outside barrier mode 3
    // Layout of the run in which proxCenter (at the switch) and
    // proxCenterWork (at the end of the feasibility run) were saved: the
    // next run's layout may differ by its elastic and relaxation variables.
    // nVars is the saved run's n + nElastic + nRelaxEq + nNormAux, kept as
    // the offset of its slacks; its nPrimal follows from the counts here.
    struct QxRunLayout {
        int32_t saved;
        int32_t nVars, nElastic, nRelaxEq, nNormAux, nIneq, coneDim, nVarBnds, nNormQuad;
    } switchLayout, feasRunLayout;
    // Point tests of feasible mode (pointFeasible, pointInBounds above).
    int32_t honoredBndsOk;      // every honoured bound held strictly (and every elastic variable > 0)
    // Elastic penalty: sums of the elastic variables, most recent first.
    double elasticHistory[100];
    int32_t infeasModeCount;    // consecutive penalty updates with the objective switched off
    double savedPenaltyFloor;   // restored when the objective is switched back on
    double savedMu;
    // bar_relaxcons as the runs of a solve use it: the option at the first
    // run, none on the feasibility problem of a switch, the saved value
    // again after the switch back (the user's option is never written).
    int32_t relaxconsInUse;
    // The complementarity fixing asks the runs after it for warm-start
    // steps; the user's strat_warm_start is left as it is. Cleared by the
    // first run of a solve.
    int32_t warmStartForced;
};

struct QX_context;

namespace quarix {

// The record's arrays for one run, and their release.
void allocModeArrays(QX_context* ctx);
void releaseModeArrays(QX_context* ctx);  // the switch state goes with freeBarrierSwitchState
// The values the record starts a run with (after the switch set-up and the elastic weights).
void initModeState(QX_context* ctx, bool firstRun);

}  // namespace quarix
