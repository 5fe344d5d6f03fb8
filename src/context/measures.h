// Feasibility and optimality measures by which the algorithms judge a point,
// and the one-slot store in which a solve keeps its best iterate.
//
// Bound-type codes (one int32 per variable and per constraint): 0 no finite
// bound, 1 lower only, 2 upper only, 3 both; type 4 items are left out of
// the complementarity measure and the sign projection; constraints of types
// 5 and 6 are cone constraints, which reach the Lagrangian gradient through
// the cone lists of the barrier instead.
//
// Multipliers: m constraint multipliers, then n bound multipliers.
//
// The infeasibility measures count a bound only when it lies strictly
// inside bndrange: a lower bound l when l > -bndrange, an upper bound u
// when u < bndrange.
#pragma once

#include <cstdint>

struct QX_context;

// The saved best iterate. The buffers and their sizes are set by
// allocIterateStore; a buffer that is null is skipped by the copies.
struct QxIterateStore {
    double* x;          // n
    double* lambda;     // m + n
    double* c;          // m
    double* vector4;    // n (the objective gradient)
    double* vector5;    // nnzJ (the Jacobian values)
    int32_t n;
    int32_t m;
    int64_t nnzJ;
    double s1;          // infeasibility
    double s2;          // optimality error
    double s3;          // objective
};

namespace quarix {

// ---- Feasibility ----------------------------------------------------------
// Largest violation of the counting bounds: *varViol over variables,
// *conViol over constraints (both start at 0); returns the larger.
double maxInfeasibility(QX_context* ctx, int m, int n, const double* c, const double* cLo, const double* cUp,
                        const double* x, const double* xLo, const double* xUp, double* conViol,
                        double* varViol);
// Sum of the violations of the counting bounds; returns *conSum + *varSum.
double boundViolationL1(QX_context* ctx, int m, int n, const double* c, const double* cLo, const double* cUp,
                        const double* x, const double* xLo, const double* xUp, double* conSum, double* varSum);
// 1 when the point is feasible. Without per-item tolerances: violation <=
// tol. With them: every variable, constraint and complementarity pair of
// the context is tested against its own positive tolerance (else tol).
int isPointFeasible(QX_context* ctx, int m, int n, const double* c, const double* cLo, const double* cUp,
                    double violation, double tol, const double* x, const double* xLo, const double* xUp);

// ---- Multipliers and optimality --------------------------------------------
// Projects the multipliers onto the sign conditions of their bound types:
// lower bounds <= 0, upper bounds >= 0, free items 0.
void projectMultiplierSigns(QX_context* ctx, int m, const int32_t* conTypes, const double* cLo, const double* cUp,
                            const double* c, int n, const int32_t* varTypes, const double* xLo, const double* xUp,
                            const double* x, double* multipliers);
// out := base + sum_k coef[k] * multipliers[mulIdx[k]] at out[targetIdx[k]]
// + the bound multipliers multipliers[m + i]; returns max |out[i]|. The
// context and the last pointer are not read. out may be base itself.
double lagrangianGradient(QX_context* ctx, int n, int m, int64_t nnz, const int32_t* mulIdx,
                          const int32_t* targetIdx, const double* coef, const double* base,
                          const double* multipliers, const void* unused, double* out);
// Largest min(|mu| delta, delta, |mu|) over constraints and variables with a
// counting bound (type 4 skipped), delta the distance to the (nearer)
// counting bound.
double boundComplementarityError(QX_context* ctx, int unused, int n, int m, const double* multipliers,
                                 const int32_t* conTypes, const double* cLo, const double* cUp,
                                 const int32_t* varTypes, const double* xLo, const double* xUp, const double* x,
                                 const double* c);
// Sum of |multiplier| times the distance to the (nearer) counting bound over
// the same items: the duality gap of a linear or quadratic program.
double boundComplementaritySum(QX_context* ctx, int n, int m, const double* multipliers, const int32_t* conTypes,
                               const double* cLo, const double* cUp, const int32_t* varTypes, const double* xLo,
                               const double* xUp, const double* x, const double* c);
// g := objective gradient + J' lambda (cone rows left out, cone terms added);
// corrects the bound multipliers toward their signs and stores them back;
// *stationarity := max |g|, *complementarity := boundComplementarityError.
// Returns the larger of the two. signFlag chooses the sign convention of
// the bound multipliers (set: lower-bound multipliers pair with +g).
double optimalityError(QX_context* ctx, int signFlag, int n, int m, int64_t nnz, double* multipliers,
                       const double* jacValues, const int32_t* jacVars, const int32_t* jacCons,
                       const double* objGrad, const int32_t* conTypes, const double* cLo, const double* cUp,
                       const int32_t* varTypes, const double* xLo, const double* xUp, const double* x,
                       const double* c, double* g, double* stationarity, double* complementarity);

// For a caller that measures several multiplier vectors at one point and
// then corrects the chosen one once more: the Lagrangian gradient before the
// bound multipliers is kept, so the second correction needs no new product
// with the Jacobian.
// optimalityError with the same arguments, multipliers, stationarity and
// complementarity, except that h (n entries) receives the gradient before
// the bound multipliers (g of optimalityError holds the corrected z + h).
// With settled, *settled tells whether the corrected bound multipliers are
// already what correctBoundMultipliersAgain would leave: the correction's
// every result is its own correction but for its step to -h / (delta + 1),
// so they are when no variable took that step.
double optimalityErrorKeepGradient(QX_context* ctx, int signFlag, int n, int m, int64_t nnz, double* multipliers,
                                   const double* jacValues, const int32_t* jacVars, const int32_t* jacCons,
                                   const double* objGrad, const int32_t* conTypes, const double* cLo,
                                   const double* cUp, const int32_t* varTypes, const double* xLo, const double* xUp,
                                   const double* x, const double* c, double* h, double* stationarity,
                                   double* complementarity, bool* settled = nullptr);
// optimalityErrorKeepGradient of two multiplier vectors at the same point,
// the Jacobian read once for both: each result is that of its own call
// (settled[q] with settled).
void optimalityErrorKeepGradientPair(QX_context* ctx, int signFlag, int n, int m, int64_t nnz,
                                     double* const multipliers[2], const double* jacValues, const int32_t* jacVars,
                                     const int32_t* jacCons, const double* objGrad, const int32_t* conTypes,
                                     const double* cLo, const double* cUp, const int32_t* varTypes, const double* xLo,
                                     const double* xUp, const double* x, const double* c, double* const h[2],
                                     double stationarity[2], double complementarity[2], bool settled[2] = nullptr);

// The bound multipliers multipliers[m .. m+n) corrected once more against
// h as left by optimalityErrorKeepGradient at the same point: the values a
// second optimalityError of the same vector would leave (the correction
// is not idempotent, so this is not a no-op). The rest of the vector and
// the gradient are what the second call reads unchanged.
// With out the corrected entries go to out[m .. m+n) instead.
void correctBoundMultipliersAgain(int signFlag, int n, int m, double* multipliers, const int32_t* varTypes,
                                  const double* xLo, const double* xUp, const double* x, const double* h,
                                  double* out = nullptr);

// ---- Iterate store -----------------------------------------------------------
// Allocates (or resizes) the store's buffers for n variables, m constraints
// and nnzJ Jacobian entries. Out of memory takes the fatal exit.
void allocIterateStore(QX_context* ctx, int32_t n, int32_t m, int64_t nnzJ);
// allocIterateStore followed by saveIterate, with the same result; the
// buffers the save fills in full are made without a zero fill.
void allocAndSaveIterate(QX_context* ctx, int32_t n, int32_t m, int64_t nnzJ, const double* x,
                         const double* multipliers, const double* c, const double* vector4, const double* vector5,
                         double s1, double s2, double s3);
void freeIterateStore(QX_context* ctx);
// Stores s3, copies every non-null array into its buffer, stores s1, s2.
void saveIterate(QX_context* ctx, const double* x, const double* multipliers, const double* c,
                 const double* vector4, const double* vector5, double s1, double s2, double s3);
// Reads s3, copies every buffer into the non-null arrays, reads s1, s2.
void restoreIterate(QX_context* ctx, double* s1, double* s2, double* s3, double* x, double* multipliers, double* c,
                    double* vector4, double* vector5);

}  // namespace quarix
