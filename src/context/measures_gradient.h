// The optimality error in two parts, for a caller that measures several
// multiplier vectors at one point and then corrects the chosen one once
// more: the Lagrangian gradient before the bound multipliers is kept, so
// the second correction needs no new product with the Jacobian.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// optimalityError with the same arguments, multipliers, stationarity and
// complementarity, except that h (n entries) receives the gradient before
// the bound multipliers (g of optimalityError holds the corrected z + h).
double optimalityErrorKeepGradient(QX_context* ctx, int signFlag, int n, int m, int64_t nnz, double* multipliers,
                                   const double* jacValues, const int32_t* jacVars, const int32_t* jacCons,
                                   const double* objGrad, const int32_t* conTypes, const double* cLo,
                                   const double* cUp, const int32_t* varTypes, const double* xLo, const double* xUp,
                                   const double* x, const double* c, double* h, double* stationarity,
                                   double* complementarity);

// The bound multipliers multipliers[m .. m+n) corrected once more against
// h as left by optimalityErrorKeepGradient at the same point: the values a
// second optimalityError of the same vector would leave (the correction
// is not idempotent, so this is not a no-op). The rest of the vector and
// the gradient are what the second call reads unchanged.
void correctBoundMultipliersAgain(int signFlag, int n, int m, double* multipliers, const int32_t* varTypes,
                                  const double* xLo, const double* xUp, const double* x, const double* h);

}  // namespace quarix
