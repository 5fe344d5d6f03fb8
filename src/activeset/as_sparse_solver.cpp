// The kit calls of the active-set systems: controls, analysis with MA27's
// integer-space protocol, the factorisation (MA57 grows its own space on
// the seam), the solve, and the refinement loop that both systems share.
// Both systems are instances of the platform's linear-system seam; no kit is
// named here beyond the controls the method sets itself.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "activeset/as_linalg.h"
#include "context/context.h"
#include "context/linsolver_report.h"
#include "context/reports.h"
#include "context/timers.h"
#include "kernels/kernels.h"
#include "params/option_values.h"
#include "platform/linsys_ops.h"
#include "platform/sparse_kits.h"

namespace quarix {

namespace {

// The entries are matched to LinsysTexts by position, so a null must stay in its place. The two
// tables differ only in the AUG or KKT label of the MA57 messages.
const LinsysTexts kAugTexts = {
    "MA57AD: AUG INFO[0]=%lld\n", "MA57CDa: AUG INFO[0]=%lld\n", nullptr, nullptr,
    "Error detected during PARDISO ordering: %d\n", nullptr, nullptr,
    "Error detected during PARDISO factorization: %lld\n", "Error detected during PARDISO backsolve: %d\n"};
const LinsysTexts kKktTexts = {
    "MA57AD: KKT INFO[0]=%lld\n", "MA57CDa: KKT INFO[0]=%lld\n", nullptr, nullptr,
    "Error detected during PARDISO ordering: %d\n", nullptr, nullptr,
    "Error detected during PARDISO factorization: %lld\n", "Error detected during PARDISO backsolve: %d\n"};

// Drops the line unless problem debugging is on, the output level is positive and the first debug
// log is open. The caller keeps ownership of the argument list and must end it.
void summarySink(QX_context* ctx, const char* fmt, va_list ap) {
    if (ctx->opt.debug != kDebugProblem || ctx->opt.outlev <= 0) return;
    const QxActiveSetDebugLogs* logs = ctx->as.activeSetDebugLogs;
    if (logs == nullptr || logs->files[0] == nullptr) return;
    std::vfprintf(logs->files[0], fmt, ap);
}

// Copies the pointer to the stored values and the sizes, so a call made before loadSystem would be
// stale: loading may move or resize that array. Build a new one for each kit step.
LinsysCall callOf(QX_context* ctx, QxAsSystem* sys, bool kkt) {
    LinsysCall c{};
    c.ctx = ctx;
    c.be = &sys->be;
    c.sh = &ctx->as.linsys.shared;
    c.dim = sys->dim;
    c.nnz = sys->nnz;
    c.values = sys->stored;
    c.role = LinsysRole::kAugmented;  // both systems take the AUG tests of singularity
    c.texts = kkt ? &kKktTexts : &kAugTexts;
    c.debugLine = summarySink;
    return c;
}

// The statuses that count as a shortage of work space; after an MA57 factorisation they end as out
// of memory rather than as a singular matrix.
bool spaceShort(int64_t st) { return st == -3 || st == -4 || st == 10 || st == 11; }

// The pattern and the values in the seam's row order.
void loadSystem(QX_context* ctx, QxAsSystem* sys) {
    QxLinsysBackend* be = &sys->be;
    // An empty matrix still gets arrays of length one.
    const int64_t nnz = std::max<int64_t>(sys->nnz, 1);
    if (sys->dim > sys->dimCapacity || nnz > sys->seamCapacity || be->rowStart == nullptr) {
        // Each capacity keeps its larger value, so growth in the dimension alone does not shrink
        // the room for entries, and the other way round.
        sys->dimCapacity = std::max(sys->dim, sys->dimCapacity);
        sys->seamCapacity = std::max(nnz, sys->seamCapacity);
        allocLinsysBackendArrays(ctx, be, sys->dimCapacity, sys->seamCapacity);
    }
    allocDoubleArray(ctx, &sys->stored, std::max<int64_t>(sys->capacity, nnz));
    loadLinsysPattern(ctx, be, sys->dim, sys->nnz, sys->rowIdx, sys->colIdx, nullptr, 0);
    // Number of entries already placed in each row, so that entries of one row keep the order in
    // which they were assembled.
    std::vector<int64_t> fill(static_cast<size_t>(sys->dim), 0);
    for (int64_t k = 0; k < sys->nnz; ++k) {
        const int32_t r = sys->rowIdx[k] - 1;
        // Row starts are 1-based. With starts 1 and 3, entries of rows 2, 1, 1, 2 land in slots 2,
        // 0, 1, 3.
        sys->stored[be->rowStart[r] - 1 + fill[static_cast<size_t>(r)]++] = sys->values[k];
    }
    // Must follow the loop, since it works on the values already in row order.
    finishLinsysValues(ctx, be, sys->dim, sys->stored);
}

// A kit status that is neither success, singularity nor a space shortage
// comes from input the assembly should never make: no factor exists, and a
// solve with it would hand back its right-hand side as the solution.
[[noreturn]] void failedFactorisation(QX_context* ctx, bool kkt, int64_t status) {
    // Reports first, because the fatal call does not come back; callers need no code for the
    // failed case.
    logPrintf(ctx, "ERROR: The active-set %s system could not be factored (status %lld).\n", kkt ? "KKT" : "AUG",
              static_cast<long long>(status));
    throwFatal(ctx, QX_RC_LINEAR_SOLVER_ERR);
}

}  // namespace

bool asDebugOn(const QX_context* ctx) { return ctx->opt.debug == kDebugProblem; }

void asDebugLine(QX_context* ctx, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    summarySink(ctx, fmt, ap);
    va_end(ap);
}

void asSetSystemControls(QX_context* ctx, QxAsSystem* sys, bool kkt) {
    QxAsLinsys& ls = ctx->as.linsys;
    // Arrays made for another kit have the other index form.
    if (sys->be.backendCode != 0 && sys->be.backendCode != ls.linsolver) asReleaseSystem(ctx, sys, &ls.shared, true);
    // Recorded before the call is built, so that the controls are set for the kit now chosen.
    sys->be.backendCode = ls.linsolver;
    LinsysCall c = callOf(ctx, sys, kkt);
    linsysSetControls(c);
    QxLinsysBackend& be = sys->be;
    switch (ls.linsolver) {
        case kLinsolverMa57: {
            // Pivoting as the kit sets it by default, also for LPs and QPs.
            int64_t icntl[kKitIcntlLen];
            double cntl[kKitCntlLen];
            MA57ID(icntl, cntl);
            // Only this one control is taken from the defaults that MA57ID writes into the local
            // arrays; the others stay as linsysSetControls left them.
            be.icntl[6] = icntl[6];
            break;
        }
        case kLinsolverPardiso:
            // Switched on from nine threads upward: 8 gives 0, 9 gives 1.
            be.iparm[23] = ctx->opt.linsolver_numthreads > 8 ? 1 : 0;
            // The out-of-core option reaches the KKT system only; the augmented system always gets
            // 0.
            be.iparm[59] = kkt ? ctx->opt.linsolver_ooc : 0;
            break;
        default:
            break;
    }
    // The KKT system starts from the pivot tolerance of the augmented one, including any rise made
    // by asFactorWithRetry, so the augmented controls should be set first.
    if (kkt) be.cntl[0] = ls.aug.be.cntl[0];
    sys->controlsSet = 1;
}

// True means the matrix was found singular or had pivot trouble; the factor is still marked as
// present. A failure without such a finding does not return. The order is fixed: controls, values,
// analysis, factorisation.
bool asAnalyseAndFactor(QX_context* ctx, QxAsSystem* sys, bool kkt) {
    if (!sys->controlsSet) asSetSystemControls(ctx, sys, kkt);
    loadSystem(ctx, sys);
    const LinsysOps& ops = linsysOpsOf(sys->be);
    LinsysCall c = callOf(ctx, sys, kkt);
    int64_t* info = ctx->as.linsys.shared.info;
    // Cleared before the kit runs, so an exit through a fatal error leaves no system that claims
    // to have a factor.
    sys->factored = 0;

    // Analysis; MA27 asks for more integer space by INFO(1) = -3.
    const bool timed = asDebugOn(ctx) && ctx->timers != nullptr;
    if (timed) timerStart(ctx->timers, kkt ? QX_WALL_KKT_ANALYSE : QX_WALL_AUG_ANALYSE);
    int64_t st = 0;
    for (int round = 0;; ++round) {
        st = ops.analyse != nullptr ? ops.analyse(c) : 0;
        if (!(sys->be.backendCode == kLinsolverMa27 && st == -3)) break;
        // The limit is tested before growing, so the analysis runs at most kAsSpaceRounds + 1
        // times.
        if (round == kAsSpaceRounds) reportOutOfMemory(ctx);
        // The typed allocation resizes to the count: grow only.
        const int64_t grown = std::max(info[1] + info[1] / 4, sys->be.ifactLen + 1);
        allocInt64Array(ctx, &sys->be.ifact, grown);
        sys->be.ifactLen = grown;
    }
    if (timed) {
        timerStopAccumulate(ctx->timers, kkt ? QX_WALL_KKT_ANALYSE : QX_WALL_AUG_ANALYSE);
        ++ctx->as.numAnalyze;
    }
    // Only negative statuses end the solve here; positive ones are let through to the
    // factorisation.
    if (st < 0) failedFactorisation(ctx, kkt, st);

    if (timed) timerStart(ctx->timers, kkt ? QX_WALL_KKT_FACTOR : QX_WALL_AUG_FACTOR);
    st = ops.factor != nullptr ? ops.factor(c, static_cast<int64_t>(sys->dim) + 1) : 0;
    if (timed) {
        timerStopAccumulate(ctx->timers, kkt ? QX_WALL_KKT_FACTOR : QX_WALL_AUG_FACTOR);
        ++ctx->as.numFactor;
    }
    if (sys->be.backendCode == kLinsolverMa57) {
        if (info[0] != 0) asDebugLine(ctx, kkt ? "MA57BD: KKT INFO[0]=%lld\n" : "MA57BD: AUG INFO[0]=%lld\n",
                                      static_cast<long long>(info[0]));
        // A kit that still asks for space after every round of its protocol.
        if (spaceShort(st)) reportOutOfMemory(ctx);
    }
    bool rankDeficient = false, pivotTrouble = false;
    // Singularity is judged before usability, because an unusable factor is accepted when its
    // cause is a rank or pivot problem that the caller can answer by regularising.
    if (ops.singularity != nullptr) ops.singularity(c, st, &rankDeficient, &pivotTrouble);
    const bool usable = ops.factorUsable == nullptr || ops.factorUsable(c, st);
    if (!usable && !rankDeficient && !pivotTrouble) failedFactorisation(ctx, kkt, st);
    sys->factored = 1;
    return rankDeficient || pivotTrouble;
}

// Solves in place. Without a factor the right-hand side stays as it is, apart from entries that
// are not finite.
void asKitSolve(QX_context* ctx, QxAsSystem* sys, bool kkt, double* rhs) {
    const int32_t dim = sys->dim;
    if (sys->factored && dim > 0) {
        const LinsysOps& ops = linsysOpsOf(sys->be);
        LinsysCall c = callOf(ctx, sys, kkt);
        const bool timed = asDebugOn(ctx) && ctx->timers != nullptr;
        const int slot = kkt ? QX_WALL_KKT_BACKSOLVE : QX_WALL_AUG_BACKSOLVE;
        if (timed) timerStart(ctx->timers, slot);
        if (ops.solve != nullptr) ops.solve(c, rhs);
        if (timed) timerStopAccumulate(ctx->timers, slot);
    }
    // Infinite or NaN entries become 0, so they cannot spread into the refinement or the step; a
    // zero here may therefore stand for a failed component.
    for (int32_t i = 0; i < dim; ++i)
        if (!std::isfinite(rhs[i])) rhs[i] = 0.0;
}

// The work array must hold four vectors of length dim: the right-hand side, the iterate, the best
// iterate and the product K x. With nRefine below 1 they are not touched.
void asRefinedSolve(int32_t dim, double* v, int nRefine, const AsRefineOps& ops, double* work) {
    constexpr double kRefineTol = 1e-6;
    double* b = work;
    double* x = work + dim;
    double* best = work + 2 * static_cast<int64_t>(dim);
    double* kx = work + 3 * static_cast<int64_t>(dim);
    double r0 = 1.0;
    if (nRefine >= 1) {
        double s = 0.0;
        for (int32_t i = 0; i < dim; ++i) s += v[i] * v[i];
        // The residual is relative for a large right-hand side and absolute for a small one: a
        // norm of 100 accepts residuals up to 1e-4, a norm of 0.01 up to 1e-6.
        r0 = std::max(1.0, std::sqrt(s));
        std::copy(v, v + dim, b);
    }
    double bestRho = 1e20;
    ops.solve(ops.data, v);
    if (nRefine < 1) return;
    std::copy(v, v + dim, x);
    for (int pass = 1;; ++pass) {
        // r = b - K x in v.
        ops.product(ops.data, x, kx);
        double s = 0.0;
        for (int32_t i = 0; i < dim; ++i) {
            v[i] = b[i] - kx[i];
            s += v[i] * v[i];
        }
        const double rho = std::sqrt(s) / r0;
        if (!(rho > kRefineTol)) {  // converged, or not a number
            std::copy(x, x + dim, v);
            return;
        }
        // The first iterate is kept unconditionally, so best is filled even when its residual is
        // above the starting value of bestRho.
        if (pass == 1 || rho < bestRho) {
            std::copy(x, x + dim, best);
            bestRho = rho;
        }
        // With nRefine = 2, passes 1 and 2 each add a correction and pass 3 only measures the
        // result. The best iterate is returned, not the last, since a correction can make the
        // residual larger.
        if (pass > nRefine) {
            std::copy(best, best + dim, v);
            return;
        }
        // v holds the residual at this point, so the solve turns it into the correction that is
        // added to x.
        ops.solve(ops.data, v);
        for (int32_t i = 0; i < dim; ++i) x[i] += v[i];
    }
}

// A result of 0 can also mean that there is no factor or that the kit gives no count, so it is no
// proof of a positive definite matrix. Messages use the KKT texts.
int64_t asNegativeEigenvalues(QX_context* ctx, QxAsSystem* sys) {
    const LinsysOps& ops = linsysOpsOf(sys->be);
    if (!sys->factored || ops.negativeEigenvalues == nullptr) return 0;
    return ops.negativeEigenvalues(callOf(ctx, sys, true));
}

void asFactorWithRetry(QX_context* ctx, QxAsSystem* sys, bool kkt, void (*reassemble)(QX_context*, int), int mode) {
    bool retried = false;
    for (;;) {
        const bool singular = asAnalyseAndFactor(ctx, sys, kkt);
        // At most one retry per call, and none once singularCount has reached 3. The count is not
        // reset here, so it carries over to later calls, and the last factor may still be singular
        // on return.
        if (!singular || sys->singularCount > 2 || retried) return;
        ++sys->singularCount;
        // Set only around the reassembly, which is how the callback can tell a regularised
        // assembly from a normal one.
        sys->regularize = 1;
        double* pivot = linsysOpsOf(sys->be).pivotTolerance != nullptr ? &sys->be.cntl[0] : nullptr;
        // A tolerance of zero or less is lifted to the floor and stays there for later
        // factorisations; a positive one is left alone.
        if (pivot != nullptr && *pivot <= 0.0) *pivot = kPivotTolFloor;
        asDebugLine(ctx, kkt ? "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n"
                             : "*** Singular AUG matrix: pivot = %e, regularize_aug = %d\n",
                    pivot != nullptr ? *pivot : 0.0, sys->singularCount);
        reassemble(ctx, mode);
        sys->regularize = 0;
        retried = true;
    }
}

namespace {

// Carries the system through the untyped data pointer of AsRefineOps. It lives on the stack of
// asSystemSolve, so the operations must not keep it.
struct SolveData {
    QX_context* ctx;
    QxAsSystem* sys;
    bool kkt;
};

void solveOp(void* data, double* rhs) {
    SolveData* d = static_cast<SolveData*>(data);
    asKitSolve(d->ctx, d->sys, d->kkt, rhs);
}

void productOp(void* data, const double* z, double* out) {
    const SolveData* d = static_cast<const SolveData*>(data);
    // Uses the stored values in row order, the same array that the factorisation was given, so the
    // residual is measured against the factored matrix.
    symmetricProduct(d->sys->be, d->sys->dim, d->sys->stored, z, out);
}

}  // namespace

void asSystemSolve(QX_context* ctx, QxAsSystem* sys, bool kkt, double* v, int nRefine) {
    const int32_t dim = sys->dim;
    if (dim <= 0) return;
    if (nRefine >= 1 && dim > sys->refineCapacity) {
        // Four vectors, as asRefinedSolve divides the array. It is grown only when refinement is
        // asked for and the dimension exceeds what was held before.
        allocDoubleArray(ctx, &sys->refineWork, 4 * static_cast<int64_t>(dim));
        sys->refineCapacity = dim;
    }
    SolveData data{ctx, sys, kkt};
    const AsRefineOps ops{&data, solveOp, productOp};
    asRefinedSolve(dim, v, nRefine, ops, sys->refineWork);
}

void asReleaseSystem(QX_context* ctx, QxAsSystem* sys, QxLinsysShared* sh, bool fatalOnError) {
    QxLinsysBackend* be = &sys->be;
    if (be->pardisoNeedsRelease) {
        // Phase -1 once; the seam's release then finds nothing to release.
        be->phase = -1;
        int64_t err = 0;
        PARDISO_64(be->pt, &sh->maxfct, &sh->mnum, &sh->mtype, &be->phase, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &sh->nrhs, be->iparm, &sh->msglvl, nullptr, nullptr, &err);
        // Cleared before the error is looked at, so a second release does not repeat the call
        // after a failure.
        be->pardisoNeedsRelease = 0;
        if (err != 0) {
            linsysDebugLog(ctx, "Error detected during PARDISO call to free memory: %d\n", static_cast<int>(err));
            if (fatalOnError) checkPardisoError(ctx, static_cast<int>(err));
            // Outside a solve nothing can unwind: report it and go on releasing.
            logPrintf(ctx, "WARNING: PARDISO could not release its memory (error %d).\n", static_cast<int>(err));
        }
    }
    freeLinsysBackendArrays(ctx, be, sh);
    sys->be.backendCode = 0;
    // Makes the next asAnalyseAndFactor set the controls again, just as the zero capacities below
    // make loadSystem allocate the kit arrays anew.
    sys->controlsSet = 0;
    sys->factored = 0;
    sys->dimCapacity = 0;
    sys->seamCapacity = 0;
    freeIntArray(&sys->rowIdx);
    freeIntArray(&sys->colIdx);
    freeDoubleArray(&sys->values);
    freeDoubleArray(&sys->stored);
    freeDoubleArray(&sys->refineWork);
    sys->capacity = 0;
    sys->refineCapacity = 0;
}

}  // namespace quarix
