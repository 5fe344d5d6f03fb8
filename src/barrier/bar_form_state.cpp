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
    barInts(ctx, &f.rowUpperOnly, nr);
    barInts(ctx, &f.conToRow, m);
    barInts(ctx, &f.rowToCon, nr);
    barInts(ctx, &f.fixedVarIdx, f.nFixed);
    barInts(ctx, &f.boundVarIdx, f.nBounds);
    barInts(ctx, &f.boundSign, f.nBounds);
    barDoubles(ctx, &f.barXLo, nv);
    barDoubles(ctx, &f.barXUp, nv);
    barDoubles(ctx, &f.rowLo, f.nCons);
    barDoubles(ctx, &f.rowUp, f.nCons);
    barDoubles(ctx, &f.fixedVal, f.nFixed);
    barDoubles(ctx, &f.boundVal, f.nBounds);
    // The column maps of the full Jacobian.
    barInts(ctx, &f.jacRow, f.nnzJac);
    barInts(ctx, &f.jacCol, f.nnzJac);
    barInts(ctx, &f.jacColCount, np);
    allocInt64Array(ctx, &f.jacColStart, np + 1);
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
