// Second-order cones: identification, norm rewrite, layout and scaling.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

// Terms of the second-order cone constraints that enter the Lagrangian
// gradient: g[var] -= coef * multipliers[n + m + mulOffset].
struct QxConeTermList {
    int32_t* var;
    int32_t* mulOffset;   // counted from n + m
    double* coef;
    int64_t length;       // terms allocated
    int64_t used;         // terms in use (0: the list is not in use)
};

struct QxBarCones {
    int32_t numConesIdentified;  // cone constraints found in the model
    // Cone terms: [0] for the direct method (algorithm 1), [1] for both.
    QxConeTermList coneLists[2];
    // Cone k occupies cone entries coneStart[k] .. coneStart[k+1]-1 of the
    // cone blocks (coneCount + 1 entries; part of the cone layout).
    int32_t* coneStart;
    int32_t nNormQuad;          // L2-norm constraints rewritten as quadratics
    int32_t nNormAux;           // their auxiliary variables (one row each)
    int32_t coneCount;
    int32_t coneDim;
    int64_t coneNnz;            // entries of the cone map
    int64_t normMapNnz;         // entries of the auxiliary (norm) map
    int32_t restartNoCones;
    // Layout and data of the cone blocks beside coneCount, coneDim,
    // coneStart and coneNnz above (one copy of each shared field).
    int32_t* coneSize;        // coneCount: entries per cone (at least 2)
    int32_t coneParallel;     // 1: loops over the cones run as an OpenMP team
    int32_t coneThreads;      // team size of a parallel cone loop
    int32_t coneBlasThreads;  // BLAS threads wanted inside a parallel cone loop
    int32_t largeCones;       // 1: KKT cone blocks in expanded form, 0: dense
    int64_t coneKktNnz;       // KKT entries reserved for the cone blocks
    int32_t* coneMatCol;      // coneNnz: variable of each cone-map entry
    int32_t* coneMatRow;      // coneNnz: cone entry of each cone-map entry
    double* coneMatVal;       // coneNnz: coefficient
    double* coneX;            // view into x (not owned): cone part of the iterate
    double* coneLambda;       // view into lambda (not owned): cone multipliers
    double* coneXSqrt;        // coneDim: square root of coneX
    double* coneW;            // coneDim: scaling point w, P(w) lambda = x
    double* coneWDet;         // coneCount: det(w)
    double* coneWSqrt;        // coneDim: w to the power 1/2
    // A rewritten norm j owns the auxiliary variables normStart[j] ..
    // normStart[j+1]-1 (counted from nVars - nNormAux, head first) and the
    // auxiliary rows y = M x + b with the same numbering.
    int32_t socpModel;        // identified as a second-order cone program
    int32_t normMarks;        // conBndType/conFnType carry the rewrite marks
    int32_t* normCon;         // nNormQuad: solver-space constraint
    int32_t* normUserCon;     // nNormQuad: model constraint
    int32_t* normSize;        // nNormQuad: auxiliary variables (head + tail)
    int32_t* normStart;       // nNormQuad + 1: prefix sums of normSize
    int32_t* conToNorm;       // m: rewritten norm of each constraint, -1 none
    int32_t* normMapRow;      // normMapNnz: auxiliary row
    int32_t* normMapCol;      // normMapNnz: solver-space variable
    double* normMapVal;       // normMapNnz: coefficient
    double* normConst;        // nNormAux: constant of each auxiliary row
    // What the cone layout keeps of the identified cones beyond the map and
    // the scaling point (built by storeSOCones, released by
    // freeSOConeConsStuff).
    int32_t* coneType;         // coneCount: candidate type 0..3
    int32_t* coneCon;          // coneCount: solver-space constraint of each cone
    int32_t* conToCone;        // m: cone of each constraint, -1 otherwise
    double* coneConst;         // coneDim: constant of each cone entry
    double* coneIdentity;      // coneDim: e, 1 at each head, 0 elsewhere
    int32_t coneStrictAccept;  // 1 once the cone data is set up
    int32_t* coneLbFreed;      // n: 1 where a head variable lost its lower bound 0
    int32_t coneLbCount;       // entries of coneLbFreed (n when it was built)
    int32_t coneLayoutOwned;   // 1: coneStart and the map arrays belong to the layout
    // soc + 1 as the caller set it when the set-up turned maybe into no
    // (0: nothing to restore); the release puts it back.
    int32_t coneSocRestore;
};

struct QX_context;

namespace quarix {

// The cone counts a run starts with, before identification or the norm
// rewrite fills them; a first run also clears the identified count.
void initConeState(QX_context* ctx, bool firstRun);

}  // namespace quarix
