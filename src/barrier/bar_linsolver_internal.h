// Pieces shared by the back-end set-up, the AUG and the KKT factorisations
// and the back-end solves of the barrier's two linear systems.
#pragma once

#include <cstdint>

#include "barrier/barrier.h"
#include "context/context.h"
#include "platform/linsys_ops.h"

namespace quarix {

constexpr int32_t kLinsysAugId = 0;
constexpr int32_t kLinsysKktId = 1;

// The lines of the debug files go to the summary file while it is open.
void linsysDebugLine(QX_context* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
inline bool linsysDebug(const QX_context* ctx) { return ctx->opt.debug == kDebugProblem; }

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
    return problemHasNoConstraints(ctx) && ctx->bar.form.nVarBnds == 0;
}
// The KKT system's id for the callback: 0 while it stands in for the
// augmented system.
inline int32_t kktLinsysId(const QX_context* ctx) { return ctx->bar.lsys.augInKkt ? kLinsysAugId : kLinsysKktId; }

// The two systems as their back ends see them (built afresh after every
// rebuild: the arrays move).
LinsysCall augCall(QX_context* ctx);
LinsysCall kktCall(QX_context* ctx);
// Controls of a back end for one system; kktSystem selects the KKT role.
void setBackendControls(QX_context* ctx, QxLinsysBackend* be, bool kktSystem);
// Index arrays from the layout's pattern (dim rows, nnz entries).
void buildLinsysIndexArrays(QX_context* ctx, QxLinsysBackend* be, int32_t dim, int64_t nnz,
                            void (*pattern)(QX_context*, int32_t*, int32_t*), int64_t* diagPos,
                            int32_t diagRows);
// A rebuilt system factors with the better quality at once (MA57 with
// threshold pivoting).
void raiseAfterRebuild(const LinsysCall& c);
// Analysis of a system, offered first to a registered user callback: when
// the callback declines it the internal back end analyses in the same call
// (*declined set; a later analysis offers the callback the system again).
// rebuild remakes the system for the back end its record names now.
// Returns the analysis status (0 from the callback).
int64_t analyseOffered(QX_context* ctx, bool augSystem, bool* declined, void (*rebuild)(QX_context*));
// The analysis step of a system's factorisation: analyseOffered under the
// system's timer, its status to the debug file. False when a back end that
// reports status codes failed; *s holds the status.
bool analyseSystem(QX_context* ctx, bool augSystem, bool* declined, void (*rebuild)(QX_context*), int64_t* s);

// The barrier's layout and value assembly, or the test seam's where one is
// installed.
void layoutAllocAugStructure(QX_context* ctx);
void layoutAllocKKTStructure(QX_context* ctx);
void layoutUpdateAugMatrix(QX_context* ctx);
void layoutUpdateKKTmatrix(QX_context* ctx, int32_t recomputeReg);
void layoutFactorLbfgsCompact(QX_context* ctx);

}  // namespace quarix
