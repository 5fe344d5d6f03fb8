// The MA27 back end: index pairs, the analysis with its space forecast, a
// factorisation that grows its own arrays, the solve and the inertia count.
#include <algorithm>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "platform/linsys_backends.h"

namespace quarix {

namespace {


void setControls(const LinsysCall& c) {
    QxLinsysBackend* be = c.be;
    MA27ID(be->icntl, be->cntl);
    be->icntl[0] = 0;  // no kit output
    be->icntl[1] = 0;
    // The floor turns an option of 0 into kMachineEps, so the tolerance set here is always
    // positive.
    be->cntl[0] = std::max(c.ctx->opt.linsolver_pivottol, kMachineEps);
}

void allocWork(QX_context* ctx, QxLinsysBackend* be, int32_t dim, int64_t nnz) {
    allocIndexPairWork(ctx, be, dim, nnz, 3 * static_cast<int64_t>(dim), 2 * static_cast<int64_t>(dim));
}

int64_t analyse(const LinsysCall& c) {
    QxLinsysBackend* be = c.be;
    int64_t* info = c.sh->info;
    MA27AD(c.dim, c.nnz, be->rowIndex, be->colIndex, be->ifact, be->ifactLen, be->keep, be->iwork, &be->nsteps,
           be->icntl, be->cntl, info);
    // info[4] and info[5] are the forecast real and integer needs. A short array gets a quarter on
    // top: a real need of 200000 gives 250000. A failed analysis leaves both lengths alone.
    if (info[0] >= 0) growToAnalysisNeed(c.ctx, be, info[4], info[5]);
    return info[0];
}

// The negative-pivot limit is ignored, so it never stops this factorisation early.
int64_t factor(const LinsysCall& c, int64_t /*negPivotLimit*/) {
    QxLinsysBackend* be = c.be;
    // The values go in at the front of fact and are factored there, so it must hold at least nnz
    // entries.
    if (be->factLen < c.nnz) {
        be->factLen = c.nnz;
        allocDoubleArray(c.ctx, &be->fact, be->factLen);
    }
    if (c.nnz > 0) std::copy(c.values, c.values + c.nnz, be->fact);
    // The arrays and their lengths go in by address because the kit may replace them: pointers
    // taken before this call may be stale after it.
    MA27BD(c.ctx, c.dim, c.nnz, be->rowIndex, be->colIndex, &be->fact, &be->factLen, &be->ifact, &be->ifactLen,
           be->keep, be->iwork, be->nsteps, &be->maxfrt, be->icntl, be->cntl, c.sh->info);
    return c.sh->info[0];
}

void solve(const LinsysCall& c, double* rhs) {
    QxLinsysBackend* be = c.be;
    // Needs nsteps from the analysis and maxfrt from the factorisation.
    MA27CD(c.dim, be->fact, be->factLen, be->ifact, be->ifactLen, nullptr, be->maxfrt, rhs, be->iwork, be->nsteps,
           be->icntl, c.sh->info);
}

// Read this before another call overwrites info, which the user's systems share.
int64_t negatives(const LinsysCall& c) { return c.sh->info[14]; }

void singularity(const LinsysCall&, int64_t s, bool* rankDeficient, bool* pivotTrouble) {
    *rankDeficient = s == 3;
    *pivotTrouble = s == -5;
}

// Points into the live controls; setControls resets whatever was written through it.
double* pivotTolerance(QxLinsysBackend* be) { return &be->cntl[0]; }

void release(QX_context*, QxLinsysBackend* be, QxLinsysShared*) {
    if (be->keep != nullptr) ma27Release(be->keep, be->ifact, be->ifactLen);
}

}  // namespace

extern const LinsysOps kLinsysMa27Ops = [] {
    LinsysOps o = kitOps(kBackendMA27, "MA27", kBackendMA57);
    o.indexPairs = true;
    o.takesMaxitref = false;  // MA27 refines as the caller asks
    o.setControls = setControls;
    o.allocWork = allocWork;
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
