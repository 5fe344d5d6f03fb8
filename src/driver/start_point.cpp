// The computed start point of a solve whose caller gave none: a point drawn
// inside the presolved bounds, kept only when it is no worse than the
// default point by the merit objective + 10^6 x infeasibility.
#include <algorithm>

#include "context/context.h"
#include "context/measures.h"
#include "context/problem.h"
#include "driver/driver_internal.h"
#include "driver/solve_state.h"
#include "eval/eval.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// Lower is better. The sign flips when objGoal is 1, so larger objectives then win. Objective 5
// with infeasibility 0.001 gives 5 + 1000 = 1005, or 995 when objGoal is 1.
double merit(const QX_context* ctx, double objective, double infeasibility) {
    const double f = ctx->prob.objGoal == 1 ? -objective : objective;
    return f + 1e6 * infeasibility;
}

}  // namespace

int computedStartPoint(QX_context* ctx, double* x, double* obj) {
    QxProblemData& p = ctx->prob;
    QxDriverFields& d = ctx->drv;
    const QxPresolveFields& pre = ctx->pre;
    const QxOptions& o = ctx->opt;
    const bool lpOrQp = pre.linearProgram != 0 || pre.quadraticProgram != 0;
    const bool initptRule = o.bar_initpt == kInitptConvex || o.bar_initpt == kInitptNearBound;
    double* values = ctx->leastSquares ? p.r : p.c;
    // runPresolve leaves stage 5 when it succeeds. Moving on to 6 makes the comparison below run
    // on the point drawn here.
    if (ctx->solveProgress1 == 5) {
        ctx->solveProgress1 = 6;
        // prepareStartPoint may already have advanced randState, so the draw starts again from the
        // seed; a negative seed counts as 0.
        ctx->randState = std::max(0, o.ms_seed);
        const double* lo = pre.presolveXLoBnds != nullptr ? pre.presolveXLoBnds : p.xLoBnds;
        const double* up = pre.presolveXUpBnds != nullptr ? pre.presolveXUpBnds : p.xUpBnds;
        perturbInitialPoint(ctx, &ctx->randState, 1, 0, (lpOrQp || initptRule) ? 1 : 2, lo, up, p.x);
        d.computedStartEvalCode = callbackForFC(ctx, p.x, &p.objValue, values, ctx->creatorUserPtr);
        d.evalAtX = d.computedStartEvalCode == 0 ? 1 : 0;
    }
    if (ctx->solveProgress1 == 6) {
        measureCurrentPoint(ctx);
        const double callerMerit = merit(ctx, d.startObjective, d.startInfeasibility);
        const double computedMerit = merit(ctx, p.objValue, ctx->absFeasError);
        // The computed point stays on equal merit, for linear or quadratic programs, under the two
        // initpt rules, and when the earlier point could not be evaluated.
        if (d.startEvalCode == 0 && !lpOrQp && !initptRule &&
            (computedMerit > callerMerit || d.computedStartEvalCode != 0)) {
            double s1 = 0.0, s2 = 0.0;
            // Brings back the iterate that runPresolve stored. s1 and s2 are not read, because the
            // errors are measured again below.
            restoreIterate(ctx, &s1, &s2, &p.objValue, p.x, p.lambda, ctx->leastSquares ? nullptr : p.c,
                           p.objGradValues, ctx->leastSquares ? nullptr : p.jacValues);
            d.evalAtX = 0;
        }
    }
    measureCurrentPoint(ctx);
    saveIterate(ctx, p.x, p.lambda, ctx->leastSquares ? nullptr : p.c, p.objGradValues,
                ctx->leastSquares ? nullptr : p.jacValues, ctx->absFeasError, ctx->absOptError, p.objValue);
    // The caller's array holds user variables: all of them are copied.
    if (x != nullptr && x != p.x) std::copy(p.x, p.x + p.numVars, x);
    // Written before the stop test, so the caller has the point and objective even when the solve
    // ends here.
    if (obj != nullptr) *obj = p.objValue;
    if (checkStartPointStop(ctx)) return 1;
    if (pre.xSolver != nullptr && pre.varMap != nullptr) toSolverPoint(ctx, p.x, pre.xSolver);
    return 0;
}

}  // namespace quarix
