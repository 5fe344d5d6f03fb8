// Watchdog: the saved point and its state.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarWatchdog {
    double* watchdogPrimal[3];  // nPrimal each
    double* watchdogRows[2];    // nRows each
    int32_t sinceWatchdog;
    int32_t watchdogCount;
    int32_t watchdogState;
    int32_t watchdogBacktrack;
    // x, gradPhi, hessD; lambda, c).
    double watchdogPhi;
    double watchdogNormC;
    double watchdogMerit;
    double watchdogDirDeriv;
    double watchdogTrustRadius;
    double watchdogNormD;
    double watchdogPertH;
    double watchdogComplRaw;    // complementarity residual of the saved point
    int32_t watchdogStepType;
};

struct QX_context;

namespace quarix {

// The record's arrays for one run, and their release.
void allocWatchdogArrays(QX_context* ctx);
void releaseWatchdogArrays(QX_context* ctx);
// The values the record starts a run with.
void initWatchdogState(QX_context* ctx, bool firstRun);

}  // namespace quarix
