// The least-squares form of the legacy load: the general loader with no
// constraints, followed by the residual Jacobian.
#include <algorithm>

#include "context/context.h"
#include "context/problem.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Loads a least-squares problem into a context in two stages. The general loader first takes the
// variables, bounds and starting values with zero constraints; then storeResiduals sizes the
// residual arrays and records which residual and variable each Jacobian entry belongs to. Both
// exported entries check the context, then share one path that holds the context mutex, and they
// differ in the width of nnzJ. Bad input comes back as a load code, while a failed allocation is
// thrown and turned into a code before it leaves. The scratch holder frees its array in its
// destructor, so early returns and throws do not leak it.
struct ScratchInts {
    int32_t* p = nullptr;
    ~ScratchInts() { freeIntArray(&p); }
};

// Range and duplicate checks of a sparse residual Jacobian. Returns 0 or a
// failed load code.
int checkResidualJacobian(QX_context* ctx, int n, int numRsds, int64_t count,
                          const int* jacIndexVars, const int* jacIndexRsds) {
    // Indices are zero-based: with n = 3, variables 0 to 2 pass and 3 is refused. The whole
    // pattern is range-checked before the duplicate search, so that search sees valid indices
    // only.
    for (int64_t k = 0; k < count; ++k) {
        const long long kk = static_cast<long long>(k);
        if (jacIndexVars[k] < 0 || jacIndexVars[k] >= n) {
            logPrintf(ctx, "ERROR: Illegal value for Jacobian index.\n");
            logPrintf(ctx, "       jacIndexVars[%lld] = %d is out of range.\n", kk, jacIndexVars[k]);
            return failLoad(ctx, QX_RC_BAD_JAC_INDEX);
        }
        if (jacIndexRsds[k] < 0 || jacIndexRsds[k] >= numRsds) {
            logPrintf(ctx, "ERROR: Illegal value for Jacobian index.\n");
            logPrintf(ctx, "       jacIndexCons[%lld] = %d is out of range.\n", kk, jacIndexRsds[k]);
            return failLoad(ctx, QX_RC_BAD_JAC_INDEX);
        }
    }
    ScratchInts work;
    // One scratch integer per entry. A failed allocation throws from here, and the caller's catch
    // turns it into a return code.
    allocIntArray(ctx, &work.p, count);
    int row = -1, col = -1;
    if (findDuplicateEntries(ctx, n, numRsds, count, jacIndexRsds, jacIndexVars, work.p, &row, &col) !=
        0) {
        logPrintf(ctx, "ERROR: Jacobian index [%d, %d] defined multiple times.\n", row, col);
        return failLoad(ctx, QX_RC_BAD_JACOBIAN);
    }
    return 0;
}

int storeResiduals(QX_context* ctx, int n, int numRsds, int64_t nnzJ, const int* jacIndexVars,
                   const int* jacIndexRsds) {
    QxProblemData& p = ctx->prob;
    p.numVars = n;
    p.numRsds = numRsds;
    // Sparse only with a positive count and both index arrays; anything
    // else is the dense r-by-n Jacobian, residual by residual.
    const bool sparse = nnzJ > 0 && jacIndexVars != nullptr && jacIndexRsds != nullptr;
    // The cast comes before the multiplication, so the product is formed in 64 bits: 100000
    // residuals by 50000 variables gives 5000000000 entries, which a 32-bit product could not
    // hold.
    const int64_t count = sparse ? nnzJ : static_cast<int64_t>(numRsds) * n;
    p.rsdJacNnz = count;

    allocDoubleArray(ctx, &p.r, numRsds);
    allocDoubleArray(ctx, &p.rsdJacValues, count);
    // The extra residual values and marks are needed for finite-difference gradients only, so they
    // are allocated just for the forward and central settings in force at load time.
    if (ctx->opt.gradopt == kGradoptForward || ctx->opt.gradopt == kGradoptCentral) {
        allocDoubleArray(ctx, &p.fdRsdValues, numRsds);
        allocIntArray(ctx, &p.fdRsdMarks, numRsds);
    }
    // The stored indices are 64-bit while the caller's are plain int, which is why the pattern is
    // copied entry by entry below.
    allocInt64Array(ctx, &p.rsdJacRsds, count);
    allocInt64Array(ctx, &p.rsdJacVars, count);

    // Only a pattern supplied by the caller is checked. The dense one is generated below from k
    // and n, so it is in range and free of duplicates by construction.
    if (sparse && ctx->opt.datacheck != kOptionOff) {
        const int rc = checkResidualJacobian(ctx, n, numRsds, count, jacIndexVars, jacIndexRsds);
        if (rc != 0) return rc;
    }

    std::fill(p.rsdJacValues, p.rsdJacValues + count, 1.0);
    if (sparse) {
        for (int64_t k = 0; k < count; ++k) {
            p.rsdJacRsds[k] = jacIndexRsds[k];
            p.rsdJacVars[k] = jacIndexVars[k];
        }
    } else if (n > 0) {
        // Row by row numbering: with n = 3, entry k = 7 belongs to residual 7 / 3 = 2 and variable
        // 7 % 3 = 1. The test on n keeps both divisions away from zero.
        for (int64_t k = 0; k < count; ++k) {
            p.rsdJacRsds[k] = k / n;
            p.rsdJacVars[k] = k % n;
        }
    }
    return 0;
}

int lsqInitProblemLocked(QX_context* qc, int n, const double* xLoBnds, const double* xUpBnds,
                         int numRsds, int64_t nnzJ, const int* jacIndexVars,
                         const int* jacIndexRsds, const double* xInitial,
                         const double* lambdaInitial) {
    return qxGuard(qc, [&] {
        // The lock lives inside the guarded lambda, so the mutex is released before qxGuard sees
        // an exception that leaves the load.
        ContextLock lock(&qc->contextMutex);
        return loadLeastSquaresProblem(qc, n, xLoBnds, xUpBnds, numRsds, nnzJ, jacIndexVars,
                                       jacIndexRsds, xInitial, lambdaInitial);
    });
}

}  // namespace

int loadLeastSquaresProblem(QX_context* ctx, int n, const double* xLoBnds, const double* xUpBnds,
                            int numRsds, int64_t nnzJ, const int* jacIndexVars,
                            const int* jacIndexRsds, const double* xInitial,
                            const double* lambdaInitial) {
    // The flag selects the Gauss-Newton Hessian inside the load; a second
    // load, which is refused, must not relabel the problem already loaded.
    if (!ctx->problemLoaded) ctx->leastSquares = 1;
    const int rc = loadProblem(ctx, 0, n, 0, 0, 0, nullptr, xLoBnds, xUpBnds, 0, nullptr, nullptr,
                               nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, xInitial,
                               lambdaInitial);
    // Nothing of the residual part is stored over a refused or failed load.
    if (rc != 0) return rc;
    // A negative count must stop here, before it becomes an array size. Zero is accepted and, in
    // the dense form, gives an empty Jacobian.
    if (numRsds < 0) {
        logPrintf(ctx, "ERROR: QXL_init_problem given a bad problem size.\n");
        return failLoad(ctx, QX_RC_BAD_CONSTRAINT);
    }
    LoadUnwindScope unwind(ctx);
    try {
        return storeResiduals(ctx, n, numRsds, nnzJ, jacIndexVars, jacIndexRsds);
    } catch (...) {
        // Running out of memory also sets the context's errorState here, after which both exported
        // entries refuse to load with QX_RC_ILLEGAL_CALL.
        return fatalCodeFromCurrentException(ctx);
    }
}

}  // namespace quarix

using namespace quarix;

// rsdTypes is accepted for compatibility and not read.
extern "C" QX_API int QXL_lsq_init_problem(QX_context* qc, int n, const double* xLoBnds,
                                           const double* xUpBnds, int numRsds, const int* rsdTypes,
                                           int nnzJ, const int* jacIndexVars,
                                           const int* jacIndexRsds, const double* xInitial,
                                           const double* lambdaInitial) {
    (void)rsdTypes;
    // This has to come before any other use of qc, since it is what rejects a null pointer or a
    // wrong magic number.
    if (checkContext(qc, 0, "QXL_lsq_init_problem") != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    return lsqInitProblemLocked(qc, n, xLoBnds, xUpBnds, numRsds, nnzJ, jacIndexVars, jacIndexRsds,
                                xInitial, lambdaInitial);
}

extern "C" QX_API int QXL_lsq_init_problem64(QX_context* qc, int n, const double* xLoBnds,
                                             const double* xUpBnds, int numRsds,
                                             const int* rsdTypes, int64_t nnzJ,
                                             const int* jacIndexVars, const int* jacIndexRsds,
                                             const double* xInitial, const double* lambdaInitial) {
    (void)rsdTypes;
    if (checkContext(qc, 0, "QXL_lsq_init_problem64") != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    // The 64-bit count is passed on unchanged; the int entry above widens its own to the same
    // parameter.
    return lsqInitProblemLocked(qc, n, xLoBnds, xUpBnds, numRsds, nnzJ, jacIndexVars, jacIndexRsds,
                                xInitial, lambdaInitial);
}
