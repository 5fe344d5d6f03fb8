// The barrier form of the solver-space problem inside the barrier methods:
// its set-up, the start point, trial points, function values, gradient,
// Jacobian and slacks. Fields live in ctx->bar (barrier_fields.h).
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// ---- Initialisation ----------------------------------------------------------
// Prepares one barrier run: 0, or -1 with the return code and status set.
int barrierInitialize(QX_context* ctx);
// Bound classes of the solver-space variables and constraints and their
// counts, as the barrier reads them.
void classifyBarrierProblem(QX_context* ctx);
// Penalised constraints and the elastic variables they get.
void selectPenalisedCons(QX_context* ctx);
void countRelaxedEqualities(QX_context* ctx);
// Dimensions of the barrier form from the counts above.
void computeBarrierDimensions(QX_context* ctx);
// Forms of the two linear systems and whether the augmented system lives in
// the KKT storage.
void chooseLinearSystemForms(QX_context* ctx);
void allocBarrierArrays(QX_context* ctx, int64_t denseSize, int64_t denseSize2);
void setupBarrierBounds(QX_context* ctx, const double* xLo, const double* xUp, const double* cLo, const double* cUp,
                        int32_t* fixedVarIdx, double* fixedVal, int32_t* boundVarIdx, double* boundVal,
                        int32_t* boundSign, int32_t* rowUpperOnly, int32_t* conToRow, const int32_t* conBndType,
                        double* rowLo, double* rowUp, double* barXLo, double* barXUp);
void zeroRelaxationVars(QX_context* ctx, double* x);
void initElasticVars(QX_context* ctx, double* x);

// ---- Iteration state and trial points ------------------------------------------
void initIterationState(QX_context* ctx);
void shiftInitialPoint(QX_context* ctx, int32_t nVars, int32_t nCons, int32_t nPrimal, int32_t nRows,
                       int32_t nSlacks, int32_t nEq, int32_t nFixed, int32_t nBounds, double* xTrial, const double* d,
                       const double* dLambda, double* lambdaShifted, double* lambdaTrial, const double* x, int mode);
// xTrial = x + alpha d, the slacks relatively (x (1 + alpha d), kept at the
// slack floor); x may be xTrial itself.
void makeTrialPoint(QX_context* ctx, int32_t nVars, int32_t nPrimal, const double* x, double alpha, const double* d,
                    double* xTrial);

// ---- Function values -------------------------------------------------------------
void formfcFromValues(QX_context* ctx, const double* x, const double* cSolver, double* fExtOut, double* phiOut,
                      double* cOut, double mu, double f, double* cNoSlackOut, int32_t* nNotInteriorOut);
// 0 when the values were formed, 1 when the evaluation stopped the solve.
int32_t formfc(QX_context* ctx, const double* xTrial, double* phiOut, double* cOut);

// ---- Gradient and Jacobian -----------------------------------------------------------
void jacobianStructure(QX_context* ctx, int32_t* jacRowOut, int32_t* jacColOut, int32_t* colCountOut,
                       int64_t* colStartOut);
void equalityColumnCounts(QX_context* ctx, const int32_t* jacRow, const int32_t* jacCol, int32_t* countOut,
                          int32_t* startOut);
// 0, or -502 when a derivative is not finite.
int32_t formgaFromValues(QX_context* ctx, const double* x, const double* gradSolver, const double* jacSolver,
                         double* gradPhiOut, double* jacValOut, double mu, double* objGradMaxOut);
// 0, or 1 when the evaluation failed or a derivative is not finite. The
// Jacobian and row-norm outputs may be null (models without rows).
int32_t formga(QX_context* ctx, const double* x, double* gradPhiOut, double* objGradMaxOut, double* jacValOut,
               double* rowNormSqOut);

// ---- Slacks ------------------------------------------------------------------------
void initSlacks(QX_context* ctx, const double* cValues, const double* cLo, const double* cUp,
                const int32_t* conBndType, const int32_t* boundVarIdx, double push, const int32_t* boundSign,
                const double* boundVal, double* x);

}  // namespace quarix
