// Fields of the solver context that belong to this subsystem. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

#include "kernels/kernels_fields.h"

struct QX_context;

// Implementations of the active-set operations that the kernels call
// (slqpAugSolve, slqpHessVecProduct). Until the active-set method installs
// its own, a test installs small dense ones here; data is theirs to use.
struct QxActiveSetServiceHooks {
    void* data;
    int (*augSolve)(QX_context* ctx, double* v, int32_t nRefine, int32_t tag);
    int (*hessVec)(QX_context* ctx, int32_t request, int32_t n, int64_t nnzH, const double* hValues,
                   const int32_t* hRows, const int64_t* hStarts, const int32_t* hCols,
                   const double* multipliers, const double* v, const double* x, double* hv);
};

struct QxActiveSetFields {
    int32_t reserved;
    // Pivot tolerance of the augmented system's factorisation.
    double slqpAugPivotTolerance;
    // QR factors of the working-set Jacobian (linsolver 3).
    QxDenseQRFactors slqpQRFactors;
    // Multipliers and point of the Hessian products that the conjugate
    // gradient asks for (views of the active-set method's arrays).
    double* hessVecMultipliers;
    double* hessVecPoint;
    QxActiveSetServiceHooks serviceHooks;
};
