// Analysis and numerical factorisation of one system with its internal
// back end (MA27, MA57 with workspace growth, PARDISO, MA97, MA86 with MC68),
// shared by the AUG and the KKT factorisations, and the debug lines they
// write.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "barrier/bar_linsolver_internal.h"
#include "context/reports.h"
#include "context/test_seams.h"

namespace quarix {

const LinsysTexts kAugTexts = {
    "MA57AD: AUG INFO[0]=%lldd\n",
    "Error detected during PARDISO ordering: %d\n",
    " WARNING: %lld zero or negative pivots found in AA Pardiso factorization\n",
    " WARNING: %lld perturbed pivots found in AA Pardiso factorization\n",
    "Error detected during PARDISO factorization: %lld\n",
};

const LinsysTexts kKktTexts = {
    "MA57AD: KKT INFO[0]=%lld\n",
    "Error detected during PARDISO ordering (WA): %d\n",
    " WARNING: %lld zero or negative pivots found in WA Pardiso factorization\n",
    " WARNING: %lld perturbed pivots found in WA Pardiso factorization\n",
    "Error detected during PARDISO factorization (WA): %lld\n",
};

namespace {

constexpr double kEps53 = 1.1102230246251565e-16;  // 2^-53

// A grown length that is never the old one (a kit that keeps asking for
// the length it has would otherwise be answered with the same array).
int64_t grownLength(int64_t current, int64_t proposed) { return std::max(proposed, current + 1); }

}  // namespace

void linsysDebugLine(QX_context* ctx, const char* fmt, ...) {
    if (ctx->opt.debug != 1 || ctx->opt.outlev < 1) return;
    QxBarrierDebugLogs* rec = ctx->bar.barrierDebugLogs;
    if (rec == nullptr || rec->files[0] == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(rec->files[0], fmt, ap);
    va_end(ap);
}

void linsysDebugLog(QX_context* ctx, const char* fmt, ...) {
    if (!linsysDebug(ctx)) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    logPrintf(ctx, "%s", buf);
}

double pivotTolerance(const QxLinsysBackend* be) {
    switch (be->backendCode) {
        case kBackendMA27:
        case kBackendMA57: return be->cntl[0];
        case kBackendMA97: return be->ma97Control.u;
        case kBackendMA86: return be->ma86Control.u;
        default: return 0.0;
    }
}

double floorPivotTolerance(QxLinsysBackend* be) {
    double* u = nullptr;
    switch (be->backendCode) {
        case kBackendMA27:
        case kBackendMA57: u = &be->cntl[0]; break;
        case kBackendMA97: u = &be->ma97Control.u; break;
        case kBackendMA86: u = &be->ma86Control.u; break;
        default: return 0.0;
    }
    if (*u <= 0.0) *u = kPivotTolFloor;
    return *u;
}

void reportHslFactorFlag(QX_context* ctx, int32_t code, int32_t flag) {
    if (flag >= 0) return;
    linsysDebugLog(ctx, "Failure during factor with info.flag = %i\n", flag);
    if ((code == kBackendMA97 && flag == kMa97ErrMemory) || (code == kBackendMA86 && flag == kMa86ErrMemory))
        reportOutOfMemory(ctx);
}

bool factorUsable(const QX_context* ctx, const QxLinsysBackend* be, int64_t status) {
    switch (be->backendCode) {
        case kBackendMA27:
        case kBackendMA57:
        case kBackendMA97:
        case kBackendMA86: return status >= 0;
        // In the inexact mode the solve factors (phase 23).
        case kBackendPardiso: return ctx->opt.linsolver_inexact == 1 || be->pardisoError == 0;
        default: return true;
    }
}

int64_t analyseInternal(QX_context* ctx, QxLinsysBackend* be, int32_t n, int64_t nnz, const double* values,
                        const LinsysTexts& texts) {
    QxLinsysShared& sh = ctx->bar.linsys;
    switch (be->backendCode) {
        case kBackendMA27:
            MA27AD(n, nnz, be->rowIndex, be->colIndex, be->ifact, be->ifactLen, be->keep, be->iwork, &be->nsteps,
                   be->icntl, be->cntl, sh.info);
            return sh.info[0];
        case kBackendMA57:
            MA57AD(n, nnz, be->rowIndex, be->colIndex, be->keepLen, be->keep, be->iwork, be->icntl, sh.info,
                   sh.rinfo);
            if (linsysDebug(ctx) && sh.info[0] != 0) linsysDebugLine(ctx, texts.ma57Analysis, (long long)sh.info[0]);
            return sh.info[0];
        case kBackendPardiso: {
            const int64_t nn = n;
            auto run = [&] {
                be->phase = 11;
                PARDISO_64(be->pt, &sh.maxfct, &sh.mnum, &sh.mtype, &be->phase, &nn, values, be->rowStart,
                           be->colIndex64, nullptr, &sh.nrhs, be->iparm, &sh.msglvl, nullptr, nullptr, &sh.error);
            };
            run();
            if (sh.error == kPardisoErrOrdering && be->iparm[1] == 2) {
                // The threaded ordering failed: once more with the sequential one.
                be->iparm[1] = 0;
                run();
            }
            be->pardisoError = sh.error;
            if (sh.error != 0) {
                linsysDebugLog(ctx, texts.pardisoOrdering, static_cast<int>(sh.error));
                checkPardisoError(ctx, static_cast<int>(sh.error));
            }
            return sh.error;
        }
        case kBackendMA97:
            ma97_analyse_d(0, n, be->ptr, be->colIndex, values, &be->akeep, &be->ma97Control, &be->ma97Info,
                           be->order);
            be->hslAnalysed = 1;
            if (be->ma97Info.flag < 0)
                linsysDebugLog(ctx, "Failure during analyse with info.flag = %i\n", be->ma97Info.flag);
            return be->ma97Info.flag;
        case kBackendMA86:
            mc68_order_i(be->mc68Ordering, n, be->ptr, be->colIndex, be->order, &be->mc68Control, &be->mc68Info);
            if (be->mc68Info.flag < 0)
                linsysDebugLog(ctx, "Failure during ordering with info.flag = %i\n", be->mc68Info.flag);
            ma86_analyse_d(n, be->ptr, be->colIndex, be->order, &be->ma86Keep, &be->ma86Control, &be->ma86Info);
            be->hslAnalysed = 1;
            if (be->ma86Info.flag < 0)
                linsysDebugLog(ctx, "Failure during analyse with info.flag = %i\n", be->ma86Info.flag);
            return be->ma86Info.flag;
        default: return 0;
    }
}

void growAfterAnalysis(QX_context* ctx, QxLinsysBackend* be) {
    const int64_t* info = ctx->bar.linsys.info;
    int64_t needReal = 0;
    int64_t needInt = 0;
    if (be->backendCode == kBackendMA27) {
        needReal = info[4];
        needInt = info[5];
    } else if (be->backendCode == kBackendMA57) {
        needReal = info[8];
        needInt = info[9];
    } else {
        return;
    }
    if (be->ifactLen < needInt) {
        be->ifactLen = needInt + needInt / 4;
        allocInt64Array(ctx, &be->ifact, be->ifactLen);
    }
    if (be->factLen < needReal) {
        be->factLen = needReal + needReal / 4;
        allocDoubleArray(ctx, &be->fact, be->factLen);
    }
}

void ma57FactorWithGrowth(QX_context* ctx, QxLinsysBackend* be, int64_t n, int64_t nnz, const double* values,
                          int64_t negPivotLimit, Ma57FactorFn factor) {
    int64_t* info = ctx->bar.linsys.info;
    for (int round = 0; round < kMa57MaxWorkspaceRounds; ++round) {
        factor(n, nnz, values, be->fact, be->factLen, be->ifact, be->ifactLen, be->keepLen, be->keep, be->iwork,
               be->icntl, be->cntl, info, ctx->bar.linsys.rinfo, negPivotLimit);
        const int64_t st = info[0];
        bool realSpace = true;
        int64_t newLen = -1;  // -1: keep the length, factor again with the new controls
        if (st == -3 || st == 10) {
            const int32_t count = ++be->ma57FailCount;
            if (count == 2) be->cntl[0] = std::min(be->cntl[0], 1e-10);
            if (count == 5) be->cntl[0] = std::min(be->cntl[0], 1e-12);
            if (st == -3) {
                if (count == 11)
                    be->cntl[3] = kEps53;  // static pivoting
                else
                    newLen = std::max(be->factLen, info[16]) + std::max(be->factLen, info[16]) / 4;
            } else if (count == 10) {
                be->icntl[7] = 0;  // no more pauses
                be->cntl[3] = kEps53;
            } else {
                newLen = be->factLen + be->factLen / 4;
            }
        } else if (st == -4 || st == 11) {
            realSpace = false;
            const int64_t base = st == -4 ? std::max(be->ifactLen, info[17]) : be->ifactLen;
            newLen = base + base / 4;
        } else {
            return;
        }
        if (newLen < 0) continue;
        int64_t edInfo[kKitInfoLen] = {};
        if (realSpace) {
            const int64_t oldLen = be->factLen;
            newLen = grownLength(oldLen, newLen);
            allocDoubleArray(ctx, &be->fact, newLen);
            be->factLen = newLen;
            MA57ED(n, 0, be->keep, be->fact, oldLen, be->fact, newLen, be->ifact, be->ifactLen, be->ifact,
                   be->ifactLen, edInfo);
        } else {
            const int64_t oldLen = be->ifactLen;
            newLen = grownLength(oldLen, newLen);
            allocInt64Array(ctx, &be->ifact, newLen);
            be->ifactLen = newLen;
            MA57ED(n, 1, be->keep, be->fact, be->factLen, be->fact, be->factLen, be->ifact, oldLen, be->ifact,
                   newLen, edInfo);
        }
    }
    // The kit still asks for space after every round: its last status (a
    // shortage) stands and leaves no factor.
}

int64_t factorInternal(QX_context* ctx, QxLinsysBackend* be, int32_t n, int64_t nnz, double* values,
                       int64_t negPivotLimit, const LinsysTexts& texts) {
    QxLinsysShared& sh = ctx->bar.linsys;
    switch (be->backendCode) {
        case kBackendMA27:
            if (be->factLen < nnz) {
                be->factLen = nnz;
                allocDoubleArray(ctx, &be->fact, be->factLen);
            }
            if (nnz > 0) std::copy(values, values + nnz, be->fact);
            MA27BD(ctx, n, nnz, be->rowIndex, be->colIndex, &be->fact, &be->factLen, &be->ifact, &be->ifactLen,
                   be->keep, be->iwork, be->nsteps, &be->maxfrt, be->icntl, be->cntl, sh.info);
            return sh.info[0];
        case kBackendMA57:
            ma57FactorWithGrowth(ctx, be, n, nnz, values, negPivotLimit,
                                 seamsOf(ctx).ma57Factor != nullptr ? seamsOf(ctx).ma57Factor : MA57BD);
            return sh.info[0];
        case kBackendPardiso: {
            if (ctx->opt.linsolver_inexact == 1) return 0;  // the solve factors
            const int64_t nn = n;
            be->phase = 22;
            PARDISO_64(be->pt, &sh.maxfct, &sh.mnum, &sh.mtype, &be->phase, &nn, values, be->rowStart,
                       be->colIndex64, nullptr, &sh.nrhs, be->iparm, &sh.msglvl, nullptr, nullptr, &sh.error);
            be->pardisoError = sh.error;
            if (sh.error != 0) {
                if (linsysDebug(ctx)) {
                    if (be->iparm[29] > 0) linsysDebugLine(ctx, texts.pardisoZeroPivots, (long long)be->iparm[29]);
                    if (be->iparm[13] > 0) linsysDebugLine(ctx, texts.pardisoPerturbed, (long long)be->iparm[13]);
                    linsysDebugLine(ctx, texts.pardisoFactorError, (long long)sh.error);
                }
                checkPardisoError(ctx, static_cast<int>(sh.error));
            }
            return sh.error;
        }
        case kBackendMA97:
            ma97_factor_d(4, be->ptr, be->colIndex, values, &be->akeep, &be->fkeep, &be->ma97Control, &be->ma97Info,
                          nullptr);
            reportHslFactorFlag(ctx, kBackendMA97, be->ma97Info.flag);
            return be->ma97Info.flag;
        case kBackendMA86:
            ma86_factor_d(n, be->ptr, be->colIndex, values, be->order, &be->ma86Keep, &be->ma86Control,
                          &be->ma86Info, nullptr);
            reportHslFactorFlag(ctx, kBackendMA86, be->ma86Info.flag);
            return be->ma86Info.flag;
        default: return 0;
    }
}

// ---- Layout and value assembly ---------------------------------------------
// The barrier's own layouts serve unless a test installs hand-made ones.

void layoutAllocAugStructure(QX_context* ctx) {
    auto fn = seamsOf(ctx).linsysLayout.allocAugStructure;
    if (fn != nullptr) fn(ctx); else allocAugStructure(ctx);
}

void layoutAllocKKTStructure(QX_context* ctx) {
    auto fn = seamsOf(ctx).linsysLayout.allocKKTStructure;
    if (fn != nullptr) fn(ctx); else allocKKTStructure(ctx);
}

void layoutUpdateAugMatrix(QX_context* ctx) {
    auto fn = seamsOf(ctx).linsysLayout.updateAugMatrix;
    if (fn != nullptr) fn(ctx); else updateAugMatrix(ctx);
}

void layoutUpdateKKTmatrix(QX_context* ctx, int32_t recomputeReg) {
    auto fn = seamsOf(ctx).linsysLayout.updateKKTmatrix;
    if (fn != nullptr) fn(ctx, recomputeReg); else updateKKTmatrix(ctx, recomputeReg);
}

void layoutFactorLbfgsCompact(QX_context* ctx) {
    auto fn = seamsOf(ctx).linsysLayout.factorLbfgsCompact;
    if (fn != nullptr) fn(ctx); else factorLbfgsCompactKkt(ctx);
}

}  // namespace quarix
