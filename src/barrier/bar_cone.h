// Second-order cone blocks of the barrier: the algebra of the cone (Jordan
// product, inverse, square roots, the scaling point and the products with
// its quadratic representation), the repairs that keep blocks inside their
// cones, and the step lengths to the cone boundary.
//
// A cone vector has coneDim entries; cone i owns coneStart[i] ..
// coneStart[i+1]-1, head first. No routine checks its input: a block on or
// outside its boundary gives infinite or NaN values where an inverse or an
// inverse root is taken. Outputs never overlap inputs.
#pragma once

#include <cstdint>

#include "barrier/barrier_fields.h"
#include "context/context.h"

namespace quarix {

// ---- algebra ---------------------------------------------------------------
void SOConeDet(QX_context* ctx, const double* x, double* det);
void SOConeInv(QX_context* ctx, const double* x, double* out);
void SOConeProduct(QX_context* ctx, const double* x, const double* y, double* out);
// x to the power 1/2 (invert 0) or -1/2 (invert != 0).
void SOConeSqrt(QX_context* ctx, const double* x, double* out, int32_t invert);
// From coneX and coneLambda: coneXSqrt, coneW, coneWDet, coneWSqrt.
void SOConeScalingPoint(QX_context* ctx);
void SOConeMultiplyToP2Inv(QX_context* ctx, const double* v, double* out);  // P(w) v
void SOConeMultiplyToP2(QX_context* ctx, const double* v, double* out);     // P(w^-1) v
void SOConeMultiplyToPInv(QX_context* ctx, const double* v, double* out);   // P(w^1/2) v
void SOConeMultiplyToP(QX_context* ctx, const double* v, double* out);      // P(w^-1/2) v
// Blocks outside their cone get the head ||tail||; others are left alone.
void SOConeSetInfeasibleToZero(QX_context* ctx, double* x);
// Blocks with det < margin^2 get the head that makes det = margin^2.
void SOConeShiftByMargin(QX_context* ctx, double* x, double margin);
void initConeWorkspace(QX_context* ctx);
void coneConstraintValues(QX_context* ctx, const double* xFull, double* out);
// Complementarity of the cone pairs (coneX with the cone part of
// lambdaFull): err becomes at least the largest distance of x o z from 0,
// head and tail (see coneJordanDeviation).
void updateSOConeCompErr(QX_context* ctx, const double* lambdaFull, double* err);
// The largest tail of x o z over the cone pairs of xFull and lambdaFull.
double coneTailDeviation(QX_context* ctx, const double* xFull, const double* lambdaFull);
// err becomes at least the largest distance of x o z from mu e.
void coneComplementarityTerm(QX_context* ctx, const double* lambdaFull, const double* xFull, double* err,
                             double mu);

// ---- identification ---------------------------------------------------------
// One identified cone: ||tail|| <= head, head = sum headVals * x[headCols] +
// headConst, tail row r = sum of the tail entries of row r plus tailConst[r].
// type 0: standard cone with unit coefficients, 1: standard cone, 2: rotated
// cone, 3: from an L2-norm record. The arrays are allocated with the typed
// allocators; storeSOCones and freeConeTemp release them.
struct QxConeCandidate {
    int32_t type;
    int32_t con;      // solver-space constraint
    int32_t size;     // head plus tail entries
    int32_t tailNnz;
    int32_t headNnz;
    int32_t* headCols;
    int32_t* tailCols;
    int32_t* tailRows;  // 0-based within the tail
    double* tailVals;
    double* tailConst;  // size - 1 entries, or null
    double* headVals;
    double headConst;
};

// Finds the cones of the model (L2-norm records and cone-shaped quadratic
// rows); hands them to storeSOCones when cones are enabled, else rewrites
// the norm records as quadratics. 0, -1 (no model), -507 or -204.
int32_t identifySOCones(QX_context* ctx);
// Builds the cone layout from the candidates and frees their arrays.
void storeSOCones(QX_context* ctx, int32_t count, QxConeCandidate* candidates);
// Frees the arrays of one candidate.
void releaseConeCandidate(QxConeCandidate& c);
// Clears the cone counts and frees the arrays of the given candidates.
void freeConeTemp(QX_context* ctx, QxConeCandidate* candidates, int32_t count);

// ---- set-up ----------------------------------------------------------------
// Once the barrier vectors exist (coneCount > 0, coneStart laid out):
// points coneX and coneLambda into x and lambda, allocates the scaling-point
// arrays, sets both cone parts to e, chooses serial or parallel loops and
// sets the option values that cone problems run with.
int32_t initSOConeConsStuff(QX_context* ctx);
// Gives the cone constraints and the freed head bounds back and releases
// the layout.
void freeSOConeConsStuff(QX_context* ctx);
// The threading choice alone: K cones, C = conic_numthreads, T the team
// size, nested whether the call runs in an active region that allows no
// further level. Writes coneParallel, coneThreads, coneBlasThreads.
void chooseConeThreads(QxBarrierFields& b, int32_t cones, int32_t wanted, int32_t team, bool nested);
// 0: dense KKT cone blocks, 1: expanded ones.
int32_t chooseLargeCones(const int32_t* coneSize, int32_t cones);

// ---- step lengths ----------------------------------------------------------
// Largest step in (0, 1] keeping every block of x + alpha dx interior, cut
// by the fraction-to-the-boundary factor bar.muRule.tau. x must be interior.
int32_t SOConeMaxSteplength(QX_context* ctx, const double* x, const double* dx, double* alpha);
// Halves both step lengths once or twice when the new cone blocks would be
// badly centred (sqrt(det(xt) det(zt)) below (1 - min alpha) 0.01 mu).
int32_t SOConeSteplengthCenterCut(QX_context* ctx, const double* x, const double* dx, double* alphaP,
                                  const double* z, const double* dz, double* alphaD);

}  // namespace quarix
