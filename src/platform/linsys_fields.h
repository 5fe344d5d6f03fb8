// Fields of the linear-system seam: the state of one system's back end and
// the kit state its users share. Plain data (the context is zero-filled and
// copied bytewise).
#pragma once

#include <cstdint>

#include "platform/sparse_kits_fields.h"

// Back-end state of one sparse symmetric system (the barrier's augmented and
// primal-dual KKT systems, the convexity test's matrix): the solver that
// serves it, its index arrays and each kit's controls, work arrays and
// handles. Controls are numbered 1-based in the comments (as the kits
// document them) and stored 0-based.
struct QxLinsysBackend {
    int32_t backendCode;      // -1 callback, 3 dense QR, 4 MA27, 5 MA57, 6 PARDISO, 7 MA97, 8 MA86
    // Index arrays: the upper triangle by rows, 1-based.
    int32_t* rowCount;        // dim: entries per row (the fill position while building)
    int64_t* rowStart;        // dim + 1: 1 .. nnz + 1
    int32_t* colIndex;        // nnz: every back end but PARDISO
    int64_t* colIndex64;      // nnz: PARDISO
    int32_t* rowIndex;        // nnz: MA27 and MA57 (entries as index pairs)
    int64_t* pardisoPerm;     // nnz: per sorted position, the entry's position in its row
    int32_t diagonalLeads;    // 1 when every row starts with its diagonal (the pattern's load)
    // MA27 and MA57 (one pair of control arrays serves whichever is in use).
    int64_t icntl[quarix::kKitIcntlLen];
    double cntl[quarix::kKitCntlLen];
    int64_t* keep;
    int64_t* iwork;
    int64_t* ifact;
    double* fact;
    int64_t keepLen;
    int64_t iworkLen;
    int64_t ifactLen;
    int64_t factLen;
    int64_t nsteps;           // MA27: elimination steps of the analysis (for the solve)
    int64_t maxfrt;           // MA27: largest front of the factorisation (for the solve)
    int32_t ma57FailCount;    // MA57 factorisations short of real space since the controls
    // PARDISO.
    void* pt[quarix::kPardisoHandleLen];
    int64_t iparm[quarix::kPardisoIparmLen];
    int64_t phase;
    int64_t pardisoNeedsRelease;
    int64_t pardisoError;     // error of the last analysis or factorisation
    // MA97, and MA86 with the MC68 ordering (ptr and order serve both).
    quarix::ma97_control_d ma97Control;
    quarix::ma97_info_d ma97Info;
    void* akeep;
    void* fkeep;
    quarix::ma86_control_d ma86Control;
    quarix::ma86_info_d ma86Info;
    void* ma86Keep;
    quarix::mc68_control mc68Control;
    quarix::mc68_info mc68Info;
    int32_t mc68Ordering;
    int32_t* ptr;             // dim + 1: int32 copy of rowStart
    int32_t* order;           // dim
    int32_t hslAnalysed;
    // 1 while the back end holds a factor that the last factorisation left
    // usable; a solve refuses any other.
    int32_t factorOk;
    // Negative eigenvalues the user's callback reported for its factor.
    int64_t callbackNegEig;
};

// MA57's numerical factorisation (the kit's call shape).
using QxMa57FactorFn = void (*)(int64_t n, int64_t ne, const double* a, double* fact, int64_t lfact,
                                int64_t* ifact, int64_t lifact, int64_t lkeep, int64_t* keep, int64_t* iwork,
                                const int64_t icntl[], const double cntl[], int64_t info[], double rinfo[],
                                int64_t negPivotLimit);

// Kit state that the systems of one user (the barrier) share.
struct QxLinsysShared {
    int64_t info[quarix::kKitInfoLen];    // MA27/MA57 information, read after each call
    double rinfo[quarix::kKitRinfoLen];
    int64_t mtype;                        // PARDISO
    int64_t maxfct;
    int64_t mnum;
    int64_t nrhs;
    int64_t msglvl;
    int64_t error;
};

