// Debug files and the counters of the closing profile.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarrierDebugLogs;

// The current iteration as the debug files show it: one field per column of
// their tables (named after the column headers), filled by the barrier steps
// and termination tests before each row is written.
struct QxBarrierDebugState {
    int32_t stepStatus;      // 1 and 4 accepted, 2 rejected, other: error
    int32_t stepMode;        // 1 or 3: the step has normal and tangential parts
    int32_t normalStepType;  // 1..10 (ZERO, Z-, C, Ccut, C-, I, Icut, N, Ncut, Ntr)
    int32_t cgExitCode;      // 1..6, 8 (ZERO, EXCT, NCRV, TRGN, MXIT, ILCD, MXTM)
    int32_t socComputed;     // a second-order correction was computed
    int32_t flagStar;        // printed as "*"
    int32_t flagF;           // printed as "F"
    int32_t flagW;           // printed as "W"

    // Summary file.
    double objective;        // solver space: minimised and scaled
    double primFeas;
    double dualFeas;
    double comp;
    double minComp;
    double maxComp;
    double aveComp;
    double maxLambda;
    double minLambdaG;
    double minSlack;
    double maxSlack;
    int32_t cgIters;         // also the CGits column of the tangential file
    double mu;
    double theta;            // limited-memory BFGS scaling (hessopt 6)

    // Step file.
    double delta;
    double stepNorm;
    double vNorm;            // also ||v|| of the normal subproblem
    double zuNorm;
    double socNorm;
    double alphaS;
    double alphaLS;
    int32_t numBacktracks;
    int32_t numCorrections;
    double pertH;
    double regKKT;
    double regAUG;

    // Barrier subproblem file (also the tangential file's two values).
    double barObjective;
    double barPrimFeas;
    double barDualFeas;
    double barComp;
    double piObj;
    double piCon;
    double nuLow;
    double nu;
    double aRed;
    double acRed;
    double pRed;
    double pcRed;
    double penErr;

    // Normal subproblem file.
    double vCNorm;
    double vINorm;
    double vNNorm;
    double cred;
    double cNorm;
    double cAvNorm;
};

struct QxBarDebug {
    double* checksumWorkArray; // added to the context checksum when present
    int32_t checksumWorkLength;
    QxBarrierDebugState barrierDebugState;
    struct QxBarrierDebugLogs* barrierDebugLogs;  // open debug-file set, or null
    int32_t numAugForm;
    int32_t numAugAnalyze;
    int32_t numAugFactor;
    int32_t numAugBacksolve;
    int32_t numKktForm;
    int32_t numKktAnalyze;
    int32_t numKktFactor;
    int32_t numKktBacksolve;
};
