// Factorisation of the primal-dual KKT matrix for the direct step with
// inertia control: the Hessian block is shifted by a growing multiple of the
// identity until the matrix has the inertia of a step that descends, within
// a bounded number of tries.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "barrier/bar_direct_step.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/reports.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr int32_t kFormSlacks = 1;
constexpr int32_t kFormBounds = 2;
constexpr int32_t kFormIneqs = 3;

// Highest try index of the loop.
int32_t maxTryIndex(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t maxRefactor = ctx->opt.bar_maxrefactor;
    const int32_t interval = ctx->inUse.bar_directinterval;
    int32_t t = maxRefactor >= 0 ? maxRefactor : (b.direct.pertHPrev <= 1e6 ? 3 : 0);
    if (interval >= 0 && b.direct.nNoDirect >= interval) t = std::max(t, 5);
    if (maxRefactor < 0 && ctx->pre.convexModel != 0) t = std::max(t, 5);
    if (b.lsys.aug.reg > 0.0 || b.tr.cgCurvatureFlag != 0) t = std::max(t, 2);
    if (b.loop.refineCount > 0) t = std::max(t, 5);
    if (b.wd.watchdogState == 2) t = std::max(t, 5);
    return t;
}

// Hessian shift of try i (pertH holds the shift of try i - 1).
double perturbationOfTry(const QX_context* ctx, int32_t i, double pertH) {
    const QxBarrierFields& b = ctx->bar;
    if (i == 0) return 0.0;
    if (i == 1) {
        double p = b.direct.pertHPrev <= 1e-15 ? 1e-4 : std::max(1e-15, 0.4 * b.direct.pertHPrev);
        // Near feasibility a shift above the infeasibility would only slow
        // the final steps down.
        if (b.direct.inertiaOk == 1 && b.it.feasError < 0.001 && ctx->isSqpSubproblem == 0)
            p = std::max(std::min(p, b.it.feasError), 1e-15);
        return p;
    }
    return pertH * (b.direct.pertHPrev <= 1e-15 ? 100.0 : 8.0);
}

// Form bounds proved inaccurate, or fails on a convex model: rebuild the
// system in form slacks.
void switchToSlacksForm(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    ctx->inUse.bar_linsys = kFormSlacks;
    if (b.lsys.augInKkt == 0) freeAugFactor(ctx, kFormSlacks);
    freeKKTFactor(ctx, kFormSlacks);
    b.direct.negExpected = expectedNegatives(ctx);
    directSummaryDebug(ctx, "***Updated KKT linear system...\n");
}

// The dense road: the reduced Hessian Z'WZ of the null-space method is
// built once, each try factors a copy with the try's shift on its diagonal.
// A positive definite reduced Hessian is the inertia the step needs, so the
// first successful Cholesky ends the loop.
bool denseTries(QX_context* ctx, int32_t tMax, int32_t* last) {
    QxBarrierFields& b = ctx->bar;
    QxLinearSystem& K = b.lsys.kkt;
    for (int32_t i = 0; i <= tMax; ++i) {
        *last = i;
        K.pertH = perturbationOfTry(ctx, i, K.pertH);
        b.lsys.factorCurrent = 0;
        b.lsys.kktHoldsAug = 0;
        if (i == 0) reducedHessian(ctx);
        if (factorReducedHessian(ctx) == 0) return true;
        if (ctx->pre.convexModel != 0) {
            directSummaryDebug(ctx, "WARNING: Model marked as CONVEX has wrong inertia!\n");
            b.direct.convexInertiaWarned = 1;
        }
    }
    return false;
}

}  // namespace

[[noreturn]] void directStepUnavailable(QX_context* ctx, const char* what) {
    logPrintf(ctx, "ERROR: Internal error: the direct step needs %s, which this build does not have.\n", what);
    throwFatal(ctx, QX_RC_INTERNAL_ERROR);
}

bool directDebugOpen(const QX_context* ctx) {
    if (ctx->opt.debug != kDebugProblem || ctx->opt.outlev <= 0) return false;
    const QxBarrierDebugLogs* logs = ctx->bar.dbg.barrierDebugLogs;
    return logs != nullptr && logs->files[kDebugDirectFile] != nullptr;
}

void directDebug(QX_context* ctx, const char* fmt, ...) {
    if (!directDebugOpen(ctx)) return;
    QxBarrierDebugLogs* logs = ctx->bar.dbg.barrierDebugLogs;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(logs->files[kDebugDirectFile], fmt, ap);
    va_end(ap);
}

void directSummaryDebug(QX_context* ctx, const char* text) {
    if (ctx->opt.debug != kDebugProblem || ctx->opt.outlev <= 0) return;
    QxBarrierDebugLogs* logs = ctx->bar.dbg.barrierDebugLogs;
    if (logs == nullptr || logs->files[0] == nullptr) return;
    std::fputs(text, logs->files[0]);
}

int32_t expectedNegatives(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    int32_t neg = b.form.nRows;
    if (b.lsys.kkt.form == kFormBounds) neg -= b.form.nBounds;
    if (b.lsys.kkt.form == kFormIneqs) neg -= b.lsys.nElimRows;
    // An expanded cone adds the rows u (positive pivot) and v (negative
    // pivot): one negative eigenvalue per cone beyond the cone rows.
    return neg + (b.cone.largeCones == 1 ? b.cone.coneCount : 0);
}

int32_t directStepFactor(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxLinearSystem& K = b.lsys.kkt;
    const bool convex = ctx->pre.convexModel != 0;
    const int32_t tMax = maxTryIndex(ctx);
    if (ctx->inUse.linsolver == kLinsolverQr) {
        // No sparse matrix and no fall-back to the last factors: a reduced
        // Hessian that no shift made definite rejects the step.
        int32_t lastTry = 0;
        const bool ok = denseTries(ctx, tMax, &lastTry);
        b.direct.pertHPrev = K.pertH;
        b.direct.inertiaOk = ok ? 1 : 0;
        b.direct.extraFactorizations += lastTry;
        return ok ? 1 : 0;
    }
    b.direct.negExpected = expectedNegatives(ctx);
    K.negEig = 0;
    bool ok = false, failedOnce = false;
    int32_t last = 0;
    for (int32_t i = 0; i <= tMax; ++i) {
        last = i;
        K.pertH = perturbationOfTry(ctx, i, K.pertH);
        if (K.form == kFormBounds && (K.inaccurate != 0 || (failedOnce && convex))) switchToSlacksForm(ctx);
        b.lsys.factorCurrent = 0;
        // The storage may still hold the augmented system of the last
        // multiplier estimate; the direct step factors the KKT values.
        b.lsys.kktHoldsAug = 0;
        updateKKTmatrix(ctx, 1);
        const int32_t status = barrierKKTfactor(ctx, b.direct.negExpected);
        // A factorisation without a usable factor reports no inertia (negEig
        // -1); it counts as a failed try, not as a good one.
        if (status == 0 && K.negEig >= 0 && K.negEig <= b.direct.negExpected) {
            ok = true;
            break;
        }
        failedOnce = true;
        if (convex) {
            directSummaryDebug(ctx, "WARNING: Model marked as CONVEX has wrong inertia!\n");
            b.direct.convexInertiaWarned = 1;
        }
    }
    b.direct.pertHPrev = K.pertH;
    b.direct.inertiaOk = ok ? 1 : 0;
    b.direct.extraFactorizations += last;
    if (ok) return 1;
    // Steps whose wrong inertia is expected or harmless go on with the last
    // factors.
    const bool keep = ctx->inUse.hessopt == kHessBfgs || ctx->pre.linearProgram != 0 ||
                      (ctx->pre.quadraticProgram != 0 && convex && ctx->numIters == 0);
    return keep ? 1 : 0;
}

}  // namespace quarix
