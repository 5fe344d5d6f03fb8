// Factorisation of the primal-dual KKT matrix (WA) with inertia control:
// the analysis (offered first to a user callback), the numerical
// factorisation stopped early at the expected number of negative pivots
// (MA57), the regularisation requests while the matrix is singular, MA57's
// switch to threshold pivoting, and the inertia report. The caller compares
// negEig with the inertia it expects and perturbs the Hessian.
#include <algorithm>

#include "barrier/bar_linsolver_internal.h"
#include "barrier/barrier_internal.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr int kMaxPivotSwitches = 2;
// Each request raises a counter and requests stop once both exceed 2 (six
// at most); with the decline and the switches this only guards.
constexpr int kMaxFactorRounds = 12;

bool kktFormed(const QX_context* ctx) {
    return ctx->inUse.linsolver != kBackendDenseQR && ctx->inUse.algorithm == kAlgDirect;
}

void rebuildKkt(QX_context* ctx) {
    QxLinearSystem& K = ctx->bar.lsys.kkt;
    freeKKTStructure(ctx);
    layoutAllocKKTStructure(ctx);
    initKKTSolverControls(ctx);
    requireAnalysis(&K);
    layoutUpdateKKTmatrix(ctx, 1);
}

}  // namespace

int32_t barrierKKTfactor(QX_context* ctx, int32_t negExpected) {
    QxLinearSystem& K = ctx->bar.lsys.kkt;
    QxLinsysBackend& be = K.be;
    QxLinearSystem& A = ctx->bar.lsys.aug;
    const int32_t hessopt = ctx->inUse.hessopt;
    if (problemUnconstrained(ctx) && hessopt == kHessLbfgs) {
        layoutFactorLbfgsCompact(ctx);
        return 0;
    }
    bool skipAnalysis = K.needsAnalysis == 0;
    bool callbackDeclined = false;
    int32_t requestParity = 0;
    int pivotSwitches = 0;
    int64_t s = 0;
    be.factorOk = 0;

    for (int round = 0; round < kMaxFactorRounds; ++round) {
        // ---- Analysis --------------------------------------------------------
        if (!skipAnalysis && !analyseSystem(ctx, false, &callbackDeclined, rebuildKkt, &s))
            return static_cast<int32_t>(s);  // negEig stays as it was

        // ---- Factorisation ---------------------------------------------------
        const LinsysOps& ops = linsysOpsOf(be);
        const LinsysCall c = kktCall(ctx);
        {
            LinsysDebugTimer timer(ctx, QX_WALL_KKT_FACTOR, &ctx->bar.dbg.numKktFactor);
            const bool noEarlyStop = ctx->pre.linearProgram != 0 || hessopt == kHessBfgs;
            const int64_t negLimit = noEarlyStop ? static_cast<int64_t>(K.dim) + 1 : negExpected;
            if (ops.setPerturbation != nullptr && !(ops.solvesInexactly != nullptr && ops.solvesInexactly(ctx)))
                ops.setPerturbation(&be, K.pardisoMinDiag);
            const int64_t st = ops.factor != nullptr ? ops.factor(c, negLimit) : 0;
            if (!ops.checksFactor) {
                // The callback's factor (and its inertia) is taken as it comes.
                be.factorOk = 1;
                if (ops.providesInertia) K.negEig = ops.negativeEigenvalues(c);
                break;
            }
            // A back end that keeps its error in the handle leaves s as it was.
            if (ops.statusCodes) s = st;
        }

        bool rankDeficient = false;
        bool pivotTrouble = false;
        if (ops.singularity != nullptr) ops.singularity(c, s, &rankDeficient, &pivotTrouble);
        const bool trouble = rankDeficient || pivotTrouble;
        bool regularise = false;
        if (!ctx->bar.lsys.kktHoldsAug)
            regularise = trouble && (K.regCount <= 2 || K.singularCount <= 2) &&
                         (K.reg <= 0.0 || K.pertH <= 0.0);
        else
            regularise = trouble && A.regCount <= 2 && A.reg <= 0.0 && requestParity == 0;

        if (regularise) {
            s = 0;
            if (problemHasNoConstraints(ctx)) {
                ++K.regCount;
                ++requestParity;
            }
            if (!ctx->bar.lsys.kktHoldsAug) {
                // Requests of one call alternate between the two counters.
                if (requestParity > 0) {
                    ++K.singularCount;
                    requestParity = 0;
                } else {
                    requestParity = 1;
                    ++K.regCount;
                }
                K.regularize = 1;
            } else {
                ++requestParity;
                ++A.regCount;
                A.regularize = 1;
            }
            if (ops.pivotTolerance != nullptr) {
                const double pivot = linsysFloorPivotTolerance(&be);
                if (linsysDebug(ctx) && ctx->opt.outlev > 0)
                    linsysDebugLine(ctx, "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n", pivot,
                                    K.regCount);
            }
            bool reanalyse = false;
            if (ops.raiseQuality != nullptr && ops.raiseQuality(c, LinsysRaise::kSingular, s, &reanalyse) &&
                reanalyse)
                skipAnalysis = false;
            layoutUpdateKKTmatrix(ctx, 1);
            if (ctx->bar.lsys.kktHoldsAug)
                A.regularize = 0;
            else
                K.regularize = 0;
            continue;
        }
        bool reanalyse = false;
        if (pivotSwitches < kMaxPivotSwitches && ops.raiseQuality != nullptr &&
            ops.raiseQuality(c, LinsysRaise::kBadPivot, s, &reanalyse)) {
            ++pivotSwitches;
            if (reanalyse) skipAnalysis = false;
            requestParity = 0;
            if (ctx->bar.lsys.kktHoldsAug)
                A.regularize = 0;
            else
                K.regularize = 0;
            continue;
        }
        if (s < 0) linsysDebugLine(ctx, "*** KKT factorization failed with status %d (barrierKKTfactor)\n", (int)s);
        if (s > 0) linsysDebugLine(ctx, "*** KKT factorization warning status %d (barrierKKTfactor)\n", (int)s);
        const bool ok = ops.factorUsable == nullptr || ops.factorUsable(c, s);
        be.factorOk = ok ? 1 : 0;
        // A failed factorisation reports no inertia the caller could trust.
        if (!ok)
            K.negEig = -1;
        else if (ops.negativeEigenvalues != nullptr)
            K.negEig = ops.negativeEigenvalues(c);
        break;
    }

    if (hessopt == kHessLbfgs) layoutFactorLbfgsCompact(ctx);
    if (be.factorOk) return 0;
    return linsysFailureStatus(be, s);
}

void freeKKTFactor(QX_context* ctx, int32_t form) {
    QxLinearSystem& K = ctx->bar.lsys.kkt;
    freeKKTStructure(ctx);
    K.form = form;
    layoutAllocKKTStructure(ctx);
    initKKTSolverControls(ctx);
    raiseAfterRebuild(kktCall(ctx));
    requireAnalysis(&K);
}

void freeKKTStructure(QX_context* ctx) {
    if (!kktFormed(ctx)) return;
    releaseLinearSystem(ctx, &ctx->bar.lsys.kkt);
}

}  // namespace quarix
