// The user's linear-solver callback as a back end: the call for one phase
// of one system (0 set-up, 1 analysis, 2 factorisation, 3 solve, 4 release)
// and the operations that serve a system with it.
#include <algorithm>
#include <omp.h>

#include "context/context.h"
#include "context/linsolver_report.h"
#include "params/option_values.h"
#include "platform/linsys_backends.h"

namespace quarix {

namespace {

// The library's sparse solvers keep the matrix 1-based; the callback sees it
// 0-based. The conversion is undone when the scope ends, on every path (the
// fatal exit included), over the same number of row indices as it was done:
// a callback that wrongly changes colStarts cannot make the restore walk off
// the array.
class ZeroBasedMatrix {
public:
    ZeroBasedMatrix(int linsysSize, int* rowIndices, int64_t* colStarts)
        : n_(linsysSize), rows_(rowIndices), starts_(colStarts) {
        if (rows_ == nullptr || starts_ == nullptr || n_ < 0) {
            rows_ = nullptr;
            starts_ = nullptr;
            return;
        }
        for (int64_t j = 0; j <= n_; ++j) starts_[j] -= 1;
        nnz_ = starts_[n_];
        for (int64_t k = 0; k < nnz_; ++k) rows_[k] -= 1;
    }
    ~ZeroBasedMatrix() {
        if (starts_ == nullptr) return;
        for (int64_t j = 0; j <= n_; ++j) starts_[j] += 1;
        for (int64_t k = 0; k < nnz_; ++k) rows_[k] += 1;
    }
    ZeroBasedMatrix(const ZeroBasedMatrix&) = delete;
    ZeroBasedMatrix& operator=(const ZeroBasedMatrix&) = delete;

private:
    int64_t n_;
    int* rows_;
    int64_t* starts_;
    int64_t nnz_ = 0;
};

// The solve phase's solution buffer, zero-filled, released at scope end.
class SolutionBuffer {
public:
    SolutionBuffer(QX_context* ctx, int n) {
        if (n > 0) allocDoubleArray(ctx, &p_, n);
    }
    ~SolutionBuffer() { freeDoubleArray(&p_); }
    SolutionBuffer(const SolutionBuffer&) = delete;
    SolutionBuffer& operator=(const SolutionBuffer&) = delete;
    double* get() const { return p_; }

private:
    double* p_ = nullptr;
};

bool phaseUsesMatrix(int phase) { return phase != 0 && phase != 4; }

}  // namespace

int callLinsolverCallback(QX_context* ctx, int linsysID, int phase, int linsysSize, int linsysNumVars,
                          int* rowIndices, int64_t* colStarts, const double* values, const double* rhs,
                          int* negeigOut, double* solutionOut) {
    const bool matrix = phaseUsesMatrix(phase);
    ZeroBasedMatrix zeroBased(matrix ? linsysSize : -1, matrix ? rowIndices : nullptr,
                              matrix ? colStarts : nullptr);

    QX_linsolverRequest req{};
    req.phase = phase;
    req.linsysID = linsysID;
    req.threadID = omp_get_thread_num();
    req.linsysSize = linsysSize;
    req.linsysNumVars = linsysNumVars;
    if (matrix) {
        req.rowIndices = rowIndices;
        req.colStarts = colStarts;
        if (phase != 1) req.values = values;
        if (phase == 3) req.rhs = rhs;
    }
    QX_linsolverResult res{};
    res.negeig = -1;
    res.poseig = -1;
    res.linsysSize = linsysSize;

    auto* callback = reinterpret_cast<QX_linsolver_callback*>(ctx->linsolverCallback);
    if (callback == nullptr) {
        logPrintf(ctx, "ERROR: User routine for linsolver callback undefined.\n");
        return QX_RC_CALLBACK_ERR;
    }
    SolutionBuffer solution(ctx, phase == 3 ? linsysSize : 0);
    res.solution = solution.get();
    const int rc = callback(ctx, &req, &res, ctx->linsolverUserPtr);

    bool failed = false;
    bool declined = false;
    if (phase == 1 && rc == QX_RC_LINEAR_SOLVER_ERR) {
        logPrintf(ctx, "WARNING: User routine for linsolver_callback returned %d.\n", rc);
        logPrintf(ctx, "         Using Quarix internal linear solver for this system.\n");
        declined = true;
    } else if (rc < 0) {
        logPrintf(ctx, "ERROR: User routine for linsolver_callback returned %d.\n", rc);
        failed = true;
    }
    if (phase == 2) {
        const int algorithm = ctx->inUse.algorithm;
        // The direct and the SQP methods need the inertia.
        if ((algorithm == kAlgDirect || algorithm == kAlgSqp) && res.negeig < 0) {
            logPrintf(ctx, "ERROR: User routine for linsolver callback requires\n");
            logPrintf(ctx, "       non-negative 'negeig' value for factorization phase\n");
            logPrintf(ctx, "       when using algorithm=%d.\n", algorithm);
            failed = true;
        }
        if (negeigOut != nullptr) *negeigOut = std::max(res.negeig, 0);
    }
    if (phase == 3 && solutionOut != nullptr) {
        // A callback that points the field at its own array is read there; one
        // that clears it leaves the zero-filled buffer.
        const double* computed = res.solution != nullptr ? res.solution : solution.get();
        if (computed != nullptr && computed != solutionOut && linsysSize > 0)
            std::copy(computed, computed + linsysSize, solutionOut);
    }
    if (failed) return QX_RC_CALLBACK_ERR;
    if (declined) return QX_RC_LINEAR_SOLVER_ERR;
    return 0;
}

namespace {

void announce(const LinsysCall& c) {
    const int rc = callLinsolverCallback(c.ctx, c.linsysId, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr);
    if (rc < 0) linsysCallbackFatal(c.ctx, c.linsysId);
}

int64_t analyse(const LinsysCall& c) {
    const int rc = callLinsolverCallback(c.ctx, c.linsysId, 1, c.dim, c.numVars, c.be->colIndex, c.be->rowStart,
                                         c.values, nullptr, nullptr, nullptr);
    if (rc == kCallbackDeclined) return rc;
    if (rc < 0) linsysCallbackFatal(c.ctx, c.linsysId);
    return 0;
}

int64_t factor(const LinsysCall& c, int64_t /*negPivotLimit*/) {
    int negeig = 0;
    const int rc = callLinsolverCallback(c.ctx, c.linsysId, 2, c.dim, c.numVars, c.be->colIndex, c.be->rowStart,
                                         c.values, nullptr, &negeig, nullptr);
    if (rc < 0) linsysCallbackFatal(c.ctx, c.linsysId);
    c.be->callbackNegEig = negeig;
    return 0;
}

void solve(const LinsysCall& c, double* rhs) {
    const int rc = callLinsolverCallback(c.ctx, c.linsysId, 3, c.dim, c.numVars, c.be->colIndex, c.be->rowStart,
                                         c.values, rhs, nullptr, rhs);
    if (rc < 0) linsysCallbackFatal(c.ctx, c.linsysId);
}

int64_t negatives(const LinsysCall& c) { return c.be->callbackNegEig; }

}  // namespace

// The callback's factor is taken as it comes: no status to test.
extern const LinsysOps kLinsysCallbackOps = [] {
    LinsysOps o{};
    o.code = kBackendCallback;
    o.name = "callback";
    o.index = LinsysIndex::kRows32;
    o.providesInertia = true;
    o.checksFactor = false;
    o.statusCodes = false;
    o.takesMaxitref = true;
    o.takesIneqsForm = false;
    o.inertiaBackend = kBackendMA57;
    o.open = announce;
    o.analyse = analyse;
    o.factor = factor;
    o.solve = solve;
    o.negativeEigenvalues = negatives;
    return o;
}();

}  // namespace quarix
