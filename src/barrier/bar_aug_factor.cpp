// Factorisation of the augmented system [D A'; A -R]: the analysis (offered
// first to a user callback), the numerical factorisation, one regularised
// retry when the matrix is singular or badly pivoted, and MA57's switch to
// threshold pivoting; the release and rebuild of the system's storage.
#include <algorithm>

#include "barrier/bar_linsolver_internal.h"
#include "barrier/barrier_internal.h"

namespace quarix {

namespace {

// A pivoting switch that does not cure the kit is not repeated forever.
constexpr int kMaxPivotSwitches = 2;
// Decline, regularisation and switches bound the retries; this only guards.
constexpr int kMaxFactorRounds = 8;

bool augFormed(const QX_context* ctx) { return ctx->inUse.linsolver != kBackendDenseQR && !ctx->bar.lsys.augInKkt; }

// The system rebuilt for the back end that backendCode now names, values
// assembled.
void rebuildAug(QX_context* ctx) {
    QxLinearSystem& A = ctx->bar.lsys.aug;
    freeAugStructure(ctx);
    layoutAllocAugStructure(ctx);
    initAugSolverControls(ctx);
    requireAnalysis(&A);
    layoutUpdateAugMatrix(ctx);
}

// The outcome of a call: the factor's usability and the call's result.
int32_t finishAug(QX_context* ctx, const LinsysCall& c, int64_t s) {
    QxLinearSystem& A = ctx->bar.lsys.aug;
    const LinsysOps& ops = linsysOpsOf(A.be);
    const bool ok = ops.factorUsable == nullptr || ops.factorUsable(c, s);
    A.be.factorOk = ok ? 1 : 0;
    if (ok) return 0;
    A.factorValid = 0;
    return linsysFailureStatus(A.be, s);
}

}  // namespace

int32_t factoraug(QX_context* ctx) {
    QxLinearSystem& A = ctx->bar.lsys.aug;
    QxLinsysBackend& be = A.be;
    if (linsysOpsOf(be).setZeroPivot != nullptr)
        linsysOpsOf(be).setZeroPivot(&be, std::min(1e-8 * std::max(ctx->bar.it.feasError, ctx->bar.lsys.optError), 1e-12));
    bool skipAnalysis = A.needsAnalysis == 0;
    bool firstTry = true;
    bool callbackDeclined = false;
    int pivotSwitches = 0;
    int64_t s = 0;
    be.factorOk = 0;

    for (int round = 0; round < kMaxFactorRounds; ++round) {
        // ---- Analysis --------------------------------------------------------
        if (!skipAnalysis && !analyseSystem(ctx, true, &callbackDeclined, rebuildAug, &s))
            return static_cast<int32_t>(s);

        // ---- Factorisation ---------------------------------------------------
        const LinsysOps& ops = linsysOpsOf(be);
        const LinsysCall c = augCall(ctx);
        {
            LinsysDebugTimer timer(ctx, QX_WALL_AUG_FACTOR, &ctx->bar.dbg.numAugFactor);
            s = ops.factor != nullptr ? ops.factor(c, static_cast<int64_t>(A.dim) + 1) : 0;
            if (!ops.checksFactor) {
                // The callback's factor is taken as it comes.
                be.factorOk = 1;
                return 0;
            }
        }

        // ---- Singular or badly pivoted: one regularised retry ----------------
        bool rankDeficient = false;
        bool pivotTrouble = false;
        if (ops.singularity != nullptr) ops.singularity(c, s, &rankDeficient, &pivotTrouble);
        if ((rankDeficient || pivotTrouble) && A.regCount <= 2 && A.reg <= 0.0 && firstTry) {
            ++A.regCount;
            firstTry = false;
            A.regularize = 1;
            const double pivot = linsysFloorPivotTolerance(&be);
            if (linsysDebug(ctx) && ctx->opt.outlev > 0)
                linsysDebugLine(ctx, "*** Singular AUG matrix: pivot = %e, regularize_aug = %d\n", pivot,
                                A.regCount);
            layoutUpdateAugMatrix(ctx);
            A.regularize = 0;
            continue;  // analysis again only when this call analysed
        }
        // ---- A zero or wrong-sign pivot without pivoting: pivoting on --------
        bool reanalyse = false;
        if (pivotSwitches < kMaxPivotSwitches && ops.raiseQuality != nullptr &&
            ops.raiseQuality(c, LinsysRaise::kBadPivot, s, &reanalyse)) {
            ++pivotSwitches;
            if (reanalyse) skipAnalysis = false;
            firstTry = false;
            A.regularize = 0;
            continue;
        }
        break;
    }

    if (linsysOpsOf(be).statusCodes) {
        if (s < 0) linsysDebugLine(ctx, "*** AUG factorization failed with status %d (factoraug)\n", (int)s);
        if (s > 0) linsysDebugLine(ctx, "*** AUG factorization warning status %d (factoraug)\n", (int)s);
    }
    return finishAug(ctx, augCall(ctx), s);
}

int32_t freeAugFactor(QX_context* ctx, int32_t form) {
    QxLinearSystem& A = ctx->bar.lsys.aug;
    freeAugStructure(ctx);
    A.form = form;
    layoutAllocAugStructure(ctx);
    initAugSolverControls(ctx);
    raiseAfterRebuild(augCall(ctx));
    requireAnalysis(&A);
    return 0;
}

void freeAugStructure(QX_context* ctx) {
    if (!augFormed(ctx)) return;
    releaseLinearSystem(ctx, &ctx->bar.lsys.aug);
}

}  // namespace quarix
