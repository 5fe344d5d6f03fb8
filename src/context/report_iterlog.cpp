// The iteration log of the continuous algorithms: the table header with the
// start-point line and one line per reported iteration.
#include "context/context.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "params/option_values.h"

namespace quarix {

double shownObjective(const QX_context* ctx, double objective) {
    // The objective factor follows the constraint factors in the solver-space
    // scaling array.
    if (ctx->opt.scale != kScaleNo && ctx->pre.scaleFactors != nullptr && ctx->pre.numConsSolver >= 0)
        objective /= ctx->pre.scaleFactors[ctx->pre.numConsSolver];
    if (ctx->prob.objGoal == 1) objective = -objective;
    return objective;
}

void printIterHeader(QX_context* ctx, int level, int iteration, double objective, double feasError) {
    const double shown = shownObjective(ctx, objective);
    logPrintf(ctx, "\n");
    if (level > 3) {
        logPrintf(ctx, "  Iter     fCount     Objective      FeasError   OptError    ||Step||    CGits \n");
        logPrintf(ctx, "--------  --------  --------------  ----------  ----------  ----------  -------\n");
        logPrintf(ctx, "%8d  %8d  %14.6e %11.3e\n", iteration, ctx->numFCevals, shown, feasError);
    } else {
        logPrintf(ctx, "  Iter      Objective      FeasError   OptError    ||Step||    CGits \n");
        logPrintf(ctx, "--------  --------------  ----------  ----------  ----------  -------\n");
        logPrintf(ctx, "%8d  %14.6e %11.3e\n", iteration, shown, feasError);
    }
}

void printIterLine(QX_context* ctx, int level, const unsigned* counts, unsigned cgIters, int lineKind,
                   double objective, double feasError, double optError, double stepNorm) {
    const double shown = shownObjective(ctx, objective);
    if (lineKind == kIterLineAccepted || lineKind == kIterLineTightened) {
        if (level > 3)
            logPrintf(ctx, "%8u  %8u  %14.6e %11.3e %11.3e %11.3e  %7u\n", counts[0], counts[1], shown,
                      feasError, optError, stepNorm, cgIters);
        else
            logPrintf(ctx, "%8u  %14.6e %11.3e %11.3e %11.3e  %7u\n", counts[0], shown, feasError, optError,
                      stepNorm, cgIters);
        return;
    }
    // A rejected or failed step is shown only as the last line of a solve
    // that has ended, at the level that reports every tenth iteration.
    if (level == 2 && ctx->solveStatus == kSolveEnded)
        logPrintf(ctx, "%8u  %14.6e %11.3e %11.3e %11.3e  %7u\n", counts[0], shown, feasError, optError, stepNorm,
                  cgIters);
}

}  // namespace quarix
