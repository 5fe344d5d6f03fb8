// Trust-region steps: radius, normal and tangential steps, projected CG.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarTrust {
    // Flags of the conjugate gradient.
    int32_t precondOffFlag;          // preconditioned mode off
    int32_t cgCurvatureFlag;     // projected CG met negative or huge curvature
    double* gradModelN;
    double* dNormal;
    double* dTangential;
    double* savedNewtonStep;
    double* normalWork[4];      // nPrimal each
    double* tangentialWork;     // nPrimal
    double trustRadius;
    double prevTrustRadius;
    int32_t cgItersRun;
    int32_t cgItersIter;
    int32_t trustRejections;
    int32_t cgVectorsReady;
    int32_t cgRestricted;
    int32_t normalStepKept;
    int32_t radiusUnchanged;    // the last trust-radius update kept the radius
    // Normal step: ||c + J v|| after it, and with the complementarity row
    // appended (||(c, complRaw)|| before and after that form's step).
    double normalResidualNorm;
    double complResidualNorm;
    double complNormalResidualNorm;
    double normalSqNorm;         // ||v||^2 of the normal step in use
    double cred;                 // predicted reduction of the linearised constraint norm
    double maxAngle;             // largest Cauchy-Newton angle (degrees) of the iteration
    int32_t normalStepCode;      // outcome of the last normal step (1..10)
    int32_t complNormalStepCode; // outcome of the complementarity-row normal step
    // Tangential step.
    double tangentialRadiusSq;   // Delta^2 - ||v||^2, floored at 0
    double tangentialCutT;       // slack cut fraction of t
    double tangentialCutFirst;   // slack cut fraction of the first CG iterate
    double tangentialCandModel;  // model value of the slack-protection candidate
    int32_t pcgStatus;           // status and iterations of the last projected CG
    int32_t cgIterations;
    int32_t tangentialSlackCode; // 0 nothing, 1 t scaled or first iterate cut, 2 cut t, 3 segment point
    int32_t trVectorsReady;      // the vectors below are allocated for this run
    // Vectors of the trust-region step (nPrimal each unless said).
    double* savedTangentialStep; // t of the last KKT solve (fallback)
    double* firstCgIterate;      // iterate after the first CG iteration
    double* newtonStep;          // vN of the normal step
    double* complNewtonStep;     // vN of the complementarity-row form (kept across rejections)
    double* doglegPoint;         // debug only
    double* trPrimalWork[8];
    double* trRowWork[6];        // nRows each
    double* trAugWork[4];        // nPrimal + nRows each
};

struct QX_context;

namespace quarix {

// The record's arrays for one run, and their release.
void allocCgVectors(QX_context* ctx);  // on the first trust-region step of a run
void releaseTrustArrays(QX_context* ctx);
// The values the record starts a run with.
void initTrustState(QX_context* ctx, bool firstRun);

}  // namespace quarix
