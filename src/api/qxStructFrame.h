// The frame shared by the linear, quadratic and L2-norm structure calls:
// entry checks, the messages they share, the growth of the model's entry
// lists and the tests that tell the kind of an entry.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstdint>

#include "api/api_internal.h"
#include "api/qxGrow.h"
#include "context/context.h"

namespace quarix {

// When a structure call may be made relative to the first solve.
enum class StructPhase { kAnyTime, kBeforeFirstSolve, kAfterFirstSolve };

// Handle check (-516), error state (-515, silent), calling order and solve
// phase (-515). Returns kGoOn, or what the call returns.
inline int enterStructCall(QX_context* ctx, const char* name, unsigned needs, StructPhase phase) {
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (ctx->errorState) return QX_RC_ILLEGAL_CALL;
    if (checkCallOrder(ctx, needs, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (phase == StructPhase::kBeforeFirstSolve && refuseAfterSolve(ctx, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (phase == StructPhase::kAfterFirstSolve && requireSolved(ctx, name) != 0) return QX_RC_ILLEGAL_CALL;
    return kGoOn;
}

inline int badStructCount(QX_context* ctx, const char* name) {
    logPrintf(ctx, "ERROR: The number of nonzero elements passed to %s() must be non-negative.\n", name);
    return enterErrorState(ctx, QX_RC_BAD_SIZE);
}

// kGoOn when p is given, else the failure exit -517 naming the parameter.
inline int requireArray(QX_context* ctx, const char* name, const char* param, const void* p) {
    if (p != nullptr) return kGoOn;
    logPrintf(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", param, name);
    return enterErrorState(ctx, QX_RC_NULL_POINTER);
}

// Index messages of the linear structure; the caller takes the failure exit.
inline void printIndexOutOfRange(QX_context* ctx, const char* what, int64_t index, int64_t limit) {
    logPrintf(ctx, "ERROR: %s index %lld outside of range.\n", what, static_cast<long long>(index));
    logPrintf(ctx, "       The index should be less than %lld and non-negative.\n", static_cast<long long>(limit));
}

// The _one forms: the list form over an index list holding the one index
// count times. They take no lock themselves; the list form does. Null
// arrays are reported by the list form, under its name.
template <class ListCall>
int forOneItem(QX_context* ctx, const char* name, unsigned needs, StructPhase phase, int64_t count, int index,
               ListCall listCall) {
    const int rc = enterStructCall(ctx, name, needs, phase);
    if (rc != kGoOn) return rc;
    if (count == 0) return 0;
    if (count < 0) return badStructCount(ctx, name);
    int32_t* same = nullptr;
    const int result = qxGuard(ctx, [&] {
        UnwindPoint unwind(ctx);
        allocIntArray(ctx, &same, count);
        std::fill(same, same + count, index);
        return listCall(same);
    });
    freeIntArray(&same);
    return result;
}

// The context mutex of a call that releases it around a nested locking call
// (the mutex is not recursive) and takes it again afterwards; released on
// every exit.
class RelockableContextLock {
public:
    explicit RelockableContextLock(QX_context* ctx) : m_(&ctx->contextMutex) { lock(); }
    ~RelockableContextLock() {
        if (held_) pthread_mutex_unlock(m_);
    }
    void lock() {
        pthread_mutex_lock(m_);
        held_ = true;
    }
    void unlock() {
        pthread_mutex_unlock(m_);
        held_ = false;
    }
    RelockableContextLock(const RelockableContextLock&) = delete;
    RelockableContextLock& operator=(const RelockableContextLock&) = delete;

private:
    pthread_mutex_t* m_;
    bool held_ = false;
};

// Entries the block behind *slot can hold. The size is read from the block
// itself, so it stays right whoever last reallocated the array (the pattern
// builders reorder and may shrink the entry lists).
template <class T>
int64_t entryCapacity(const T* p) {
    return p != nullptr ? static_cast<int64_t>(malloc_usable_size(const_cast<T*>(p)) / sizeof(T)) : 0;
}

// Makes *slot hold at least `needed` entries, keeping its first `count`
// (those the block holds). The block grows geometrically, so that calls
// adding one term at a time cost amortised constant time, and it is
// replaced only once the new one is complete: out of memory leaves the old
// list and its count as they were. New entries are zero.
template <class T>
void reserveEntries(QX_context* ctx, T** slot, int64_t count, int64_t needed) {
    const int64_t have = entryCapacity(*slot);
    if (needed <= have) return;
    const int64_t grown = count + count / 2;
    const int64_t cap = std::max<int64_t>({needed, grown, 16});
    T* fresh = nullptr;
    detail::allocTypedUnzeroed(ctx, &fresh, cap);
    const int64_t kept = std::min(count, have);
    if (kept > 0) std::copy(*slot, *slot + kept, fresh);
    // Zero up to the capacity the block reports, which a later call takes
    // as entries it holds.
    std::fill(fresh + std::max<int64_t>(kept, 0), fresh + entryCapacity(fresh), T{});
    detail::freeTyped(slot);
    *slot = fresh;
}

// Whether entry k of the Jacobian entry list is a linear term. While the
// kinds exist (before a solve preparation) they tell; after one the linear
// terms are the first conNnzAtSolve entries and those added since the
// preparation (from jacEntryCountAtSolve on).
inline bool isLinearJacEntry(const QX_model* m, int64_t k) {
    if (m->jacEntryKinds != nullptr) return m->jacEntryKinds[k] == 1;
    return k < m->linStruct->conNnzAtSolve || k >= m->jacEntryCountAtSolve;
}

// Whether entry k of the Hessian entry list is a quadratic term: after a
// solve preparation the list holds nothing else.
inline bool isQuadHessEntry(const QX_model* m, int64_t k) {
    return m->hessEntryKinds == nullptr || m->hessEntryKinds[k] == 2;
}

}  // namespace quarix
