// The shared problem loader of the legacy interface and its general
// (continuous) entry points QXL_init_problem and QXL_init_problem64.
#include <algorithm>
#include <climits>
#include <cstring>

#include "context/context.h"
#include "context/problem.h"
#include "context/solve_status.h"
#include "params/option_values.h"
#include "params/params.h"

namespace quarix {

namespace {

// Infinite bound given to variables whose bound array is missing.
const double kInfBound = 1e20;

// The copies of a load run on the library's own vector loops: blasoption is
// held at 0 and the caller's value comes back on every exit of the load.
class BlasOptionHold {
public:
    // Saves the option as it stands when the hold begins, so the destructor brings back that value
    // whether the load returns or throws.
    explicit BlasOptionHold(QX_context* ctx) : ctx_(ctx), saved_(ctx->opt.blasoption) {
        ctx->opt.blasoption = kBlasQuarix;
    }
    ~BlasOptionHold() { ctx_->opt.blasoption = saved_; }
    // A copy would write the saved value back a second time at the end of its own life, so copying
    // is ruled out.
    BlasOptionHold(const BlasOptionHold&) = delete;
    BlasOptionHold& operator=(const BlasOptionHold&) = delete;
private:
    QX_context* ctx_;
    int32_t saved_;
};

// Ties the work array of a duplicate search to its block, so that a failing return and a throwing
// allocation both release it.
struct ScratchInts {
    int32_t* p = nullptr;
    ~ScratchInts() { freeIntArray(&p); }
};

template <class T>
void copyArray(T* dst, const T* src, int64_t count) {
    // The test also covers null sources: with m = 0 the caller may pass null constraint arrays,
    // and memcpy requires valid pointers even for zero bytes. The byte copy limits T to plain
    // types such as int and double.
    if (count > 0) std::memcpy(dst, src, sizeof(T) * static_cast<size_t>(count));
}

// Everything a load receives, in one record.
struct LoadInput {
    // When zero, objFnType, xTypes and cFnTypes are not read. The pointers in this record are the
    // caller's and are only borrowed: the load copies what it keeps.
    int mip;
    int n;
    int objGoal;
    int objType;
    int objFnType;
    const int* xTypes;
    // A null array here or in xUpBnds means that no variable is bounded on that side. The
    // constraint bounds have no such default and must be given when m > 0.
    const double* xLoBnds;
    const double* xUpBnds;
    int m;
    const int* cTypes;
    const int* cFnTypes;
    const double* cLoBnds;
    const double* cUpBnds;
    // A negative value asks for a dense Jacobian, and the two index arrays are then ignored.
    int64_t nnzJ;
    const int* jacIndexVars;
    const int* jacIndexCons;
    int64_t nnzH;
    const int* hessIndexRows;
    const int* hessIndexCols;
    const double* xInitial;
    // Holds m + n values, the constraint multipliers first, or is null for a start from zeros.
    const double* lambdaInitial;
};

// Sizes, codes and null arrays, before anything is stored. Returns 0 or the
// load code (already marked as failed).
int validateInput(QX_context* ctx, const LoadInput& in, const char* entry) {
    // Every size test runs; the last failing one decides the code.
    int code = 0;
    // With n = 0 and nnzH = -1 the caller therefore gets the Hessian code, not the one for n.
    if (in.n < 1) code = QX_RC_BAD_N_OR_F;
    if (in.m < 0) code = QX_RC_BAD_CONSTRAINT;
    if (in.nnzJ < 0) {
        // A negative count asks for a dense Jacobian, which needs derivative
        // approximations and an entry count n*m that fits in 32 bits.
        const bool denseTooLarge = in.n > 0 && in.m > 0 &&
                                   static_cast<int64_t>(in.n) * in.m > INT32_MAX;
        // The product is formed in 64 bits because it may not fit in an int: n = m = 50000 gives
        // 2500000000, above the limit of 2147483647, and is refused.
        if (ctx->opt.gradopt == kGradoptExact || denseTooLarge) code = QX_RC_BAD_JACOBIAN;
    }
    if (in.nnzH < 0) code = QX_RC_BAD_HESSIAN;
    if (code != 0) {
        logPrintf(ctx, "ERROR: %s given a bad problem size.\n", entry);
        return failLoad(ctx, code);
    }

    const bool goalOk = in.objGoal == 0 || in.objGoal == 1;
    const bool typeOk = in.objType >= -1 && in.objType <= 2;
    if (!goalOk || !typeOk) {
        logPrintf(ctx, "ERROR: Bad value for objective type or goal.\n");
        return failLoad(ctx, QX_RC_BAD_N_OR_F);
    }
    if (in.mip && (in.objFnType < 0 || in.objFnType > 2)) {
        logPrintf(ctx, "ERROR: Bad value for objective function type.\n");
        return failLoad(ctx, QX_RC_BAD_N_OR_F);
    }

    // Unlike the size tests, the first failing case decides the code here. The Hessian index
    // arrays are required only for the exact option, so a quasi-Newton load may pass null with a
    // positive nnzH.
    code = 0;
    if (in.m > 0 && (in.cTypes == nullptr || in.cLoBnds == nullptr || in.cUpBnds == nullptr))
        code = QX_RC_BAD_CONSTRAINT;
    else if (in.nnzJ > 0 && (in.jacIndexVars == nullptr || in.jacIndexCons == nullptr))
        code = QX_RC_BAD_JACOBIAN;
    else if (in.nnzH > 0 && ctx->inUse.hessopt == kHessExact &&
             (in.hessIndexRows == nullptr || in.hessIndexCols == nullptr))
        code = QX_RC_BAD_HESSIAN;
    if (code != 0) {
        logPrintf(ctx, "ERROR: %s given a NULL pointer.\n", entry);
        return failLoad(ctx, code);
    }

    // A null xTypes is accepted and skips this test.
    if (in.mip && in.xTypes != nullptr) {
        for (int i = 0; i < in.n; ++i) {
            if (in.xTypes[i] < 0 || in.xTypes[i] > 2) {
                logPrintf(ctx, "ERROR: Bad value %d for variable type [%d].\n", in.xTypes[i], i);
                return failLoad(ctx, QX_RC_BAD_VARIABLE);
            }
        }
    }
    // Runs for continuous loads too. With m > 0 cTypes was found non-null above, and with m = 0
    // the loop does not touch it.
    for (int j = 0; j < in.m; ++j) {
        if (in.cTypes[j] < 0 || in.cTypes[j] > 2) {
            logPrintf(ctx, "ERROR: Bad value %d for constraint type [%d].\n", in.cTypes[j], j);
            return failLoad(ctx, QX_RC_BAD_CONSTRAINT);
        }
    }
    if (in.mip && in.cFnTypes != nullptr) {
        for (int j = 0; j < in.m; ++j) {
            if (in.cFnTypes[j] < 0 || in.cFnTypes[j] > 2) {
                logPrintf(ctx, "ERROR: Bad value %d for constraint function type [%d].\n",
                          in.cFnTypes[j], j);
                return failLoad(ctx, QX_RC_BAD_CONSTRAINT);
            }
        }
    }
    return 0;
}

// Copies the variable and constraint data into the context. It relies on validateInput having
// accepted the sizes and the constraint pointers, because nothing is tested again here.
void storeVariablesAndConstraints(QX_context* ctx, const LoadInput& in) {
    QxProblemData& p = ctx->prob;
    const int n = in.n;
    const int m = in.m;
    // Allocated for continuous loads as well. When no types are given, the array keeps what the
    // allocator put there, and code 0 stands for continuous.
    allocIntArray(ctx, &p.xTypes, n);
    if (in.mip) {
        p.objFnType = in.objFnType;
        if (in.xTypes != nullptr) copyArray(p.xTypes, in.xTypes, n);
    }

    allocDoubleArray(ctx, &p.xLoBnds, n);
    allocDoubleArray(ctx, &p.xUpBnds, n);
    allocDoubleArray(ctx, &p.objGradValues, n);
    for (int i = 0; i < n; ++i) {
        // Each side is decided on its own, so a caller may give lower bounds only.
        p.xLoBnds[i] = in.xLoBnds != nullptr ? in.xLoBnds[i] : -kInfBound;
        p.xUpBnds[i] = in.xUpBnds != nullptr ? in.xUpBnds[i] : kInfBound;
    }

    // checkIntegerBounds loops over p.numCons rather than over an argument, so the count has to be
    // stored together with the arrays it describes.
    p.numCons = m;
    allocDoubleArray(ctx, &p.c, m);
    allocDoubleArray(ctx, &p.cWork, m);
    allocIntArray(ctx, &p.cTypes, m);
    if (in.mip) allocIntArray(ctx, &p.cFnTypes, m);
    allocDoubleArray(ctx, &p.cLoBnds, m);
    allocDoubleArray(ctx, &p.cUpBnds, m);
    copyArray(p.cTypes, in.cTypes, m);
    copyArray(p.cLoBnds, in.cLoBnds, m);
    copyArray(p.cUpBnds, in.cUpBnds, m);
    if (in.mip && in.cFnTypes != nullptr) copyArray(p.cFnTypes, in.cFnTypes, m);
}

// Jacobian structure. Returns 0 or a failed load code.
int storeJacobian(QX_context* ctx, const LoadInput& in) {
    // The pattern is either generated or taken from the caller. Whichever way it comes, p.jacNnz
    // is set first, because the value array at the end is sized from it.
    QxProblemData& p = ctx->prob;
    const int n = in.n;
    const int m = in.m;
    if (in.nnzJ < 0) {
        // Dense: variable by variable, and within a variable over all
        // constraints. The count was checked to fit in 32 bits.
        const int64_t count = static_cast<int64_t>(n) * m;
        p.jacNnz = count;
        allocIntArray(ctx, &p.jacIndexVars, count);
        allocIntArray(ctx, &p.jacIndexCons, count);
        for (int64_t k = 0; k < count; ++k) {
            // With m = 3, entry k = 4 belongs to variable 1 and constraint 1. With m = 0 the count
            // is 0, so the loop body and its division never run. Such a pattern is in range and
            // free of duplicates by construction and skips the checks below.
            p.jacIndexVars[k] = static_cast<int32_t>(k / m);
            p.jacIndexCons[k] = static_cast<int32_t>(k % m);
        }
    } else {
        const int64_t count = in.nnzJ;
        p.jacNnz = count;
        // The checks read the caller's arrays, before the copies are allocated. With datacheck off
        // the pattern is stored as given, so later code cannot assume that its indices are in
        // range.
        if (ctx->opt.datacheck != kOptionOff && count > 0) {
            // The range check must come first, since the duplicate search counts and marks
            // directly at these indices.
            const int rc = checkJacobianIndices(ctx, n, m, count, in.jacIndexCons, in.jacIndexVars);
            if (rc != 0) return failLoad(ctx, QX_RC_BAD_JAC_INDEX);
            ScratchInts work;
            allocIntArray(ctx, &work.p, count);
            int row = -1, col = -1;
            // Constraints play the rows and variables the columns, so the reported pair reads
            // [constraint, variable].
            if (findDuplicateEntries(ctx, n, m, count, in.jacIndexCons, in.jacIndexVars, work.p, &row,
                                     &col) != 0) {
                logPrintf(ctx, "ERROR: Jacobian index [%d, %d] defined multiple times.\n", row, col);
                return failLoad(ctx, QX_RC_BAD_JACOBIAN);
            }
        }
        allocIntArray(ctx, &p.jacIndexVars, count);
        allocIntArray(ctx, &p.jacIndexCons, count);
        copyArray(p.jacIndexVars, in.jacIndexVars, count);
        copyArray(p.jacIndexCons, in.jacIndexCons, count);
    }
    allocDoubleArray(ctx, &p.jacValues, p.jacNnz);
    return 0;
}

// Hessian storage as the Hessian option in use asks for it. Returns 0 or a
// failed load code.
int storeHessian(QX_context* ctx, const LoadInput& in) {
    // Reads the option in use, not the user's setting: loadProblem has already replaced the
    // automatic choice and adapted it to least squares.
    QxProblemData& p = ctx->prob;
    const int n = in.n;
    switch (ctx->inUse.hessopt) {
        case kHessExact: {  // exact: the caller's pattern
            const int64_t count = in.nnzH;
            // The context owns these arrays from the moment they are allocated. A pattern refused
            // below therefore leaves them in place, to be released with the rest of the problem
            // data.
            p.hessNnz = count;
            allocIntArray(ctx, &p.hessIndex1, count);
            allocIntArray(ctx, &p.hessIndex2, count);
            allocDoubleArray(ctx, &p.hessValues, count);
            if (ctx->opt.datacheck != kOptionOff && count > 0) {
                if (checkHessianIndices(ctx, n, count, in.hessIndexRows, in.hessIndexCols) != 0)
                    return failLoad(ctx, QX_RC_BAD_HESS_INDEX);
                ScratchInts work;
                allocIntArray(ctx, &work.p, count);
                int row = -1, col = -1;
                // Both dimensions are n here. Because the range check has already refused the
                // lower triangle, an element given once as (1,2) and once as (2,1) fails there and
                // does not reach this search.
                if (findDuplicateEntries(ctx, n, n, count, in.hessIndexRows, in.hessIndexCols, work.p,
                                         &row, &col) != 0) {
                    logPrintf(ctx, "ERROR: Hessian index [%d, %d] defined multiple times.\n", row, col);
                    return failLoad(ctx, QX_RC_BAD_HESSIAN);
                }
            }
            copyArray(p.hessIndex1, in.hessIndexRows, count);
            copyArray(p.hessIndex2, in.hessIndexCols, count);
            break;
        }
        case kHessBfgs:
        case kHessSr1: {  // dense quasi-Newton: the packed triangle, no pattern
            // Strict upper triangle plus diagonal: n = 4 gives 6 + 4 = 10 entries. The cast comes
            // before the product, which for n = 70000 would not fit in 32 bits.
            const int64_t count = static_cast<int64_t>(n) * (n - 1) / 2 + n;
            p.hessNnz = count;
            allocIntArray(ctx, &p.hessIndex1, count);
            allocIntArray(ctx, &p.hessIndex2, count);
            allocDoubleArray(ctx, &p.hessValues, count);
            break;
        }
        case kHessProductFindiff:
        case kHessProduct:
        case kHessLbfgs:
            // These options keep no Hessian entries, so no arrays are allocated.
            p.hessNnz = 0;
            break;
        case kHessGaussNewton:  // Gauss-Newton: built from the residual Jacobian later
            p.hessNnz = 0;
            freeIntArray(&p.hessIndex1);
            freeIntArray(&p.hessIndex2);
            freeDoubleArray(&p.hessValues);
            break;
        // For another option value the Hessian fields stay as they were.
        default:
            break;
    }
    return 0;
}

// Stores the start point and multipliers, or zeros where the caller gave none. The two flags in
// the context record that a value was made up here, which the zeros alone could not tell apart
// from zeros passed by the caller.
void storeStartValues(QX_context* ctx, const LoadInput& in) {
    QxProblemData& p = ctx->prob;
    const int n = in.n;
    const int m = in.m;
    allocDoubleArray(ctx, &p.x, n);
    allocIntArray(ctx, &p.xInitGiven, n);
    allocIntArray(ctx, &p.xUnitFlags, n);
    std::fill(p.xUnitFlags, p.xUnitFlags + n, 1);
    if (in.xInitial != nullptr) {
        copyArray(p.x, in.xInitial, n);
        std::fill(p.xInitGiven, p.xInitGiven + n, 1);
    } else {
        // This path only raises the flag; nothing here lowers it when a start point is given.
        ctx->noInitialPoint = 1;
        std::fill(p.x, p.x + n, 0.0);
        std::fill(p.xInitGiven, p.xInitGiven + n, 0);
    }

    // With m = 2 and n = 3 there are 5 multipliers, and the bound multiplier of x[0] sits at index
    // 2. A caller's array must have this full length, as it is copied without a length test.
    const int64_t numLambda = static_cast<int64_t>(m) + n;
    allocDoubleArray(ctx, &p.lambda, numLambda);
    if (in.lambdaInitial != nullptr) {
        copyArray(p.lambda, in.lambdaInitial, numLambda);
    } else {
        ctx->noInitialMultipliers = 1;
        std::fill(p.lambda, p.lambda + numLambda, 0.0);
    }
}

// The steps depend on each other: sizes are validated before anything is copied, the bounds are
// corrected before they are classified, and the classes exist before they are counted. A refused
// input returns a code already marked by failLoad, while a failed allocation leaves by exception
// and is handled in loadProblem.
int loadBody(QX_context* ctx, const LoadInput& in, const char* entry) {
    QxProblemData& p = ctx->prob;
    // A negative seed is replaced by 0.
    ctx->randState = ctx->opt.ms_seed < 0 ? 0 : ctx->opt.ms_seed;
    checkOptionValues(ctx);

    int rc = validateInput(ctx, in, entry);
    if (rc != 0) return rc;

    p.objGoal = in.objGoal;
    // Has to be set before checkIntegerBounds, which takes its loop length from here.
    p.numVars = in.n;
    p.objType = in.objType;
    // Begins only after validation, so a refused input leaves the option alone.
    BlasOptionHold blasHold(ctx);

    storeVariablesAndConstraints(ctx, in);
    rc = storeJacobian(ctx, in);
    if (rc != 0) return rc;
    allocDoubleArray(ctx, &p.xWork, in.n);
    rc = storeHessian(ctx, in);
    if (rc != 0) return rc;

    // Must see the stored copies, since it rounds bounds and changes types in place, and must come
    // before classifyBounds. An integer variable in [2.5, 3.2] becomes [3, 3] and is then classed
    // as fixed, where the raw bounds would make it two-sided.
    rc = checkIntegerBounds(ctx, in.mip);
    // The check returns a bare code, unlike storeJacobian and storeHessian, so the failure is
    // marked here.
    if (rc != 0) return failLoad(ctx, rc);

    storeStartValues(ctx, in);

    const int n = in.n;
    const int m = in.m;
    allocIntArray(ctx, &p.conBndType, m);
    allocIntArray(ctx, &p.varBndType, n);
    classifyBounds(ctx, n, m, p.xLoBnds, p.xUpBnds, p.cLoBnds, p.cUpBnds, p.conBndType, p.varBndType);
    // Reads the constraint classes written by the line above and counts the two-sided constraints
    // and their Jacobian entries.
    countTypedEntries(ctx, m, p.conBndType, p.jacNnz, p.jacIndexVars, p.jacIndexCons, &p.numRangedCons,
                      &p.numRangedJacEntries);
    p.numLinearCons = countLinearConstraints(ctx, m, p.cTypes);

    // These copies are taken after the integer rounding, so for an integer variable they hold the
    // tightened bounds and not the fractional ones passed in.
    allocDoubleArray(ctx, &p.origXLoBnds, n);
    allocDoubleArray(ctx, &p.origXUpBnds, n);
    copyArray(p.origXLoBnds, p.xLoBnds, n);
    copyArray(p.origXUpBnds, p.xUpBnds, n);

    // Needed only when first derivatives come from forward or central differences.
    if (ctx->opt.gradopt == kGradoptForward || ctx->opt.gradopt == kGradoptCentral) {
        allocDoubleArray(ctx, &p.fdConValues, m);
        allocIntArray(ctx, &p.fdConMarks, m);
    }
    allocIntArray(ctx, &p.conStatusFlags, m);
    allocIntArray(ctx, &p.varStatusFlags, n);
    allocIntArray(ctx, &p.linearVars, n);

    freeOptionalProblemData(ctx);
    // A fresh load starts without complementarity constraints and without an incumbent. The
    // incumbent array comes back below for mixed-integer loads only.
    ctx->eval.numCompCons = 0;
    freeDoubleArray(&ctx->mip.mipIncumbentX);

    if (in.mip) {
        ctx->isMip = 1;
        // With no incumbent yet, objective and bound start at the infinite value 1e20, and
        // mipIncumbentFound tells whether the objective means anything.
        ctx->mip.mipIncumbentObj = 1e20;
        ctx->mip.mipRelaxBound = 1e20;
        ctx->mip.mipIncumbentFound = 0;
        // The strategy list and its two counters are reset together, so that no counter refers to
        // a list that is gone.
        freeIntArray(&ctx->mip.intvarStrategy);
        ctx->mip.numRelaxStrategies = ctx->mip.numCompStrategies = 0;
        allocDoubleArray(ctx, &ctx->mip.mipIncumbentX, n);
    }
    return 0;
}

// Continues QXL_init_problem and QXL_init_problem64 after their entry checks.
int initProblemLocked(QX_context* qc, int n, int objGoal, int objType, const double* xLoBnds,
                      const double* xUpBnds, int m, const int* cType, const double* cLoBnds,
                      const double* cUpBnds, int64_t nnzJ, const int* jacIndexVars,
                      const int* jacIndexCons, int64_t nnzH, const int* hessIndexRows,
                      const int* hessIndexCols, const double* xInitial, const double* lambdaInitial) {
    // A continuous load is the shared load with mip = 0, objective function type 0 and null type
    // arrays. The lock lives inside the guarded lambda, so the mutex is free again by the time
    // qxGuard returns, also after an exception.
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        return loadProblem(qc, 0, n, objGoal, objType, 0, nullptr, xLoBnds, xUpBnds, m, cType,
                           nullptr, cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH,
                           hessIndexRows, hessIndexCols, xInitial, lambdaInitial);
    });
}

}  // namespace

// Records the code, ends the solve status and puts the context in the error state, after which
// QXL_chgvarbnds and both init entry points refuse it. Returning the code lets callers mark and
// leave in one statement.
int failLoad(QX_context* ctx, int code) {
    ctx->returnCode = code;
    ctx->solveStatus = kSolveEnded;
    ctx->errorState = 1;
    return code;
}

// Keeps a count rather than a flag, so that nested scopes balance, and the destructor lowers it on
// every way out.
LoadUnwindScope::LoadUnwindScope(QX_context* ctx) : ctx_(ctx) { ctx_->unwindDepth++; }
LoadUnwindScope::~LoadUnwindScope() { ctx_->unwindDepth--; }

int loadProblem(QX_context* ctx, int mip, int n, int objGoal, int objType, int objFnType,
                const int* xTypes, const double* xLoBnds, const double* xUpBnds, int m,
                const int* cTypes, const int* cFnTypes, const double* cLoBnds,
                const double* cUpBnds, int64_t nnzJ, const int* jacIndexVars,
                const int* jacIndexCons, int64_t nnzH, const int* hessIndexRows,
                const int* hessIndexCols, const double* xInitial, const double* lambdaInitial) {
    // Chosen from mip alone, so messages of a load through QXL_init_problem64 also show
    // QXL_init_problem.
    const char* entry = mip ? "QXL_mip_init_problem" : "QXL_init_problem";
    // A second load is refused and puts the context in the error state, but returnCode and
    // solveStatus keep their values because failLoad is not used.
    if (ctx->problemLoaded) {
        ctx->errorState = 1;
        logPrintf(ctx, "ERROR: %s has already been called.\n", entry);
        return QX_RC_ILLEGAL_CALL;
    }
    // Set before any input is looked at and not cleared on failure, so a failed load cannot be
    // repeated on the same context.
    ctx->problemLoaded = 1;
    // The automatic choice becomes exact, and for least squares exact becomes Gauss-Newton, so
    // automatic with least squares ends there too. The result goes to inUse, leaving the user's
    // option unchanged, and must be ready before loadBody, whose validation and Hessian storage
    // depend on it.
    int hess = ctx->opt.hessopt == kHessAuto ? kHessExact : ctx->opt.hessopt;
    if (ctx->leastSquares && hess == kHessExact) hess = kHessGaussNewton;
    ctx->inUse.hessopt = hess;

    // The values are matched to the fields by position. Many neighbours share a type, so a swapped
    // pair would compile without complaint: keep this order equal to that of LoadInput.
    const LoadInput in{mip,     n,       objGoal,      objType,      objFnType,    xTypes,
                       xLoBnds, xUpBnds, m,            cTypes,       cFnTypes,     cLoBnds,
                       cUpBnds, nnzJ,    jacIndexVars, jacIndexCons, nnzH,         hessIndexRows,
                       hessIndexCols,    xInitial,     lambdaInitial};
    // Declared outside the try block, so the depth is still raised while the handler below runs.
    LoadUnwindScope unwind(ctx);
    try {
        return loadBody(ctx, in, entry);
    } catch (...) {
        // Out of memory: code -503 and status 5, but no error state.
        return fatalCodeFromCurrentException(ctx);
    }
}

}  // namespace quarix

using namespace quarix;

// The int counts widen to 64 bits on the way down and keep their sign, so a negative nnzJ still
// asks for a dense Jacobian. A context in the error state is refused here without a log message,
// while a repeated load is detected later, under the lock, by loadProblem.
extern "C" QX_API int QXL_init_problem(QX_context* qc, int n, int objGoal, int objType,
                                       const double* xLoBnds, const double* xUpBnds, int m,
                                       const int* cType, const double* cLoBnds,
                                       const double* cUpBnds, int nnzJ, const int* jacIndexVars,
                                       const int* jacIndexCons, int nnzH, const int* hessIndexRows,
                                       const int* hessIndexCols, const double* xInitial,
                                       const double* lambdaInitial) {
    if (checkContext(qc, 0, "QXL_init_problem") != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    return initProblemLocked(qc, n, objGoal, objType, xLoBnds, xUpBnds, m, cType, cLoBnds, cUpBnds,
                             nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows, hessIndexCols,
                             xInitial, lambdaInitial);
}

// Differs from QXL_init_problem only in the 64-bit entry counts. The index arrays remain int, so
// the numbers of variables and constraints keep their 32-bit range.
extern "C" QX_API int QXL_init_problem64(QX_context* qc, int n, int objGoal, int objType,
                                         const double* xLoBnds, const double* xUpBnds, int m,
                                         const int* cType, const double* cLoBnds,
                                         const double* cUpBnds, int64_t nnzJ,
                                         const int* jacIndexVars, const int* jacIndexCons,
                                         int64_t nnzH, const int* hessIndexRows,
                                         const int* hessIndexCols, const double* xInitial,
                                         const double* lambdaInitial) {
    if (checkContext(qc, 0, "QXL_init_problem64") != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    return initProblemLocked(qc, n, objGoal, objType, xLoBnds, xUpBnds, m, cType, cLoBnds, cUpBnds,
                             nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows, hessIndexCols,
                             xInitial, lambdaInitial);
}
