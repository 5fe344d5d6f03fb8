// The active-set work state and the linear-system record: start values,
// arrays grown to the problem of a solve, and their release (each slot
// through the null-safe typed release, so the release may run again).
#include <algorithm>

#include "activeset/as_linalg.h"
#include "activeset/as_penalty_lp.h"
#include "activeset/as_steps.h"
#include "activeset/activeset.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Prepares and tears down the storage an active-set solve works in. asInitWorkState sizes the
// iterate, row and multiplier arrays, each group guarded by its own capacity, while asInitLinsys
// picks the linear solver and clears the counters of both systems. It also stores the n that
// asMarkMissingDiagonals reads, so it has to run before that. The release functions zero the
// capacities along with the arrays, which is what makes a later initialisation or reservation
// allocate again.
template <class T>
void grow(QX_context* ctx, T** slot, int64_t count, void (*alloc)(QX_context*, T**, int64_t)) {
    // A zero count still asks for one element; asMarkMissingDiagonals relies on this when it fills
    // at least one mark.
    alloc(ctx, slot, std::max<int64_t>(count, 1));
}

}  // namespace

void asInitWorkState(QX_context* ctx, int32_t n, int32_t m, int32_t rows) {
    QxAsWorkState& w = ctx->as.work;
    w.n = n;
    w.m = m;
    w.nRows = rows;
    w.nuCap = kAsPenaltyCap;
    w.lpRadiusFactor = kAsLpRadiusFactor;
    w.penaltyDecreaseLimit = kAsPenaltyDecreaseLimit;
    w.eqpFraction = 1.0;
    w.eqpScale = 1.0;
    w.pointDefined = 1;
    w.workingSetSize = 0;
    w.lpSolvesThisIter = 0;
    w.lpRepeat = 0;
    w.qnHeld = 0;
    w.qnIter = 0;
    // A smaller problem skips this block: after n = 100, a solve with n = 60 keeps the arrays and
    // whatever values they held.
    if (n > w.nCapacity) {
        for (double** a : {&w.x, &w.xTrial, &w.g, &w.gSaved, &w.dLP, &w.dCauchy, &w.dEqp, &w.d, &w.evalX, &w.evalG,
                           &w.qnPrevX, &w.qnPrevG})
            grow(ctx, a, n, allocDoubleArray);
        grow(ctx, &w.boundFlag, n, allocIntArray);
        grow(ctx, &w.jacVarCounts, n, allocIntArray);
        w.nCapacity = n;
    }
    if (m > w.mCapacity) {
        grow(ctx, &w.conType, m, allocIntArray);
        grow(ctx, &w.firstRow, m, allocIntArray);
        w.mCapacity = m;
    }
    if (rows > w.rowCapacity) {
        for (double** a : {&w.r, &w.rTrial}) grow(ctx, a, rows, allocDoubleArray);
        for (int32_t** a : {&w.rowCon, &w.rowStatus, &w.workingRow, &w.violatedRow, &w.jacRowCounts,
                                  &w.compRowMark}) grow(ctx, a, rows, allocIntArray);
        w.rowCapacity = rows;
    }
    // Multipliers: one per row, then one per variable.
    const int64_t muLen = static_cast<int64_t>(rows) + n;
    // The sum needs its own capacity: after solves with n = 10, rows = 2 and n = 2, rows = 10, a
    // solve with 10 of each fits both single capacities but needs 20 multipliers instead of 12.
    if (muLen > w.muCapacity) {
        for (double** a : {&w.mu, &w.muSaved}) grow(ctx, a, muLen, allocDoubleArray);
        w.muCapacity = muLen;
    }
}

void asReleaseWorkState(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    asReleaseStepArrays(ctx);
    slqpReleaseLpArrays(ctx);
    for (double** a : {&w.x, &w.xTrial, &w.r, &w.rTrial, &w.g, &w.gSaved, &w.dLP, &w.dCauchy, &w.dEqp, &w.d, &w.mu,
                       &w.muSaved, &w.jValues, &w.evalX, &w.evalG, &w.evalJ, &w.qnPrevX, &w.qnPrevG, &w.qnPrevJ})
        freeDoubleArray(a);
    for (int32_t** a : {&w.conType, &w.firstRow, &w.rowCon, &w.rowStatus, &w.boundFlag, &w.workingRow,
                        &w.violatedRow, &w.jRows, &w.jVars, &w.jacVarCounts, &w.jacRowCounts, &w.compRowMark})
        freeIntArray(a);
    // Left nonzero, these would make the next asInitWorkState skip its allocations and work on
    // freed arrays.
    w.nCapacity = w.mCapacity = w.rowCapacity = 0;
    w.muCapacity = 0;
    w.jCapacity = w.evalJCapacity = 0;
    w.qnPrevJCapacity = 0;
    w.qnHeld = 0;
    w.nnzJ = 0;
}

// Reduces the option to QR, MA27, MA57 or PARDISO. The size rule applies only in the default case:
// n = 9999 gives MA27, n = 10000 gives MA57.
int32_t asLinsolverCode(int32_t linsolver, int32_t n) {
    switch (linsolver) {
        case kLinsolverQr:
        case kLinsolverMa27:
        case kLinsolverMa57:
        case kLinsolverPardiso:
            return linsolver;
        case kLinsolverInternal:
            return kLinsolverMa27;
        default:  // auto, hybrid, and MA97 and MA86 through hybrid
            return n < 10000 ? kLinsolverMa27 : kLinsolverMa57;
    }
}

void asInitLinsys(QX_context* ctx, int32_t n, bool withKkt) {
    QxAsLinsys& ls = ctx->as.linsys;
    ls.linsolver = asLinsolverCode(ctx->inUse.linsolver, n);
    ls.n = n;
    ls.mW = 0;
    ls.nnzW = 0;
    ls.delta = 0.0;
    ls.sigma = 0.0;
    for (QxAsSystem* s : {&ls.aug, &ls.kkt}) {
        s->singularCount = 0;
        s->regularize = 0;
        s->negEig = 0;
        s->factored = 0;
    }
    // With QR neither system gets controls, though the counters of both were cleared above.
    if (ls.linsolver == kLinsolverQr) return;
    asSetSystemControls(ctx, &ls.aug, false);
    if (withKkt) asSetSystemControls(ctx, &ls.kkt, true);
}

void asReserveWorkingJacobian(QX_context* ctx, int64_t nnz) {
    QxAsLinsys& ls = ctx->as.linsys;
    // The null test matters for nnz = 0 at capacity 0, where the size test alone would return
    // without any arrays.
    if (nnz <= ls.wCapacity && ls.wValues != nullptr) return;
    grow(ctx, &ls.wValues, nnz, allocDoubleArray);
    grow(ctx, &ls.wRows, nnz, allocIntArray);
    grow(ctx, &ls.wVars, nnz, allocIntArray);
    ls.wCapacity = std::max<int64_t>(nnz, 1);
}

void asMarkMissingDiagonals(QX_context* ctx) {
    QxAsLinsys& ls = ctx->as.linsys;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = ls.n;
    grow(ctx, &ls.missingDiag, n, allocIntArray);
    std::fill(ls.missingDiag, ls.missingDiag + std::max(n, 1), 1);
    // The indices are used unshifted, so they are 0-based here. With n = 3 and entries (0,0),
    // (0,1), (2,2), only variable 1 keeps its mark and the count is 1.
    for (int64_t e = 0; e < pre.solverHessNnz; ++e)
        if (pre.solverHessIndex1[e] == pre.solverHessIndex2[e]) ls.missingDiag[pre.solverHessIndex1[e]] = 0;
    ls.numMissingDiag = 0;
    for (int32_t j = 0; j < n; ++j) ls.numMissingDiag += ls.missingDiag[j];
}

void asReleaseLinsys(QX_context* ctx, bool fatalOnError) {
    QxAsLinsys& ls = ctx->as.linsys;
    asReleaseSystem(ctx, &ls.aug, &ls.shared, fatalOnError);
    asReleaseSystem(ctx, &ls.kkt, &ls.shared, fatalOnError);
    QxAsDenseQr& qr = ls.qr;
    for (double** a : {&qr.a, &qr.q, &qr.tau, &qr.work}) freeDoubleArray(a);
    freeIntArray(&qr.jpvt);
    freeIntArray(&qr.invperm);
    qr.aCapacity = 0;
    qr.qCapacity = qr.rowCapacity = qr.lwork = 0;
    qr.factors = QxDenseQRFactors{};
    freeDoubleArray(&ls.wValues);
    freeIntArray(&ls.wRows);
    freeIntArray(&ls.wVars);
    // Must drop to zero with the three arrays, as asReserveWorkingJacobian takes it as the length
    // of each.
    ls.wCapacity = 0;
    ls.nnzW = 0;
    freeIntArray(&ls.missingDiag);
    ls.numMissingDiag = 0;
    freeIntArray(&ls.reducedRow);
    ls.reducedRowsCapacity = 0;
    freeDoubleArray(&ls.cgScratch);
    ls.cgCapacity = 0;
}

}  // namespace quarix
