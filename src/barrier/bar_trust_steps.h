// The steps of the trust-region (CG) iteration of the interior-point method:
// the normal step toward the linearised constraints, the tangential step in
// their null space, and the fraction-to-the-boundary cut of the total step.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Outcomes of the normal step.
enum NormalStepCode : int32_t {
    kNormalZeroGradient = 1,  // the residual gradient vanishes: v = 0
    kNormalZeroStep = 2,      // nothing reduces ||c + J v||: v = 0
    kNormalCauchy = 3,
    kNormalCauchyCut = 4,     // Cauchy step cut by a slack bound
    kNormalCauchyFallback = 5,
    kNormalDogleg = 6,
    kNormalDoglegCut = 7,
    kNormalNewton = 8,
    kNormalNewtonTruncated = 10
};

// Work vectors of one normal-step call. g, u, z2, vC, zeroP and doglegPoint
// have nPrimal entries; vN too (in/out: the complementarity-row form keeps it
// across rejections); rows1 and rows2 nRows; aug are the four solveAug
// work arrays (nPrimal + nRows each).
struct NormalStepWork {
    double* g;
    double* u;
    double* z2;
    double* vN;
    double* vC;
    double* doglegPoint;
    double* zeroP;
    double* rows1;
    double* rows2;
    double* aug[4];
};

// Dogleg step for min ||c + J v|| in ||v|| <= 0.8 trustRadius with the
// slack components kept above -tau/2 (complRow 1: the aggregated
// complementarity row appended to J and c). Results: v, vSqNorm = ||v||^2,
// cred (predicted reduction of the residual norm), code, maxAngle raised to
// the Cauchy-Newton angle, and normalResidualNorm (complNormalResidualNorm
// for complRow 1). savedNewtonStep may be null with complRow 1.
void computeNormalStep(QX_context* ctx, double* maxAngle, double* v, double* vSqNorm, double* savedNewtonStep,
                       double* cred, const NormalStepWork& w, int32_t* code, int32_t complRow);
// The plain dogleg without slack bounds (cgRestricted: they are enforced
// on the total step by cutStepToBoundary).
void computeSimpleNormalStep(QX_context* ctx, double* maxAngle, double* v, double* vSqNorm, double* savedNewtonStep,
                             double* cred, const NormalStepWork& w, int32_t* code);
// Scales d, dNormal and dTangential so that no cone or slack component of d
// falls below -tau; refreshes vSqNorm, cred and normalResidualNorm when it
// cuts. rowsWork holds nRows entries.
void cutStepToBoundary(QX_context* ctx, double* alpha, double* d, double* dNormal, double* dTangential,
                       double* vSqNorm, double* cred, double* rowsWork);
// u := J'c and w := -M J u, M zeroing the rows whose linearised values the
// normal step must keep (honoured bounds, feasible mode, elastic bounds).
void maskedResidualRhs(QX_context* ctx, int32_t nCons, int32_t nPrimal, int32_t nRows, const double* c, double* w,
                       double* u, const double* jacVal, const int32_t* jacRow, const int32_t* jacCol, int64_t nnzJac,
                       int32_t nEq, int32_t nFixed, int32_t feasWanted, int32_t feasModeOn);

// Tangential step t into dTangential (and dLambda in the fallback from a
// rejected direct step). 0 when t is ready, 1 when the iteration cannot go
// on (a Hessian product failed, or the CG loop met the time limit, with
// returnCode set). Work vectors come from the trust-region vectors.
int32_t computeTangentialStep(QX_context* ctx);

// Trust-region vectors of the run (allocated on the first trust-region
// step; released with the barrier work).
void allocTrustRegionVectors(QX_context* ctx);
void freeTrustRegionVectors(QX_context* ctx);
// The normal-step work vectors of the run's trust-region vectors.
NormalStepWork normalStepWork(QX_context* ctx, int32_t complRow);

}  // namespace quarix
