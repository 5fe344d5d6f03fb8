// Hessian and its quasi-Newton and finite-difference variants.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarHessian {
    // Objective gradient and Jacobian values at the previous point (owned:
    // allocated by the solve set-up for the quasi-Newton Hessians).
    double* prevObjGrad;
    double* prevJacValues;
    int32_t fdSmallStepCount;    // iterations in which every variable barely moved
    int32_t fdSmallChangeCount;  // iterations in which the objective barely changed
    double lbfgsSigma;           // scaling of the limited-memory Hessian
    int32_t historyLength;
    int32_t denseSize;          // rows of the compact quasi-Newton matrices
    int32_t nNoHessDiag;        // barrier variables without a diagonal Hessian entry
    int32_t* noHessDiag;        // nVars marks
    double* hessD;
    double* savedStep;          // nVars (quasi-Newton Hessians)
    double* fdVectors[2];       // n each (hessopt product_findiff)
    double* qnCompact[3];       // compact quasi-Newton matrices (hessopt 6)
    int32_t hessEvaluated;      // request of the last Hessian evaluation (a QP's is reused), 0 none
};

struct QX_context;

namespace quarix {

// The record's arrays for one run, and their release.
void allocHessianArrays(QX_context* ctx, int64_t denseSize, int64_t denseSize2);
void releaseHessianArrays(QX_context* ctx);
// The lengths a run's arrays are sized from (before the allocation).
void initHessianState(QX_context* ctx);
// The marks of the variables without a diagonal Hessian entry (after it).
void markMissingHessianDiagonals(QX_context* ctx);

}  // namespace quarix
