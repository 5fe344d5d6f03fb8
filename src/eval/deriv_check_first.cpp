// The first-derivative check: every column of the objective gradient and of
// the Jacobian against a finite difference of the whole model's values. An
// element with analytic value a and difference d fails when
//   |d - a| > max(1, |a|) * relTol   (or, in mode 1, |d - a| > absTol),
// and a constraint whose value moves with x_j although the pattern has no
// (constraint, j) entry points to a wrong sparsity pattern.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "eval/deriv_check.h"
#include "eval/eval_internal.h"

namespace quarix {
namespace dcheck {

namespace {

using evalframe::Scratch;

// An element missing from the pattern claims a derivative of exactly zero, so its difference is
// held against this fixed bound and not against the caller's tolerances.
constexpr double kPatternTol = 10.0 * kMachineEps;

struct Outcome {
    bool relFail;
    bool absFail;
    bool failed() const { return relFail || absFail; }
};

Outcome test(double diff, double scale, int mode, double absTol, double relTol) {
    // The relative bound grows with the analytic value: for a = 200, d = 200.001 and relTol = 1e-6
    // the difference 1e-3 exceeds 200 * 1e-6 = 2e-4 and fails. With a = 0.5 the scale stays 1 and
    // the bound is 1e-6.
    return Outcome{diff > scale * relTol, mode == 1 && diff > absTol};
}

void toleranceLine(QX_context* ctx, const Outcome& o, double absTol, double relTol) {
    // Called for failed outcomes only, which is why the last branch can take the relative
    // tolerance as the one exceeded.
    if (o.absFail && o.relFail)
        logPrintf(ctx, "     exceeds the derivative check relative and absolute tolerances of %e / %e.\n", relTol,
                  absTol);
    else if (o.absFail)
        logPrintf(ctx, "     exceeds the derivative check absolute tolerance of %e.\n", absTol);
    else
        logPrintf(ctx, "     exceeds the derivative check relative tolerance of %e.\n", relTol);
}

void jacobianElementLine(QX_context* ctx, bool wide, int i, int j, bool residual) {
    // cNames holds constraint names, so a residual row is printed by its index instead.
    const char* cn = residual ? nullptr : conName(ctx, i);
    const char* vn = varName(ctx, j);
    char line[512];
    int len = 0;
    // The caller passes absFail as wide, so the padded layout goes with a broken absolute
    // tolerance and the short one with a purely relative failure.
    if (wide) {
        len = cn != nullptr ? std::snprintf(line, sizeof line, "     Constraint %15s,", cn)
                            : std::snprintf(line, sizeof line, "     Constraint %8d,", i);
        if (vn != nullptr)
            std::snprintf(line + len, sizeof line - len, "  Variable   %15s,", vn);
        else
            std::snprintf(line + len, sizeof line - len, "  Variable   %8d,", j);
    } else {
        len = cn != nullptr ? std::snprintf(line, sizeof line, "     Constraint %s,", cn)
                            : std::snprintf(line, sizeof line, "     Constraint c[%d],", i);
        if (vn != nullptr)
            std::snprintf(line + len, sizeof line - len, " Variable %s,", vn);
        else
            std::snprintf(line + len, sizeof line - len, " Variable x[%d],", j);
    }
    logPrintf(ctx, "%s\n", line);
}

// What ends a check whose evaluation failed.
int evaluationFailed(QX_context* ctx) {
    // A cleared evalOk means the evaluation itself reported failure; other errors keep the
    // context's own return code.
    if (evalframe::loadInt(&ctx->eval.evalOk) == 0) {
        logPrintf(ctx, "WARNING: Evaluation error in derivative check.\n");
        logPrintf(ctx, "         Terminating derivative check.\n");
        return QX_RC_EVAL_ERR;
    }
    logPrintf(ctx, "WARNING: Error in derivative check.\n");
    logPrintf(ctx, "         Terminating derivative check.\n");
    // The fallback covers a context whose return code was not set negative, since callers tell a
    // broken-off check from the results 0 and 1 by the sign.
    return ctx->returnCode < 0 ? ctx->returnCode : QX_RC_CALLBACK_ERR;
}

}  // namespace

const char* varName(const QX_context* ctx, int j) {
    const char* const* names = ctx->prob.xNames;
    // A names array may still hold a null entry, so callers test the returned pointer and fall
    // back to the index.
    return names != nullptr ? names[j] : nullptr;
}

const char* conName(const QX_context* ctx, int i) {
    const char* const* names = ctx->prob.cNames;
    return names != nullptr ? names[i] : nullptr;
}

void printDetails(QX_context* ctx, double analytic, double fd, double rel, double diff) {
    logPrintf(ctx, "     analytic (user-supplied) value = %20.12e,\n", analytic);
    logPrintf(ctx, "     finite-difference value        = %20.12e,\n", fd);
    logPrintf(ctx, "     |rel diff| = %11.4e, |abs diff| = %11.4e\n", rel, diff);
}

int compareFirstDerivs(QX_context* ctx, Columns& jac, const int32_t* conTypes, int j, int mode, const double* grad,
                       const double* cRef, const double* cNew, double absTol, double relTol, double divisor,
                       double fRef, double f1, const double* jacValues, FirstMaxima* maxima) {
    int failed = 0;
    {
        // The same quotient serves both schemes because the divisor carries the sign. For f = x*x
        // at x = 3 with a central step of 0.1, fRef = 9.61, f1 = 8.41 and the divisor is -0.2,
        // which gives 6.
        const double d = (f1 - fRef) / divisor;
        const double a = grad[j];
        const double diff = std::fabs(d - a);
        // The floor of 1 keeps an analytic value near zero from blowing up the relative
        // difference.
        const double scale = std::max(1.0, std::fabs(a));
        const double rel = diff / scale;
        maxima->grad = std::max(maxima->grad, rel);
        const Outcome o = test(diff, scale, mode, absTol, relTol);
        if (o.failed()) {
            failed = 1;
            logPrintf(ctx, "\nWARNING: The discrepancy for the objective gradient element\n");
            if (const char* name = varName(ctx, j))
                logPrintf(ctx, "     corresponding to variable %s,\n", name);
            else
                logPrintf(ctx, "     corresponding to variable x[%d],\n", j);
            toleranceLine(ctx, o, absTol, relTol);
            printDetails(ctx, a, d, rel, diff);
        }
    }

    const bool residual = jac.rows64 != nullptr;
    for (int64_t k = jac.colStart[j]; k < jac.colStart[j + 1]; ++k) {
        // The position p indexes the caller's value array directly, so jacValues must be in the
        // same order as the pattern that the columns were built from.
        const int64_t p = jac.colPos[k];
        const int i = static_cast<int>(jac.row(p));
        const double d = (cNew[i] - cRef[i]) / divisor;
        const double a = jacValues[p];
        const double diff = std::fabs(d - a);
        const double scale = std::max(1.0, std::fabs(a));
        const double rel = diff / scale;
        maxima->jac = std::max(maxima->jac, rel);
        // Marked before the tolerance test can skip the rest of the loop body, so that the pattern
        // scan below passes over listed rows whether they matched or not.
        jac.marks[i] = 1;
        const Outcome o = test(diff, scale, mode, absTol, relTol);
        if (!o.failed()) continue;
        failed = 1;
        logPrintf(ctx, "\nWARNING: The discrepancy for the Jacobian element corresponding to:\n");
        jacobianElementLine(ctx, o.absFail, i, j, residual);
        toleranceLine(ctx, o, absTol, relTol);
        printDetails(ctx, a, d, rel, diff);
    }

    // Values that move with x_j outside the pattern.
    bool warned = false;
    for (int i = 0; i < jac.rowCount; ++i) {
        // conTypes is indexed by constraint, so a least-squares check passes null and has every
        // unmarked residual tested.
        if (jac.marks[i] != 0 || (conTypes != nullptr && conTypes[i] == 3)) continue;
        const double d = (cNew[i] - cRef[i]) / divisor;
        if (!(std::fabs(d) > kPatternTol)) continue;
        failed = 1;
        // The analytic value counts as 0 here, so the scale is 1 and the absolute difference is
        // the relative one as well.
        maxima->jac = std::max(maxima->jac, std::fabs(d));
        // The heading is printed once per column, followed by one line for each offending row.
        if (!warned) {
            warned = true;
            logPrintf(ctx, "WARNING: Nonzero constraint derivative found with no Jacobian element.\n");
            logPrintf(ctx, "         Sparsity pattern of Jacobian may be wrong.\n");
        }
        logPrintf(ctx, "         @c[%d]/@x[%d] = %15.7e\n", i, j, d);
    }
    // Only the marks of this column are cleared, which costs its entry count and not rowCount. The
    // marks must be all zero on return, because the next variable uses the same Columns.
    for (int64_t k = jac.colStart[j]; k < jac.colStart[j + 1]; ++k) jac.marks[jac.row(jac.colPos[k])] = 0;
    return failed;
}

int firstDerivCheck(QX_context* ctx, double* x, int type, int mode, double* maxGrad, double* maxJac, double absTol,
                    double relTol, void* creatorUserPtr) {
    const bool lsq = evalframe::leastSquares(ctx);
    const int32_t count = evalframe::valueCount(ctx);
    const int32_t n = ctx->prob.numVars;
    allocCheckArrays(ctx, lsq);
    QxEvalFields& e = ctx->eval;
    double f0 = 0.0;
    // This call fails with 0, whereas callbackForFC below fails with a negative code, so the two
    // tests must not be merged. Its results stay in the check arrays as the analytic values and as
    // the forward reference.
    if (evalValuesAndGrads(ctx, x, &f0, e.checkValues, e.checkGrad, e.checkJac, creatorUserPtr) == 0)
        return evaluationFailed(ctx);
    // Here, as on a failed evaluation, maxGrad and maxJac are left unwritten, so the caller has to
    // initialize them.
    if (n == 0) return 0;

    Columns jac;
    jacobianColumns(ctx, lsq, &jac);
    const int32_t* conTypes = lsq ? nullptr : ctx->prob.cTypes;
    Scratch cRef(ctx, count);
    Scratch cNew(ctx, count);
    // Every type other than 1 selects central differences.
    const bool forward = type == 1;
    FirstMaxima maxima;
    int result = 0;
    for (int j = 0; j < n; ++j) {
        const double h = fdStepSize(ctx, nullptr, j, x, 1, forward ? 1 : 0);
        const double xj = x[j];
        double f1 = 0.0;
        // The forward scheme keeps this reference from the unperturbed point; the central one
        // replaces both fRef and ref with the values at xj + h.
        double fRef = f0;
        const double* ref = e.checkValues;
        double divisor = h;
        x[j] = xj + h;
        int rc;
        if (forward) {
            rc = callbackForFC(ctx, x, &f1, cNew.get(), creatorUserPtr);
        } else {
            rc = callbackForFC(ctx, x, &fRef, cRef.get(), creatorUserPtr);
            ref = cRef.get();
            // The second evaluation runs only after a good first one, so rc still holds the
            // failure when the first goes wrong.
            if (rc >= 0) {
                x[j] = xj - h;
                rc = callbackForFC(ctx, x, &f1, cNew.get(), creatorUserPtr);
            }
            // The reference lies at xj + h and the new values at xj - h, so the signed distance
            // between them is -2h.
            divisor = -2.0 * h;
        }
        // Restored from the saved value, since subtracting h again could leave a rounding error,
        // and ahead of the rc test, so that a failed evaluation also returns with x as it was.
        x[j] = xj;
        if (rc < 0) return evaluationFailed(ctx);
        // A discrepancy sets the result but does not stop the loop, so one run reports the bad
        // elements of all variables.
        if (compareFirstDerivs(ctx, jac, conTypes, j, mode, e.checkGrad, ref, cNew.get(), absTol, relTol, divisor,
                               fRef, f1, e.checkJac, &maxima) != 0)
            result = 1;
    }
    *maxGrad = maxima.grad;
    *maxJac = maxima.jac;
    return result;
}

}  // namespace dcheck
}  // namespace quarix
