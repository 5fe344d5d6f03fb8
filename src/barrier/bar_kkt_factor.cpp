// Factorisation of the primal-dual KKT matrix (WA) with inertia control:
// the analysis (offered first to a user callback), the numerical
// factorisation stopped early at the expected number of negative pivots
// (MA57), the regularisation requests while the matrix is singular, MA57's
// switch to threshold pivoting, and the inertia report. The caller compares
// negEig with the inertia it expects and perturbs the Hessian.
#include <algorithm>

#include "api/api.h"
#include "barrier/bar_linsolver_internal.h"

namespace quarix {

namespace {

constexpr int kMaxPivotSwitches = 2;
// Each request raises a counter and requests stop once both exceed 2 (six
// at most); with the decline and the switches this only guards.
constexpr int kMaxFactorRounds = 12;
constexpr int32_t kHessLbfgs = 6;
constexpr int32_t kHessBfgs = 2;

bool kktFormed(const QX_context* ctx) {
    return ctx->inUse.linsolver != kBackendDenseQR && ctx->inUse.algorithm == 1;
}

bool statusLinesApply(int32_t code) {
    return code == kBackendMA27 || code == kBackendMA57 || code == kBackendMA97 || code == kBackendMA86;
}

void rebuildKkt(QX_context* ctx) {
    QxKktSystem& K = ctx->bar.kkt;
    freeKKTStructure(ctx);
    layoutAllocKKTStructure(ctx);
    initKKTSolverControls(ctx);
    K.kktNeedsAnalysis = 1;
    K.kktInaccurate = 0;
    layoutUpdateKKTmatrix(ctx, 1);
}

// The singularity test: rank deficiency or pivot trouble, and the status s
// (PARDISO leaves s as it was).
void singularityTest(const QX_context* ctx, const QxLinsysBackend& be, int32_t n, int64_t* s, bool* trouble) {
    const int64_t st = *s;
    bool rank = false;
    bool pivot = false;
    switch (be.backendCode) {
        case kBackendMA27:
            rank = st == 3;
            pivot = st == -5;
            break;
        case kBackendMA57:
            rank = st == 4;
            pivot = st == -5;
            break;
        case kBackendPardiso:
            if (ctx->opt.linsolver_inexact != 1)
                pivot = be.iparm[29] > 0 || be.pardisoError == -7 || be.pardisoError == -4;
            break;
        case kBackendMA97:
            rank = be.ma97Info.matrix_rank < n;
            pivot = !rank && (st == 6 || st == 7);
            break;
        case kBackendMA86:
            rank = be.ma86Info.matrix_rank < n;
            pivot = !rank && (st == 2 || st == 3);
            break;
        default: break;
    }
    *trouble = rank || pivot;
}

int64_t reportedNegatives(const QX_context* ctx, const QxLinsysBackend& be) {
    switch (be.backendCode) {
        case kBackendMA27: return ctx->bar.linsys.info[14];
        case kBackendMA57: return ctx->bar.linsys.info[23];
        case kBackendPardiso: return be.iparm[22];
        case kBackendMA97: return be.ma97Info.num_neg;
        case kBackendMA86: return be.ma86Info.num_neg;
        default: return ctx->bar.kkt.negEig;
    }
}

}  // namespace

int32_t barrierKKTfactor(QX_context* ctx, int32_t negExpected) {
    QxKktSystem& K = ctx->bar.kkt;
    QxLinsysBackend& be = K.be;
    QxAugSystem& A = ctx->bar.aug;
    const int64_t* info = ctx->bar.linsys.info;
    const int32_t hessopt = ctx->inUse.hessopt;
    if (problemUnconstrained(ctx) && hessopt == kHessLbfgs) {
        layoutFactorLbfgsCompact(ctx);
        return 0;
    }
    const int32_t id = kktLinsysId(ctx);
    bool skipAnalysis = K.kktNeedsAnalysis == 0;
    bool callbackDeclined = false;
    int32_t requestParity = 0;
    int pivotSwitches = 0;
    int64_t s = 0;
    be.factorOk = 0;

    for (int round = 0; round < kMaxFactorRounds; ++round) {
        // ---- Analysis --------------------------------------------------------
        if (!skipAnalysis) {
            LinsysDebugTimer timer(ctx, QX_WALL_KKT_ANALYSE, &ctx->bar.numKktAnalyze);
            const bool offer = ctx->linsolverCallback != nullptr && !callbackDeclined;
            if (offer || be.backendCode == kBackendCallback) {
                if (be.backendCode != kBackendCallback) {
                    be.backendCode = kBackendCallback;
                    rebuildKkt(ctx);
                }
                const int rc = callLinsolverCallback(ctx, id, 1, K.kktDim, ctx->bar.nVars, be.colIndex, be.rowStart,
                                                     K.kktVal, nullptr, nullptr, nullptr);
                if (rc == kCallbackDeclined) {
                    be.backendCode = internalBackendCode(ctx, 0);
                    rebuildKkt(ctx);
                    if (be.backendCode == kBackendMA57) be.icntl[6] = 1;
                    callbackDeclined = true;
                } else if (rc < 0) {
                    linsysCallbackFatal(ctx, id);
                } else {
                    K.kktNeedsAnalysis = 0;
                }
            }
            if (be.backendCode != kBackendCallback) {
                s = analyseInternal(ctx, &be, K.kktDim, K.kktNnz, K.kktVal, kKktTexts);
                if (statusLinesApply(be.backendCode)) {
                    if (s < 0) {
                        linsysDebugLine(ctx, "*** KKT analyze failed with status %d (barrierKKTfactor))\n", (int)s);
                        return static_cast<int32_t>(s);  // negEig stays as it was
                    }
                    if (s > 0) linsysDebugLine(ctx, "*** KKT analyze warning status %d (barrierKKTfactor)\n", (int)s);
                }
                K.kktNeedsAnalysis = 0;
                growAfterAnalysis(ctx, &be);
            }
        }

        // ---- Factorisation ---------------------------------------------------
        {
            LinsysDebugTimer timer(ctx, QX_WALL_KKT_FACTOR, &ctx->bar.numKktFactor);
            if (be.backendCode == kBackendCallback) {
                int negeig = 0;
                const int rc = callLinsolverCallback(ctx, id, 2, K.kktDim, ctx->bar.nVars, be.colIndex, be.rowStart,
                                                     K.kktVal, nullptr, &negeig, nullptr);
                if (rc < 0) linsysCallbackFatal(ctx, id);
                be.factorOk = 1;
                K.negEig = negeig;
                break;
            }
            if (be.backendCode == kBackendDenseQR) {
                be.factorOk = 1;
                break;
            }
            const bool noEarlyStop = ctx->pre.linearProgram != 0 || hessopt == kHessBfgs;
            const int64_t negLimit = noEarlyStop ? static_cast<int64_t>(K.kktDim) + 1 : negExpected;
            if (be.backendCode == kBackendPardiso && ctx->opt.linsolver_inexact != 1)
                be.iparm[9] = pardisoPerturbExponent(K.pardisoMinDiag);
            const int64_t st = factorInternal(ctx, &be, K.kktDim, K.kktNnz, K.kktVal, negLimit, kKktTexts);
            if (be.backendCode != kBackendPardiso) s = st;
        }

        bool trouble = false;
        singularityTest(ctx, be, K.kktDim, &s, &trouble);
        bool regularise = false;
        if (!ctx->bar.kktHoldsAug)
            regularise = trouble && (K.kktRegCount <= 2 || K.kktSingularCount <= 2) &&
                         (K.regKKT <= 0.0 || K.pertH <= 0.0);
        else
            regularise = trouble && A.augRegCount <= 2 && A.regAUG <= 0.0 && requestParity == 0;

        if (regularise) {
            s = 0;
            if (problemHasNoConstraints(ctx)) {
                ++K.kktRegCount;
                ++requestParity;
            }
            if (!ctx->bar.kktHoldsAug) {
                // Requests of one call alternate between the two counters.
                if (requestParity > 0) {
                    ++K.kktSingularCount;
                    requestParity = 0;
                } else {
                    requestParity = 1;
                    ++K.kktRegCount;
                }
                K.kktRegularize = 1;
            } else {
                ++requestParity;
                ++A.augRegCount;
                A.augRegularize = 1;
            }
            if (be.backendCode != kBackendPardiso) {
                const double pivot = floorPivotTolerance(&be);
                if (linsysDebug(ctx) && ctx->opt.outlev > 0)
                    linsysDebugLine(ctx, "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n", pivot,
                                    K.kktRegCount);
            }
            if (be.backendCode == kBackendMA57 && be.icntl[6] > 1) {
                linsysDebugLine(ctx, "Enable pivoting for WA: KKT singular\n");
                be.icntl[6] = 1;
                be.cntl[0] = std::max(be.cntl[0], kPivotTolFloor);
                skipAnalysis = false;
            }
            layoutUpdateKKTmatrix(ctx, 1);
            if (ctx->bar.kktHoldsAug)
                A.augRegularize = 0;
            else
                K.kktRegularize = 0;
            continue;
        }
        if (be.backendCode == kBackendMA57 && (s == -5 || s == -6) && pivotSwitches < kMaxPivotSwitches) {
            ++pivotSwitches;
            if (be.icntl[6] != 1) {
                be.icntl[6] = 1;
                skipAnalysis = false;
            }
            be.cntl[0] = std::max(be.cntl[0], kPivotTolFloor);
            requestParity = 0;
            if (ctx->bar.kktHoldsAug)
                A.augRegularize = 0;
            else
                K.kktRegularize = 0;
            linsysDebugLine(ctx, "Enable pivoting for WA: # of sign changes=%lld, status=%lld, pivot=%e\n",
                            (long long)info[25], (long long)info[0], be.cntl[0]);
            continue;
        }
        if (s < 0) linsysDebugLine(ctx, "*** KKT factorization failed with status %d (barrierKKTfactor)\n", (int)s);
        if (s > 0) linsysDebugLine(ctx, "*** KKT factorization warning status %d (barrierKKTfactor)\n", (int)s);
        const bool ok = factorUsable(ctx, &be, s);
        be.factorOk = ok ? 1 : 0;
        // A failed factorisation reports no inertia the caller could trust.
        K.negEig = ok ? reportedNegatives(ctx, be) : -1;
        break;
    }

    if (hessopt == kHessLbfgs) layoutFactorLbfgsCompact(ctx);
    if (be.factorOk) return 0;
    if (be.backendCode == kBackendPardiso && be.pardisoError != 0) return static_cast<int32_t>(be.pardisoError);
    return s < 0 ? static_cast<int32_t>(s) : -1;
}

void freeKKTFactor(QX_context* ctx, int32_t form) {
    QxKktSystem& K = ctx->bar.kkt;
    freeKKTStructure(ctx);
    K.kktForm = form;
    layoutAllocKKTStructure(ctx);
    initKKTSolverControls(ctx);
    if (K.be.backendCode == kBackendMA57) K.be.icntl[6] = 1;
    K.kktNeedsAnalysis = 1;
    K.kktInaccurate = 0;
}

void freeKKTStructure(QX_context* ctx) {
    if (!kktFormed(ctx)) return;
    QxKktSystem& K = ctx->bar.kkt;
    freeLinsysBackendArrays(ctx, &K.be);
    freeInt64Array(&K.kktDiagPos);
    freeDoubleArray(&K.kktVal);
    freeDoubleArray(&K.elimDiag);
    freeDoubleArray(&K.elimRhs);
}

}  // namespace quarix
