// The MA97 back end: column pointers, its own ordering, the factorisation,
// the solve and the inertia count.
#include "context/context.h"
#include "platform/linsys_backends.h"

namespace quarix {

namespace {

void setControls(const LinsysCall& c) {
    QxLinsysBackend* be = c.be;
    ma97_default_control_d(&be->ma97Control);
    be->ma97Control.f_arrays = 1;
    be->ma97Control.u = c.ctx->opt.linsolver_pivottol;
    be->ma97Control.ordering = 5;
    be->ma97Control.print_level = -1;
    be->ma97Control.solve_blas3 = 1;
}

int64_t analyse(const LinsysCall& c) {
    QxLinsysBackend* be = c.be;
    ma97_analyse_d(0, c.dim, be->ptr, be->colIndex, c.values, &be->akeep, &be->ma97Control, &be->ma97Info,
                   be->order);
    // Set even when the flag is negative: it records that the analysis ran, not that it succeeded,
    // which only the returned status tells.
    be->hslAnalysed = 1;
    if (be->ma97Info.flag < 0) linsysDebugLog(c.ctx, "Failure during analyse with info.flag = %i\n", be->ma97Info.flag);
    return be->ma97Info.flag;
}

// Reads the symbolic data in akeep and puts the numerical factor in fkeep, so one analysis can
// serve several factorisations of new values on the same pattern.
int64_t factor(const LinsysCall& c, int64_t /*negPivotLimit*/) {
    QxLinsysBackend* be = c.be;
    ma97_factor_d(4, be->ptr, be->colIndex, c.values, &be->akeep, &be->fkeep, &be->ma97Control, &be->ma97Info,
                  nullptr);
    reportHslFactorFlag(c.ctx, kBackendMA97, be->ma97Info.flag);
    return be->ma97Info.flag;
}

// Needs akeep and fkeep together, so a factorisation must come first. The solution overwrites rhs.
void solve(const LinsysCall& c, double* rhs) {
    QxLinsysBackend* be = c.be;
    ma97_solve_d(0, 1, rhs, c.dim, &be->akeep, &be->fkeep, &be->ma97Control, &be->ma97Info);
    if (be->ma97Info.flag < 0) linsysDebugLog(c.ctx, "Failure during solve with info.flag = %i\n", be->ma97Info.flag);
}

// Analyse, factor and solve share ma97Info, so this count belongs to a factorisation only once
// factor has run.
int64_t negatives(const LinsysCall& c) { return c.be->ma97Info.num_neg; }

void singularity(const LinsysCall& c, int64_t s, bool* rankDeficient, bool* pivotTrouble) {
    hslSingularity(c.be->ma97Info.matrix_rank, c.dim, s, 6, 7, rankDeficient, pivotTrouble);
}

double* pivotTolerance(QxLinsysBackend* be) { return &be->ma97Control.u; }

void release(QX_context*, QxLinsysBackend* be, QxLinsysShared*) {
    // One half can exist alone, such as akeep after an analysis with no factorisation, so either
    // pointer is enough to finalise.
    if (be->akeep != nullptr || be->fkeep != nullptr) ma97_finalise_d(&be->akeep, &be->fkeep);
}

}  // namespace

// A const at namespace scope is local to its file by default; extern lets the registry refer to
// this row.
extern const LinsysOps kLinsysMa97Ops = [] {
    LinsysOps o = kitOps(kBackendMA97, "MA97", kBackendPardiso);
    // Asks for ptr and order, which analyse hands to the kit.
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
