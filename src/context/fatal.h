// The fatal-error exit of the library: out of memory, linear-solver and
// LP-engine failures leave the running operation by throwing QxFatal, which
// the solve entries and the model-building calls catch and turn into their
// return code. Nothing of this type (or any other) may leave an exported
// function: use qxGuard at every boundary.
#pragma once

#include <new>
#include <pthread.h>

struct QX_context;

namespace quarix {

struct QxFatal {
    int code;
};

[[noreturn]] void throwFatal(QX_context* ctx, int code);

// Holds the context mutex for a scope; unlocks on every exit, including the
// fatal one.
class ContextLock {
public:
    explicit ContextLock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~ContextLock() { if (m_) pthread_mutex_unlock(m_); }
    void unlock() { if (m_) { pthread_mutex_unlock(m_); m_ = nullptr; } }
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;
private:
    pthread_mutex_t* m_;
};

// Runs body() and maps every escaping exception to a return code:
// QxFatal to its code, std::bad_alloc to -503, anything else to -600.
// The context (if any) records the code as its return code.
template <class F>
int qxGuard(QX_context* ctx, F&& body);

int fatalCodeFromCurrentException(QX_context* ctx);

template <class F>
int qxGuard(QX_context* ctx, F&& body) {
    try {
        return body();
    } catch (...) {
        return fatalCodeFromCurrentException(ctx);
    }
}

}  // namespace quarix
