// Typed allocate-or-grow operations and the out-of-memory exit.
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <cstdint>

#include "context/context_internal.h"
#include "context/solve_status.h"
#include "params/option_values.h"

namespace quarix {

namespace {

std::atomic<long> g_failCountdown{0};

bool injectedFailure() {
    long n = g_failCountdown.load();
    if (n <= 0) return false;
    if (g_failCountdown.fetch_sub(1) == 1) return true;
    return false;
}

void printOutOfMemoryHints(QX_context* ctx) {
    if (ctx->opt.outlev <= 0) return;
    const int algInUse = ctx->inUse.algorithm;
    const int hessInUse = ctx->inUse.hessopt;
    const int isLp = ctx->pre.linearProgram;
    logPrintf(ctx, "ERROR: Not enough memory.\n");
    // The low-memory storage keeps the augmented system in the KKT storage.
    if ((algInUse == kAlgDirect || algInUse == kAlgCg) && !ctx->bar.lsys.augInKkt)
        logPrintf(ctx, "HINT: Setting bar_linsys_storage=%d may use much less memory.\n", 1);
    if (!isLp && hessInUse >= 1 && hessInUse <= 3) {
        if (algInUse == kAlgCg || algInUse == kAlgActive || ctx->opt.algorithm == kAlgCg || ctx->opt.algorithm == kAlgActive)
            logPrintf(ctx, "HINT: Setting hessopt=%d or hessopt=%d may use much less memory.\n", 4, 6);
        else
            logPrintf(ctx, "HINT: Setting hessopt=%d may use much less memory.\n", 6);
    }
    if (ctx->inUse.linsolver == kLinsolverQr || ctx->opt.linsolver == kLinsolverQr)
        logPrintf(ctx, "HINT: Setting something other than linsolver=%d may use much less memory.\n", 3);
    if (ctx->opt.cg_precond == kPrecondChol)
        logPrintf(ctx, "HINT: Setting cg_precond=%d may use much less memory.\n", 0);
    if (algInUse == kAlgDirect && !isLp)
        logPrintf(ctx, "HINT: Using algorithm=%d may use much less memory.\n", 2);
}

// Byte size of count elements, or false when it cannot be represented (a
// negative count or one whose byte size overflows): such a request can never
// be met and ends like any other failed allocation.
bool byteSize(int64_t count, size_t elemSize, size_t* bytes) {
    if (count < 0) return false;
    if (static_cast<uint64_t>(count) > SIZE_MAX / elemSize) return false;
    *bytes = static_cast<size_t>(count) * elemSize;
    return true;
}

// A fresh block is zero-filled unless the caller writes every entry itself
// (zeroed false); a grown one keeps its entries either way.
template <class T>
void allocOrGrow(QX_context* ctx, T** slot, int64_t count, size_t elemSize, bool zeroed = true) {
    size_t bytes = 0;
    const bool representable = byteSize(count, elemSize, &bytes);
    if (*slot == nullptr) {
        if (!representable) reportOutOfMemory(ctx);
        void* p = injectedFailure() ? nullptr : zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
        if (p == nullptr && bytes == 0) return;
        if (p == nullptr) reportOutOfMemory(ctx);
        *slot = static_cast<T*>(p);
        return;
    }
    if (representable && bytes == 0) return;
    void* p = (!representable || injectedFailure()) ? nullptr : std::realloc(*slot, bytes);
    if (p == nullptr) {
        // The old block goes too, so the slot never holds a stale size.
        std::free(*slot);
        *slot = nullptr;
        reportOutOfMemory(ctx);
    }
    *slot = static_cast<T*>(p);
}

template <class T>
void release(T** slot) {
    if (*slot != nullptr) {
        std::free(*slot);
        *slot = nullptr;
    }
}

}  // namespace

void setAllocFailureCountdown(long n) { g_failCountdown.store(n); }

bool allocFailureInjected() { return injectedFailure(); }

void reportOutOfMemory(QX_context* ctx) {
    ctx->returnCode = QX_RC_OUT_OF_MEMORY;
    ctx->solveStatus = kSolveEnded;
    printOutOfMemoryHints(ctx);
    throw QxFatal{QX_RC_OUT_OF_MEMORY};
}

[[noreturn]] void throwFatal(QX_context* ctx, int code) {
    if (ctx != nullptr) {
        ctx->returnCode = code;
        ctx->solveStatus = kSolveEnded;
    }
    throw QxFatal{code};
}

int fatalCodeFromCurrentException(QX_context* ctx) {
    int code;
    try {
        throw;
    } catch (const QxFatal& f) {
        code = f.code;
    } catch (const std::bad_alloc&) {
        code = QX_RC_OUT_OF_MEMORY;
    } catch (...) {
        code = QX_RC_INTERNAL_ERROR;
    }
    // Every fatal exit leaves the context in the error status. Memory that
    // ran out leaves a model or solve half built, so the context also enters
    // its error state: later calls are refused instead of solving the part.
    if (ctx != nullptr && ctx->magic == QX_CONTEXT_MAGIC) {
        ctx->returnCode = code;
        ctx->solveStatus = kSolveEnded;
        if (code == QX_RC_OUT_OF_MEMORY) ctx->errorState = 1;
    }
    return code;
}

void allocIntArray(QX_context* c, int32_t** s, int64_t n) { allocOrGrow(c, s, n, sizeof(int32_t)); }
void allocInt64Array(QX_context* c, int64_t** s, int64_t n) { allocOrGrow(c, s, n, sizeof(int64_t)); }
void allocInt64Array2(QX_context* c, int64_t** s, int64_t n) { allocOrGrow(c, s, n, sizeof(int64_t)); }
void allocPtrArray(QX_context* c, void*** s, int64_t n) { allocOrGrow(c, s, n, sizeof(void*)); }
void allocPtrArray2(QX_context* c, void*** s, int64_t n) { allocOrGrow(c, s, n, sizeof(void*)); }
void allocDoubleArray(QX_context* c, double** s, int64_t n) { allocOrGrow(c, s, n, sizeof(double)); }
void allocIntArrayUnzeroed(QX_context* c, int32_t** s, int64_t n) { allocOrGrow(c, s, n, sizeof(int32_t), false); }
void allocInt64ArrayUnzeroed(QX_context* c, int64_t** s, int64_t n) { allocOrGrow(c, s, n, sizeof(int64_t), false); }
void allocDoubleArrayUnzeroed(QX_context* c, double** s, int64_t n) { allocOrGrow(c, s, n, sizeof(double), false); }
void allocCharArray(QX_context* c, char** s, int64_t n) { allocOrGrow(c, s, n, 1); }
void allocBytes(QX_context* c, void** s, int64_t n) {
    unsigned char* p = static_cast<unsigned char*>(*s);
    allocOrGrow(c, &p, n, 1);
    *s = p;
}
void freeIntArray(int32_t** s) { release(s); }
void freeInt64Array(int64_t** s) { release(s); }
void freeInt64Array2(int64_t** s) { release(s); }
void freePtrArray(void*** s) { release(s); }
void freePtrArray2(void*** s) { release(s); }
void freeDoubleArray(double** s) { release(s); }
void freeCharArray(char** s) { release(s); }
void freeBytes(void** s) { release(s); }

void setOwnedString(QX_context* ctx, char** slot, const char* text) {
    if (text == nullptr) {
        freeCharArray(slot);
        return;
    }
    // Copy first: text may be the slot's own string.
    const size_t len = std::strlen(text);
    char* copy = nullptr;
    allocCharArray(ctx, &copy, static_cast<int64_t>(len) + 1);
    std::memcpy(copy, text, len + 1);
    freeCharArray(slot);
    *slot = copy;
}

}  // namespace quarix
