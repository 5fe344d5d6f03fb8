// What the callback dispatchers share: the request record, the result
// buffers of one record's call, the ranking of the callbacks' results and
// the loops that add returned values into the caller's arrays.
#pragma once

#include <cstdint>
#include <omp.h>

#include "api/api.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {
namespace dispatch {

// The combined result of one dispatch: a stop outranks a failure, which
// outranks an evaluation error. Decided only once every record was called.
class Outcome {
public:
    void note(int rc) {
        if (rc == QX_RC_USER_TERMINATION)
            stop_ = true;
        else if (rc == QX_RC_EVAL_ERR)
            evalError_ = true;
        else if (rc < 0)
            failure_ = true;
    }
    // A record without the routine the request needs.
    void missing(QX_context* ctx, const char* routine) {
        logPrintf(ctx, "ERROR: User routine for %s undefined.\n", routine);
        failure_ = true;
    }
    int code() const {
        if (stop_) return QX_RC_USER_TERMINATION;
        if (failure_) return QX_RC_CALLBACK_ERR;
        if (evalError_) return QX_RC_EVAL_ERR;
        return 0;
    }

private:
    bool stop_ = false;
    bool failure_ = false;
    bool evalError_ = false;
};

// One zero-filled result buffer of n doubles for one call, released when the
// scope ends (also on the fatal exit). Null for n = 0.
class Buffer {
public:
    Buffer(QX_context* ctx, int64_t n) {
        if (n > 0) allocDoubleArray(ctx, &p_, n);  // a fresh slot is zero-filled
    }
    ~Buffer() { freeDoubleArray(&p_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    double* get() const { return p_; }

private:
    double* p_ = nullptr;
};

inline QX_evalRequest makeRequest(int type, const double* x) {
    QX_evalRequest req{};
    req.type = type;
    req.threadID = omp_get_thread_num();
    req.x = x;
    return req;
}

// Records whose first derivatives come from the caller's callbacks.
inline bool hasUserGradients(const QX_callback* cb) {
    return cb->gradopt == kGradoptExact || cb->gradopt == kGradoptUserForward || cb->gradopt == kGradoptUserCentral;
}

// out[index[k]] += values[k], k < n.
inline void addByIndex(double* out, const int32_t* index, int64_t n, const double* values) {
    if (out == nullptr || values == nullptr) return;
    for (int64_t k = 0; k < n; ++k) out[index[k]] += values[k];
}

// out[pos[k]] += values[k], k < n: positions in the merged arrays.
inline void addByPos(double* out, const int64_t* pos, int64_t n, const double* values) {
    if (out == nullptr || values == nullptr) return;
    for (int64_t k = 0; k < n; ++k) out[pos[k]] += values[k];
}

inline void addDense(double* out, int64_t n, const double* values) {
    if (out == nullptr || values == nullptr) return;
    for (int64_t i = 0; i < n; ++i) out[i] += values[i];
}

inline int callRecord(QX_context* ctx, QX_eval_callback* fn, QX_callback* cb, QX_evalRequest* req,
                      QX_evalResult* res) {
    return fn(ctx, cb, req, res, cb->userParams);
}

}  // namespace dispatch
}  // namespace quarix
