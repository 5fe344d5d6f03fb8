// Allocation and release of the direct-step arrays of the barrier work state: sized
// from the dimensions of one run (new arrays zero-filled, existing ones grown
// keeping their contents) and freed with the rest of the run's work.
// The record's values at the start of a run come from its init function.
#include <algorithm>
#include <initializer_list>

#include "barrier/bar_alloc.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

void allocDirectArrays(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxBarDirect& dr = b.direct;
    const int64_t np = b.form.nPrimal, nr = b.form.nRows;
    // Multiplier estimates.
    barDoubles(ctx, &dr.lambdaPos, nr);
    // Each estimate zeroes lambdaWork before its solve reads it.
    barDoublesUnfilled(ctx, &dr.lambdaWork, nr);
    if (ctx->inUse.algorithm == kAlgDirect) {
        // The predictor copy and the combination are written in full right
        // before each use; the corrector is a solve's output and keeps its fill.
        for (int k : {0, 2}) {
            barDoublesUnfilled(ctx, &dr.directPrimal[k], np);
            barDoublesUnfilled(ctx, &dr.directRows[k], nr);
        }
        barDoubles(ctx, &dr.directPrimal[1], np);
        barDoubles(ctx, &dr.directRows[1], nr);
    }

    // Set in full right here: a new slot needs no zero fill first.
    barDoublesUnfilled(ctx, &dr.slackStepFraction, b.form.nSlacks);
    std::fill(dr.slackStepFraction, dr.slackStepFraction + barSlotSize(b.form.nSlacks), 1.0);
}

void releaseDirectArrays(QX_context* ctx) {
    QxBarDirect& dr = ctx->bar.direct;
    freeDoubleArray(&dr.lambdaPos);
    freeDoubleArray(&dr.lambdaWork);
    for (double*& v : dr.directPrimal) freeDoubleArray(&v);
    for (double*& v : dr.directRows) freeDoubleArray(&v);
    freeDoubleArray(&dr.slackStepFraction);
    freeDoubleArray(&dr.solveRhs);
    for (double*& v : dr.solveWork) freeDoubleArray(&v);
    dr.solveWorkLength = 0;
}

double* directSolveRhs(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxBarDirect& dr = b.direct;
    // The solution lives in the right-hand side's buffer, in the KKT order.
    // Every caller writes the right-hand side's nPrimal + nRows entries
    // before its solve, and the solve writes each work vector's entries
    // (and the condensed entries past the right-hand side) before it reads
    // them: no zero fill.
    const int64_t n = barSlotSize(std::max<int64_t>(b.lsys.kkt.dim, int64_t{b.form.nPrimal} + b.form.nRows));
    if (dr.solveWorkLength < n) {
        barDoublesUnfilled(ctx, &dr.solveRhs, n);
        for (double*& v : dr.solveWork) barDoublesUnfilled(ctx, &v, n);
        dr.solveWorkLength = n;
    }
    return dr.solveRhs;
}

void initDirectState(QX_context* ctx, bool firstRun) {
    QxBarDirect& dr = ctx->bar.direct;
    dr.directCount = 0;
    dr.directRetry = dr.correctorFlag = 0;
    dr.pertHPrev = 0.0;
    if (firstRun) {
        dr.dampingCount = 5;
        dr.extraFactorizations = 0;  // the profile's Hessian perturbations of the solve
    }
}

}  // namespace quarix
