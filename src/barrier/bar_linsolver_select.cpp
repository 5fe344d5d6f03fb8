// Which sparse solver serves each of the barrier's two linear systems, the
// control values each back end starts from, and the set-up call that builds
// a system's index arrays (and tells a user callback that the system exists).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "api/api.h"
#include "barrier/bar_linsolver_internal.h"
#include "context/test_seams.h"

namespace quarix {

namespace {

constexpr double kEps52 = 2.220446049250313e-16;  // 2^-52
constexpr int64_t kHybridSizeLimit = 10000;

bool isLpOrQp(const QX_context* ctx) {
    return ctx->pre.linearProgram != 0 || ctx->pre.quadraticProgram != 0;
}

bool pardisoThreaded(const QX_context* ctx) {
    const int32_t t = ctx->opt.linsolver_numthreads;
    return t > 1 || (t == 0 && ctx->numThreadsInUse > 1);
}

void setMa27Controls(QX_context* ctx, QxLinsysBackend* be) {
    MA27ID(be->icntl, be->cntl);
    be->icntl[0] = 0;  // no kit output
    be->icntl[1] = 0;
    be->cntl[0] = std::max(ctx->opt.linsolver_pivottol, kEps52);
}

void setMa57Controls(QX_context* ctx, QxLinsysBackend* be, bool kktSystem) {
    MA57ID(be->icntl, be->cntl);
    be->icntl[0] = -1;  // no kit output
    be->icntl[1] = -1;
    be->icntl[5] = 2;   // approximate minimum degree
    if (isLpOrQp(ctx)) be->icntl[6] = 3;  // no numerical pivoting until trouble shows
    be->icntl[7] = 1;   // pause for more space instead of failing
    if (kktSystem) be->icntl[8] = 3;
    be->icntl[14] = 0;  // no scaling
    be->icntl[15] = 0;
    be->cntl[0] = ctx->opt.linsolver_pivottol;  // MA57 takes 0 (no floor)
    be->ma57FailCount = 0;
}

void setPardisoControls(QX_context* ctx, QxLinsysBackend* be, bool kktSystem) {
    QxLinsysShared& sh = ctx->bar.linsys;
    sh.mtype = -2;  // real symmetric indefinite
    sh.maxfct = 1;
    sh.mnum = 1;
    sh.nrhs = 1;
    sh.msglvl = 0;
    sh.error = 0;
    // A handle that still holds a factor is released rather than dropped.
    if (be->pardisoNeedsRelease) {
        int64_t phase = -1;
        int64_t err = 0;
        PARDISO_64(be->pt, &sh.maxfct, &sh.mnum, &sh.mtype, &phase, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &sh.nrhs, be->iparm, &sh.msglvl, nullptr, nullptr, &err);
    }
    std::memset(be->pt, 0, sizeof be->pt);
    be->pardisoNeedsRelease = 1;
    std::memset(be->iparm, 0, sizeof be->iparm);
    be->iparm[0] = 1;  // values supplied
    be->iparm[1] = pardisoThreaded(ctx) ? 2 : 0;
    be->iparm[9] = kktSystem ? 8 : 12;
    be->iparm[10] = 0;
    be->iparm[12] = 1;
    be->iparm[18] = 0;
    be->iparm[20] = 3;
    be->iparm[24] = 1;
    if (ctx->opt.linsolver_inexact == 1) {
        be->iparm[3] = pardisoInexactIparm3(ctx->opt.linsolver_inexacttol);
        be->iparm[33] = 1;
    }
    be->iparm[59] = ctx->opt.linsolver_ooc;
    be->phase = 11;
    be->pardisoError = 0;
}

void setMa97Controls(QX_context* ctx, QxLinsysBackend* be) {
    ma97_default_control_d(&be->ma97Control);
    be->ma97Control.f_arrays = 1;
    be->ma97Control.u = ctx->opt.linsolver_pivottol;
    be->ma97Control.ordering = 5;
    be->ma97Control.print_level = -1;
    be->ma97Control.solve_blas3 = 1;
}

void setMa86Controls(QX_context* ctx, QxLinsysBackend* be) {
    ma86_default_control_d(&be->ma86Control);
    be->ma86Control.f_arrays = 1;
    be->ma86Control.diagnostics_level = -1;
    be->ma86Control.u = ctx->opt.linsolver_pivottol;
    mc68_default_control_i(&be->mc68Control);
    be->mc68Control.f_array_in = 1;
    be->mc68Control.f_array_out = 1;
    be->mc68Ordering = 3;
}

// The initialising call of the user's callback for a system: no matrix yet.
void announceToCallback(QX_context* ctx, int32_t linsysID) {
    const int rc = callLinsolverCallback(ctx, linsysID, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr);
    if (rc < 0) linsysCallbackFatal(ctx, linsysID);
}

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

int32_t internalBackendCode(const QX_context* ctx, int32_t augSystem) {
    const int32_t L = ctx->inUse.linsolver;
    if (L >= kBackendDenseQR && L <= kBackendMA86) return L;
    // Hybrid (the driver resolves auto and internal before the barrier runs;
    // anything else left unresolved is served the same way).
    if (!augSystem) return kBackendMA57;
    const int64_t size = static_cast<int64_t>(ctx->pre.numVarsSolver) + ctx->pre.numConsSolver;
    return size < kHybridSizeLimit ? kBackendMA27 : kBackendMA57;
}

void selectLinsolverBackends(QX_context* ctx) {
    if (ctx->linsolverCallback != nullptr) {
        ctx->bar.aug.be.backendCode = kBackendCallback;
        ctx->bar.kkt.be.backendCode = kBackendCallback;
        return;
    }
    ctx->bar.aug.be.backendCode = internalBackendCode(ctx, 1);
    ctx->bar.kkt.be.backendCode = internalBackendCode(ctx, 0);
}

void setBackendControls(QX_context* ctx, QxLinsysBackend* be, bool kktSystem) {
    switch (be->backendCode) {
        case kBackendMA27: setMa27Controls(ctx, be); break;
        case kBackendMA57: setMa57Controls(ctx, be, kktSystem); break;
        case kBackendPardiso: setPardisoControls(ctx, be, kktSystem); break;
        case kBackendMA97: setMa97Controls(ctx, be); break;
        case kBackendMA86: setMa86Controls(ctx, be); break;
        default: break;  // the callback and dense QR take no controls
    }
    be->factorOk = 0;
}

void initAugSolverControls(QX_context* ctx) {
    QxAugSystem& A = ctx->bar.aug;
    setBackendControls(ctx, &A.be, false);
    if (A.be.backendCode == kBackendDenseQR) return;
    auto pattern = seamsOf(ctx).linsysLayout.augPattern != nullptr ? seamsOf(ctx).linsysLayout.augPattern : augPattern;
    buildLinsysIndexArrays(ctx, &A.be, A.augDim, A.augNnz, pattern, nullptr, 0);
    if (A.be.backendCode == kBackendCallback) announceToCallback(ctx, kLinsysAugId);
}

void initKKTSolverControls(QX_context* ctx) {
    QxKktSystem& K = ctx->bar.kkt;
    setBackendControls(ctx, &K.be, true);
    K.pardisoMinDiag = 0.0;
    if (K.be.backendCode == kBackendDenseQR) return;
    const int32_t diagRows = std::min(ctx->bar.nPrimal, K.kktDim);
    auto pattern = seamsOf(ctx).linsysLayout.kktPattern != nullptr ? seamsOf(ctx).linsysLayout.kktPattern : kktPattern;
    buildLinsysIndexArrays(ctx, &K.be, K.kktDim, K.kktNnz, pattern, K.kktDiagPos,
                           K.kktDiagPos != nullptr ? diagRows : 0);
    if (K.be.backendCode == kBackendCallback) announceToCallback(ctx, kktLinsysId(ctx));
}

}  // namespace quarix
