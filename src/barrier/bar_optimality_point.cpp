// The point the barrier returns: saved at each measurement that does not
// make things worse, restored when a refinement or a retry did.
#include "barrier/bar_optimality.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/measures.h"
#include "context/solve_status.h"
#include "presolve/presolve.h"

namespace quarix {

void saveReturnedPoint(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    // The store keeps the user's view: the point and the chosen multipliers
    // of the solver space mapped back, and the user's objective. The
    // optimality test, the only caller, copied the point to xSolver before
    // its measures, and nothing since has written either. The way back
    // undoes the in-place scaling of the way out; the point and the
    // multipliers need no copy back where they map onto themselves, nor
    // the derivatives and row values the last evaluation's map placed.
    fromSolverSpace(ctx, pre.record);
    toSolverSpaceAfterUserView(ctx, pre.record);
    saveIterate(ctx, p.x, p.lambda, ctx->leastSquares ? nullptr : p.c, nullptr, nullptr, b.it.feasError,
                b.meas.optimalityError, p.objValue);
}

void restoreReturnedPoint(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    if (ctx->isSqpSubproblem) return;
    if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "Restore Solution...\n");
    double feas = 0.0, opt = 0.0;
    restoreIterate(ctx, &feas, &opt, &p.objValue, p.x, p.lambda, ctx->leastSquares ? nullptr : p.c, nullptr, nullptr);
    // Only the point, its constraint values and multipliers come back: the
    // derivatives were not saved, so the gradient mapping is not asked for.
    const int32_t status = ctx->solveStatus;
    ctx->solveStatus = kSolveEvalValues;
    toSolverSpace(ctx, pre.record);
    ctx->solveStatus = status;
    b.it.fExt = pre.solverObj;
    b.meas.reportedObj = pre.solverObj;
    for (int32_t j = 0; j < pre.numVarsSolver; ++j) b.it.x[j] = pre.xSolver[j];
    b.it.normD = 0.0;
}

}  // namespace quarix
