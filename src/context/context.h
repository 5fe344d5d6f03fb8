// The solver context record and the run-time services of subsystem 1 that
// every other subsystem may call.
//
// QX_context is a plain, zero-filled, trivially copyable record: no member may
// have a constructor or destructor (the debug checksum sums its bytes and
// sub-solves copy it). Arrays hang off it through the typed allocate-or-grow
// operations below. Each subsystem keeps its own fields in a struct declared
// in its own *_fields.h header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <pthread.h>

#include "quarix.h"
#include "context/creator_kind.h"
#include "context/fatal.h"
#include "context/linsolver_report.h"
#include "context/measures.h"
#include "context/qxlUtils.h"
#include "context/random.h"
#include "context/timers.h"
#include "params/option_fields.h"
#include "params/params_fields.h"
#include "api/api_fields.h"
#include "eval/eval_fields.h"
#include "presolve/presolve_fields.h"
#include "barrier/barrier_fields.h"
#include "driver/driver_fields.h"
#include "lpcuts/lpcuts_fields.h"
#include "activeset/activeset_fields.h"
#include "minlp/minlp_fields.h"
#include "kernels/kernels_fields.h"

#define QX_CONTEXT_MAGIC 0x4AEC329Au

// Processor record, filled by the thread set-up of the first solve.
struct CpuInfo {
    char vendor[16];
    char brand[64];
    int32_t cbwrBranch;         // automatic reproducibility branch, capped at 10
    int32_t numProcs;           // 0 until the record is filled
    int32_t isIntel;
    int32_t isAmd;
    int32_t hasSse2;
    int32_t hasAvx;
    int32_t hasAvx2;
    int32_t hasAvx512;
    int32_t hyperThreading;
    int32_t hasSse;
    int32_t hasSse3;
    int32_t hasSse41;
    int32_t hasSse42;
    int32_t cbwrSelected;       // branch chosen from cpuplatform (recorded only)
};

// Fields of subsystem 1 that describe the loaded problem in the user's space
// (legacy loads and setters; the public model writes them too).
#include "context/problem_fields.h"
#include "context/report_fields.h"

// Work arrays of one solve that freeLinearSolverData releases at its end (and
// QXL_free with the context). The subsystems that fill them allocate into
// these slots; the release frees every slot whatever the options say by
// then, since options may change between solves.
struct QxEndOfSolveArrays {
    // Finite-difference error estimates, kept while fdErrEstimateFlag is set.
    double* fdErrEstimate[4];
    // Limited-memory BFGS (hessopt 6): the pairs S and Y and the factor U.
    double* lbfgsS;
    double* lbfgsY;
    double* lbfgsU;
    // Recording for the finite-difference error test (gradopt 2 or 4 with
    // findiff_terminate 1); the last two only with gradopt 2.
    double* fdPoint;
    double* fdLambda;
    double* fdErrBound;
    double* fdLagValues;
    double* fdStepValues;
    // Two work arrays of every solve.
    double* solveWork1;
    double* solveWork2;
    // Proximal-term arrays of bar_switchobj 1 (scalar) and 2 (diagonal).
    double* switchObjProx;
    double* switchObjDiag;
};

struct QX_context {
    // ---- 1. Header --------------------------------------------------------
    uint32_t magic;
    int32_t minusOne;
    QX_context* rootContext;
    int32_t isRoot;
    int32_t isMip;
    int32_t driverHeaderInt;
    int32_t isMipSubproblem;    // kinds 1, 8, 9
    int32_t isModifiedModel;    // kind 6
    int32_t spareKindFlag;
    int32_t isMultistartSub;    // kind 2
    int32_t isMultiAlgSub;      // kind 3
    int32_t isTunerSub;         // kind 4
    int32_t isSqpSubproblem;    // kind 5 (nested QP)
    int32_t isStartPointSub;    // kind 7
    int32_t creatorKind;
    int32_t problemLoaded;
    int32_t leastSquares;
    int32_t noInitialPoint;
    int32_t noInitialMultipliers;
    int32_t solving;
    int32_t presolveCompleted;
    int32_t solveProgress1;
    int32_t solveProgress2;
    int32_t errorState;
    int32_t suppressReports;
    int32_t restartMode;
    int32_t publicSolveState;   // 0 never solved, -1 solved, 1 changed since

    // ---- 2. Options and the values in use ---------------------------------
    QxOptions opt;
    QxValuesInUse inUse;
    QxParamsFields par;
    double penaltyParameter;

    // ---- 3. Mutex ---------------------------------------------------------
    pthread_mutex_t contextMutex;

    // ---- 4. Callbacks -----------------------------------------------------
    QxLegacyCallbacks legacyCb;
    QX_puts* putsCallback;
    void* putsUserPtr;
    void* newptCallback;
    void* newptUserPtr;
    void* mipNodeCallback;
    void* mipNodeUserPtr;
    void* msProcessCallback;
    void* msProcessUserPtr;
    void* msInitptCallback;
    void* msInitptUserPtr;
    void* linsolverCallback;
    void* linsolverUserPtr;
    void* creatorUserPtr;
    // Called by the active-set method with the context, two nulls and the
    // user pointer before each LP it solves with Clp (the tree search stops
    // the LP through it).
    int (*lpHook)(QX_context* ctx, void* unused1, void* unused2, void* user);
    void* lpHookUserPtr;

    // ---- 5. Unwind point ----------------------------------------------------
    // Depth of active catch points (solve entries, loads, model calls). The
    // fatal exit throws; a boundary with no active point still maps it.
    int32_t unwindDepth;

    // ---- 6. Streams -------------------------------------------------------
    FILE* logFile;
    FILE* csvFile;
    void* multistartKeepPointer;

    // ---- 7. Random state ----------------------------------------------------
    int32_t randState;

    // ---- 8. Model record ----------------------------------------------------
    struct QX_model* model;

    // ---- 9. Problem data in the user's space -----------------------------
    QxProblemData prob;
    QxProblemCounts pbCounts;  // classification counts of the characteristics report

    // ---- 10. Solver-space data of the other subsystems --------------------
    QxApiFields api;
    QxEvalFields eval;
    QxPresolveFields pre;
    QxBarrierFields bar;
    QxDriverFields drv;
    QxLpCutsFields lpc;
    QxActiveSetFields as;
    QxMinlpFields mip;
    QxKernelFields ker;

    // ---- 11. Counters of the last solve ------------------------------------
    int32_t numIters;
    int32_t numFCevals;
    int32_t numGAevals;
    int32_t numHevals;
    int32_t numHVevals;
    int32_t numMinorIters;
    int32_t numCGiters;
    int64_t blasCallCount;
    int64_t linpackCallCount;

    // ---- 12. Services -----------------------------------------------------
    QXL_timers* timers;
    int32_t blasLoaded;
    struct BlasRoutineTable* blasTable;
    unsigned char* rawBuffer;
    int32_t threadsReady;
    int32_t numThreadsInUse;
    CpuInfo cpuInfo;

    // Arrays released at the end of a solve. They lie outside the solve-state
    // block below: clearSolveStats zeroes that block, and a live array there
    // would be lost (the release may run only at the start of the next solve).
    QxEndOfSolveArrays endSolve;
    // The best iterate of the solve (owned; released with the context).
    QxIterateStore savedIterate;
    // Routines a test replaces (context/test_seams.h); null in production.
    struct QxTestSeams* testSeams;

    // ---- 13. Solve-state block: zeroed at creation and by clearSolveStats --
    // Plain values only, no owned pointers (see endSolve above).
    int32_t solveStateBegin;
    int32_t creatorStopFlag;
    int32_t fdErrEstimateFlag;
    double absFeasError;
    double feasScale;
    double absOptError;
    double optimalityScale;
    int32_t returnCode;
    int32_t solveStatus;
    int32_t checksum;  // last field
};

namespace quarix {

// ---- Context life cycle ------------------------------------------------
QX_context* newContextWithPuts(QX_puts* puts, void* creationUserPtr, void* ignored, int* rc);
QX_context* newContextOfKind(QX_puts* puts, void* creationUserPtr, int kind);
void clearSolveStats(QX_context* ctx);
int checkContext(QX_context* ctx, int quiet, const char* name);
int contextChecksum(QX_context* ctx);
// Releases the work of the last solve; closes the log and CSV files unless a
// multistart keeps them open or the context restarts.
void freeLinearSolverData(QX_context* ctx);

// ---- Typed allocation ----------------------------------------------------
void allocIntArray(QX_context* ctx, int32_t** slot, int64_t count);
void allocInt64Array(QX_context* ctx, int64_t** slot, int64_t count);
void allocPtrArray(QX_context* ctx, void*** slot, int64_t count);
void allocDoubleArray(QX_context* ctx, double** slot, int64_t count);
void allocCharArray(QX_context* ctx, char** slot, int64_t count);
void allocBytes(QX_context* ctx, void** slot, int64_t bytes);
// As above, but a fresh array is not zero-filled: only for callers that
// write every entry before any is read.
void allocIntArrayUnzeroed(QX_context* ctx, int32_t** slot, int64_t count);
void allocInt64ArrayUnzeroed(QX_context* ctx, int64_t** slot, int64_t count);
void allocDoubleArrayUnzeroed(QX_context* ctx, double** slot, int64_t count);
inline void allocUnzeroed(QX_context* c, int32_t** s, int64_t n) { allocIntArrayUnzeroed(c, s, n); }
inline void allocUnzeroed(QX_context* c, int64_t** s, int64_t n) { allocInt64ArrayUnzeroed(c, s, n); }
inline void allocUnzeroed(QX_context* c, double** s, int64_t n) { allocDoubleArrayUnzeroed(c, s, n); }
// Sizes *slot for count entries (at least one) of which the caller writes
// the first `written`, without zero-filling them first. A fresh array's
// other entries are 0, as the zero-filling allocators leave them; a grown
// one keeps its entries either way.
template <typename T>
void allocWritten(QX_context* ctx, T** slot, int64_t count, int64_t written) {
    const bool fresh = *slot == nullptr;
    const int64_t slots = count > 0 ? count : 1;
    allocUnzeroed(ctx, slot, slots);
    if (fresh)
        for (int64_t k = written > 0 ? written : 0; k < slots; ++k) (*slot)[k] = T{};
}
// All count entries written by the caller.
template <typename T>
void allocWritten(QX_context* ctx, T** slot, int64_t count) {
    allocWritten(ctx, slot, count, count);
}
void freeIntArray(int32_t** slot);
void freeInt64Array(int64_t** slot);
void freePtrArray(void*** slot);
void freeDoubleArray(double** slot);
void freeCharArray(char** slot);
void freeBytes(void** slot);
[[noreturn]] void reportOutOfMemory(QX_context* ctx);
// Copies a text into a context-owned slot and then releases the old one (the
// text may be the slot's own); a null text leaves the slot null.
void setOwnedString(QX_context* ctx, char** slot, const char* text);

// Counts one allocation against the test hook (setAllocFailureCountdown);
// true when it is the one to fail.
bool allocFailureInjected();

// ---- Output ------------------------------------------------------------
void logPrintf(QX_context* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void openLogFile(QX_context* ctx);
void checkOutdir(QX_context* ctx);
FILE* openOutputFile(QX_context* ctx, const char* name, int useOutappend, int append);

}  // namespace quarix

#include <type_traits>
static_assert(std::is_trivially_copyable<QX_context>::value, "the context is copied bytewise");
static_assert(std::is_standard_layout<QX_context>::value, "the checksum walks the record's bytes");
