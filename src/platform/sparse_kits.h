// Sparse symmetric indefinite solver kits: MA27, MA57, MA86 with the MC68
// ordering, MA97 and PARDISO. Each is a facade with the call shape, controls
// and status codes that the barrier, active-set, convexity and presolve code
// use, over one engine (sym_engine.h). No kit output is ever printed.
//
// Where the factors live: in the engine, except MA57's. The caller's arrays
// keep what the facade needs between calls:
//  - MA27/MA57 `keep` and `ifact` hold a reference to the engine (two words);
//    `ifact` also holds the pivot sequence (MA57, see MA57BD). `fact` and
//    `ifact` are the caller's space budget: a factorisation whose forecast
//    does not fit reports (MA57) or repairs (MA27) the shortage exactly as the
//    kits do. MA57's `fact` is the engine's workspace: the factors live in it
//    from MA57BD on, so it must be kept (or moved with MA57ED) and given to
//    MA57CD. Release the engine with ma27Release / ma57Release before freeing
//    `keep` and `ifact`.
//  - MA97 `akeep`/`fkeep`, MA86 `keep`: engine pointers, released by the
//    finalise calls.
//  - PARDISO `pt`: the engine pointer in pt[0] (pt[1] guards it), released by
//    phase -1.
// A factorisation that reports a failure (a negative status) leaves no usable
// factor: a solve then reports the sequence error.
// Controls and information entries are numbered 1-based in the comments (as
// in the kits' documentation) and stored 0-based.
#pragma once

#include <cstdint>

#include "platform/sparse_kits_fields.h"

struct QX_context;

namespace quarix {

// Control lengths and the MA97, MA86 and MC68 records: sparse_kits_fields.h.

// Status codes of MA27/MA57 info(1) beyond those the kits document for their
// callers (0, 1, 3/4, -3, -4, -5, -6, 10, 11).
constexpr int64_t kKitErrOrder = -1;        // N < 0
constexpr int64_t kKitErrCount = -2;        // Z < 0, or Z differs from the analysis
constexpr int64_t kKitErrUserOrder = -9;    // MA57 icntl(6) = 1 with keep not a permutation
constexpr int64_t kKitErrSequence = -10;    // factor without analysis, solve without factor
constexpr int64_t kKitErrJob = -11;         // MA57CD job, nrhs or lrhs out of range
constexpr int64_t kKitErrSelector = -12;    // MA57ED selector not 0 or 1, or new array too short
constexpr int64_t kKitErrKeep = -15;        // MA57 lkeep too short
constexpr int64_t kKitErrValues = -19;      // a value is not finite
constexpr int64_t kKitErrMemory = -20;      // the engine ran out of memory
constexpr int64_t kKitErrEngine = -21;      // any other failure of the engine

// ---- HSL MA27 -----------------------------------------------------------
// Integers are 64-bit; the index pairs may be 32- or 64-bit, 1-based, of one
// triangle (an entry given twice is summed). Controls read:
//   cntl(1)  threshold pivoting u (default 0.1; 0 = no pivoting, clamped to 0.5)
//   cntl(3)  absolute zero-pivot threshold (default 0: the relative one only)
// icntl(1), icntl(2) are the kit's message streams: nothing is printed anyway.
// info: (1) status: 0 ok, 1 warning (entries out of range ignored, count in
//   info(2)), 3 rank deficient (rank in info(2)), -1, -2, -3 ifact too short
//   (need in info(2)), -4 fact too short (need in info(2)), -5 a zero pivot
//   met with pivoting off, and the kKitErr codes above;
//   (5)/(6) real/integer space the factorisation needs; (9)/(10) used;
//   (13) delayed pivots; (14) zero pivots; (15) negative eigenvalues.
void MA27ID(int64_t icntl[], double cntl[]);

// Analysis. ifact (length lifact) is the integer workspace, keep (3N words)
// receives the engine reference, iwork (2N) is unused, nsteps gets the
// number of elimination steps for the solve.
void MA27AD(int64_t n, int64_t nz, const int32_t* irn, const int32_t* icn, int64_t* ifact,
            int64_t lifact, int64_t* keep, int64_t* iwork, int64_t* nsteps, const int64_t icntl[],
            const double cntl[], int64_t info[]);
void MA27AD(int64_t n, int64_t nz, const int64_t* irn, const int64_t* icn, int64_t* ifact,
            int64_t lifact, int64_t* keep, int64_t* iwork, int64_t* nsteps, const int64_t icntl[],
            const double cntl[], int64_t info[]);

// Factorisation of the Z values held in the front of *fact, on the pattern
// of the analysis. When *fact or *ifact is shorter than the stated need, the
// array is grown through the context's allocator to the need plus a quarter
// (contents kept, *lfact / *lifact updated) and the factorisation goes on:
// no workspace failure reaches the caller. With ctx null the shortage is
// reported as -4 / -3 instead. maxfrt receives the largest front.
void MA27BD(QX_context* ctx, int64_t n, int64_t nz, const int32_t* irn, const int32_t* icn,
            double** fact, int64_t* lfact, int64_t** ifact, int64_t* lifact, int64_t* keep,
            int64_t* iwork, int64_t nsteps, int64_t* maxfrt, const int64_t icntl[],
            const double cntl[], int64_t info[]);
void MA27BD(QX_context* ctx, int64_t n, int64_t nz, const int64_t* irn, const int64_t* icn,
            double** fact, int64_t* lfact, int64_t** ifact, int64_t* lifact, int64_t* keep,
            int64_t* iwork, int64_t nsteps, int64_t* maxfrt, const int64_t icntl[],
            const double cntl[], int64_t info[]);

// Solve in place: rhs (length N) is overwritten by the solution. w and
// iwork are unused.
void MA27CD(int64_t n, const double* fact, int64_t lfact, const int64_t* ifact, int64_t lifact,
            double* w, int64_t maxfrt, double* rhs, int64_t* iwork, int64_t nsteps,
            const int64_t icntl[], int64_t info[]);

// Releases the engine referred to by keep (and clears the reference in
// ifact when given). Safe on arrays that hold none.
void ma27Release(int64_t* keep, int64_t* ifact, int64_t lifact);

// ---- HSL MA57 -----------------------------------------------------------
// 64-bit integers; index pairs as for MA27. Controls read:
//   icntl(6)  ordering: 0 or 2 approximate minimum degree, 1 the pivot
//             sequence given in keep(1..N), 3 approximate minimum fill,
//             4 nested dissection, 5 automatic (default)
//   icntl(7)  1 threshold pivoting (default); 2, 3, 4 no numerical pivoting:
//             a zero pivot then gives -5, and with 2 (a definite matrix
//             expected) a negative pivot gives -6
//   icntl(8)  1: a space shortage pauses the factorisation (info(1) 10 or
//             11) for MA57ED and a repeated call; 0: it fails with -3 / -4
//   icntl(15) 0 no scaling, 1 the engine's scaling
//   cntl(1)   threshold pivoting u (default 0.01, clamped to [0, 0.5])
//   cntl(2)   absolute zero-pivot threshold (default 1e-20)
// icntl(1), (2), (5) message streams and level: nothing is printed anyway;
// icntl(9), icntl(16), cntl(4), cntl(5) are accepted without effect (the
// engine never runs out of caller space mid-factorisation: when delayed
// pivots need more room than fact has, it factors in room of its own).
// info: (1) status: 0 ok, 1 warning (entries out of range, count in info(3)),
//   4 rank deficient, -3 fact too short (need in info(17)), -4 ifact too short
//   (need in info(18)), 10 / 11 paused for more real / integer space (needs
//   in info(17) / info(18)), -5, -6 as above, and the kKitErr codes;
//   (3) entries out of range; (5)/(6) forecast real/integer factor entries;
//   (9)/(10) minimum lengths of fact/ifact (fact: the factors and the
//   factorisation's working room); (13) delayed pivots; (14) factor entries;
//   (17)/(18) needed lengths; (21) largest front; (23) zero pivots;
//   (24) negative eigenvalues (see MA57BD); (25) rank; (26) pivot sign
//   changes (0: not tracked by the engine).
// rinfo: (1) forecast operations of the analysis, (4) of the factorisation.
void MA57ID(int64_t icntl[], double cntl[]);

void MA57AD(int64_t n, int64_t ne, const int32_t* irn, const int32_t* jcn, int64_t lkeep,
            int64_t* keep, int64_t* iwork, const int64_t icntl[], int64_t info[], double rinfo[]);
void MA57AD(int64_t n, int64_t ne, const int64_t* irn, const int64_t* jcn, int64_t lkeep,
            int64_t* keep, int64_t* iwork, const int64_t icntl[], int64_t info[], double rinfo[]);

// Factorisation of the NE values a (in the order of the analysis).
// negPivotLimit K >= 0: once more than K negative pivots have been met the
// factorisation is treated as stopped and info(24) holds the count at the
// stop, K + 1 (the factor is complete all the same); K < 0: no limit.
// On success ifact holds the pivot sequence: ifact(3) is the number of pivot
// blocks (1, or 0 for N = 0), and from ifact(4) each block is stored as its
// number of column indices, its number of pivots and the column indices
// (1-based) in pivot order; the N - rank null pivots come last, so the pivots
// at 0-based positions info(25) .. N-1 are the null ones.
void MA57BD(int64_t n, int64_t ne, const double* a, double* fact, int64_t lfact, int64_t* ifact,
            int64_t lifact, int64_t lkeep, int64_t* keep, int64_t* iwork, const int64_t icntl[],
            const double cntl[], int64_t info[], double rinfo[], int64_t negPivotLimit);
// MA57BD for a caller that never reads the pivot sequence: ifact(3) = 0.
void ma57FactorWithoutSequence(int64_t n, int64_t ne, const double* a, double* fact, int64_t lfact,
                               int64_t* ifact, int64_t lifact, int64_t lkeep, int64_t* keep, int64_t* iwork,
                               const int64_t icntl[], const double cntl[], int64_t info[], double rinfo[],
                               int64_t negPivotLimit);

// Solve: job 1 (the full system) is the one supported. rhs holds nrhs
// columns of leading dimension lrhs, overwritten by the solutions. fact is
// the array of the factorisation (or the one MA57ED moved it to); the part
// past the factors serves as working room, so it is written.
void MA57CD(int64_t job, int64_t n, double* fact, int64_t lfact, const int64_t* ifact,
            int64_t lifact, int64_t nrhs, double* rhs, int64_t lrhs, double* work, int64_t lwork,
            int64_t* iwork, const int64_t icntl[], int64_t info[]);

// Moves the factor storage into a larger array: ic 0 real (fact -> newfac),
// 1 integer (ifact -> newifc). The old and the new array may be the same
// (grown in place); the unused pair may be null.
void MA57ED(int64_t n, int64_t ic, int64_t* keep, const double* fact, int64_t lfact,
            double* newfac, int64_t lnew, const int64_t* ifact, int64_t lifact, int64_t* newifc,
            int64_t linew, int64_t info[]);

void ma57Release(int64_t* keep, int64_t lkeep, int64_t* ifact, int64_t lifact);

// ---- PARDISO, 64-bit integer interface ----------------------------------
// Errors (the kit's numbering).
constexpr int64_t kPardisoOk = 0;
constexpr int64_t kPardisoErrInput = -1;       // inconsistent input
constexpr int64_t kPardisoErrMemory = -2;      // not enough memory
constexpr int64_t kPardisoErrOrdering = -3;    // reordering failed
constexpr int64_t kPardisoErrZeroPivot = -4;   // zero pivot / numerical factorisation problem
constexpr int64_t kPardisoErrInternal = -5;    // unclassified internal error

// mtype -2 (real symmetric indefinite), maxfct 1, mnum 1. Phases: 11
// analysis, 12 analysis and factorisation, 13 analysis, factorisation and
// solve, 22 factorisation, 23 factorisation and solve, 33 solve, 0 release of
// the factor, -1 release of everything. ia/ja: row-compressed upper triangle,
// 1-based (0-based when iparm[34] is 1); a an entry in the lower triangle is
// read as its mirror. perm is not read; msglvl has no effect.
// iparm (0-based): in: [0] 0 = fill the defaults, [1] ordering (0 minimum
//   degree, 2 or 3 nested dissection), [5] 1 = solution written into b (x is
//   work space), [7] iterative refinement steps of a solve, [9] a pivot whose
//   remaining row is below 10^-iparm[9] times the largest entry is a
//   perturbed pivot: counted, its solution component set to 0,
//   [10] 1 = scaling, [34] 1 = 0-based ia/ja; [3], [12], [20], [23], [24],
//   [33], [59] are accepted without effect (exact factorisation, in core).
//   out: [6] refinement steps done, [13] perturbed (zero) pivots, [14]-[16]
//   memory in KB, [17] factor entries, [19] 0 (no iterative solve), [21]
//   positive and [22] negative eigenvalues, [29] zero pivots.
void PARDISO_64(void* pt[], const int64_t* maxfct, const int64_t* mnum, const int64_t* mtype,
                const int64_t* phase, const int64_t* n, const double* a, const int64_t* ia,
                const int64_t* ja, int64_t* perm, const int64_t* nrhs, int64_t iparm[],
                const int64_t* msglvl, double* b, double* x, int64_t* error);

// ---- HSL MA97 (C interface) ---------------------------------------------
constexpr int32_t kMa97ErrSequence = -1;     // factor before analyse, solve before factor
constexpr int32_t kMa97ErrOrder = -2;        // n < 0
constexpr int32_t kMa97ErrPtr = -3;          // ptr or row unusable
constexpr int32_t kMa97ErrSingular = -5;     // singular with action 0
constexpr int32_t kMa97ErrNotDefinite = -6;  // matrix_type 3 and not positive definite
constexpr int32_t kMa97ErrMatrixType = -7;   // matrix_type not 3 or 4
constexpr int32_t kMa97ErrJob = -8;          // job, nrhs or ldx out of range
constexpr int32_t kMa97ErrUserOrder = -9;    // order not a permutation
constexpr int32_t kMa97ErrValues = -10;      // a value or scale entry is not finite
constexpr int32_t kMa97ErrMemory = -16;
constexpr int32_t kMa97ErrEngine = -17;

void ma97_default_control_d(ma97_control_d* control);
// Column-compressed lower triangle (ptr, row); val is not read. order is
// read with ordering 0 and written otherwise (the pivot position of each
// variable).
void ma97_analyse_d(int check, int n, const int ptr[], const int row[], const double val[],
                    void** akeep, const ma97_control_d* control, ma97_info_d* info, int order[]);
// matrix_type 4 real symmetric indefinite, 3 positive definite. ptr and row
// may be null (the analysed pattern is used). scale: null, or a symmetric
// scaling of length n applied to the matrix.
void ma97_factor_d(int matrix_type, const int ptr[], const int row[], const double val[],
                   void** akeep, void** fkeep, const ma97_control_d* control, ma97_info_d* info,
                   const double scale[]);
// job 0: the full system; x holds nrhs columns of leading dimension ldx.
void ma97_solve_d(int job, int nrhs, double x[], int ldx, void** akeep, void** fkeep,
                  const ma97_control_d* control, ma97_info_d* info);
void ma97_finalise_d(void** akeep, void** fkeep);

// ---- HSL MC68 ordering (C interface) ------------------------------------
constexpr int32_t kMc68ErrOrdering = -1;  // ord not 1 to 4
constexpr int32_t kMc68ErrOrder = -2;     // n < 0
constexpr int32_t kMc68ErrPtr = -3;
constexpr int32_t kMc68ErrMemory = -4;
constexpr int32_t kMc68ErrEngine = -5;

void mc68_default_control_i(mc68_control* control);
// ord: 1 approximate minimum degree, 2 approximate minimum fill, 3 nested
// dissection, 4 quasi-dense aware minimum degree. perm(i) gets the pivot
// position of variable i.
void mc68_order_i(int ord, int n, const int ptr[], const int row[], int perm[],
                  const mc68_control* control, mc68_info* info);

// ---- HSL MA86 (C interface) ---------------------------------------------
constexpr int32_t kMa86ErrMemory = -1;
constexpr int32_t kMa86ErrSequence = -2;
constexpr int32_t kMa86ErrOrder = -3;      // n < 0
constexpr int32_t kMa86ErrPtr = -4;
constexpr int32_t kMa86ErrUserOrder = -5;  // order not a permutation
constexpr int32_t kMa86ErrSingular = -6;   // singular with action 0
constexpr int32_t kMa86ErrJob = -7;
constexpr int32_t kMa86ErrValues = -8;
constexpr int32_t kMa86ErrEngine = -9;

void ma86_default_control_d(ma86_control_d* control);
// Analysis of the column-compressed lower triangle with the pivot order
// given in order (from MC68): order(i) is the position of variable i.
void ma86_analyse_d(int n, const int ptr[], const int row[], int order[], void** keep,
                    const ma86_control_d* control, ma86_info_d* info);
void ma86_factor_d(int n, const int ptr[], const int row[], const double val[], const int order[],
                   void** keep, const ma86_control_d* control, ma86_info_d* info,
                   const double scale[]);
void ma86_solve_d(int job, int nrhs, int ldx, double x[], const int order[], void** keep,
                  const ma86_control_d* control, ma86_info_d* info, const double scale[]);
void ma86_finalise_d(void** keep, const ma86_control_d* control);

// ---- The engine behind a kit's handle -------------------------------------
// Null while the handle holds none. Read-only: for the figures of its last
// analysis and factorisation.
struct SymEngine;
const SymEngine* ma27Engine(const int64_t* keep);
const SymEngine* ma57Engine(int64_t* keep, int64_t lkeep);
const SymEngine* pardisoEngine(void* pt[]);
const SymEngine* ma97Engine(void* const* akeep);
const SymEngine* ma86Engine(void* const* keep);

}  // namespace quarix
