// Creation, validation, checksum and release of the solver context.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "context/context_internal.h"
#include "context/problem.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "context/state_release.h"
#include "context/test_seams.h"
#include "context/threads.h"
#include "params/option_values.h"

namespace quarix {

namespace {

const char kNoMemory[] = "Out of memory -- cannot create Quarix solver instance.";

// Allocates and zero-fills the record, sets the header and the mutex and
// the timing record. Returns null (after the message) on failure.
QX_context* allocateRecord(QX_puts* puts, void* creationUserPtr, bool newlineOnStdout) {
    QX_context* ctx =
        allocFailureInjected() ? nullptr : static_cast<QX_context*>(std::calloc(1, sizeof(QX_context)));
    // A context without its timing record is not created at all.
    QXL_timers* timers = (ctx == nullptr || allocFailureInjected())
                             ? nullptr
                             : static_cast<QXL_timers*>(std::calloc(1, sizeof(QXL_timers)));
    if (ctx == nullptr || timers == nullptr) {
        std::free(ctx);
        if (puts != nullptr) {
            puts("Out of memory -- cannot create Quarix solver instance.\n", creationUserPtr);
        } else {
            std::fputs(kNoMemory, stdout);
            if (newlineOnStdout) std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        return nullptr;
    }
    ctx->magic = QX_CONTEXT_MAGIC;
    ctx->minusOne = -1;
    ctx->putsCallback = puts;
    ctx->creatorUserPtr = creationUserPtr;
    pthread_mutex_init(&ctx->contextMutex, nullptr);
    ctx->timers = timers;
    noteContextMade();
    return ctx;
}

void makeRoot(QX_context* ctx) {
    ContextLock lock(&ctx->contextMutex);
    resetSolveState(ctx);
    ctx->solveStatus = kSolveReady;
    ctx->isRoot = 1;
    ctx->rootContext = ctx;
}

// Adds a signed byte or value with the remainder keeping the dividend's sign.
inline int32_t addMod(int32_t s, int32_t v) { return static_cast<int32_t>((static_cast<int64_t>(s) + v) % 65536); }

}  // namespace

QX_context* newContextWithPuts(QX_puts* puts, void* creationUserPtr, void* /*ignored*/, int* rc) {
    QX_context* ctx = allocateRecord(puts, creationUserPtr, false);
    if (ctx == nullptr) {
        if (rc) *rc = QX_RC_OUT_OF_MEMORY;
        return nullptr;
    }
    QXL_reset_params_to_defaults(ctx);
    makeRoot(ctx);
    if (rc) *rc = 0;
    return ctx;
}

QX_context* newContextOfKind(QX_puts* puts, void* creationUserPtr, int kind) {
    QX_context* ctx = allocateRecord(puts, creationUserPtr, false);
    if (ctx == nullptr) return nullptr;
    {
        ContextLock lock(&ctx->contextMutex);
        ctx->creatorKind = kind;
        switch (kind) {
            case kCreatorMipNode: case kCreatorTreePump: case kCreatorMipPump: ctx->isMipSubproblem = 1; break;
            case kCreatorMultistart: ctx->isMultistartSub = 1; break;
            case kCreatorMultiAlgorithm: ctx->isMultiAlgSub = 1; break;
            case kCreatorTuner: ctx->isTunerSub = 1; break;
            case kCreatorNestedQp: ctx->isSqpSubproblem = 1; break;
            case kCreatorModifiedModel: ctx->isModifiedModel = 1; break;
            case kCreatorStartPoint: ctx->isStartPointSub = 1; break;
            default: break;
        }
    }
    QXL_reset_params_to_defaults(ctx);
    ContextLock lock(&ctx->contextMutex);
    resetSolveState(ctx);
    ctx->solveStatus = kSolveReady;
    return ctx;
}

void resetSolveState(QX_context* ctx) {
    ctx->inUse.algorithm = kAlgAuto;
    ctx->inUse.bar_murule = kMuruleAuto;
    ctx->inUse.bar_initpt = kInitptAuto;
    ctx->penaltyParameter = 10.0;
}

void clearSolveStats(QX_context* ctx) {
    char* begin = reinterpret_cast<char*>(&ctx->solveStateBegin);
    char* end = reinterpret_cast<char*>(ctx) + sizeof(QX_context);
    std::memset(begin, 0, static_cast<size_t>(end - begin));
}

int checkContext(QX_context* ctx, int quiet, const char* name) {
    if (ctx == nullptr) {
        if (!quiet) std::fprintf(stderr, "Fatal: %s() passed NULL for quarix context pointer.\n", name);
        return 1;
    }
    if (ctx->magic != QX_CONTEXT_MAGIC) {
        std::fprintf(stderr, "Fatal: %s() passed quarix context pointer with bad magic number.\n", name);
        return 1;
    }
    if (ctx->opt.debug == kDebugExecution) {
        logPrintf(ctx, "--- Debug: entered %s, status=%d\n", name, ctx->solveStatus);
        if (ctx->solving == 1) {
            const int sum = contextChecksum(ctx);
            if (ctx->checksum != 0 && ctx->checksum != sum)
                logPrintf(ctx, "---   WARNING: QXL_context corrupted by application!\n");
        }
    }
    return 0;
}

int contextChecksum(QX_context* ctx) {
    int32_t s = 0;
    const signed char* bytes = reinterpret_cast<const signed char*>(ctx);
    const size_t mutexBegin = offsetof(QX_context, contextMutex);
    const size_t mutexEnd = mutexBegin + sizeof(pthread_mutex_t);
    const size_t checksumAt = offsetof(QX_context, checksum);
    for (size_t i = 0; i < mutexBegin; ++i) s = addMod(s, bytes[i]);
    for (size_t i = mutexEnd; i < checksumAt; ++i) s = addMod(s, bytes[i]);
    if (ctx->pre.xSolver != nullptr)
        for (int32_t i = 0; i < ctx->pre.numVarsSolver; ++i) s = addMod(s, truncToInt32(ctx->pre.xSolver[i]));
    if (ctx->bar.dbg.checksumWorkArray != nullptr)
        for (int32_t i = 0; i < ctx->bar.dbg.checksumWorkLength; ++i)
            s = addMod(s, truncToInt32(ctx->bar.dbg.checksumWorkArray[i]));
    return s % 256;
}

void freeLinearSolverData(QX_context* ctx) {
    // Every slot is released whatever the options in use are now: options
    // may have changed since the solve that allocated them, and the releases
    // are null-safe.
    QxEndOfSolveArrays& e = ctx->endSolve;
    for (double*& a : e.fdErrEstimate) freeDoubleArray(&a);
    freeDoubleArray(&e.lbfgsS);
    freeDoubleArray(&e.lbfgsY);
    freeDoubleArray(&e.lbfgsU);
    freeDoubleArray(&e.fdPoint);
    freeDoubleArray(&e.fdLambda);
    freeDoubleArray(&e.fdErrBound);
    freeDoubleArray(&e.fdLagValues);
    freeDoubleArray(&e.fdStepValues);
    freeDoubleArray(&e.solveWork1);
    freeDoubleArray(&e.solveWork2);
    freeDoubleArray(&e.switchObjProx);
    freeDoubleArray(&e.switchObjDiag);
    releaseDriverState(ctx);
    const bool keepStreams = (ctx->opt.ms_enable == kOptionOn && ctx->multistartKeepPointer != nullptr);
    if (!keepStreams && ctx->restartMode != 1) {
        closeCsvFile(ctx);
        closeLogFile(ctx);
    }
}

}  // namespace quarix

using namespace quarix;

extern "C" QX_API QX_context* QXL_new(void) {
    QX_context* ctx = allocateRecord(nullptr, nullptr, true);
    if (ctx == nullptr) return nullptr;
    QXL_reset_params_to_defaults(ctx);
    makeRoot(ctx);
    return ctx;
}

extern "C" QX_API int QXL_free(QX_context** handle) {
    if (handle == nullptr) {
        std::fputs("WARNING: QX_free()/QXL_free() was passed a NULL handle (pointer to pointer).\n", stdout);
        std::fflush(stdout);
        return QX_RC_BAD_QXPTR;
    }
    QX_context* ctx = *handle;
    if (checkContext(ctx, 1, "QXL_free") != 0) return QX_RC_BAD_QXPTR;
    pthread_mutex_lock(&ctx->contextMutex);
    // A sparse solver may report a fatal error while it lets go of its
    // memory; the release of the context still goes on to the end.
    try {
        freeLinearSolverData(ctx);
    } catch (...) {
    }
    // Each subsystem releases its own part (context/state_release.h), in this
    // order, around the ground floor's own.
    try {
        closeCsvFile(ctx);
        closeLogFile(ctx);
        // A solve that ended early leaves its debug files open.
        closeDebugFiles(ctx);
        releaseKernelState(ctx);
        freeBytes(reinterpret_cast<void**>(&ctx->rawBuffer));
        releasePresolveState(ctx);
        // A public context released through the legacy call still owns its model.
        releaseApiState(ctx);
        freeProblemData(ctx);
        freeIterateStore(ctx);
        releaseEvalState(ctx);
        // The math kit's buffer release has no counterpart in OpenBLAS.
        releaseParamsState(ctx);
        releaseTestSeams(ctx);
    } catch (...) {
        // Releasing allocates nothing, so nothing is thrown here; a boundary
        // still lets nothing through.
    }
    std::free(ctx->timers);
    ctx->timers = nullptr;
    pthread_mutex_unlock(&ctx->contextMutex);
    pthread_mutex_destroy(&ctx->contextMutex);
    ctx->magic = 0;
    std::free(ctx);
    *handle = nullptr;
    noteContextReleased();
    return 0;
}
