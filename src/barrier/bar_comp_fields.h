// Complementarity pairs: penalty, measures and KKT structure.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarComplementarity {
    int32_t compStallCount;
    double compLambdaRef;
    double compLambdaFloor;
    double compSum;
    double compSumPrev;
    // What the penalty update reads besides mu, feasTol and everFeasible:
    // the violation and the feasibility error without it (both set by the
    // measurement), and the largest multiplier magnitude of the iterate.
    double compViolation;        // largest min(x1, x2) over the pairs
    double feasErrNoComp;        // feasibility error before that merge
    int32_t compForceIncrease;
    double maxMultiplier;
    int32_t* hessEntryComp;      // per solver Hessian entry
    int64_t* compHessPos;        // per pair (one slot per solver variable)
    int64_t numCompHessExtra;
    int32_t hessExtraBase;
    double* prevComplGrad;      // n (quasi-Newton Hessians of MPEC problems)
    double* complGrad;          // nPrimal (MPEC)
    double* complGradTerm;      // n (MPEC)
    double complRaw;            // complementarity residual at the iterate x
    double complRawTrial;       // the same at the point the values were last formed at (a trial point)
    double complTerm;
    double complPenalty;
    double complLinValue;       // complementarity value linearised along the last step
    double complSwValue;        // complementarity value that goes with switchWork
    double complValue;          // aggregated complementarity value at the iterate
};

struct QX_context;

namespace quarix {

// The record's arrays for one run, and their release.
void allocComplementarityArrays(QX_context* ctx);
void releaseComplementarityArrays(QX_context* ctx);
// The values the record starts a run with (the penalty itself is set with
// the elastic weights).
void initComplementarityState(QX_context* ctx);

}  // namespace quarix
