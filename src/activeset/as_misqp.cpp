// The incumbent of the mixed-integer SQP mode: the best feasible point seen
// (user space, with its solver-space copy for restarts), which the mode
// publishes in the context's mixed-integer result fields; its log line; and
// the rescale of a dense quasi-Newton matrix that its termination rules use.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "activeset/activeset.h"
#include "activeset/as_misqp.h"
#include "activeset/as_main.h"
#include "context/context.h"
#include "context/measures.h"
#include "context/solve_status.h"
#include "eval/eval.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// Keeps the best feasible point found so far in ctx->as.misqp and mirrors it into ctx->mip. The
// best objective doubles as the marker for having no incumbent: it holds the worst finite value
// for the goal until a point is accepted, and the comparisons below rest on that. misqpInit has to
// run first, since it sizes the arrays that misqpUpdateIncumbent copies into. The print and
// scaling routines at the end leave the incumbent as it is.
bool maximising(const QX_context* ctx) { return ctx->prob.objGoal == QX_OBJGOAL_MAXIMIZE; }

double worstObjective(const QX_context* ctx) { return maximising(ctx) ? -DBL_MAX : DBL_MAX; }

// The old contents are lost. A count of zero still allocates one element.
void grow(QX_context* ctx, double** slot, int32_t count) {
    freeDoubleArray(slot);
    allocDoubleArray(ctx, slot, std::max(count, 1));
}

// The incumbent fields follow the best point once it is finite.
void publish(QX_context* ctx) {
    const QxAsMisqpState& s = ctx->as.misqp;
    // Without an incumbent the result fields keep what they hold; misqpInit has already cleared
    // the found flag.
    if (!misqpHaveIncumbent(ctx)) return;
    QxMinlpFields& mip = ctx->mip;
    mip.mipIncumbentFound = 1;
    mip.mipIncumbentObj = s.bestObjective;
    if (mip.mipIncumbentX != nullptr) std::copy(s.bestX, s.bestX + s.userN, mip.mipIncumbentX);
}

}  // namespace

bool misqpHaveIncumbent(const QX_context* ctx) {
    const double b = ctx->as.misqp.bestObjective;
    return maximising(ctx) ? b > -DBL_MAX : b < DBL_MAX;
}

// While no incumbent exists this compares with the marker value, so callers test
// misqpHaveIncumbent first. With best 10 and fu 12 it gives 2 when minimising and -2 when
// maximising.
double misqpExcess(const QX_context* ctx, double fu) {
    const double b = ctx->as.misqp.bestObjective;
    return maximising(ctx) ? b - fu : fu - b;
}

void misqpInit(QX_context* ctx, double startInfeasibility) {
    QxAsMisqpState& s = ctx->as.misqp;
    const QxProblemData& p = ctx->prob;
    const QxAsWorkState& w = ctx->as.work;
    s.userN = p.numVars;
    s.userM = p.numCons;
    s.solverN = w.n;
    grow(ctx, &s.bestX, s.userN);
    grow(ctx, &s.bestC, s.userM);
    grow(ctx, &s.bestXSolver, s.solverN);
    s.worse = s.rescaleCount = s.rescaled = s.resetCount = s.radiusReset = s.jumpToTrial = 0;
    s.resetReference = worstObjective(ctx);
    // The start point is stored even if it is infeasible; the marker objective set below keeps it
    // from counting as an incumbent.
    std::copy(p.x, p.x + s.userN, s.bestX);
    if (p.c != nullptr && !ctx->leastSquares) std::copy(p.c, p.c + s.userM, s.bestC);
    std::copy(w.x, w.x + s.solverN, s.bestXSolver);
    ctx->mip.mipIncumbentFound = 0;
    s.bestObjective = worstObjective(ctx);
    const QxPresolveFields& pre = ctx->pre;
    // With apply 0 the projection only reports whether w.x would have to move, and leaves it
    // unchanged.
    const bool integral =
        misqpProjectRoundIntegers(ctx, 0, w.n, pre.solverVarTypes, pre.xLoBndsSolver, pre.xUpBndsSolver, w.x) == 0;
    if (startInfeasibility <= ctx->opt.feastol && modelPairViolation(ctx, p.x) <= ctx->opt.feastol && integral) {
        s.bestObjective = p.objValue;
        // The restore at the end reads the saved iterate: it must hold the
        // incumbent from the start.
        slqpSaveBestPoint(ctx);
        publish(ctx);
    }
}

void misqpRelease(QX_context* ctx) {
    QxAsMisqpState& s = ctx->as.misqp;
    for (double** v : {&s.bestX, &s.bestC, &s.bestXSolver}) freeDoubleArray(v);
    s.userN = s.userM = s.solverN = 0;
}

void misqpUpdateIncumbent(QX_context* ctx, const double* x, const double* c, double objective) {
    QxAsMisqpState& s = ctx->as.misqp;
    const QxProblemData& p = ctx->prob;
    const QxAsLoopState& L = ctx->as.loop;
    const QxOptions& o = ctx->opt;
    // The tighter of the scaled relative and the absolute tolerance: feasScale 100, feastol 1e-6
    // and feastolabs 1e-3 give 1e-4.
    const double tau = std::min(L.feasScale * o.feastol, o.feastolabs);
    const double* cv = ctx->leastSquares ? nullptr : c;
    double conViol = 0.0, varViol = 0.0;
    const double viol =
        maxInfeasibility(ctx, p.numCons, p.numVars, cv, p.cLoBnds, p.cUpBnds, x, p.xLoBnds, p.xUpBnds, &conViol, &varViol);
    // With per-item tolerances the feasibility test weighs the pairs itself;
    // otherwise it reads only the violation, which leaves them out.
    const bool feasible =
        isPointFeasible(ctx, p.numCons, p.numVars, cv, p.cLoBnds, p.cUpBnds, viol, tau, x, p.xLoBnds, p.xUpBnds) != 0 &&
        (p.xFeasTolsGiven || modelPairViolation(ctx, x) <= tau);
    // Strict, so a later point with an equal objective does not replace the earlier one.
    const bool better = maximising(ctx) ? objective > s.bestObjective : objective < s.bestObjective;
    if (feasible && better) {
        s.bestObjective = objective;
        std::copy(x, x + s.userN, s.bestX);
        if (cv != nullptr) std::copy(cv, cv + s.userM, s.bestC);
        // The solver-space copy comes from the current iterate, not from x, so the caller must
        // offer the user-space image of w.x.
        std::copy(ctx->as.work.x, ctx->as.work.x + s.solverN, s.bestXSolver);
        saveIterate(ctx, x, p.lambda, cv, p.objGradValues, ctx->leastSquares ? nullptr : p.jacValues, viol, L.optError,
                    objective);
    }
    // Runs even when the offered point was rejected, which refreshes the result fields from the
    // stored best point.
    publish(ctx);
}

double misqpIntegerStepNorm(QX_context* ctx, const double* v) {
    const int32_t n = ctx->as.work.n;
    const int32_t* types = ctx->pre.solverVarTypes;
    double m = 0.0;
    if (types == nullptr) return 0.0;
    for (int32_t i = 0; i < n; ++i)
        if (types[i] == QX_VARTYPE_INTEGER || types[i] == QX_VARTYPE_BINARY) m = std::max(m, std::fabs(v[i]));
    return m;
}

void misqpPrintIterLine(QX_context* ctx) {
    const QxOptions& o = ctx->opt;
    const QxAsWorkState& w = ctx->as.work;
    const QxAsLoopState& L = ctx->as.loop;
    if (o.mip_outlevel == 0 || !w.stepAccepted) return;
    // An interval below 1 prints every line rather than dividing by zero.
    const int32_t every = std::max(o.mip_outinterval, 1);
    // Between multiples of the interval a line still appears for a feasible iterate or at the end
    // of the solve.
    if (ctx->numIters % every != 0 && !w.feasible && ctx->solveStatus != kSolveEnded) return;
    char line[160];
    int k = std::snprintf(line, sizeof line, "%8u  %8u  %10.2e  %9.2e", static_cast<unsigned>(ctx->numIters),
                          static_cast<unsigned>(ctx->numFCevals), L.objUser, L.feasError);
    // Both branches fill twelve columns, so the step norms stay aligned.
    if (misqpHaveIncumbent(ctx))
        k += std::snprintf(line + k, sizeof line - k, "  %10.2e", ctx->as.misqp.bestObjective);
    else
        k += std::snprintf(line + k, sizeof line - k, "%12s", "");
    // At iteration 0 no step has been taken, so there are no norms to show.
    if (ctx->numIters > 0)
        std::snprintf(line + k, sizeof line - k, " %9.1e %9.1e\n", w.dNorm2, w.dIntNormInf);
    else
        std::snprintf(line + k, sizeof line - k, "\n");
    logPrintf(ctx, "%s", line);
}

int slqpScaleQuasiNewton(QX_context* ctx, int32_t n, double* matrix, double target) {
    const int32_t hessopt = ctx->inUse.hessopt;
    if ((hessopt != kHessBfgs && hessopt != kHessSr1) || matrix == nullptr || n < 1) return 0;
    // Entries of one packed triangle, 6 for n = 3; the cast keeps the product in 64 bits.
    const int64_t count = static_cast<int64_t>(n) * (n + 1) / 2;
    double b = 0.0;
    for (int64_t k = 0; k < count; ++k) b = std::max(b, std::fabs(matrix[k]));
    const double t = target / n;
    // Only ever shrinks the matrix. With n = 4 and target 2, t is 0.5: a largest entry of 10
    // scales everything by 0.05, one of 0.3 changes nothing. The negated test also returns 0 for a
    // NaN target.
    if (!(b > t && t > 1e-8)) return 0;
    for (int64_t k = 0; k < count; ++k) matrix[k] *= t / b;
    return 1;
}

}  // namespace quarix
