// The linear-system seam: one operations table per sparse symmetric solver
// (MA27, MA57, PARDISO, MA97, MA86 over the kits, the user's callback and the
// dense QR road) and the registry that maps a linsolver value to its row.
// The barrier's augmented and KKT systems and the convexity test go through
// it; none of them names a kit. It lives on the platform floor so that every
// subsystem may use it without including another's headers.
//
// Adding a back end: one file that defines its LinsysOps, and one row in the
// registry (linsys_registry.cpp).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "params/option_values.h"
#include "platform/linsys_fields.h"
#include "platform/sparse_kits.h"
#include "platform/sym_engine.h"

struct QX_context;

namespace quarix {

// Back-end codes (QxLinsysBackend::backendCode): the linsolver values of the
// solvers, and -1 for the user's callback.
enum LinsysBackendCode : int32_t {
    kBackendCallback = -1,
    kBackendDenseQR = kLinsolverQr,
    kBackendMA27 = kLinsolverMa27,
    kBackendMA57 = kLinsolverMa57,
    kBackendPardiso = kLinsolverPardiso,
    kBackendMA97 = kLinsolverMa97,
    kBackendMA86 = kLinsolverMa86
};

// What the system is for: the controls differ (MA57's icntl(9) and PARDISO's
// perturbation for the KKT matrix; the inertia test stops at the first
// negative pivot and gives up a factor that never fits as out of memory).
enum class LinsysRole : int32_t { kAugmented, kKkt, kInertia };

// The user callback's answer to the analysis when it leaves the system to
// the internal solver.
constexpr int32_t kCallbackDeclined = -522;  // QX_RC_LINEAR_SOLVER_ERR
// Smallest pivot tolerance a singular matrix is refactored with.
constexpr double kPivotTolFloor = 1e-15;

// Debug lines of one user's systems (texts that differ between them); null
// entries print nothing.
struct LinsysTexts {
    const char* ma57Analysis;     // MA57's analysis reports info(1) != 0
    const char* ma57Solve;        // MA57's solve reports info(1) != 0
    const char* pivotingOn;       // MA57 turns threshold pivoting on (%lld sign changes, %lld status, %e pivot)
    const char* pivotingOnSingular;  // ... before a singular matrix is regularised
    const char* pardisoOrdering;  // logPrintf when PARDISO's analysis fails
    const char* pardisoZeroPivots;
    const char* pardisoPerturbed;
    const char* pardisoFactorError;
    const char* pardisoBacksolve;  // logPrintf (%d error, %d iparm(20))
};

// Writes one line of the user's debug file (printf-style arguments).
using LinsysDebugSink = void (*)(QX_context* ctx, const char* fmt, va_list ap);

// One system as a back end sees it in one call.
struct LinsysCall {
    QX_context* ctx;
    QxLinsysBackend* be;
    QxLinsysShared* sh;
    int32_t dim;
    int64_t nnz;
    double* values;              // in the back end's storage order
    int32_t linsysId;            // the callback's id of the system
    int32_t numVars;             // the callback's linsysNumVars
    LinsysRole role;
    const LinsysTexts* texts;    // null: no debug lines
    LinsysDebugSink debugLine;   // null: no debug file
    QxMa57FactorFn ma57Factor;   // null: the kit's own MA57 factorisation
};

// How a back end keeps the pattern (set up by linsys_index.cpp).
enum class LinsysIndex : int32_t {
    kNone,     // no sparse matrix at all (dense QR)
    kRows32,   // colIndex by rows
    kRows64,   // colIndex64 by rows, each row sorted by column (pardisoPerm)
};

// When a back end is asked to raise the quality of its factorisation.
enum class LinsysRaise : int32_t {
    kAfterRebuild,   // a system rebuilt after a failure or a declined callback
    kBadPivot,       // the factorisation met a zero or wrong-sign pivot (status)
    kSingular,       // the matrix is singular and is about to be regularised
};

// The operations of one back end. A null operation does nothing (or answers
// no, zero, usable).
struct LinsysOps {
    int32_t code;                // LinsysBackendCode
    const char* name;
    LinsysIndex index;
    bool indexPairs;             // rowIndex beside colIndex (entries as index pairs)
    bool columnPointers;         // ptr (int32 rowStart) and order
    bool providesInertia;        // the factorisation counts the negative eigenvalues
    bool checksFactor;           // its status is tested for singularity and pivot trouble
    bool statusCodes;            // the factorisation's status is the kit's code (the status lines show it)
    bool takesMaxitref;          // refinement of the KKT solve reaches linsolver_maxitref
    bool perturbsPivots;         // small pivots are perturbed, not reported: floor the KKT diagonal
    bool takesIneqsForm;         // serves the form that eliminates the inequality rows
    bool needsDiagonal;          // every diagonal entry must be in the pattern
    int32_t inertiaBackend;      // the back end of the convexity test's inertia when linsolver names this one

    // Controls for the role, starting the system afresh.
    void (*setControls)(const LinsysCall& c);
    // Work arrays beyond the index arrays, at their initial lengths.
    void (*allocWork)(QX_context* ctx, QxLinsysBackend* be, int32_t dim, int64_t nnz);
    // The callback's set-up call (no matrix yet).
    void (*open)(const LinsysCall& c);
    // Symbolic analysis; the status (negative: failure; kCallbackDeclined
    // from a callback that leaves the system to the internal solver).
    int64_t (*analyse)(const LinsysCall& c);
    // Numerical factorisation, stopped early at negPivotLimit negative
    // pivots where the kit can; the status.
    int64_t (*factor)(const LinsysCall& c, int64_t negPivotLimit);
    // rhs := A^-1 rhs with the factor.
    void (*solve)(const LinsysCall& c, double* rhs);
    // Negative eigenvalues of the last factorisation (providesInertia).
    int64_t (*negativeEigenvalues)(const LinsysCall& c);
    // Rank deficiency and pivot trouble of the last factorisation.
    void (*singularity)(const LinsysCall& c, int64_t status, bool* rankDeficient, bool* pivotTrouble);
    // Whether the last factorisation left a usable factor (null: always).
    bool (*factorUsable)(const LinsysCall& c, int64_t status);
    // The error a failed factorisation reports instead of its status (0: the status).
    int32_t (*failureCode)(const QxLinsysBackend* be);
    // The pivot tolerance, or null for a back end without one.
    double* (*pivotTolerance)(QxLinsysBackend* be);
    // Raises the quality (threshold pivoting on); true when it changed
    // anything, *reanalyse when the analysis must run again.
    bool (*raiseQuality)(const LinsysCall& c, LinsysRaise when, int64_t status, bool* reanalyse);
    // Pivoting is switched off (the regularisation keeps a floor then).
    bool (*pivotingOff)(const QxLinsysBackend* be);
    // The absolute size under which a pivot counts as zero.
    void (*setZeroPivot)(QxLinsysBackend* be, double tol);
    // The solve factors and refines by itself (no refinement outside).
    bool (*solvesInexactly)(const QX_context* ctx);
    // Perturbed pivots of the last factorisation.
    int64_t (*perturbedPivots)(const QxLinsysBackend* be);
    // The perturbation of small pivots from the smallest KKT diagonal.
    void (*setPerturbation)(QxLinsysBackend* be, double minDiag);
    // Releases the kit's engine of this back end, whatever code the record
    // names now (safe on an empty record).
    void (*release)(QX_context* ctx, QxLinsysBackend* be, QxLinsysShared* sh);
};

// ---- Registry -------------------------------------------------------------
// The row of a back-end code; null for none (auto, internal, hybrid).
const LinsysOps* linsysOps(int32_t code);
// The row of the back end a record names (an empty row, index arrays by rows
// and no kit, while none is chosen).
const LinsysOps& linsysOpsOf(const QxLinsysBackend& be);
// The back end of a linsolver value for the systems of the barrier (0 when
// the value leaves the choice to the size rule: auto, internal, hybrid).
int32_t linsolverBackend(int32_t linsolver);
// The back end that tests the inertia of a matrix for the convexity test.
int32_t linsolverInertiaBackend(int32_t linsolver);
// Figures of the engine behind a record's back end (factor size, ordering);
// null for the callback, the dense QR and a record without an engine.
const SymEngineInfo* linsysEngineInfo(QxLinsysBackend& be);
// The analysis of c's system where `beside`, another system of the same
// owner, may hold the same pattern: its engine's analysis is then taken
// over instead of run again (SymEngineAnalysisOffer). The back end's
// status, as its analyse returns it (0 without one).
int64_t linsysAnalyseBeside(const LinsysCall& c, const QxLinsysBackend& beside);

// ---- Helpers shared by every user ------------------------------------------
// The controls of the record's back end for the role; clears factorOk.
void linsysSetControls(const LinsysCall& c);
// Index arrays of the record's back end at the initial lengths (rowCount,
// rowStart, the columns) and its work arrays.
void allocLinsysBackendArrays(QX_context* ctx, QxLinsysBackend* be, int32_t dim, int64_t nnz);
// The index arrays from 1-based (row, column) pairs of the upper triangle
// (row <= column) in the order the values will be written; diagPos (may be
// null) receives the storage position of each of the first diagRows
// diagonals, or -1.
void loadLinsysPattern(QX_context* ctx, QxLinsysBackend* be, int32_t dim, int64_t nnz, const int32_t* rows,
                       const int32_t* cols, int64_t* diagPos, int32_t diagRows);
// After the values are written in pattern order: PARDISO's rows into sorted
// column order, MA97/MA86's ptr from rowStart.
void finishLinsysValues(QX_context* ctx, QxLinsysBackend* be, int32_t dim, double* values);
// The columns are in colIndex64 (else colIndex).
bool linsysWideIndex(const QxLinsysBackend& be);
// out = A z with the upper triangle held by rows.
void symmetricProduct(const QxLinsysBackend& be, int32_t n, const double* values, const double* z, double* out);
// out = b - A z in the same pass, and the 2-norm of out (summed as norm2Of),
// into an out whose n entries hold zeros on entry (written by a pass the
// caller makes over them anyway).
double symmetricResidualNorm2Cleared(const QxLinsysBackend& be, int32_t n, const double* values, const double* z,
                                     const double* b, double* out);
// The pivot tolerance floored at kPivotTolFloor; 0 for a back end without
// one.
double linsysFloorPivotTolerance(QxLinsysBackend* be);
// The status of a factorisation that left no usable factor: the back end's
// own error where it keeps one, else a negative status, else -1.
int32_t linsysFailureStatus(const QxLinsysBackend& be, int64_t status);
// Releases every engine and frees the index and work arrays.
void freeLinsysBackendArrays(QX_context* ctx, QxLinsysBackend* be, QxLinsysShared* sh);

// The inertia of one symmetric matrix given by 1-based (row, column) pairs of
// its upper triangle and their values, factored by back end code in a record
// of its own (released on every exit); the factorisation may stop once
// negPivotLimit negative pivots are met. ok is false when the analysis or
// the factorisation failed (the negatives are then unknown).
struct LinsysInertia {
    bool ok;
    int64_t negatives;
};
LinsysInertia linsysInertia(QX_context* ctx, int32_t code, int32_t dim, int64_t nnz, const int32_t* rows,
                            const int32_t* cols, const double* values, int64_t negPivotLimit);

// A line of the call's debug file (nothing without texts or a sink).
void linsysLine(const LinsysCall& c, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// logPrintf with debug 1 only.
void linsysDebugLog(QX_context* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Calls the user's linear-solver callback for one phase of system linsysID
// (0 set-up, 1 analysis, 2 factorisation, 3 solve, 4 release). rowIndices
// and colStarts are 1-based; the callback sees them 0-based and they are
// 1-based again on return, on every path. After phase 2 *negeigOut holds
// max(negeig, 0), after phase 3 solutionOut the solution (whenever the
// callback was called). 0; -522 when the callback declined the system in
// phase 1; -500 on a failure (no callback, a negative result, a negative
// negeig under algorithm 1 or 4).
int callLinsolverCallback(QX_context* ctx, int linsysID, int phase, int linsysSize, int linsysNumVars,
                          int* rowIndices, int64_t* colStarts, const double* values, const double* rhs,
                          int* negeigOut, double* solutionOut);

}  // namespace quarix
