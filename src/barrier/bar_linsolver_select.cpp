// Which back end serves each of the barrier's two linear systems, the two
// systems as the back ends see them (their debug texts and file), the set-up
// that builds a system's index arrays (and tells a user callback that the
// system exists), and the analysis offered first to the callback.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "barrier/bar_alloc.h"
#include "barrier/bar_linsolver_internal.h"
#include "barrier/barrier_internal.h"
#include "context/reports.h"
#include "context/test_seams.h"

namespace quarix {

namespace {

// Measured against numVarsSolver plus numConsSolver, and only for the augmented system.
constexpr int64_t kHybridSizeLimit = 10000;

// Returns a reference, so that a back-end code set through it changes the context's own record.
QxLinsysBackend& systemBackend(QX_context* ctx, bool augSystem) {
    return augSystem ? ctx->bar.lsys.aug.be : ctx->bar.lsys.kkt.be;
}

// Scratch int32 arrays from the context's allocator, freed on every exit.
// Not zero-filled: the pattern writers fill all the entries that their
// system's count gave.
struct ScratchInts {
    int32_t* p = nullptr;
    ScratchInts(QX_context* ctx, int64_t n) { barIntsUnfilled(ctx, &p, n); }
    ~ScratchInts() { freeIntArray(&p); }
    // Copying is ruled out because two holders of one pointer would both free it.
    ScratchInts(const ScratchInts&) = delete;
    ScratchInts& operator=(const ScratchInts&) = delete;
};

// Text is dropped unless debug equals kDebugProblem, outlev is at least 1 and the first log file
// is open. It takes a va_list so that it can serve both as the debugLine of a call and behind
// linsysDebugLine.
void debugSink(QX_context* ctx, const char* fmt, va_list ap) {
    if (ctx->opt.debug != kDebugProblem || ctx->opt.outlev < 1) return;
    QxBarrierDebugLogs* rec = ctx->bar.dbg.barrierDebugLogs;
    if (rec == nullptr || rec->files[0] == nullptr) return;
    std::vfprintf(rec->files[0], fmt, ap);
}

// The texts are matched to the fields of LinsysTexts by position, so an entry without a text needs
// its nullptr to keep the later ones in place.
const LinsysTexts kAugTexts = {
    "MA57AD: AUG INFO[0]=%lldd\n",
    "MA57CDb: AUG INFO[0]=%lld\n",
    "Enable pivoting for AA: # of sign changes=%lld, status=%lld, pivot=%e\n",
    nullptr,  // the augmented system is regularised without it
    "Error detected during PARDISO ordering: %d\n",
    " WARNING: %lld zero or negative pivots found in AA Pardiso factorization\n",
    " WARNING: %lld perturbed pivots found in AA Pardiso factorization\n",
    "Error detected during PARDISO factorization: %lld\n",
    "Error detected during PARDISO backsolve: %d\n",
};

// Same positions as kAugTexts. The backsolve text here consumes two integers where the augmented
// one consumes one; the printf family ignores surplus arguments.
const LinsysTexts kKktTexts = {
    "MA57AD: KKT INFO[0]=%lld\n",
    "MA57CD: KKT INFO[0]=%lld\n",
    "Enable pivoting for WA: # of sign changes=%lld, status=%lld, pivot=%e\n",
    "Enable pivoting for WA: KKT singular\n",
    "Error detected during PARDISO ordering (WA): %d\n",
    " WARNING: %lld zero or negative pivots found in WA Pardiso factorization\n",
    " WARNING: %lld perturbed pivots found in WA Pardiso factorization\n",
    "Error detected during PARDISO factorization (WA): %lld\n",
    "Error detected during PARDISO backsolve (WA): %d (%d)\n",
};

// Leaves dim, nnz and values at zero or null; callOf adds them for work that needs the matrix.
LinsysCall barrierCall(QX_context* ctx, QxLinsysBackend* be, bool kktSystem) {
    LinsysCall c{};
    c.ctx = ctx;
    c.be = be;
    c.sh = &ctx->bar.lsys.linsys;
    c.numVars = ctx->bar.form.nVars;
    c.role = kktSystem ? LinsysRole::kKkt : LinsysRole::kAugmented;
    c.texts = kktSystem ? &kKktTexts : &kAugTexts;
    c.debugLine = debugSink;
    c.ma57Factor = seamsOf(ctx).ma57Factor;
    return c;
}

}  // namespace

void linsysDebugLine(QX_context* ctx, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    debugSink(ctx, fmt, ap);
    va_end(ap);
}

namespace {

// Size, count and values pointer are copied at this moment, so a call made before the system's
// storage is laid out anew is stale and has to be made again.
LinsysCall callOf(QX_context* ctx, QxLinearSystem& sys, bool kktSystem, int32_t linsysId) {
    LinsysCall c = barrierCall(ctx, &sys.be, kktSystem);
    c.dim = sys.dim;
    c.nnz = sys.nnz;
    c.values = sys.values;
    c.linsysId = linsysId;
    return c;
}

}  // namespace

LinsysCall augCall(QX_context* ctx) { return callOf(ctx, ctx->bar.lsys.aug, false, kLinsysAugId); }

LinsysCall kktCall(QX_context* ctx) { return callOf(ctx, ctx->bar.lsys.kkt, true, kktLinsysId(ctx)); }

namespace {

LinsysCall systemCall(QX_context* ctx, bool augSystem) { return augSystem ? augCall(ctx) : kktCall(ctx); }

}  // namespace

// A solver named by the option serves both systems. The user callback is not considered here,
// which lets analyseOffered ask for the replacement of a callback that declined.
int32_t internalBackendCode(const QX_context* ctx, int32_t augSystem) {
    const int32_t named = linsolverBackend(ctx->inUse.linsolver);
    if (named != 0) return named;
    // Hybrid (the driver resolves auto and internal before the barrier runs;
    // anything else left unresolved is served the same way).
    if (!augSystem) return kBackendMA57;
    // One operand is widened first, so the sum of two int32 counts cannot overflow. With 6000
    // variables and 3000 constraints the size is 9000 and MA27 serves; at exactly 10000 it is
    // MA57.
    const int64_t size = static_cast<int64_t>(ctx->pre.numVarsSolver) + ctx->pre.numConsSolver;
    return size < kHybridSizeLimit ? kBackendMA27 : kBackendMA57;
}

// Has to run before the storage forms are chosen, since the test for form ineqs asks both chosen
// back ends whether they take it. A callback gets both systems at first, and analyseOffered can
// later hand each one back separately.
void selectLinsolverBackends(QX_context* ctx) {
    if (ctx->linsolverCallback != nullptr) {
        ctx->bar.lsys.aug.be.backendCode = kBackendCallback;
        ctx->bar.lsys.kkt.be.backendCode = kBackendCallback;
        return;
    }
    ctx->bar.lsys.aug.be.backendCode = internalBackendCode(ctx, 1);
    ctx->bar.lsys.kkt.be.backendCode = internalBackendCode(ctx, 0);
}

void setBackendControls(QX_context* ctx, QxLinsysBackend* be, bool kktSystem) {
    linsysSetControls(barrierCall(ctx, be, kktSystem));
}

// The pattern writer must fill exactly nnz row and column entries, as the scratch arrays start
// with undefined contents. They are freed on return, so the back end has to take what it needs
// during the load.
void buildLinsysIndexArrays(QX_context* ctx, QxLinsysBackend* be, int32_t dim, int64_t nnz,
                            void (*pattern)(QX_context*, int32_t*, int32_t*), int64_t* diagPos,
                            int32_t diagRows) {
    // Tested before the pattern pointer, so an empty system may come without a pattern.
    if (dim <= 0) return;
    if (pattern == nullptr) {
        logPrintf(ctx, "ERROR: Internal error: no barrier implementation of %s.\n", "the linear-system pattern");
        throwFatal(ctx, QX_RC_INTERNAL_ERROR);
    }
    ScratchInts rows(ctx, nnz);
    ScratchInts cols(ctx, nnz);
    // With no entries the writer is skipped, but the load below still runs with the dimension.
    if (nnz > 0) pattern(ctx, rows.p, cols.p);
    loadLinsysPattern(ctx, be, dim, nnz, rows.p, cols.p, diagPos, diagRows);
}

// While a callback is installed and has not declined, it gets the first try. If it declines, the
// system moves to the internal back end and is analysed there in the same call, and declined keeps
// later calls from offering it again.
int64_t analyseOffered(QX_context* ctx, bool augSystem, bool* declined, void (*rebuild)(QX_context*)) {
    QxLinsysBackend& be = systemBackend(ctx, augSystem);
    const bool offer = ctx->linsolverCallback != nullptr && !*declined;
    if (offer || be.backendCode == kBackendCallback) {
        // The system may be set up for an internal solver at this point; its index arrays must
        // then be rebuilt for the callback before the offer.
        if (be.backendCode != kBackendCallback) {
            be.backendCode = kBackendCallback;
            rebuild(ctx);
        }
        // Any answer other than a decline ends here with status 0.
        if (linsysOpsOf(be).analyse(systemCall(ctx, augSystem)) != kCallbackDeclined) return 0;
        // The internal solver analyses in this same call.
        be.backendCode = internalBackendCode(ctx, augSystem ? 1 : 0);
        // Must follow the change of code, because the set-up reads the back end's index kind from
        // it.
        rebuild(ctx);
        // The call is made afresh, since the rebuild may have replaced the arrays an earlier one
        // pointed to.
        raiseAfterRebuild(systemCall(ctx, augSystem));
        *declined = true;
    }
    // The augmented and KKT systems of a model with a diagonal Hessian hold
    // one pattern: the engine then analyses it once.
    return linsysAnalyseBeside(systemCall(ctx, augSystem), systemBackend(ctx, !augSystem));
}

// Returns false only for a negative status from an internal back end that reports status codes.
// Status -3 clears factorValid and leaves needsAnalysis as it was, so the analysis stays due;
// status 2 is logged as a warning, clears needsAnalysis and returns true.
bool analyseSystem(QX_context* ctx, bool augSystem, bool* declined, void (*rebuild)(QX_context*), int64_t* s) {
    QxLinearSystem& sys = augSystem ? ctx->bar.lsys.aug : ctx->bar.lsys.kkt;
    LinsysDebugTimer timer(ctx, augSystem ? QX_WALL_AUG_ANALYSE : QX_WALL_KKT_ANALYSE,
                           augSystem ? &ctx->bar.dbg.numAugAnalyze : &ctx->bar.dbg.numKktAnalyze);
    *s = analyseOffered(ctx, augSystem, declined, rebuild);
    // Read after the analysis, which may have switched the back end.
    if (sys.be.backendCode != kBackendCallback && linsysOpsOf(sys.be).statusCodes) {
        if (*s < 0) {
            linsysDebugLine(ctx,
                            augSystem ? "*** AUG analyze failed with status %d (factoraug)\n"
                                      : "*** KKT analyze failed with status %d (barrierKKTfactor))\n",
                            (int)*s);
            sys.factorValid = 0;
            return false;
        }
        if (*s > 0)
            linsysDebugLine(ctx,
                            augSystem ? "*** AUG analyze warning status %d (factoraug)\n"
                                      : "*** KKT analyze warning status %d (barrierKKTfactor)\n",
                            (int)*s);
    }
    sys.needsAnalysis = 0;
    return true;
}

// The reanalyse answer is dropped: in analyseOffered the analysis follows directly anyway.
void raiseAfterRebuild(const LinsysCall& c) {
    const LinsysOps& ops = linsysOpsOf(*c.be);
    bool reanalyse = false;
    if (ops.raiseQuality != nullptr) ops.raiseQuality(c, LinsysRaise::kAfterRebuild, 0, &reanalyse);
}

namespace {

// The controls of the system's back end, its index arrays from the layout's
// pattern and, for the callback, its initialising call.
void initSystem(QX_context* ctx, bool augSystem) {
    // Takes dim and nnz from the system, so its storage must be laid out before this runs.
    const LinsysCall c = systemCall(ctx, augSystem);
    linsysSetControls(c);
    const LinsysOps& ops = linsysOpsOf(*c.be);
    // A back end without index arrays also skips the opening call below.
    if (ops.index == LinsysIndex::kNone) return;
    const QxLinsysLayoutHooks& hooks = seamsOf(ctx).linsysLayout;
    if (augSystem) {
        buildLinsysIndexArrays(ctx, c.be, c.dim, c.nnz, hooks.augPattern != nullptr ? hooks.augPattern : augPattern,
                               nullptr, 0);
    } else {
        QxLinearSystem& K = ctx->bar.lsys.kkt;
        // Capped at the system's order: 5 primal rows in a system of order 3 give 3 diagonal
        // positions.
        const int32_t diagRows = std::min(ctx->bar.form.nPrimal, K.dim);
        buildLinsysIndexArrays(ctx, c.be, c.dim, c.nnz, hooks.kktPattern != nullptr ? hooks.kktPattern : kktPattern,
                               K.diagPos, K.diagPos != nullptr ? diagRows : 0);
    }
    // Comes last, so that the index arrays are already loaded when the back end is opened.
    if (ops.open != nullptr) ops.open(c);
}

}  // namespace

void initAugSolverControls(QX_context* ctx) { initSystem(ctx, true); }

void initKKTSolverControls(QX_context* ctx) {
    // Reset first, so that no value from an earlier set-up carries over.
    ctx->bar.lsys.kkt.pardisoMinDiag = 0.0;
    initSystem(ctx, false);
}

}  // namespace quarix
