// The MA86 back end: column pointers, the MC68 ordering, the factorisation,
// the solve and the inertia count.
#include "context/context.h"
#include "platform/linsys_backends.h"

namespace quarix {

namespace {

// The default calls fill the whole control records, so the settings have to follow them. Running
// this again puts the pivot tolerance back to the option's value.
void setControls(const LinsysCall& c) {
    QxLinsysBackend* be = c.be;
    ma86_default_control_d(&be->ma86Control);
    be->ma86Control.f_arrays = 1;
    be->ma86Control.diagnostics_level = -1;
    be->ma86Control.u = c.ctx->opt.linsolver_pivottol;
    mc68_default_control_i(&be->mc68Control);
    // Input and output both count from 1, in step with f_arrays above, because the order MC68
    // writes goes straight on to MA86.
    be->mc68Control.f_array_in = 1;
    be->mc68Control.f_array_out = 1;
    be->mc68Ordering = 3;
}

// MC68 derives be->order from the pattern alone, then MA86 builds its symbolic data in ma86Keep.
// Factor and solve read the same order again, so it must stay unchanged between these calls.
int64_t analyse(const LinsysCall& c) {
    QxLinsysBackend* be = c.be;
    mc68_order_i(be->mc68Ordering, c.dim, be->ptr, be->colIndex, be->order, &be->mc68Control, &be->mc68Info);
    if (be->mc68Info.flag < 0)
        linsysDebugLog(c.ctx, "Failure during ordering with info.flag = %i\n", be->mc68Info.flag);
    ma86_analyse_d(c.dim, be->ptr, be->colIndex, be->order, &be->ma86Keep, &be->ma86Control, &be->ma86Info);
    be->hslAnalysed = 1;
    if (be->ma86Info.flag < 0) linsysDebugLog(c.ctx, "Failure during analyse with info.flag = %i\n", be->ma86Info.flag);
    return be->ma86Info.flag;
}

// The limit is ignored, so the kit is not told to stop early at a number of negative pivots.
int64_t factor(const LinsysCall& c, int64_t /*negPivotLimit*/) {
    QxLinsysBackend* be = c.be;
    ma86_factor_d(c.dim, be->ptr, be->colIndex, c.values, be->order, &be->ma86Keep, &be->ma86Control, &be->ma86Info,
                  nullptr);
    reportHslFactorFlag(c.ctx, kBackendMA86, be->ma86Info.flag);
    return be->ma86Info.flag;
}

void solve(const LinsysCall& c, double* rhs) {
    QxLinsysBackend* be = c.be;
    ma86_solve_d(0, 1, c.dim, rhs, be->order, &be->ma86Keep, &be->ma86Control, &be->ma86Info, nullptr);
    if (be->ma86Info.flag < 0) linsysDebugLog(c.ctx, "Failure during solve with info.flag = %i\n", be->ma86Info.flag);
}

int64_t negatives(const LinsysCall& c) { return c.be->ma86Info.num_neg; }

void singularity(const LinsysCall& c, int64_t s, bool* rankDeficient, bool* pivotTrouble) {
    hslSingularity(c.be->ma86Info.matrix_rank, c.dim, s, 2, 3, rankDeficient, pivotTrouble);
}

// Points into the live control record, so a value written here reaches the next factorisation
// without another setControls.
double* pivotTolerance(QxLinsysBackend* be) { return &be->ma86Control.u; }

void release(QX_context*, QxLinsysBackend* be, QxLinsysShared*) {
    // The registry releases every back end on a record whatever its code, so a record that never
    // ran MA86 arrives here with a null keep.
    if (be->ma86Keep != nullptr) ma86_finalise_d(&be->ma86Keep, &be->ma86Control);
}

}  // namespace

extern const LinsysOps kLinsysMa86Ops = [] {
    LinsysOps o = kitOps(kBackendMA86, "MA86", kBackendPardiso);
    o.columnPointers = true;
    o.takesIneqsForm = false;
    o.setControls = setControls;
    o.analyse = analyse;
    o.factor = factor;
    o.solve = solve;
    o.negativeEigenvalues = negatives;
    o.singularity = singularity;
    o.pivotTolerance = pivotTolerance;
    o.release = release;
    return o;
}();

}  // namespace quarix
