// The legacy result queries: counters, error measures, the solution and the
// derivative values of the last solve, and the per-item status flags. The
// queries only read the context: no lock, no error-state or solving test.
#include <cstring>

#include "context/context.h"
#include "context/problem.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// The double queries have no separate status, so a rejected context comes back in place of the
// measure; callers must test for this value before using the result.
const double kBadContextDouble = -516.0;

// T must be trivially copyable and the two ranges must not overlap, since the bytes go through
// memcpy.
template <class T>
void copyOut(T* dst, const T* src, int64_t count) {
    // The count test must come before the cast: a count of -1 turned into size_t would be a huge
    // length. When a pointer is null or the count is not positive, dst keeps its old contents and
    // the caller gets no signal.
    if (dst != nullptr && src != nullptr && count > 0)
        std::memcpy(dst, src, sizeof(T) * static_cast<size_t>(count));
}

// Copies count values of an existing context array into a caller's array;
// -517 for a null output. select(p) gives the array and its count, read only
// once the context is known to be valid.
template <class Select>
int copyValues(QX_context* ctx, const char* name, double* out, Select select) {
    // The context has to pass before select runs, because the select call already dereferences
    // ctx.
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (out == nullptr) return QX_RC_NULL_POINTER;
    const double* values = nullptr;
    int64_t count = 0;
    select(ctx->prob, &values, &count);
    // An array that does not exist yet leaves out unchanged and the call still returns 0, so 0
    // does not prove that values were written.
    copyOut(out, values, count);
    return 0;
}

}  // namespace

int QXL_getConStatus(QX_context* ctx, int index) {
    if (checkContext(ctx, 0, "QXL_getConStatus") != 0) return QX_RC_BAD_QXPTR;
    const QxProblemData& p = ctx->prob;
    // Valid indices run from 0 to numCons - 1: with 3 constraints, 2 passes while 3 and -1 are
    // refused.
    if (index < 0 || index >= p.numCons) return QX_RC_BAD_CON_INDEX;
    // Without a flag array the answer is 0, which a caller cannot tell from a stored 0.
    return p.conStatusFlags != nullptr ? p.conStatusFlags[index] : 0;
}

int QXL_getVarStatus(QX_context* ctx, int index) {
    if (checkContext(ctx, 0, "QXL_getVarStatus") != 0) return QX_RC_BAD_QXPTR;
    const QxProblemData& p = ctx->prob;
    if (index < 0 || index >= p.numVars) return QX_RC_BAD_VAR_INDEX;
    return p.varStatusFlags != nullptr ? p.varStatusFlags[index] : 0;
}

// Unlike the queries, this writes into the context, in place and without taking the context mutex
// itself.
int QXL_setConStatus(QX_context* ctx, int index, int status) {
    if (checkContext(ctx, 0, "QXL_setConStatus") != 0) return QX_RC_BAD_QXPTR;
    QxProblemData& p = ctx->prob;
    if (index < 0 || index >= p.numCons) return QX_RC_BAD_CON_INDEX;
    // The index was judged first, so a bad one is reported even when there is no flag array. With
    // no array the status is dropped, and QXL_getConStatus goes on returning 0.
    if (p.conStatusFlags != nullptr) p.conStatusFlags[index] = status;
    return 0;
}

// Variable counterpart of QXL_setConStatus, with its own index range and error code; the status
// value is stored as given, with no range test.
int QXL_setVarStatus(QX_context* ctx, int index, int status) {
    if (checkContext(ctx, 0, "QXL_setVarStatus") != 0) return QX_RC_BAD_QXPTR;
    QxProblemData& p = ctx->prob;
    if (index < 0 || index >= p.numVars) return QX_RC_BAD_VAR_INDEX;
    if (p.varStatusFlags != nullptr) p.varStatusFlags[index] = status;
    return 0;
}

}  // namespace quarix

using namespace quarix;

// ---- Counters ------------------------------------------------------------
#define QX_COUNTER_QUERY(fn, field)                                        \
    extern "C" QX_API int fn(QX_context* qc) {                             \
        if (checkContext(qc, 0, #fn) != 0) return QX_RC_BAD_QXPTR;         \
        return qc->field;                                                  \
    }

// Each query returns its count and the bad-context code through the same int, so the caller has to
// tell them apart by value.
QX_COUNTER_QUERY(QXL_get_number_FC_evals, numFCevals)
QX_COUNTER_QUERY(QXL_get_number_GA_evals, numGAevals)
QX_COUNTER_QUERY(QXL_get_number_H_evals, numHevals)
QX_COUNTER_QUERY(QXL_get_number_HV_evals, numHVevals)
QX_COUNTER_QUERY(QXL_get_number_iters, numIters)
// Major iterations are the iterations.
QX_COUNTER_QUERY(QXL_get_number_major_iters, numIters)
QX_COUNTER_QUERY(QXL_get_number_minor_iters, numMinorIters)
QX_COUNTER_QUERY(QXL_get_number_cg_iters, numCGiters)
#undef QX_COUNTER_QUERY

// ---- Error measures --------------------------------------------------------
// The relative errors are plain quotients: before a solve both scales are 0.
extern "C" QX_API double QXL_get_abs_feas_error(QX_context* qc) {
    if (checkContext(qc, 0, "QXL_get_abs_feas_error") != 0) return kBadContextDouble;
    return qc->absFeasError;
}

extern "C" QX_API double QXL_get_rel_feas_error(QX_context* qc) {
    if (checkContext(qc, 0, "QXL_get_rel_feas_error") != 0) return kBadContextDouble;
    // An error of 1e-6 with a scale of 100 gives 1e-8. With a zero scale, a zero error gives NaN,
    // which fails every <= test against a tolerance.
    return qc->absFeasError / qc->feasScale;
}

extern "C" QX_API double QXL_get_abs_opt_error(QX_context* qc) {
    if (checkContext(qc, 0, "QXL_get_abs_opt_error") != 0) return kBadContextDouble;
    return qc->absOptError;
}

extern "C" QX_API double QXL_get_rel_opt_error(QX_context* qc) {
    if (checkContext(qc, 0, "QXL_get_rel_opt_error") != 0) return kBadContextDouble;
    return qc->absOptError / qc->optimalityScale;
}

// ---- Solution and values ---------------------------------------------------
extern "C" QX_API int QXL_get_solution(QX_context* qc, int* status, double* obj, double* x,
                                       double* lambda) {
    if (checkContext(qc, 0, "QXL_get_solution") != 0) return QX_RC_BAD_QXPTR;
    const QxProblemData& p = qc->prob;
    // The outcome of the solve travels through status; the function's own return value only tells
    // whether the context was accepted. Each output may be null and is then skipped.
    if (status != nullptr) *status = qc->returnCode;
    if (obj != nullptr) *obj = p.objValue;
    copyOut(x, p.x, p.numVars);
    // The caller's lambda needs numCons + numVars entries: 2 constraints and 3 variables take 5.
    // Widening before the addition keeps the sum from overflowing int.
    copyOut(lambda, p.lambda, static_cast<int64_t>(p.numCons) + p.numVars);
    return 0;
}

extern "C" QX_API int QXL_get_constraint_values(QX_context* qc, double* c) {
    return copyValues(qc, "QXL_get_constraint_values", c,
                      [](const QxProblemData& p, const double** v, int64_t* k) {
                          *v = p.c;
                          *k = p.numCons;
                      });
}

extern "C" QX_API int QXL_get_objgrad_values(QX_context* qc, double* objGrad) {
    return copyValues(qc, "QXL_get_objgrad_values", objGrad,
                      [](const QxProblemData& p, const double** v, int64_t* k) {
                          *v = p.objGradValues;
                          *k = p.numVars;
                      });
}

// Only the jacNnz stored entries are copied, not a dense matrix, so jac is sized by that count.
extern "C" QX_API int QXL_get_jacobian_values(QX_context* qc, double* jac) {
    return copyValues(qc, "QXL_get_jacobian_values", jac,
                      [](const QxProblemData& p, const double** v, int64_t* k) {
                          *v = p.jacValues;
                          *k = p.jacNnz;
                      });
}

// The residual Jacobian has its own nonzero count, separate from that of the constraint Jacobian.
extern "C" QX_API int QXL_lsq_get_jacobian_values(QX_context* qc, double* rsdJac) {
    return copyValues(qc, "QXL_lsq_get_jacobian_values", rsdJac,
                      [](const QxProblemData& p, const double** v, int64_t* k) {
                          *v = p.rsdJacValues;
                          *k = p.rsdJacNnz;
                      });
}

// Returns 1 when the Hessian in use has no values to give (products only,
// quasi-Newton in a presolved space, Gauss-Newton through products).
extern "C" QX_API int QXL_get_hessian_values(QX_context* qc, double* hess) {
    if (checkContext(qc, 0, "QXL_get_hessian_values") != 0) return QX_RC_BAD_QXPTR;
    // A null output is refused before the Hessian option is looked at, so it gives the
    // null-pointer code even where the answer would be 1.
    if (hess == nullptr) return QX_RC_NULL_POINTER;
    const int h = qc->inUse.hessopt;
    if (h == kHessProductFindiff || h == kHessProduct || h == kHessLbfgs) return 1;
    if (h == kHessGaussNewton && qc->pre.rsdJacHandlesMade) return 1;
    // Any presolve setting but off counts here, whether or not presolve changed the problem.
    if ((h == kHessBfgs || h == kHessSr1) && qc->opt.presolve != kOptionOff) return 1;
    const QxProblemData& p = qc->prob;
    if (p.hessValues == nullptr) return 0;
    // Exact and Gauss-Newton values come from the problem's array, the remaining options, such as
    // BFGS and SR1 with presolve off, from the solver's. The two have separate counts, so the size
    // hess needs depends on the option in use.
    if (h == kHessExact || h == kHessGaussNewton)
        copyOut(hess, p.hessValues, p.hessNnz);
    else
        copyOut(hess, static_cast<const double*>(qc->pre.solverHessValues), qc->pre.solverHessNnz);
    return 0;
}
