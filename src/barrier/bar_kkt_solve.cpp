// Solve of the factored primal-dual KKT system: the full right-hand side is
// condensed to the current form, solved by the back end with iterative
// refinement on the condensed system, and expanded back to the full step.
// The multiplier step leaves as -y.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/bar_alloc.h"
#include "barrier/bar_cone.h"
#include "barrier/bar_cone_kkt.h"
#include "barrier/bar_ineqs_form.h"
#include "barrier/bar_linsys_layout.h"
#include "barrier/barrier_internal.h"
#include "kernels/kernels.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kRefineTarget = 1e-6;
constexpr double kInaccurate = 1e-4;
constexpr double kHugeIterate = 1e10;

double largestMagnitude(const double* v, int32_t n) {
    double m = 0.0;
    for (int32_t i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

// Refinement passes allowed for this pass (r grows, never shrinks, except
// in an inexact solve which turns it off).
int32_t refinePasses(QX_context* ctx, int32_t r) {
    const QxBarrierFields& b = ctx->bar;
    const QxLinsysBackend& be = b.lsys.kkt.be;
    const LinsysOps& ops = linsysOpsOf(be);
    const bool kktValues = !b.lsys.kktHoldsAug;
    const bool inexact = ops.solvesInexactly != nullptr && ops.solvesInexactly(ctx);
    if (kktValues && ops.takesMaxitref) r = std::max(r, ctx->opt.linsolver_maxitref);
    // A back end that perturbs small pivots refines at least twice after
    // trouble and on huge iterates.
    if (ops.perturbsPivots) {
        if (kktValues) {
            if (inexact) r = 0;
            const int64_t perturbed = ops.perturbedPivots != nullptr ? ops.perturbedPivots(&be) : 0;
            if (perturbed > 0 || b.tr.cgCurvatureFlag || b.lsys.kkt.regCount > 0 || b.lsys.aug.regCount > 0)
                r = std::max(r, 2);
            if (r == 0) {
                double big = largestMagnitude(b.it.lambda, b.form.nRows);
                if (b.form.nSlacks > 0) big = std::max(big, largestMagnitude(b.it.x + b.form.nVars, b.form.nSlacks + b.cone.coneDim));
                if (big > kHugeIterate) r = 2;
            }
        } else if (inexact) {
            r = 0;
        }
    }
    return r;
}

}  // namespace

void condenseKktRhs(QX_context* ctx, const double* rhs, double* bOutCondensed) {
    QxBarrierFields& b = ctx->bar;
    const QxLinearSystem& K = b.lsys.kkt;
    // Form ineqs gathers all rows before the eliminated ones leave, which
    // takes more room than the condensed vector has.
    double* bOut = bOutCondensed;
    if (K.form == kFormIneqs) {
        const int64_t spread = int64_t{b.form.nVars} + b.form.nRows;
        bOut = barGrowDoubles(ctx, &b.lsys.kktSpread, &b.lsys.kktSpreadLength, spread);
        std::fill(bOut, bOut + spread, 0.0);
    }
    const bool aug = b.lsys.kktHoldsAug != 0;
    const double* rS = rhs + b.form.nVars;
    const double* rC = rhs + b.form.nPrimal;
    const double* s = b.it.x + b.form.nVars;
    // The bound rows of form bounds are not in the matrix: their entries go
    // to elimRhs and fold into their variables' rows.
    const bool fold = K.form == kFormBounds;
    const int32_t keptRows = fold ? b.form.nRows - b.form.nBounds : b.form.nRows;
    std::copy(rhs, rhs + b.form.nVars, bOut);
    for (int32_t i = 0; i < keptRows; ++i) bOut[b.form.nVars + i] = rC[i];
    for (int32_t i = 0; i < b.form.nIneq; ++i) {
        const double t = aug ? rS[i] : rS[i] / b.lsys.multTimesSlack[i];
        bOut[b.form.nVars + b.form.nEq + i] += s[i] * t;
    }
    // Cone rows take P(w) times the cone entries' part (w = e for the
    // augmented values); the extra rows of expanded cones take nothing.
    if (b.cone.coneCount > 0) {
        const int32_t rowCone = b.form.nVars + b.form.nEq + b.form.nIneq;
        std::vector<double> pz(static_cast<size_t>(b.cone.coneDim));
        if (aug) std::copy(rS + b.form.nIneq, rS + b.form.nIneq + b.cone.coneDim, pz.begin());
        else SOConeMultiplyToP2Inv(ctx, rS + b.form.nIneq, pz.data());
        for (int32_t j = 0; j < b.cone.coneDim; ++j) bOut[rowCone + j] += pz[static_cast<size_t>(j)];
        const int32_t extra = coneExtraRows(b);
        for (int32_t j = 0; j < extra; ++j) bOut[K.dim - extra + j] = 0.0;
    }
    const int32_t bs = firstBoundSlack(b) - b.form.nVars;
    const int32_t br = firstBoundRow(b);
    for (int32_t j = 0; j < b.form.nBounds; ++j) {
        const double t = aug ? rS[bs + j] : rS[bs + j] / b.lsys.multTimesSlack[b.form.nIneq + j];
        const double v = rC[br + j] + s[bs + j] * t;
        if (fold)
            foldBoundRhs(b, K, j, v, bOut);
        else
            bOut[b.form.nVars + br + j] = v;
    }
    if (K.form == kFormIneqs) {
        condenseEliminatedRhs(ctx, bOut, K.elimRhs, K.elimDiag);
        std::copy(bOut, bOut + K.dim, bOutCondensed);
    }
}

void expandKktSolution(QX_context* ctx, double* scratch, const double* rhsSlacks, double* z) {
    const QxBarrierFields& b = ctx->bar;
    const QxLinearSystem& K = b.lsys.kkt;
    const bool aug = b.lsys.kktHoldsAug != 0;
    const int32_t br = b.form.nVars + firstBoundRow(b);
    expandFoldedRows(ctx, K, z);
    if (K.form == kFormFull || b.form.nSlacks + b.cone.coneDim == 0) return;
    // Slack part q into scratch.
    const int32_t ns = b.form.nSlacks + b.cone.coneDim;
    const double* s = b.it.x + b.form.nVars;
    double* q = scratch;
    std::copy(rhsSlacks, rhsSlacks + ns, q);
    for (int32_t i = 0; i < b.form.nIneq; ++i) {
        q[i] += s[i] * z[b.form.nVars + b.form.nEq + i];
        if (!aug) q[i] /= b.lsys.multTimesSlack[i];
    }
    // Cone entries: P(w) (r_z + y) of their rows (w = e for the augmented
    // values).
    if (b.cone.coneCount > 0) {
        const int32_t rowCone = b.form.nVars + b.form.nEq + b.form.nIneq;
        std::vector<double> t(static_cast<size_t>(b.cone.coneDim));
        for (int32_t j = 0; j < b.cone.coneDim; ++j) t[static_cast<size_t>(j)] = q[b.form.nIneq + j] + z[rowCone + j];
        if (aug) std::copy(t.begin(), t.end(), q + b.form.nIneq);
        else SOConeMultiplyToP2Inv(ctx, t.data(), q + b.form.nIneq);
    }
    const int32_t bs = firstBoundSlack(b) - b.form.nVars;
    for (int32_t j = 0; j < b.form.nBounds; ++j) {
        q[bs + j] += s[bs + j] * z[br + j];
        if (!aug) q[bs + j] /= b.lsys.multTimesSlack[b.form.nIneq + j];
    }
    for (int32_t i = b.form.nRows; i-- > 0;) z[b.form.nPrimal + i] = z[b.form.nVars + i];
    std::copy(q, q + ns, z + b.form.nVars);
}

void kktResidual(QX_context* ctx, int32_t n, const double* bIn, const double* z, double* out) {
    const QxLinearSystem& K = ctx->bar.lsys.kkt;
    // K z lands in out itself, which then turns into b - K z.
    symmetricProduct(K.be, n, K.values, z, out);
    for (int32_t i = 0; i < n; ++i) out[i] = bIn[i] - out[i];
}

void barrierKKTsolveDirect(QX_context* ctx, double* xOut, double* lambdaOut, double* rhs, double* work1,
                           double* work2, double* work3, int32_t maxRefine, int32_t skipCompact) {
    QxBarrierFields& b = ctx->bar;
    QxLinearSystem& K = b.lsys.kkt;
    LinsysDebugTimer timer(ctx, QX_WALL_KKT_BACKSOLVE, &b.dbg.numKktBacksolve);
    const bool compact = ctx->inUse.hessopt == kHessLbfgs && skipCompact == 0;
    if (K.be.backendCode == kBackendDenseQR || ctx->inUse.linsolver == kBackendDenseQR) {
        // No refinement on the null-space path.
        kktNullSpaceSolve(ctx, rhs, rhs + b.form.nPrimal, xOut, lambdaOut);
        std::copy(xOut, xOut + b.form.nPrimal, rhs);
        for (int32_t i = 0; i < b.form.nRows; ++i) rhs[b.form.nPrimal + i] = -lambdaOut[i];
        if (compact) {
            applyLbfgsCompact(ctx, rhs);
            std::copy(rhs, rhs + b.form.nPrimal, xOut);
            for (int32_t i = 0; i < b.form.nRows; ++i) lambdaOut[i] = -rhs[b.form.nPrimal + i];
        }
        return;
    }
    if (compact && problemUnconstrained(ctx)) {
        // The KKT matrix is sigma I: no back-end solve at all.
        if (b.hess.lbfgsSigma != 1.0 && b.hess.lbfgsSigma != 0.0)
            for (int32_t i = 0; i < b.form.nPrimal; ++i) rhs[i] /= b.hess.lbfgsSigma;
        applyLbfgsCompact(ctx, rhs);
        std::copy(rhs, rhs + b.form.nPrimal, xOut);
        for (int32_t i = 0; i < b.form.nRows; ++i) lambdaOut[i] = -rhs[b.form.nPrimal + i];
        return;
    }
    if (K.dim <= 0 || K.values == nullptr) formUnavailable(ctx, "a solve without a KKT matrix");
    const int32_t n = K.dim;
    // The expansion needs the slack part as passed; the solution overwrites
    // it in rhs.
    const int32_t ns = b.form.nSlacks + b.cone.coneDim;
    const bool condensed = K.form != kFormFull && ns > 0;
    if (condensed) {
        double* slacks = barGrowDoubles(ctx, &b.lsys.kktRhsSlacks, &b.lsys.kktRhsSlacksLength, ns);
        std::copy(rhs + b.form.nVars, rhs + b.form.nVars + ns, slacks);
        condenseKktRhs(ctx, rhs, work1);
    } else {
        std::copy(rhs, rhs + n, work1);
    }
    const double bNorm = std::max(1.0, vectorNorm2(work1, n));
    // The first solve runs in z itself (z lives in the rhs buffer, which
    // already holds work1 when nothing was condensed); refinement passes
    // solve for the residual in work3 and add.
    double* z = rhs;
    if (condensed) std::copy(work1, work1 + n, z);
    int32_t k = 0;
    int32_t r = maxRefine;
    double best = 0.0;
    // At most r + 1 solves for the largest r any pass can reach.
    for (;;) {
        kktBackendSolve(ctx, k == 0 ? z : work3);
        ++k;
        if (k > 1)
            for (int32_t i = 0; i < n; ++i) z[i] += work3[i];
        r = refinePasses(ctx, r);
        if (r <= 0) break;
        kktResidual(ctx, n, work1, z, work3);
        const double ratio = vectorNorm2(work3, n) / bNorm;
        if (ratio <= kRefineTarget) {
            best = ratio;  // the iterate returned is this accurate one
            break;
        }
        if (!b.lsys.kktHoldsAug) ++K.regCount;
        if (k == 1 || ratio < best) {
            std::copy(z, z + n, work2);
            best = ratio;
            if (k > r) break;
        } else {
            std::copy(work2, work2 + n, z);
            break;
        }
    }
    if (K.form != kFormFull) expandKktSolution(ctx, xOut, condensed ? b.lsys.kktRhsSlacks : nullptr, z);
    if (compact) applyLbfgsCompact(ctx, z);
    std::copy(z, z + b.form.nPrimal, xOut);
    for (int32_t i = 0; i < b.form.nRows; ++i) lambdaOut[i] = -z[b.form.nPrimal + i];
    if (k > 1 && best > kInaccurate && (K.form == kFormBounds || K.form == kFormIneqs)) K.inaccurate = 1;
}

}  // namespace quarix
