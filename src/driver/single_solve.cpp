// The single solve: one algorithm run on the context itself. It checks the
// caller's output pointers, runs the per-solve set-up, evaluates the model
// and its first derivatives at the start point (retrying at perturbed points
// after an evaluation error), applies the stop tests there and hands over to
// the algorithm loop.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "api/model.h"
#include "context/context.h"
#include "context/problem.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "driver/driver_internal.h"
#include "driver/solve_state.h"
#include "eval/eval.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// Perturbed retries after an evaluation error at the start point.
constexpr int kMaxStartRetries = 10;

// Ends the solve before any set-up has run, leaving the reason in returnCode.
int refuseNull(QX_context* ctx, const char* name) {
    logPrintf(ctx, "ERROR: QXL_solve given a null pointer for '%s'.\n", name);
    ctx->returnCode = QX_RC_NULL_POINTER;
    ctx->solveStatus = kSolveEnded;
    return -1;
}

int evaluateStart(QX_context* ctx, int withValues) {
    int32_t status = 0;
    return callbackEvalFCGAatX0(ctx, &status, withValues);
}

// Evaluates the start point; after an evaluation error up to ten perturbed
// points are tried. Returns the last evaluation result.
int evaluateStartWithRetries(QX_context* ctx) {
    QxDriverFields& d = ctx->drv;
    QxProblemData& p = ctx->prob;
    // evalAtX tells how much is already known at x: at 3 nothing is evaluated, at 0 function
    // values are requested too, and in between the stored values are reused.
    if (d.evalAtX == 3) return 0;
    int rc = evaluateStart(ctx, d.evalAtX == 0 ? 1 : 0);
    // A result of -2 marks a failure in the function values. Other failures count as derivative
    // errors only when returnCode says evaluation error; anything else goes back to the caller
    // without a retry.
    const bool valueError = rc == -2;
    const bool derivError = !valueError && rc != 0 && ctx->returnCode == QX_RC_EVAL_ERR;
    if (!valueError && !derivError) return rc;
    if (valueError) logPrintf(ctx, "WARNING: Could not evaluate objective or constraints at the initial point.\n");
    else logPrintf(ctx, "WARNING: Could not evaluate first derivatives at the initial point.\n");
    logPrintf(ctx, "         Trying perturbed initial points.\n");
    const QxPresolveFields& pre = ctx->pre;
    const double* lo = pre.presolveXLoBnds != nullptr ? pre.presolveXLoBnds : p.xLoBnds;
    const double* up = pre.presolveXUpBnds != nullptr ? pre.presolveXUpBnds : p.xUpBnds;
    for (int attempt = 0; attempt < kMaxStartRetries && rc != 0; ++attempt) {
        // Only evaluation errors are worth another point.
        if (rc != -2 && ctx->returnCode != QX_RC_EVAL_ERR) break;
        // Cleared before each attempt, so the test above judges the latest failure and not an
        // older one.
        ctx->returnCode = 0;
        ctx->solveStatus = kSolveRunning;
        perturbInitialPoint(ctx, &ctx->randState, 0, 1, 3, lo, up, p.x);
        // The point is new, so function values are always requested, whatever evalAtX said about
        // the first one.
        rc = evaluateStart(ctx, 1);
    }
    return rc;
}

void reportUndefinedStart(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    logPrintf(ctx, "ERROR: Could not evaluate objective or constraints at the initial point.\n");
    if (!std::isfinite(p.objValue)) {
        logPrintf(ctx, "       Objective function undefined at the initial point.\n");
        // Replaces an infinite or NaN objective by a finite number, because copyPoint hands this
        // value to the caller next.
        p.objValue = p.objGoal == 1 ? -DBL_MAX : DBL_MAX;
    }
    // Least-squares models keep their values in another array, so the loop over constraints is
    // skipped for them.
    const int m = ctx->leastSquares ? 0 : p.numCons;
    for (int i = 0; i < m && p.c != nullptr; ++i) {
        if (std::isfinite(p.c[i])) continue;
        if (p.cNames != nullptr && p.cNames[i] != nullptr)
            logPrintf(ctx, "       Constraint %s is undefined at the initial point.\n", p.cNames[i]);
        else
            logPrintf(ctx, "       Constraint c[%d] is undefined at the initial point.\n", i);
        ctx->absFeasError = DBL_MAX;
    }
    logPrintf(ctx, "       Please try a different initial point.\n");
}

void copyPoint(QX_context* ctx, double* x, double* obj) {
    const QxProblemData& p = ctx->prob;
    // The caller may pass the context's own array, and std::copy does not allow the destination to
    // start inside the source range.
    if (x != p.x) std::copy(p.x, p.x + p.numVars, x);
    *obj = p.objValue;
}

void printAlgorithmLine(QX_context* ctx) {
    if (ctx->suppressReports != 0 || ctx->opt.outlev <= 0) return;
    static const char* const kLines[] = {
        "AUTO algorithm option.\n",
        "Interior-Point/Barrier Direct algorithm.\n",
        "Interior-Point/Barrier Conjugate Gradient algorithm.\n",
        "Active-Set Conjugate Gradient algorithm.\n",
        "Sequential Quadratic Programming (SQP) algorithm.\n",
        "Multi-Algorithm approach.\n",
    };
    // The option value is the index into the table, so the lines must keep that order. Values
    // outside 1 to 5 show the AUTO line.
    const int a = ctx->inUse.algorithm;
    logPrintf(ctx, "\nQuarix using the %s", kLines[(a >= 1 && a <= 5) ? a : 0]);
}

void warnBoundViolations(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    if (ctx->opt.debug != kDebugProblem || ctx->inUse.honorbnds != kHonorbndsAlways || p.honorBnds == nullptr) return;
    const double* lo = p.origXLoBnds != nullptr ? p.origXLoBnds : p.xLoBnds;
    const double* up = p.origXUpBnds != nullptr ? p.origXUpBnds : p.xUpBnds;
    for (int j = 0; j < p.numVars; ++j) {
        // The test is written as not inside, so a NaN, for which both comparisons are false, is
        // reported as well.
        if (p.honorBnds[j] != kHonorbndsAlways || (p.x[j] >= lo[j] && p.x[j] <= up[j])) continue;
        if (p.xNames != nullptr && p.xNames[j] != nullptr)
            logPrintf(ctx, "--- WARNING: new %s=%19.11e violates bound constraint\n", p.xNames[j], p.x[j]);
        else
            logPrintf(ctx, "--- WARNING: new x[%d]=%19.11e violates bound constraint\n", j, p.x[j]);
    }
}

// Start values of variables the presolve ties to a row: first those of
// complementarity pairs (before the start point is evaluated), then those it
// eliminated. A changed point must be evaluated again.
int reinitializeStartValues(QX_context* ctx, int mode) {
    QxProblemData& p = ctx->prob;
    const bool activeSet = ctx->inUse.algorithm == kAlgActive || ctx->inUse.algorithm == kAlgSqp;
    // Active-set and SQP runs get no margin, while the barrier methods get 1e-12 for
    // complementarity pairs and 0.1 for variables the presolve eliminated.
    const double margin = mode == 1 ? (activeSet ? 0.0 : 1e-12) : (activeSet ? 0.0 : 0.1);
    const int count = presolveSingVarStartValues(ctx, ctx->pre.record, mode, mode == 1 ? 1 : 0, margin,
                                                 &p.objValue, p.x, p.c);
    if (count > 0) ctx->drv.evalAtX = 0;
    return count;
}

void reportReinitialized(QX_context* ctx, int fromPairs, int fromPresolve) {
    if (ctx->suppressReports != 0) return;
    if (fromPairs == 1) logPrintf(ctx, "Quarix reinitializing 1 variable from a complementarity constraint.\n");
    else if (fromPairs > 1)
        logPrintf(ctx, "Quarix reinitializing %d variables from complementarity constraints.\n", fromPairs);
    if (fromPresolve == 1) logPrintf(ctx, "Quarix reinitializing 1 variable eliminated from the presolve.\n");
    else if (fromPresolve > 1)
        logPrintf(ctx, "Quarix reinitializing %d variables eliminated from the presolve.\n", fromPresolve);
}

// The objective's noise matters only to finite-difference steps.
bool wantsNoiseEstimate(const QX_context* ctx) {
    // Exact gradients alone need no estimate, but a single callback record that uses finite
    // differences is enough to want one.
    if (ctx->opt.findiff_estnoise <= kEstnoiseNo) return false;
    const bool fdRecords = ctx->model != nullptr && ctx->model->fdKinds != 0;
    return ctx->opt.gradopt != kGradoptExact || fdRecords;
}

}  // namespace

// Returns 0 when the solve ran to an ordinary end, which includes evaluation errors at the start;
// the outcome is then in returnCode. It returns -1 for a null argument, another failure of the
// start evaluation, or a run that ended out of memory or on a file error.
int solveSingle(QX_context* ctx, double* x, double* lambda, double* obj) {
    if (x == nullptr) return refuseNull(ctx, "x");
    if (lambda == nullptr) return refuseNull(ctx, "lambda");
    if (obj == nullptr) return refuseNull(ctx, "obj");
    QxProblemData& p = ctx->prob;
    QxDriverFields& d = ctx->drv;
    // The feasibility error and its scale are carried over the clearing, because placeStartPoint
    // compares a shifted start with the error measured before it.
    if (ctx->restartMode == 0) {
        const double infeas = ctx->absFeasError, scale = ctx->feasScale;
        clearSolveStats(ctx);
        d.feasibleFound = 0;
        ctx->absFeasError = infeas;
        ctx->feasScale = scale;
    }
    setupSolve(ctx);
    ctx->solveStatus = kSolveRunning;
    const int fromPairs = reinitializeStartValues(ctx, 1);
    // Done before the derivatives at the start are computed, since the noise level matters to the
    // difference steps used there.
    if (wantsNoiseEstimate(ctx)) {
        int evals = 0;
        estimateRelativeError(ctx, p.x, &evals);
    }

    const int rc = evaluateStartWithRetries(ctx);
    // The level is set before the next call on purpose of order: if that call changes any start
    // value it puts evalAtX back to 0, and setting 3 afterwards would hide the change.
    d.evalAtX = 3;
    const int fromPresolve = reinitializeStartValues(ctx, 0);
    if (rc == -2) {
        reportUndefinedStart(ctx);
        ctx->solveStatus = kSolveEnded;
        ctx->returnCode = QX_RC_EVAL_ERR;
        copyPoint(ctx, x, obj);
        return 0;
    }
    reportReinitialized(ctx, fromPairs, fromPresolve);
    measureCurrentPoint(ctx);
    // The caller gets the start point already here, so the early returns below still leave a point
    // and an objective behind.
    copyPoint(ctx, x, obj);
    if (startPointStop(ctx, false)) return 0;
    // An evaluation error is a normal ending with its own code; any other negative result is
    // passed on as a failure.
    if (rc < 0) {
        ctx->solveStatus = kSolveEnded;
        return ctx->returnCode == QX_RC_EVAL_ERR ? 0 : -1;
    }

    printProblemCharacteristics(ctx);
    printAlgorithmLine(ctx);
    // A result of 0 means out of memory or a file that could not be opened, and the copies below
    // are skipped.
    if (runAlgorithm(ctx) == 0) return -1;

    // The checksum brackets the copies into the caller's arrays. If x or lambda is too short,
    // writing past its end can damage the context, and the second checksum then differs. It is
    // computed only in the execution debug mode.
    const int before = ctx->opt.debug == kDebugExecution ? contextChecksum(ctx) : 0;
    // lambda holds one multiplier per constraint and one per variable, so 3 variables and 2
    // constraints need 5 entries.
    const int64_t nm = static_cast<int64_t>(p.numVars) + p.numCons;
    if (x != p.x) std::copy(p.x, p.x + p.numVars, x);
    if (lambda != p.lambda && p.lambda != nullptr) std::copy(p.lambda, p.lambda + nm, lambda);
    if (ctx->opt.debug == kDebugExecution && contextChecksum(ctx) != before) {
        logPrintf(ctx, "---   WARNING: QXL_context corrupted by application!\n");
        logPrintf(ctx, "---            Check the allocated length of x, lambda, and hessVector.\n");
    }
    warnBoundViolations(ctx);
    return 0;
}

}  // namespace quarix
