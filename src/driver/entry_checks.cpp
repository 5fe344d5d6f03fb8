// Small routines of the solve entry: the problem-class lines, the bound-range
// check, the stop tests at the start point and the measures of the current
// point that the entry and the single solve recompute after every move.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/measures.h"
#include "context/solve_status.h"
#include "driver/driver_internal.h"
#include "driver/solve_state.h"
#include "eval/eval.h"
#include "params/option_values.h"

namespace quarix {

// Measures the current point, classifies the solver-space problem and makes the tests that can end
// a solve before an algorithm runs. The stop test reads the feasible flag that measureCurrentPoint
// stores, so after a move the point has to be measured again before the test is asked. Bound
// refusals and stops leave their outcome in the context's return code, but their results read in
// opposite directions: checkBoundRange returns 0 to refuse, startPointStop returns 1 to stop.
// Presolve settings are resolved into driver fields, which leaves the option values as they were
// set.
void measureCurrentPoint(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    const double* c = ctx->leastSquares ? nullptr : p.c;
    // A least-squares model is measured against its variable bounds alone, hence no constraint
    // values and a count of zero.
    const int m = ctx->leastSquares ? 0 : p.numCons;
    double conViol = 0.0, varViol = 0.0;
    const double infeas =
        maxInfeasibility(ctx, m, p.numVars, c, p.cLoBnds, p.cUpBnds, p.x, p.xLoBnds, p.xUpBnds, &conViol, &varViol);
    ctx->absFeasError = infeas;
    ctx->feasScale = std::max(1.0, infeas);
    // The relative tolerance grows with the violation until the absolute one caps it. With feastol
    // 1e-6 and feastolabs 1e-3, a violation of 50 gives 5e-5, while 5000 would give 5e-3 and is
    // cut to 1e-3.
    ctx->drv.feasTolEffective = std::min(ctx->opt.feastol * ctx->feasScale, ctx->opt.feastolabs);
    ctx->drv.feasible = isPointFeasible(ctx, m, p.numVars, c, p.cLoBnds, p.cUpBnds, infeas,
                                        ctx->drv.feasTolEffective, p.x, p.xLoBnds, p.xUpBnds);
    // The evaluation limit's code says whether the solve has seen a
    // feasible point.
    if (ctx->drv.feasible) ctx->drv.feasibleFound = 1;
}

SolverSpaceCounts solverSpaceCounts(const QX_context* ctx) {
    const QxPresolveFields& pre = ctx->pre;
    const double R = ctx->opt.bndrange;
    SolverSpaceCounts k{};
    k.nS = pre.numVarsSolver;
    k.mS = pre.numConsSolver;
    k.numFixed = pre.numFixedKept;
    k.numFiniteBounds = pre.numBoundsKept;
    // If either bound array is missing, numEq and numIneq both stay 0, even with mS above 0.
    if (pre.cLoBndsSolver != nullptr && pre.cUpBndsSolver != nullptr) {
        for (int32_t i = 0; i < k.mS; ++i) {
            const double lo = pre.cLoBndsSolver[i], up = pre.cUpBndsSolver[i];
            // An equality needs two finite, identical sides. With R = 1e20, the sides 3 and 3
            // count as an equality; -1e20 and 3 count as an inequality, and so does a row with no
            // finite side.
            if (lo > -R && up < R && lo == up) ++k.numEq;
            else ++k.numIneq;
        }
    }
    // Kept fixed variables use up freedom just as equalities do: 2 equalities and 2 fixed
    // variables in a problem of 3 variables give 4 > 3.
    k.overDetermined = k.numEq + k.numFixed > k.nS;
    k.hasInequalities = k.numFiniteBounds + k.numIneq > 0;
    k.boundConstrained = k.mS == 0 && (k.numFiniteBounds > 0 || k.numFixed > 0);
    return k;
}

// The quiet test comes before the counting, so a suppressed report does not pay for the scan over
// the constraints.
void printProblemClass(QX_context* ctx) {
    if (ctx->suppressReports != 0) return;
    printProblemClass(ctx, solverSpaceCounts(ctx));
}

void printProblemClass(QX_context* ctx, const SolverSpaceCounts& k) {
    if (ctx->suppressReports != 0) return;
    const QxPresolveFields& pre = ctx->pre;
    const int convexity = pre.convexModel;
    // Convexity 1 selects the convex wording and -1 the non-convex one; any other value makes no
    // claim about convexity.
    auto byConvexity = [&](const char* convex, const char* nonconvex, const char* plain) {
        logPrintf(ctx, "%s", convexity == 1 ? convex : (convexity == -1 ? nonconvex : plain));
    };
    if (pre.linearProgram) logPrintf(ctx, "The problem is identified as an LP.\n");
    if (pre.quadraticProgram)
        byConvexity("The problem is identified as a convex QP.\n", "The problem is identified as a non-convex QP.\n",
                    "The problem is identified as a QP.\n");
    if (pre.qcqp)
        byConvexity("The problem is identified as a convex QCQP.\n",
                    "The problem is identified as a non-convex QCQP.\n", "The problem is identified as a QCQP.\n");
    if (pre.mpec) logPrintf(ctx, "The problem is identified as an MPEC.\n");
    // A least-squares model counts as linear when its residuals are.
    const bool linearResiduals = ctx->leastSquares && ctx->prob.objType == 1;
    // This line is independent of the class lines above, so a QP with only bounds gets both. It
    // gives way to the unconstrained line below when presolve has set that flag.
    if (k.boundConstrained && !pre.unconstrained) {
        if (linearResiduals)
            logPrintf(ctx, "The problem is identified as bound constrained linear least-squares.\n");
        else if (ctx->leastSquares)
            logPrintf(ctx, "The problem is identified as bound constrained least-squares.\n");
        else
            logPrintf(ctx, "The problem is identified as bound constrained only.\n");
    }
    if (pre.unconstrained) {
        if (linearResiduals)
            logPrintf(ctx, "The problem is identified as unconstrained linear least-squares.\n");
        else if (ctx->leastSquares)
            logPrintf(ctx, "The problem is identified as unconstrained least-squares.\n");
        else
            logPrintf(ctx, "The problem is identified as unconstrained.\n");
    }
}

namespace {

// Returns 0 in every case so that checkBoundRange can pass the refusal straight on. A variable or
// constraint without a name is shown by letter and zero-based index, such as x[0].
int refuseBound(QX_context* ctx, int code, const char* kind, char** names, const char* letter, int index,
                const char* side, double value, const char* relation) {
    logPrintf(ctx, "ERROR: Infeasible problem specification.\n");
    if (names != nullptr && names[index] != nullptr)
        logPrintf(ctx, "       %s bound on %s %s=%e, which is %s.\n", side, kind, names[index], value, relation);
    else
        logPrintf(ctx, "       %s bound on %s %s[%d]=%e, which is %s.\n", side, kind, letter, index, value, relation);
    ctx->returnCode = code;
    return 0;
}

}  // namespace

int checkBoundRange(QX_context* ctx, const double* xLo, const double* xUp, const double* cLo, const double* cUp) {
    QxProblemData& p = ctx->prob;
    // This check gets the problem's own lower bounds, not the xLo argument, and runs before any
    // range test.
    if (checkComplementarityBounds(ctx, p.xLoBnds) == 0) {
        ctx->returnCode = QX_RC_BAD_VAR_BOUNDS;
        return 0;
    }
    const double R = ctx->opt.bndrange;
    for (int j = 0; j < p.numVars; ++j) {
        // A lower bound at +bndrange or beyond leaves no finite value to take, whereas one at
        // -bndrange merely means no bound. The upper side mirrors this. The first offending bound
        // ends the check, so at most one is reported.
        if (xLo[j] >= R)
            return refuseBound(ctx, QX_RC_BAD_VAR_BOUNDS, "variable", p.xNames, "x", j, "Lower", xLo[j],
                               ">= bndrange");
        if (xUp[j] <= -R)
            return refuseBound(ctx, QX_RC_BAD_VAR_BOUNDS, "variable", p.xNames, "x", j, "Upper", xUp[j],
                               "<= -bndrange");
    }
    const int m = ctx->leastSquares ? 0 : p.numCons;
    for (int i = 0; i < m; ++i) {
        if (cLo[i] >= R)
            return refuseBound(ctx, QX_RC_BAD_CON_BOUNDS, "constraint", p.cNames, "c", i, "Lower", cLo[i],
                               ">= bndrange");
        if (cUp[i] <= -R)
            return refuseBound(ctx, QX_RC_BAD_CON_BOUNDS, "constraint", p.cNames, "c", i, "Upper", cUp[i],
                               "<= -bndrange");
    }
    return 1;
}

// The objective target is tested before the evaluation limit, so a point that meets both ends with
// code 0. The withMessages flag affects printing only; codes and status are set either way.
int startPointStop(QX_context* ctx, bool withMessages) {
    const QxOptions& o = ctx->opt;
    const bool maximise = ctx->prob.objGoal == 1;
    const double f = ctx->prob.objValue;
    // A target whose magnitude reaches objrange switches the test off. With fstopval 10, a
    // feasible objective of 9.5 stops a minimisation but not a maximisation.
    if (ctx->drv.feasible && std::fabs(o.fstopval) < o.objrange &&
        (maximise ? f >= o.fstopval : f <= o.fstopval)) {
        ctx->drv.satisfactory = 1;
        ctx->bar.meas.fstopvalReached = 1;
        ctx->bar.meas.finalPointFeasible = 1;
        ctx->solveStatus = kSolveEnded;
        ctx->returnCode = 0;
        if (withMessages) {
            logPrintf(ctx, "EXIT: Satisfactory solution found.\n");
            if (maximise)
                logPrintf(ctx, "      The solution estimate is feasible with objective >= %e\n", o.fstopval);
            else
                logPrintf(ctx, "      The solution estimate is feasible with objective <= %e\n", o.fstopval);
        }
        return 1;
    }
    // Zero or a negative maxfevals means no limit. Evaluations already counted when the test is
    // made use up the allowance.
    if (o.maxfevals > 0 && ctx->numFCevals >= o.maxfevals) {
        ctx->solveStatus = kSolveEnded;
        if (ctx->drv.feasible) {
            ctx->returnCode = QX_RC_FEVAL_LIMIT_FEAS;
            if (withMessages) logPrintf(ctx, "EXIT: Function evaluation limit reached. Current point is feasible.\n");
        } else {
            ctx->returnCode = QX_RC_FEVAL_LIMIT_INFEAS;
            if (withMessages)
                logPrintf(ctx, "EXIT: Function evaluation limit reached. Current point is infeasible.\n");
        }
        return 1;
    }
    return 0;
}

int checkStartPointStop(QX_context* ctx) { return startPointStop(ctx, true); }

void resolvePresolveSettings(QX_context* ctx) {
    const QxOptions& o = ctx->opt;
    QxDriverFields& d = ctx->drv;
    d.presolveLevel = o.presolve_level;
    d.presolveInitpt = o.presolve_initpt;
    d.presolveopTighten = o.presolveop_tighten;
    // Levels are resolved first because the tightening choice below reads the resolved level.
    if (d.presolveLevel == kPresolveLevelAuto) d.presolveLevel = o.presolve != kOptionOff ? kPresolveLevel2 : kPresolveLevelOff;
    if (d.presolveInitpt == kPresolveInitptAuto) d.presolveInitpt = kPresolveInitptAnyShift;
    if (d.presolveopTighten == kTightenAuto) {
        // The root context is tested for null before its isMip flag is read.
        const bool mipLiftProject = o.mip_liftproject != kMipCutNone && ctx->rootContext != nullptr &&
                                    ctx->rootContext->isMip != 0 && ctx->isMipSubproblem != 0;
        // Automatic tightening needs presolve exactly on, a level above 1, an algorithm option
        // other than active-set or SQP, and no lift-and-project subproblem.
        const bool off = o.algorithm == kAlgActive || o.algorithm == kAlgSqp || o.presolve != kOptionOn || d.presolveLevel <= kPresolveLevel1 ||
                         mipLiftProject;
        d.presolveopTighten = off ? kTightenNone : kTightenVarbnd;
    }
    // Switching presolve off overrides explicit level and tightening choices too, so this has to
    // come after the AUTO handling.
    if (o.presolve == kOptionOff) {
        d.presolveLevel = kPresolveLevelOff;
        d.presolveopTighten = kTightenNone;
    }
}

}  // namespace quarix
