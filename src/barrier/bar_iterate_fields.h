// Iterate, trial point, step and the values of the barrier form at them.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarIterate {
    double* x;                  // nPrimal
    double* xTrial;
    double* gradPhi;
    double* d;
    double* dSaved;
    double* w1;
    double* w2;
    double* w5;
    double* w6;
    double* w7;
    double* c;                  // nRows
    double* cTrial;
    double* cNoSlack;
    double* lambda;
    double* lambdaTrial;
    double* dLambda;
    double* dLambdaSaved;
    double* rowWork[4];         // nRows each; slot 0 has no reader and stays null
    double* kktWork[4];         // nPrimal + nRows each
    double* jacVal;             // nnzJac
    double* jacRowNormSq;       // nRows
    double objGradMax;
    double gradNorm;            // norm of gradPhi at the start
    int32_t nNotInterior;
    double maxAbsC;
    double startInfeasibility;
    double phi;
    double phiTrial;
    double fExt;
    double fExtTrial;
    double alpha;
    double normD;
    double normDScaled;
    double normDVars;
    double normC;
    double normX;
    double slackFloor;
    double feasError;
};

struct QX_context;

namespace quarix {

// The record's arrays for one run, and their release.
void allocIterateArrays(QX_context* ctx);
void releaseIterateArrays(QX_context* ctx);
// The values the record starts a run with (before the start point).
void initIterateState(QX_context* ctx);

}  // namespace quarix
