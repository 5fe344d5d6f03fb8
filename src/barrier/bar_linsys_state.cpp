// Allocation and release of the linear-system arrays of the barrier work state: sized
// from the dimensions of one run (new arrays zero-filled, existing ones grown
// keeping their contents) and freed with the rest of the run's work.
// The record's values at the start of a run come from its init function.
#include <initializer_list>

#include "barrier/bar_alloc.h"
#include "barrier/bar_linsys_layout.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

void allocLinsysWorkArrays(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxBarLinearSystems& ls = b.lsys;
    const int64_t nr = b.form.nRows;
    if (b.form.nSlacks + b.cone.coneDim > 0) {
        barDoubles(ctx, &ls.multTimesSlack, nr);
        barDoubles(ctx, &ls.slackOverMult, nr);
    }
}

void releaseLinsysArrays(QX_context* ctx) {
    QxBarLinearSystems& ls = ctx->bar.lsys;
    freeDoubleArray(&ls.multTimesSlack);
    freeDoubleArray(&ls.slackOverMult);
    freeDoubleArray(&ls.kktRhsSlacks);
    freeDoubleArray(&ls.kktSpread);
    ls.kktRhsSlacksLength = ls.kktSpreadLength = 0;
    freeLinsysVariantArrays(ctx);
}

void allocLinearSystem(QX_context* ctx, QxLinearSystem* sys, int32_t dim, int64_t nnz) {
    const QxBarForm& f = ctx->bar.form;
    sys->dim = dim;
    sys->nnz = nnz;
    // New storage: the slots, if any, belong to the old one.
    sys->fillSlotState = kFillSlotsNone;
    allocLinsysBackendArrays(ctx, &sys->be, dim, nnz);
    // Each value assembly writes every stored value (the fill walks the
    // entries its pattern walked) before a factorisation or a product reads
    // them: a fresh array needs no zero fill.
    barDoublesUnfilled(ctx, &sys->values, nnz);
    // The eliminated rows' weights are written by each value fill (form
    // bounds folds every bound row, form ineqs writes every eliminated row,
    // the only ones read) and their right-hand sides by the condensation of
    // each right-hand side, before a solve's expansion reads them: no zero
    // fill for a fresh array either.
    if (sys->form == kFormBounds || sys->form == kFormIneqs) {
        const int32_t len = sys->form == kFormBounds ? f.nBounds : f.nRows - f.nEq;
        barDoublesUnfilled(ctx, &sys->elimDiag, len);
        barDoublesUnfilled(ctx, &sys->elimRhs, len);
    }
}

void releaseLinearSystem(QX_context* ctx, QxLinearSystem* sys) {
    freeLinsysBackendArrays(ctx, &sys->be, &ctx->bar.lsys.linsys);
    freeInt64Array(&sys->diagPos);
    freeIntArray(&sys->foldDiagVars);
    sys->foldDiagCount = sys->foldDiagValid = 0;
    freeIntArray(&sys->explicitDiagRows);
    sys->explicitDiagCount = sys->explicitDiagValid = 0;
    freeInt64Array(&sys->fillSlot);
    sys->fillSlotState = kFillSlotsNone;
    freeDoubleArray(&sys->values);
    freeDoubleArray(&sys->elimDiag);
    freeDoubleArray(&sys->elimRhs);
}

void requireAnalysis(QxLinearSystem* sys) {
    sys->needsAnalysis = 1;
    sys->factorValid = 0;
    sys->inaccurate = 0;
}

void initLinsysState(QX_context* ctx) {
    QxBarLinearSystems& ls = ctx->bar.lsys;
    ls.pivotFloor = 1e-14;
    // The augmented system needs its analysis unless it has no storage of
    // its own.
    ls.aug.needsAnalysis = (ctx->inUse.linsolver != kLinsolverQr && ls.augInKkt == 0) ? 1 : 0;
    ls.kkt.pertH = 0.0;
}

}  // namespace quarix
