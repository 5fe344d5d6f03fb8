// What the evaluation operations share: the value space of the model, the
// rule that serialises user callbacks, the counter and timer updates, the
// evaluation limit and a scratch array released with its scope.
//
// Evaluations may run in several threads at once for one context (the
// finite differences run in a parallel region), so every field they write
// is written atomically or inside one of the process-wide named critical
// sections userEvalCritical, evalStatsCritical and fdIncumbentCritical.
#pragma once

#include <cmath>
#include <cstdint>
#include <exception>

#include "api/model.h"
#include "context/context.h"
#include "context/solve_status.h"
#include "eval/vector_passes.h"
#include "params/option_values.h"

namespace quarix {
namespace evalframe {

// ---- Value space ------------------------------------------------------------
// A least-squares model with residuals evaluates residuals, not an objective
// and constraints.
inline bool leastSquares(const QX_context* ctx) { return ctx->leastSquares != 0 && ctx->prob.numRsds > 0; }
// Entries of the value vector: residuals or constraints.
inline int32_t valueCount(const QX_context* ctx) {
    return leastSquares(ctx) ? ctx->prob.numRsds : ctx->prob.numCons;
}
// Entries of the derivative array: residual-Jacobian or Jacobian nonzeros.
inline int64_t jacCount(const QX_context* ctx) { return leastSquares(ctx) ? ctx->prob.rsdJacNnz : ctx->prob.jacNnz; }
inline bool hasRecords(const QX_context* ctx) { return ctx->model != nullptr && ctx->model->numCallbacks > 0; }

inline void zero(double* a, int64_t n) {
    if (a == nullptr) return;
    for (int64_t i = 0; i < n; ++i) a[i] = 0.0;
}
inline void copy(const double* from, double* to, int64_t n) {
    if (from == nullptr) {
        zero(to, n);
        return;
    }
    if (to == nullptr) return;
    for (int64_t i = 0; i < n; ++i) to[i] = from[i];
}

// ---- Fields written from several threads -------------------------------------
inline void storeInt(int32_t* field, int32_t v) { __atomic_store_n(field, v, __ATOMIC_RELAXED); }
inline int32_t loadInt(const int32_t* field) { return __atomic_load_n(field, __ATOMIC_RELAXED); }
inline void setEvalOk(QX_context* ctx, int32_t v) { storeInt(&ctx->eval.evalOk, v); }
// The running solve must end with code.
inline void endSolve(QX_context* ctx, int32_t code) {
    storeInt(&ctx->solveStatus, kSolveEnded);
    storeInt(&ctx->returnCode, code);
}
inline void addCount(int32_t* counter, int32_t n) { __atomic_fetch_add(counter, n, __ATOMIC_RELAXED); }

// ---- Serialisation of user callbacks -------------------------------------------
// With concurrent_evals 0, user callbacks run one at a time (across all
// contexts of the process) once the root context runs several threads or
// solves a mixed-integer problem.
inline bool serialiseUserCalls(const QX_context* ctx) {
    if (ctx->opt.concurrent_evals != kOptionOff) return false;
    const QX_context* root = ctx->rootContext != nullptr ? ctx->rootContext : ctx;
    return root->numThreadsInUse > 1 || root->isMip != 0;
}

// Runs call() (a dispatch) under the serialisation rule. An exception (the
// fatal exit of an allocation) must not leave the critical section: it is
// carried out of it and thrown again.
template <class F>
int callUser(const QX_context* ctx, F&& call) {
    if (!serialiseUserCalls(ctx)) return call();
    int rc = 0;
    std::exception_ptr error;
#pragma omp critical(userEvalCritical)
    {
        try {
            rc = call();
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (error) std::rethrow_exception(error);
    return rc;
}

// ---- Timers and counters ------------------------------------------------------------
inline void startTimer(QX_context* ctx, int slot) {
    if (ctx->timers != nullptr) timerStart(ctx->timers, slot);
}
inline void stopTimer(QX_context* ctx, int slot) {
    if (ctx->timers != nullptr) timerStopAccumulate(ctx->timers, slot);
}
// Wall slot 5 := slots 2 + 3 + 4 (the total evaluation time).
inline void recomputeEvalTotal(QX_context* ctx) {
    QXL_timers* t = ctx->timers;
    if (t == nullptr) return;
    float a, b, c;
    __atomic_load(&t->wallTotal[QX_WALL_EVAL_FC], &a, __ATOMIC_RELAXED);
    __atomic_load(&t->wallTotal[QX_WALL_EVAL_GA], &b, __ATOMIC_RELAXED);
    __atomic_load(&t->wallTotal[QX_WALL_EVAL_H], &c, __ATOMIC_RELAXED);
    float sum = a + b + c;
    __atomic_store(&t->wallTotal[QX_WALL_EVAL_TOTAL], &sum, __ATOMIC_RELAXED);
}

// After one value evaluation, inside evalStatsCritical: the total time, the
// value counters and, under eval_fcga, the gradient counter. Returns the
// value count that this evaluation reached.
inline int32_t countValueEvaluation(QX_context* ctx, bool withGradients) {
    int32_t reached = 0;
#pragma omp critical(evalStatsCritical)
    {
        recomputeEvalTotal(ctx);
        reached = __atomic_add_fetch(&ctx->numFCevals, 1, __ATOMIC_RELAXED);
        addCount(&ctx->eval.algFCevals, 1);
        if (withGradients) addCount(&ctx->numGAevals, 1);
    }
    return reached;
}

// ---- Evaluation limit -------------------------------------------------------------------
// maxfevals is enforced here for the sub-solves of the multistart, multi-
// algorithm and tuner drivers and for plain solves; the drivers and the
// mixed-integer methods other than the SQP one count their own limit.
inline bool evalLimitApplies(const QX_context* ctx) {
    const int kind = ctx->creatorKind;
    if (creatorIsDriver(kind)) return true;
    const QxOptions& o = ctx->opt;
    return (ctx->isMip == 0 || o.mip_method == kMipMethodMisqp) && o.algorithm != kAlgMulti && o.ms_enable == kOptionOff && o.tuner == kOptionOff;
}
// The limit's code once count evaluations are reached, else 0.
inline int evalLimitCode(QX_context* ctx, int32_t count) {
    if (!evalLimitApplies(ctx) || ctx->opt.maxfevals <= 0 || count < ctx->opt.maxfevals) return 0;
    return ctx->drv.feasibleFound != 0 ? QX_RC_FEVAL_LIMIT_FEAS : QX_RC_FEVAL_LIMIT_INFEAS;
}

inline bool allFinite(double obj, const double* c, int32_t n) {
    if (!std::isfinite(obj)) return false;
    return c == nullptr || allEntriesFinite(c, n);
}

// ---- Outcome of a value evaluation -------------------------------------------------------
// Applies what a value evaluation's result means to the solve and returns
// the result. routine names the callback in the messages ("func_callback"
// for the whole model, "funcCallback" for one record).
int mapValueResult(QX_context* ctx, int rc, const char* routine);
// The structured parts (constants, linear, quadratic and L2-norm terms) of a
// model, or of the residuals of a least-squares model with obj = 1/2 sum r^2.
void addStructuredParts(QX_context* ctx, const double* x, double* obj, double* c);

// ---- Scratch arrays ----------------------------------------------------------------------
template <class T>
struct ArrayOps;
template <>
struct ArrayOps<double> {
    static void alloc(QX_context* ctx, double** slot, int64_t n) { allocDoubleArray(ctx, slot, n); }
    static void release(double** slot) { freeDoubleArray(slot); }
};
template <>
struct ArrayOps<int32_t> {
    static void alloc(QX_context* ctx, int32_t** slot, int64_t n) { allocIntArray(ctx, slot, n); }
    static void release(int32_t** slot) { freeIntArray(slot); }
};
template <>
struct ArrayOps<int64_t> {
    static void alloc(QX_context* ctx, int64_t** slot, int64_t n) { allocInt64Array(ctx, slot, n); }
    static void release(int64_t** slot) { freeInt64Array(slot); }
};

// n zero-filled entries from the context's allocator (the fatal exit on
// failure), released with the scope.
template <class T>
class ScratchArray {
public:
    ScratchArray() = default;
    ScratchArray(QX_context* ctx, int64_t n) { allocate(ctx, n); }
    ~ScratchArray() { ArrayOps<T>::release(&p_); }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    void allocate(QX_context* ctx, int64_t n) {
        ArrayOps<T>::release(&p_);
        ArrayOps<T>::alloc(ctx, &p_, n > 0 ? n : 1);
    }
    T* get() const { return p_; }
    T& operator[](int64_t i) const { return p_[i]; }

private:
    T* p_ = nullptr;
};
using Scratch = ScratchArray<double>;

}  // namespace evalframe
}  // namespace quarix
