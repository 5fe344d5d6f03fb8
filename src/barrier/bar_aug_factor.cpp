// Factorisation of the augmented system [D A'; A -R]: the analysis (offered
// first to a user callback), the numerical factorisation, one regularised
// retry when the matrix is singular or badly pivoted, and MA57's switch to
// threshold pivoting; the release and rebuild of the system's storage.
#include <algorithm>

#include "api/api.h"
#include "barrier/bar_linsolver_internal.h"

namespace quarix {

namespace {

// A pivoting switch that does not cure the kit is not repeated forever.
constexpr int kMaxPivotSwitches = 2;
// Decline, regularisation and switches bound the retries; this only guards.
constexpr int kMaxFactorRounds = 8;

bool augFormed(const QX_context* ctx) { return ctx->inUse.linsolver != kBackendDenseQR && !ctx->bar.augInKkt; }

bool statusLinesApply(int32_t code) {
    return code == kBackendMA27 || code == kBackendMA57 || code == kBackendMA97 || code == kBackendMA86;
}

// The system rebuilt for the back end that backendCode now names, values
// assembled.
void rebuildAug(QX_context* ctx) {
    QxAugSystem& A = ctx->bar.aug;
    freeAugStructure(ctx);
    layoutAllocAugStructure(ctx);
    initAugSolverControls(ctx);
    A.augNeedsAnalysis = 1;
    A.augFactorValid = 0;
    A.augInaccurate = 0;
    layoutUpdateAugMatrix(ctx);
}

// Status of the singularity test of the last factorisation.
void singularityTest(const QX_context* ctx, const QxLinsysBackend& be, int32_t n, int64_t s, bool* rankDeficient,
                     bool* pivotTrouble) {
    *rankDeficient = false;
    *pivotTrouble = false;
    switch (be.backendCode) {
        case kBackendMA27:
            *rankDeficient = s == 3;
            *pivotTrouble = s == -5;
            break;
        case kBackendMA57:
            *rankDeficient = s == 4;
            *pivotTrouble = s == -5;
            break;
        case kBackendPardiso:
            if (ctx->opt.linsolver_inexact == 1) break;
            *pivotTrouble = be.iparm[13] > 0 || be.iparm[29] > 0 || be.pardisoError == -7 || be.pardisoError == -4;
            break;
        case kBackendMA97:
            *rankDeficient = be.ma97Info.matrix_rank < n;
            *pivotTrouble = !*rankDeficient && (s == 6 || s == 7);
            break;
        case kBackendMA86:
            *rankDeficient = be.ma86Info.matrix_rank < n;
            *pivotTrouble = !*rankDeficient && (s == 2 || s == 3);
            break;
        default: break;
    }
}

// The outcome of a call: the factor's usability and the call's result.
int32_t finishAug(QX_context* ctx, int64_t s) {
    QxAugSystem& A = ctx->bar.aug;
    QxLinsysBackend& be = A.be;
    const bool ok = factorUsable(ctx, &be, s);
    be.factorOk = ok ? 1 : 0;
    if (ok) return 0;
    A.augFactorValid = 0;
    if (be.backendCode == kBackendPardiso) return static_cast<int32_t>(be.pardisoError);
    return s < 0 ? static_cast<int32_t>(s) : -1;
}

}  // namespace

int32_t factoraug(QX_context* ctx) {
    QxAugSystem& A = ctx->bar.aug;
    QxLinsysBackend& be = A.be;
    const int64_t* info = ctx->bar.linsys.info;
    if (be.backendCode == kBackendMA57)
        be.cntl[1] = std::min(1e-8 * std::max(ctx->bar.feasError, ctx->bar.optError), 1e-12);
    bool skipAnalysis = A.augNeedsAnalysis == 0;
    bool firstTry = true;
    bool callbackDeclined = false;
    int pivotSwitches = 0;
    int64_t s = 0;
    be.factorOk = 0;

    for (int round = 0; round < kMaxFactorRounds; ++round) {
        // ---- Analysis --------------------------------------------------------
        if (!skipAnalysis) {
            LinsysDebugTimer timer(ctx, QX_WALL_AUG_ANALYSE, &ctx->bar.numAugAnalyze);
            const bool offer = ctx->linsolverCallback != nullptr && !callbackDeclined;
            if (offer || be.backendCode == kBackendCallback) {
                if (be.backendCode != kBackendCallback) {
                    be.backendCode = kBackendCallback;
                    rebuildAug(ctx);
                }
                const int rc = callLinsolverCallback(ctx, kLinsysAugId, 1, A.augDim, ctx->bar.nVars, be.colIndex,
                                                     be.rowStart, A.augVal, nullptr, nullptr, nullptr);
                if (rc == kCallbackDeclined) {
                    // The internal solver analyses in this same call; a later
                    // analysis offers the callback the system again.
                    be.backendCode = internalBackendCode(ctx, 1);
                    rebuildAug(ctx);
                    if (be.backendCode == kBackendMA57) be.icntl[6] = 1;
                    callbackDeclined = true;
                } else if (rc < 0) {
                    linsysCallbackFatal(ctx, kLinsysAugId);
                } else {
                    A.augNeedsAnalysis = 0;
                }
            }
            if (be.backendCode != kBackendCallback) {
                s = analyseInternal(ctx, &be, A.augDim, A.augNnz, A.augVal, kAugTexts);
                if (statusLinesApply(be.backendCode)) {
                    if (s < 0) {
                        linsysDebugLine(ctx, "*** AUG analyze failed with status %d (factoraug)\n", (int)s);
                        A.augFactorValid = 0;
                        return static_cast<int32_t>(s);
                    }
                    if (s > 0) linsysDebugLine(ctx, "*** AUG analyze warning status %d (factoraug)\n", (int)s);
                }
                A.augNeedsAnalysis = 0;
                growAfterAnalysis(ctx, &be);
            }
        }

        // ---- Factorisation ---------------------------------------------------
        {
            LinsysDebugTimer timer(ctx, QX_WALL_AUG_FACTOR, &ctx->bar.numAugFactor);
            if (be.backendCode == kBackendCallback) {
                int negeig = 0;
                const int rc = callLinsolverCallback(ctx, kLinsysAugId, 2, A.augDim, ctx->bar.nVars, be.colIndex,
                                                     be.rowStart, A.augVal, nullptr, &negeig, nullptr);
                if (rc < 0) linsysCallbackFatal(ctx, kLinsysAugId);
                be.factorOk = 1;
                return 0;
            }
            if (be.backendCode == kBackendDenseQR) return 0;
            s = factorInternal(ctx, &be, A.augDim, A.augNnz, A.augVal, static_cast<int64_t>(A.augDim) + 1,
                               kAugTexts);
        }
        const bool inexact = be.backendCode == kBackendPardiso && ctx->opt.linsolver_inexact == 1;
        if (inexact) break;

        // ---- Singular or badly pivoted: one regularised retry ----------------
        bool rankDeficient = false;
        bool pivotTrouble = false;
        singularityTest(ctx, be, A.augDim, s, &rankDeficient, &pivotTrouble);
        if ((rankDeficient || pivotTrouble) && A.augRegCount <= 2 && A.regAUG <= 0.0 && firstTry) {
            ++A.augRegCount;
            firstTry = false;
            A.augRegularize = 1;
            const double pivot = floorPivotTolerance(&be);
            if (linsysDebug(ctx) && ctx->opt.outlev > 0)
                linsysDebugLine(ctx, "*** Singular AUG matrix: pivot = %e, regularize_aug = %d\n", pivot,
                                A.augRegCount);
            layoutUpdateAugMatrix(ctx);
            A.augRegularize = 0;
            continue;  // analysis again only when this call analysed
        }
        // ---- MA57 without pivoting met a zero or wrong-sign pivot ------------
        if (be.backendCode == kBackendMA57 && (s == -5 || s == -6) && pivotSwitches < kMaxPivotSwitches) {
            ++pivotSwitches;
            if (be.icntl[6] != 1) {
                be.icntl[6] = 1;
                skipAnalysis = false;
            }
            firstTry = false;
            A.augRegularize = 0;
            be.cntl[0] = std::max(be.cntl[0], kPivotTolFloor);
            linsysDebugLine(ctx, "Enable pivoting for AA: # of sign changes=%lld, status=%lld, pivot=%e\n",
                            (long long)info[25], (long long)info[0], be.cntl[0]);
            continue;
        }
        break;
    }

    if (statusLinesApply(be.backendCode)) {
        if (s < 0) linsysDebugLine(ctx, "*** AUG factorization failed with status %d (factoraug)\n", (int)s);
        if (s > 0) linsysDebugLine(ctx, "*** AUG factorization warning status %d (factoraug)\n", (int)s);
    }
    return finishAug(ctx, s);
}

int32_t freeAugFactor(QX_context* ctx, int32_t form) {
    QxAugSystem& A = ctx->bar.aug;
    freeAugStructure(ctx);
    A.augForm = form;
    layoutAllocAugStructure(ctx);
    initAugSolverControls(ctx);
    if (A.be.backendCode == kBackendMA57) A.be.icntl[6] = 1;
    A.augNeedsAnalysis = 1;
    A.augFactorValid = 0;
    A.augInaccurate = 0;
    return 0;
}

void freeAugStructure(QX_context* ctx) {
    if (!augFormed(ctx)) return;
    QxAugSystem& A = ctx->bar.aug;
    freeLinsysBackendArrays(ctx, &A.be);
    freeDoubleArray(&A.augVal);
    freeDoubleArray(&A.augElimDiag);
    freeDoubleArray(&A.augElimRhs);
}

}  // namespace quarix
