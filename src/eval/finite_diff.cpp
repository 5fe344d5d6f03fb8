// Finite-difference first derivatives of one callback record: its values at
// x, then one pass per variable of its patterns, serially or in a parallel
// region of findiff_numthreads threads (0: the context's thread count), one
// contiguous block of variables per thread. Every column is computed from
// the same point with the same arithmetic, so the derivatives do not depend
// on the number of threads.
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <omp.h>

#include "api/model.h"
#include "context/solve_status.h"
#include "eval/eval_internal.h"
#include "eval/finite_diff_work.h"

namespace quarix {

using namespace evalframe;

namespace {

int threadCount(const QX_context* ctx) {
    if (ctx->opt.findiff_numthreads >= 1) return ctx->opt.findiff_numthreads;
    if (ctx->numThreadsInUse >= 1) return ctx->numThreadsInUse;
    return 1;
}

void printThreadLine(QX_context* ctx, int threads) {
    if (ctx->eval.fdMessagePrinted != 0) return;
    ctx->eval.fdMessagePrinted = 1;
    if (threads <= 1)
        logPrintf(ctx, "Quarix performing finite-difference gradient computation with 1 thread.\n");
    else
        logPrintf(ctx, "Quarix performing finite-difference gradient computation in parallel with %i threads.\n",
                  threads);
}

// The first exception of a worker thread, thrown again once the region has
// ended (no exception may leave a parallel region).
class FirstError {
public:
    void capture() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::current_exception();
    }
    void rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr error_;
};

void runParallel(fd::Shared& s, int threads) {
    QX_context* ctx = s.ctx;
    FirstError firstError;
    const int32_t n = s.n;
#pragma omp parallel num_threads(threads)
    {
        if (omp_get_thread_num() == 0) printThreadLine(ctx, omp_get_num_threads());
        fd::Worker* worker = nullptr;
        try {
            worker = new fd::Worker(ctx, s);
        } catch (...) {
            firstError.capture();
            s.stop.store(1);
        }
#pragma omp for schedule(static)
        for (int32_t j = 0; j < n; ++j) {
            if (worker == nullptr) continue;
            try {
                fd::finiteDiffOnePass(s, *worker, j);
            } catch (...) {
                firstError.capture();
                s.stop.store(1);
            }
        }
        delete worker;
    }
    firstError.rethrow();
}

}  // namespace

int computeFinDiffGACallback(QX_context* ctx, QX_callback* cb, const double* x, double* objGrad, double* jac,
                             const FdIncumbent* incumbent, void* /*creatorUserPtr*/) {
    QxProblemData& p = ctx->prob;
    fd::Shared s;
    s.ctx = ctx;
    s.cb = cb;
    s.x = x;
    s.objGrad = objGrad;
    s.jac = jac;
    s.lsq = leastSquares(ctx);
    s.n = p.numVars;
    s.count = valueCount(ctx);
    s.unitSteps = ctx->opt.mip_relaxable == kMipRelaxableNone;
    s.lo = p.origXLoBnds != nullptr ? p.origXLoBnds : p.xLoBnds;
    s.up = p.origXUpBnds != nullptr ? p.origXUpBnds : p.xUpBnds;
    Scratch infinite;
    if (s.lo == nullptr || s.up == nullptr) {
        // No bounds recorded: every unit step is allowed.
        infinite.allocate(ctx, 2 * static_cast<int64_t>(s.n));
        for (int32_t j = 0; j < s.n; ++j) {
            infinite[j] = -std::numeric_limits<double>::infinity();
            infinite[s.n + j] = std::numeric_limits<double>::infinity();
        }
        if (s.lo == nullptr) s.lo = infinite.get();
        if (s.up == nullptr) s.up = infinite.get() + s.n;
    }

    // Error-estimate recording: the record's blocks of the two arrays.
    QxEndOfSolveArrays& e = ctx->endSolve;
    if (ctx->eval.fdErrEnabled != 0 && e.fdLagValues != nullptr && e.fdStepValues != nullptr && cb != nullptr) {
        s.lagBlock = e.fdLagValues + static_cast<int64_t>(cb->cbIndex) * (s.n + 1);
        s.stepBlock = e.fdStepValues + static_cast<int64_t>(cb->cbIndex) * s.n;
        zero(s.lagBlock, static_cast<int64_t>(s.n) + 1);
    }
    // Candidate incumbents come only from a model of one record whose
    // values are the objective and constraints.
    s.incumbent = incumbent;
    s.incumbentOn = ctx->isMip != 0 && s.unitSteps && ctx->model != nullptr &&
                    ctx->model->numCallbacks <= 1 && incumbent != nullptr && incumbent->bestX != nullptr &&
                    incumbent->bestObj != nullptr && !s.lsq;

    Scratch c0(ctx, s.count);
    const int rc = callbackForFinDiffFC(ctx, cb, x, &s.f0, c0.get());
    s.c0 = c0.get();
    if (s.lagBlock != nullptr) s.lagBlock[s.n] = fd::recordLagrangian(s, s.f0, s.c0);
    if (rc != 0) {
        if (rc == QX_RC_EVAL_ERR) ctx->returnCode = QX_RC_EVAL_ERR;
        ctx->solveStatus = kSolveEnded;
        return 0;
    }

    fd::Columns columns;
    fd::buildColumns(ctx, cb, s.lsq, &columns);
    s.columns = &columns;
    if (s.incumbentOn) {
        Scratch values(ctx, p.numCons);
        fd::incumbentTest(s, values.get(), x, s.f0, s.c0);
    }

    const int threads = threadCount(ctx);
    if (threads == 1) {
        printThreadLine(ctx, 1);
        fd::Worker worker(ctx, s);
        for (int32_t j = 0; j < s.n; ++j) fd::finiteDiffOnePass(s, worker, j);
    } else {
        runParallel(s, threads);
    }

    if (s.stop.load() != 0) {
        if (s.evalError.load() != 0) ctx->returnCode = QX_RC_EVAL_ERR;
        ctx->solveStatus = kSolveEnded;
        return 0;
    }
    return 1;
}

}  // namespace quarix
