// Pieces shared by the back-end set-up, the AUG and the KKT factorisations
// and the back-end solves of the barrier's two linear systems.
#pragma once

#include <cstdint>

#include "barrier/barrier.h"
#include "context/context.h"
#include "context/test_seams.h"
#include "platform/sparse_kits.h"

namespace quarix {

constexpr int32_t kLinsysAugId = 0;
constexpr int32_t kLinsysKktId = 1;
constexpr int32_t kCallbackDeclined = QX_RC_LINEAR_SOLVER_ERR;  // -522 from the analysis
constexpr double kPivotTolFloor = 1e-15;
constexpr int64_t kPardisoDefaultPerturbExp = 8;

// The lines of the debug files go to the summary file while it is open.
void linsysDebugLine(QX_context* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// logPrintf only with debug 1.
void linsysDebugLog(QX_context* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
inline bool linsysDebug(const QX_context* ctx) { return ctx->opt.debug == 1; }

// Times a step in its wall slot and counts it, with debug 1 only.
class LinsysDebugTimer {
public:
    LinsysDebugTimer(QX_context* ctx, int slot, int32_t* count)
        : on_(linsysDebug(ctx)), t_(on_ ? ctx->timers : nullptr), slot_(slot), count_(count) {
        if (t_ != nullptr) timerStart(t_, slot_);
    }
    ~LinsysDebugTimer() {
        if (t_ != nullptr) timerStopAccumulate(t_, slot_);
        if (on_) ++*count_;
    }
    LinsysDebugTimer(const LinsysDebugTimer&) = delete;
    LinsysDebugTimer& operator=(const LinsysDebugTimer&) = delete;

private:
    bool on_;
    QXL_timers* t_;
    int slot_;
    int32_t* count_;
};

// No constraints at all / and no finite bounds either.
inline bool problemHasNoConstraints(const QX_context* ctx) { return ctx->pre.numConsSolver == 0; }
inline bool problemUnconstrained(const QX_context* ctx) {
    return problemHasNoConstraints(ctx) && ctx->bar.nVarBnds == 0;
}
// The KKT system's id for the callback: 0 while it stands in for the
// augmented system.
inline int32_t kktLinsysId(const QX_context* ctx) { return ctx->bar.augInKkt ? kLinsysAugId : kLinsysKktId; }

// Controls of a back end for one system; kktSystem selects MA57's icntl(9).
void setBackendControls(QX_context* ctx, QxLinsysBackend* be, bool kktSystem);
// Index arrays from the layout's pattern (dim rows, nnz entries).
void buildLinsysIndexArrays(QX_context* ctx, QxLinsysBackend* be, int32_t dim, int64_t nnz,
                            void (*pattern)(QX_context*, int32_t*, int32_t*), int64_t* diagPos,
                            int32_t diagRows);
// Releases the engines and frees the index and work arrays of the back end.
void freeLinsysBackendArrays(QX_context* ctx, QxLinsysBackend* be);

// PARDISO's pivot perturbation exponent ceil(-log10(minDiag)); the default 8
// when minDiag is not a positive finite number.
int64_t pardisoPerturbExponent(double minDiag);
// iparm[3] of the inexact factor-and-solve for linsolver_inexacttol.
int64_t pardisoInexactIparm3(double tol);

// The kit's factorisation, replaceable so that the workspace escalation can
// be driven by a scripted kit.
using Ma57FactorFn = QxMa57FactorFn;
// MA57 factorisation that grows fact/ifact and escalates the controls while
// the kit reports a space shortage (-3, -4) or a pause (10, 11); at most
// kMa57MaxWorkspaceRounds factorisations. Leaves the kit's last status in
// ctx->bar.linsys.info[0].
constexpr int kMa57MaxWorkspaceRounds = 40;
void ma57FactorWithGrowth(QX_context* ctx, QxLinsysBackend* be, int64_t n, int64_t nnz,
                          const double* values, int64_t negPivotLimit, Ma57FactorFn factor);

// Texts that differ between the augmented (AA) and the KKT (WA) system.
struct LinsysTexts {
    const char* ma57Analysis;     // debug line when MA57's analysis reports info(1) != 0
    const char* pardisoOrdering;  // logPrintf when PARDISO's analysis fails
    const char* pardisoZeroPivots;
    const char* pardisoPerturbed;
    const char* pardisoFactorError;
};
extern const LinsysTexts kAugTexts;
extern const LinsysTexts kKktTexts;

// The analysis of an internal back end. Returns the status s (info(1) or
// flag; for PARDISO its error, fatal ones not returning).
int64_t analyseInternal(QX_context* ctx, QxLinsysBackend* be, int32_t n, int64_t nnz,
                        const double* values, const LinsysTexts& texts);
// After a successful MA27/MA57 analysis: fact/ifact grown to the stated need.
void growAfterAnalysis(QX_context* ctx, QxLinsysBackend* be);
// The numerical factorisation of an internal back end (MA57 with workspace
// growth and the negative-pivot limit); PARDISO's perturbation is set by the
// caller. Returns the status s as analyseInternal.
int64_t factorInternal(QX_context* ctx, QxLinsysBackend* be, int32_t n, int64_t nnz,
                       double* values, int64_t negPivotLimit, const LinsysTexts& texts);
// MA97 -16 and MA86 -1 are the out-of-memory exit; other negative flags
// are logged.
void reportHslFactorFlag(QX_context* ctx, int32_t code, int32_t flag);
// Floors the pivot tolerance of MA27/MA57/MA97/MA86 at 1e-15; returns it
// (0 for the back ends without one).
double floorPivotTolerance(QxLinsysBackend* be);
double pivotTolerance(const QxLinsysBackend* be);
// Whether the last factorisation of the back end left a usable factor.
bool factorUsable(const QX_context* ctx, const QxLinsysBackend* be, int64_t status);

// The barrier's layout and value assembly, or the test seam's where one is
// installed.
void layoutAllocAugStructure(QX_context* ctx);
void layoutAllocKKTStructure(QX_context* ctx);
void layoutUpdateAugMatrix(QX_context* ctx);
void layoutUpdateKKTmatrix(QX_context* ctx, int32_t recomputeReg);
void layoutFactorLbfgsCompact(QX_context* ctx);

}  // namespace quarix
