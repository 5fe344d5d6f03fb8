// The derivative check at the start of a solve: when every derivative comes
// from the caller, compare the first derivatives, the second ones or both
// (derivcheck 1, 2, 3) with finite differences at the start point (or a
// generated one) and report every element outside the tolerances.
#include <cmath>

#include "context/context.h"
#include "context/random.h"
#include "eval/deriv_check.h"
#include "eval/eval_internal.h"
#include "params/option_values.h"

namespace quarix {

using namespace evalframe;

namespace {

constexpr double kFixedTol = 4.440892098500626e-16;  // 2^-51
const char kDashes[] = "-------------------------------------------------------------------------";

// The same point on every run: one draw per variable that is not fixed,
// inside its finite bounds.
void generatePoint(QX_context* ctx, double* x) {
    const QxProblemData& p = ctx->prob;
    const double big = ctx->opt.bndrange;
    // The seed restarts at 0 on each call, which makes the point repeatable. A fixed variable
    // takes its upper bound and uses no draw, so fixing one shifts the draws of those after it.
    int32_t state = 0;
    for (int32_t j = 0; j < p.numVars; ++j) {
        const double lo = p.xLoBnds != nullptr ? p.xLoBnds[j] : -big;
        const double up = p.xUpBnds != nullptr ? p.xUpBnds[j] : big;
        if (relCloseCount(lo, up, kFixedTol) != 0) {
            x[j] = up;
            continue;
        }
        const double r = randUniform(&state);
        // With a draw of 0.25, bounds 2 and 6 give 3. A lone lower bound of 5 gives 5.25, while
        // one of -3 leaves 0.25 as it is. A lone upper bound of -2 gives -2.25.
        if (lo > -big && up < big)
            x[j] = lo + r * (up - lo);
        else if (lo > -big)
            x[j] = r > lo ? r : lo + r;
        else
            x[j] = (up >= big || r < up) ? r : up - r;
    }
}

void printHeader(QX_context* ctx, bool pointGiven, bool lambdaGiven, int type, double relTol) {
    // The header must agree with the choices made in derivativeCheck: the caller passes in whether
    // point and multipliers were given, and the line on lambda appears only when second
    // derivatives were requested.
    const int which = ctx->opt.derivcheck;
    const char* what = which == kDerivcheckFirst ? "1st derivatives" : which == kDerivcheckSecond ? "2nd derivatives (Hessian)" : "all derivatives";
    logPrintf(ctx, "%s\n", kDashes);
    logPrintf(ctx, "Quarix Derivative Check Information\n\n");
    logPrintf(ctx, "Checking %s with %s finite differences.\n", what, type == 1 ? "forward" : "central");
    if (pointGiven)
        logPrintf(ctx, "Derivative check performed at user-supplied initial 'x' point.\n");
    else
        logPrintf(ctx, "Derivative check performed at randomly generated 'x' point.\n");
    if (which == kDerivcheckSecond || which == kDerivcheckAll) {
        if (lambdaGiven)
            logPrintf(ctx, "Derivative check performed at user-supplied initial 'lambda'.\n");
        else
            logPrintf(ctx, "Derivative check performed at randomly generated 'lambda'.\n");
    }
    if (ctx->opt.findiff_relstepsize != 0.0)
        logPrintf(ctx, "Using findiff_relstepsize = %e.\n", ctx->opt.findiff_relstepsize);
    else
        logPrintf(ctx, "Using default finite-difference stepsize.\n");
    logPrintf(ctx, "Printing relative differences > %12.4e.\n", relTol);
}

}  // namespace

// Runs the requested checks on one shared point and combines their results. Returns 0 when nothing
// was found or the gradients are not the caller's. When neither result is negative, a
// second-derivative failure adds 2 to the first result, so 2 means that only the second
// derivatives differ.
int derivativeCheck(QX_context* ctx, const double* x, const double* lambda, int type, void* creatorUserPtr,
                    double absTol, double relTol) {
    if (ctx->model == nullptr || ctx->model->userGradients == 0) return 0;
    const bool lsq = leastSquares(ctx);
    const int32_t n = ctx->prob.numVars;
    const int32_t m = ctx->prob.numCons;
    const int which = ctx->opt.derivcheck;
    // Multipliers count as given when the caller passed some and set them.
    const bool lambdaGiven = lambda != nullptr && ctx->noInitialMultipliers == 0;
    // Paired with freeCheckArrays at the end. The only early return comes before this allocation,
    // and a new one added below would have to free the arrays.
    dcheck::allocCheckArrays(ctx, lsq);
    printHeader(ctx, x != nullptr, lambdaGiven, type, relTol);

    // The check perturbs its own copy of the point.
    Scratch point(ctx, n);
    if (x != nullptr)
        copy(x, point.get(), n);
    else
        generatePoint(ctx, point.get());

    // A check that is not requested leaves its result at 0 and so counts as neither failed nor
    // skipped.
    int r1 = 0;
    int r2 = 0;
    bool firstRun = false;
    bool secondRun = false;
    double maxGrad = 0.0;
    double maxJac = 0.0;
    double maxHess = 0.0;
    if (which == kDerivcheckFirst || which == kDerivcheckAll) {
        firstRun = true;
        r1 = dcheck::firstDerivCheck(ctx, point.get(), type, 0, &maxGrad, &maxJac, absTol, relTol, creatorUserPtr);
    }
    const int hessopt = ctx->inUse.hessopt;
    if (which == kDerivcheckSecond || which == kDerivcheckAll) {
        if (hessopt == kHessExact || hessopt == kHessProduct) {
            secondRun = true;
            // For a least-squares model the multipliers cover only the variables, without the m
            // constraint entries. A lambda from the caller must hold at least this many values.
            const int64_t count = static_cast<int64_t>(lsq ? 0 : m) + n;
            Scratch multipliers(ctx, count);
            if (lambdaGiven) {
                copy(lambda, multipliers.get(), count);
            } else {
                int32_t state = 0;
                // The offset of 1 keeps the multipliers away from 0, where an error in the Hessian
                // of a constraint would be multiplied away. The seed restarts here too, so the
                // values are repeatable.
                for (int64_t k = 0; k < count; ++k) multipliers[k] = 1.0 + randUniform(&state);
            }
            r2 = dcheck::secondDerivCheck(ctx, point.get(), multipliers.get(), type, &maxHess, creatorUserPtr, relTol);
        } else {
            logPrintf(ctx, "\nWARNING: Hessian derivative check requires user-supplied Hessian option.\n");
            logPrintf(ctx, "         Skipping the Hessian derivative check.\n");
            // -1 stands for skipped: it is not counted as a failure, and the return value falls
            // back to r1.
            r2 = -1;
        }
    }

    // A negative result means the maxima are not usable, so they are not printed.
    if (firstRun && r1 >= 0) {
        logPrintf(ctx, "\nMaximum relative difference in the objective gradient = %12.4e.\n", maxGrad);
        if (valueCount(ctx) > 0) logPrintf(ctx, "Maximum relative difference in the Jacobian           = %12.4e.\n", maxJac);
    }
    if (secondRun && r2 >= 0) {
        // The first-derivative summary opens with its own blank line; when only second derivatives
        // are checked, it has to be printed here.
        if (which == kDerivcheckSecond) logPrintf(ctx, "\n");
        if (hessopt == kHessExact)
            logPrintf(ctx, "Maximum relative difference in the Hessian            = %12.4e.\n", maxHess);
        else
            logPrintf(ctx, "Maximum relative difference in the Hessian product    = %12.4e.\n", maxHess);
    }
    // Positive results are failures. A negative r1 without a failure in r2 prints neither message.
    if (r1 > 0 || r2 > 0) {
        ctx->returnCode = QX_RC_DERIV_CHECK_FAILED;
        logPrintf(ctx, "Derivative check failed.\n");
    } else if (r1 == 0) {
        logPrintf(ctx, "Derivative check passed.\n");
    }
    logPrintf(ctx, "%s\n", kDashes);
    logPrintf(ctx, "\n");
    dcheck::freeCheckArrays(ctx);

    // If either result is negative, only r1 is reported, so a skipped Hessian check cannot turn a
    // clean first check into a failure.
    if (r1 >= 0 && r2 >= 0) return r2 != 0 ? r1 + 2 : r1;
    return r1;
}

// Turns the check into a decision on the solve: 0 lets it go on, and a nonzero code, also stored
// in returnCode, ends it. The absolute tolerance is fixed at 1e-6, while the relative one is the
// user's option.
int derivativeCheckAtSolveStart(QX_context* ctx, const double* x, const double* lambda, void* creatorUserPtr) {
    // A null start makes derivativeCheck generate the point, even if x itself is a valid pointer.
    const double* start = ctx->noInitialPoint != 0 ? nullptr : x;
    const int rc =
        derivativeCheck(ctx, start, lambda, ctx->opt.derivcheck_type, creatorUserPtr, 1e-6, ctx->opt.derivcheck_tol);
    if (rc != 0) {
        logPrintf(ctx, "EXIT: Derivative check failed.\n");
        ctx->returnCode = QX_RC_DERIV_CHECK_FAILED;
        return QX_RC_DERIV_CHECK_FAILED;
    }
    // This option ends the run even after a check without differences, under a code of its own so
    // that it can be told from a failure.
    if (ctx->opt.derivcheck_terminate == kDerivcheckStopAlways) {
        logPrintf(ctx, "EXIT: Derivative check finished.\n");
        ctx->returnCode = QX_RC_DERIV_CHECK_TERMINATE;
        return QX_RC_DERIV_CHECK_TERMINATE;
    }
    return 0;
}

}  // namespace quarix
