// Optimality measures of the barrier iterate, the stall filter, the returned
// point and the termination test (within the barrier subsystem).
#pragma once

#include <algorithm>
#include <cstdint>

struct QX_context;

namespace quarix {

// The sums of the termination test's J' c measures at the measured point:
// ||J' c||^2 and the largest (||J_i||^2 + 1) |c_i|. formed tells whether
// the measurement formed them (with rows, once its dual residual ran).
struct JtcSums {
    double squares = 0.0;
    double scale = 0.0;
    bool formed = false;
};

// Measures the current point, may decide optimality (terminate, return code
// 0) and saves or restores the point the solve returns. x1 and x2 are primal
// work vectors, lambdaWork the working-multiplier vector, estimate the
// estimate vector (nRows each), kktWork a work vector of nPrimal + nRows.
// With jtc the J' c sums are formed in the passes over the rows and the
// Jacobian that the measure makes anyway (in b.it.w7). Always 0.
int32_t checkOptimality(QX_context* ctx, double* x1, double* x2, double* lambdaWork, double* estimate,
                        double* kktWork, double feasTol, double optimalityTol, JtcSums* jtc = nullptr);
// The maxima of the dual residual that the optimality test reads: the
// largest |r| over the variables and over the slacks, and the largest
// slackCompTerm of the slacks (formed for mu <= 0.001 only).
struct ResidualMaxima {
    double vars = 0.0;
    double slacks = 0.0;
    double slackComp = 0.0;
};
// The optimality test's dual residual r = gradPhi - J' lambda over the
// nPrimal entries, after boundMultiplierCorrection of lambda with
// correctBounds: the correction's J' lambda shares the residual's pass over
// the rows it leaves alone (the bound rows' entries close the list before
// the slacks'), each sum taking its terms in the order of its own pass.
// With jtcWork J' c is formed beside it (its variable entries there), and
// ||J' c||^2 returned; else 0. With maxima (which asks for jtcWork and a
// form without cones) the maxima come from the passes that write r.
double correctedDualResidual(QX_context* ctx, bool correctBounds, double* lambda, double* r, double* jtcWork,
                             ResidualMaxima* maxima = nullptr);
// One slack's complementarity term at the slack s and its multiplier z.
inline double slackCompTerm(double s, double z, double mu) {
    return std::max(0.0, std::min({s * z, z, s}) - mu);
}
// Complementarity error of the barrier form for the residual r = gradPhi -
// J' lambda (its slack entries hold s * lambda - mu).
double barrierCompError(QX_context* ctx, const double* x, const double* lambda, const double* r, double mu);
// barrierCompError from the slacks' maxima of ResidualMaxima, with the
// cones' term.
double barrierCompErrorFrom(QX_context* ctx, const double* x, const double* lambda, double slackMax,
                            double slackComp, double mu);
// Filter test of (barrier objective, feasError): sets stallRun, stallCount
// and stallFlag.
void stallTest(QX_context* ctx);
// Counters, histories and the filter of a new barrier run.
void resetTerminationState(QX_context* ctx);

// The returned point: save the current one, or restore the saved one into
// the problem arrays and the barrier iterate.
void saveReturnedPoint(QX_context* ctx);
void restoreReturnedPoint(QX_context* ctx);

}  // namespace quarix
