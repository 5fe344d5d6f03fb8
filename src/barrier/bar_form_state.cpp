// Allocation and release of the form arrays of the barrier work state: sized
// from the dimensions of one run (new arrays zero-filled, existing ones grown
// keeping their contents) and freed with the rest of the run's work.
#include <initializer_list>

#include "barrier/bar_alloc.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"

namespace quarix {

void allocFormArrays(QX_context* ctx) {
    QxBarForm& f = ctx->bar.form;
    const int64_t m = ctx->pre.numConsSolver;
    const int64_t np = f.nPrimal, nr = f.nRows, nv = f.nVars;
    // setupBarrierBounds writes the maps, bounds and bound items in full,
    // jacobianStructure the column maps of the full Jacobian: no zero fill.
    barIntsUnfilled(ctx, &f.rowUpperOnly, nr);
    barIntsUnfilled(ctx, &f.conToRow, m);
    barIntsUnfilled(ctx, &f.rowToCon, nr);
    barIntsUnfilled(ctx, &f.fixedVarIdx, f.nFixed);
    barIntsUnfilled(ctx, &f.boundVarIdx, f.nBounds);
    barIntsUnfilled(ctx, &f.boundSign, f.nBounds);
    barDoublesUnfilled(ctx, &f.barXLo, nv);
    barDoublesUnfilled(ctx, &f.barXUp, nv);
    barDoublesUnfilled(ctx, &f.rowLo, f.nCons);
    barDoublesUnfilled(ctx, &f.rowUp, f.nCons);
    barDoublesUnfilled(ctx, &f.fixedVal, f.nFixed);
    barDoublesUnfilled(ctx, &f.boundVal, f.nBounds);
    barIntsUnfilled(ctx, &f.jacRow, f.nnzJac);
    barIntsUnfilled(ctx, &f.jacCol, f.nnzJac);
    barIntsUnfilled(ctx, &f.jacColCount, np);
    barInt64sUnfilled(ctx, &f.jacColStart, np + 1);
}

void allocEqualityColumnArrays(QX_context* ctx) {
    QxBarForm& f = ctx->bar.form;
    barInts(ctx, &f.eqColCount, f.nVars);
    barInts(ctx, &f.eqColStart, static_cast<int64_t>(f.nVars) + 1);
}

void releaseFormArrays(QX_context* ctx) {
    QxBarForm& f = ctx->bar.form;
    for (int32_t** v : {&f.conBndType, &f.conFnType, &f.varHonorBnds, &f.penalisedList, &f.rowUpperOnly, &f.conToRow,
                        &f.rowToCon, &f.fixedVarIdx, &f.boundVarIdx, &f.boundSign, &f.jacRow, &f.jacCol,
                        &f.jacColCount, &f.eqColCount, &f.eqColStart})
        freeIntArray(v);
    freeInt64Array(&f.jacColStart);
    for (double** v : {&f.barXLo, &f.barXUp, &f.rowLo, &f.rowUp, &f.fixedVal, &f.boundVal}) freeDoubleArray(v);
    f.varBndType = nullptr;  // a view of the solver space's
}

}  // namespace quarix
