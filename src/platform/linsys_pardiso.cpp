// The PARDISO back end: 64-bit rows sorted by column, the controls of the
// real symmetric indefinite type, the ordering with a sequential retry, the
// factorisation (or the inexact factor-and-solve), the perturbation of
// small pivots and the inertia count.
#include <cmath>
#include <cstring>
#include <vector>

#include "context/context.h"
#include "context/linsolver_report.h"
#include "platform/linsys_backends.h"

namespace quarix {

namespace {

bool threaded(const QX_context* ctx) {
    const int32_t t = ctx->opt.linsolver_numthreads;
    return t > 1 || (t == 0 && ctx->numThreadsInUse > 1);
}

bool inexact(const QX_context* ctx) { return ctx->opt.linsolver_inexact == kOptionOn; }
// The inexact mode is the barrier's; an inertia test always factors.
bool inexactFor(const LinsysCall& c) { return c.role != LinsysRole::kInertia && inexact(c.ctx); }

void call(const LinsysCall& c, int64_t phase, double* b, double* x, int64_t* error) {
    QxLinsysBackend* be = c.be;
    QxLinsysShared* sh = c.sh;
    const int64_t n = c.dim;
    be->phase = phase;
    PARDISO_64(be->pt, &sh->maxfct, &sh->mnum, &sh->mtype, &be->phase, &n, c.values, be->rowStart,
               be->colIndex64, nullptr, &sh->nrhs, be->iparm, &sh->msglvl, b, x, error);
}

void releaseHandle(QX_context* ctx, QxLinsysBackend* be, QxLinsysShared* sh, bool reportError) {
    be->phase = -1;
    if (!be->pardisoNeedsRelease) return;
    int64_t err = 0;
    PARDISO_64(be->pt, &sh->maxfct, &sh->mnum, &sh->mtype, &be->phase, nullptr, nullptr, nullptr, nullptr,
               nullptr, &sh->nrhs, be->iparm, &sh->msglvl, nullptr, nullptr, &err);
    be->pardisoNeedsRelease = 0;
    if (reportError && err != 0) checkPardisoError(ctx, static_cast<int>(err));
}

void setControls(const LinsysCall& c) {
    QX_context* ctx = c.ctx;
    QxLinsysBackend* be = c.be;
    QxLinsysShared* sh = c.sh;
    sh->mtype = -2;  // real symmetric indefinite
    sh->maxfct = 1;
    sh->mnum = 1;
    sh->nrhs = 1;
    sh->msglvl = 0;
    sh->error = 0;
    // A handle that still holds a factor is released rather than dropped.
    releaseHandle(ctx, be, sh, false);
    std::memset(be->pt, 0, sizeof be->pt);
    be->pardisoNeedsRelease = 1;
    std::memset(be->iparm, 0, sizeof be->iparm);
    be->iparm[0] = 1;  // values supplied
    be->iparm[1] = threaded(ctx) ? 2 : 0;
    be->iparm[9] = c.role == LinsysRole::kKkt ? 8 : 12;
    be->iparm[10] = 0;
    be->iparm[12] = 1;
    be->iparm[18] = 0;
    be->iparm[20] = 3;
    be->iparm[24] = 1;
    if (c.role == LinsysRole::kInertia) be->iparm[23] = ctx->opt.linsolver_numthreads > 8 ? 1 : 0;
    if (inexactFor(c)) {
        be->iparm[3] = pardisoInexactIparm3(ctx->opt.linsolver_inexacttol);
        be->iparm[33] = 1;
    }
    be->iparm[59] = ctx->opt.linsolver_ooc;
    be->phase = 11;
    be->pardisoError = 0;
}

// The inertia test reports a failed ordering or factorisation itself.
bool fatalErrors(const LinsysCall& c) { return c.role != LinsysRole::kInertia; }

int64_t analyse(const LinsysCall& c) {
    QxLinsysBackend* be = c.be;
    QxLinsysShared* sh = c.sh;
    call(c, 11, nullptr, nullptr, &sh->error);
    if (sh->error == kPardisoErrOrdering && be->iparm[1] == 2) {
        // The threaded ordering failed: once more with the sequential one.
        be->iparm[1] = 0;
        call(c, 11, nullptr, nullptr, &sh->error);
    }
    be->pardisoError = sh->error;
    if (sh->error != 0 && fatalErrors(c)) {
        linsysDebugLog(c.ctx, c.texts != nullptr ? c.texts->pardisoOrdering : nullptr, static_cast<int>(sh->error));
        checkPardisoError(c.ctx, static_cast<int>(sh->error));
    }
    return sh->error;
}

int64_t factor(const LinsysCall& c, int64_t /*negPivotLimit*/) {
    QxLinsysBackend* be = c.be;
    QxLinsysShared* sh = c.sh;
    if (inexactFor(c)) return 0;  // the solve factors
    call(c, 22, nullptr, nullptr, &sh->error);
    be->pardisoError = sh->error;
    if (sh->error != 0 && fatalErrors(c)) {
        if (c.texts != nullptr) {
            if (be->iparm[29] > 0) linsysLine(c, c.texts->pardisoZeroPivots, (long long)be->iparm[29]);
            if (be->iparm[13] > 0) linsysLine(c, c.texts->pardisoPerturbed, (long long)be->iparm[13]);
            linsysLine(c, c.texts->pardisoFactorError, (long long)sh->error);
        }
        checkPardisoError(c.ctx, static_cast<int>(sh->error));
    }
    return sh->error;
}

void solve(const LinsysCall& c, double* rhs) {
    QxLinsysBackend* be = c.be;
    QxLinsysShared* sh = c.sh;
    std::vector<double> x(static_cast<size_t>(c.dim));
    be->iparm[5] = 1;  // the solution overwrites b
    const bool inexactSolve = inexact(c.ctx);
    be->iparm[7] = inexactSolve ? 0 : 2;
    call(c, inexactSolve ? 23 : 33, rhs, x.data(), &sh->error);
    if (sh->error != 0) {
        linsysDebugLog(c.ctx, c.texts != nullptr ? c.texts->pardisoBacksolve : nullptr, static_cast<int>(sh->error),
                       static_cast<int>(be->iparm[19]));
        checkPardisoError(c.ctx, static_cast<int>(sh->error));
    }
}

int64_t negatives(const LinsysCall& c) { return c.be->iparm[22]; }

// Perturbed pivots count as trouble of the augmented system only.
void singularity(const LinsysCall& c, int64_t, bool* rankDeficient, bool* pivotTrouble) {
    const QxLinsysBackend* be = c.be;
    *rankDeficient = false;
    *pivotTrouble = false;
    if (inexactFor(c)) return;
    const bool perturbed = c.role == LinsysRole::kAugmented && be->iparm[13] > 0;
    *pivotTrouble = perturbed || be->iparm[29] > 0 || be->pardisoError == -7 || be->pardisoError == -4;
}

// In the inexact mode the solve factors (phase 23).
bool factorUsable(const LinsysCall& c, int64_t) { return inexactFor(c) || c.be->pardisoError == 0; }

int32_t failureCode(const QxLinsysBackend* be) { return static_cast<int32_t>(be->pardisoError); }

int64_t perturbedPivots(const QxLinsysBackend* be) { return be->iparm[13]; }

void setPerturbation(QxLinsysBackend* be, double minDiag) { be->iparm[9] = pardisoPerturbExponent(minDiag); }

void release(QX_context* ctx, QxLinsysBackend* be, QxLinsysShared* sh) { releaseHandle(ctx, be, sh, true); }

}  // namespace

int64_t pardisoInexactIparm3(double tol) {
    if (!(tol > 0.0)) return 32;
    if (tol >= 1.0) return 12;
    return 10 * static_cast<int64_t>(std::ceil(-std::log10(tol))) + 2;
}

int64_t pardisoPerturbExponent(double minDiag) {
    // log10(0) is -inf: a zero (or unusable) smallest diagonal keeps the
    // KKT default.
    if (!(minDiag > 0.0) || !std::isfinite(minDiag)) return kPardisoDefaultPerturbExp;
    return static_cast<int64_t>(std::ceil(-std::log10(minDiag)));
}

extern const LinsysOps kLinsysPardisoOps = [] {
    LinsysOps o = kitOps(kBackendPardiso, "PARDISO", kBackendPardiso);
    o.index = LinsysIndex::kRows64;
    o.statusCodes = false;  // the error stays in the handle
    o.perturbsPivots = true;
    o.setControls = setControls;
    o.analyse = analyse;
    o.factor = factor;
    o.solve = solve;
    o.negativeEigenvalues = negatives;
    o.singularity = singularity;
    o.factorUsable = factorUsable;
    o.failureCode = failureCode;
    o.solvesInexactly = inexact;
    o.needsDiagonal = true;
    o.perturbedPivots = perturbedPivots;
    o.setPerturbation = setPerturbation;
    o.release = release;
    return o;
}();

}  // namespace quarix
