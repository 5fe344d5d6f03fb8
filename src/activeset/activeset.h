// Active-set and SQP methods: what other subsystems may call.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Solves the factored augmented system in place on v (variable components,
// then working-set components); tag names the caller and has no effect.
int slqpAugSolve(QX_context* ctx, double* v, int32_t nRefine, int32_t tag);
// Hv := H v with the active-set method's Hessian model (request 7 from the
// conjugate gradient); 0 when formed, 1 to stop (return code set).
int slqpHessVecProduct(QX_context* ctx, int32_t request, int32_t n, int64_t nnzH, const double* hValues,
                       const int32_t* hRows, const int64_t* hStarts, const int32_t* hCols,
                       const double* multipliers, const double* v, const double* x, double* hv);

}  // namespace quarix
