// The trust-region tasks of the interior-point main loop: the normal step
// (task 4), the model gradient and the projection preconditioner (task 5),
// the tangential step (task 6) and the combined step (task 7); and the
// trust-region vectors of a run.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "barrier/bar_form.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/bar_precond.h"
#include "barrier/bar_trust_ops.h"
#include "barrier/bar_trust_steps.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/qxlUtils.h"
#include "context/solve_status.h"
#include "kernels/kernels.h"
#include "params/option_values.h"
#include "platform/linsys_ops.h"

namespace quarix {

namespace {

// Largest pivot tolerance a projection's request raises the augmented
// system's to (threshold pivoting at its strongest).
constexpr double kMaxRaisedPivot = 0.5;

// Both halves are needed: the option may be on while the solver holds no complementarity
// constraint, and then the extra normal step has nothing to work on.
bool hasComplementarity(const QX_context* ctx) { return ctx->pre.mpec != 0 && ctx->pre.numCompConsSolver > 0; }

// Ends the solve from a trust-region task.
int32_t endSolve(QX_context* ctx) {
    // Only the status is set here. A caller that wants a particular return code stores it first,
    // and passes the 1 on so that the task ends at once.
    ctx->solveStatus = kSolveEnded;
    return 1;
}

// The projection preconditioner is factored once per new point.
int32_t refreshPreconditioner(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // After a rejected step the point is unchanged, so the existing factor is used again; only an
    // accepted outcome makes it stale.
    if (b.loop.lastOutcome == kOutcomeAccepted) b.pc.precondFactored = 0;
    if (b.pc.precondFactored == 0 && factorPreconditioner(ctx) != 0) return endSolve(ctx);
    b.loop.barrierTask = kTaskTrustTangential;
    return 0;
}

// Hessian at the current point before the model needs it.
int32_t evaluateHessian(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // The objective is left out of the Hessian only when it is switched off and the option permits
    // it; in every other case the full request is made.
    const int32_t request = (b.modes.objSwitchedOff && ctx->opt.hessian_no_f == kHessianNoFAllow) ? EVALH_NO_F : EVALH;
    if (evalHessian(ctx, request, b.it.x, b.it.lambda, b.lsys.multTimesSlack) != 0) return endSolve(ctx);
    return 0;
}

// The flag cleared by takeProjectionRequests takes effect here, at the next normal step, so a
// refactorisation asked for during a tangential step is put off until then.
void makeFactorCurrent(QX_context* ctx) {
    if (ctx->bar.lsys.factorCurrent == 0) factorAugmentedSystem(ctx);
}

// The projected conjugate gradients found the projections through the
// augmented system inaccurate, or a residual unusable: the system is
// factored afresh, analysis included, and where they asked for it with a
// pivot tolerance ten times larger (at most kMaxRaisedPivot). The system in
// the KKT storage takes the raise in the KKT controls.
void takeProjectionRequests(QX_context* ctx) {
    QxBarLinearSystems& ls = ctx->bar.lsys;
    // With the dense QR solver neither request is acted on, though both are still cleared below.
    const bool formed = ctx->inUse.linsolver != kLinsolverQr;
    QxLinearSystem& sys = ls.augInKkt ? ls.kkt : ls.aug;
    if (ls.raisePivotRequest && formed) {
        const LinsysOps& ops = linsysOpsOf(sys.be);
        double* tol = ops.pivotTolerance != nullptr ? ops.pivotTolerance(&sys.be) : nullptr;
        // A tolerance of 0.01 becomes 0.1, and 0.1 becomes 0.5 because 1.0 is over the cap. Zero
        // is first lifted to machine epsilon, since ten times zero would never grow. A tolerance
        // already above the cap is left alone, so a raise cannot lower it.
        if (tol != nullptr && *tol <= kMaxRaisedPivot) *tol = std::min(kMaxRaisedPivot, 10.0 * std::max(*tol, kMachineEps));
    }
    if (ls.augRefactorRequest && formed) {
        requireAnalysis(&sys);
        ls.factorCurrent = 0;
    }
    ls.raisePivotRequest = 0;
    ls.augRefactorRequest = 0;
}

// Task 4.
int32_t normalStepTask(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    makeFactorCurrent(ctx);
    // The vectors must exist before normalStepWork copies their pointers. The second test covers a
    // run whose CG vectors are ready but whose trust-region vectors are not.
    if (!b.tr.cgVectorsReady) {
        allocCgVectors(ctx);
        allocTrustRegionVectors(ctx);
    }
    if (!b.tr.trVectorsReady) allocTrustRegionVectors(ctx);
    b.tr.normalStepKept = 0;
    b.tr.maxAngle = 0.0;
    const bool debug = ctx->opt.debug == kDebugProblem && ctx->timers != nullptr;
    if (debug) timerStart(ctx->timers, QX_WALL_NORMAL_STEP);

    const int32_t n = b.form.nPrimal;
    // Without rows there is no infeasibility to reduce, so the normal step is zero and the
    // combined step is the tangential one alone.
    if (b.form.nRows < 1) {
        dsetValue(ctx, n, b.tr.dNormal, 1, 0.0);
        b.tr.normalSqNorm = 0.0;
        b.tr.cred = 0.0;
    } else {
        // This radius decides only whether the last normal step can be reused after a rejection.
        // With a stored squared norm of 0.49, a trust radius of 1 gives 0.64 and the step is kept;
        // a radius of 0.5 gives 0.16 and it is computed again.
        const double r = 0.8 * b.tr.trustRadius;
        const NormalStepWork w = normalStepWork(ctx, 0);
        if (b.tr.cgRestricted) {
            computeSimpleNormalStep(ctx, &b.tr.maxAngle, b.tr.dNormal, &b.tr.normalSqNorm, b.tr.savedNewtonStep, &b.tr.cred, w,
                                    &b.tr.normalStepCode);
        } else if (b.loop.stepRejected && b.loop.stepType == kStepTrust && b.loop.nRejections > 0 && !(r * r < b.tr.normalSqNorm)) {
            b.tr.normalStepKept = 1;
        } else {
            computeNormalStep(ctx, &b.tr.maxAngle, b.tr.dNormal, &b.tr.normalSqNorm, b.tr.savedNewtonStep, &b.tr.cred, w,
                              &b.tr.normalStepCode, 0);
        }
        if (hasComplementarity(ctx) && b.modes.switchOn && !b.modes.objSwitchedOff && !b.tr.normalStepKept && b.comp.complGrad) {
            // The complementarity row joins the linearised system: its
            // normal step is the one taken, with the reduction of ||c||
            // that it predicts.
            double credCompl = 0.0;
            // This call overwrites dNormal and its squared norm from the plain step. The null
            // argument keeps the saved Newton step of the first call from being passed in again.
            computeNormalStep(ctx, &b.tr.maxAngle, b.tr.dNormal, &b.tr.normalSqNorm, nullptr, &credCompl,
                              normalStepWork(ctx, 1), &b.tr.complNormalStepCode, 1);
            // Row vector 5 is free here, as normalStepWork hands out only 0 and 1. With a
            // constraint norm of 2 and a residual of 0.5, the predicted reduction is 1.5.
            b.tr.normalResidualNorm = trResidualNorm(ctx, b.tr.dNormal, b.tr.trRowWork[5]);
            b.tr.cred = blasDnrm2(ctx, b.form.nRows, b.it.c, 1) - b.tr.normalResidualNorm;
        }
    }
    if (debug) timerStopAccumulate(ctx->timers, QX_WALL_NORMAL_STEP);
    // A kept normal step leaves the model gradient valid, because both it and the point are
    // unchanged, so task 5 is skipped.
    b.loop.barrierTask = b.tr.normalStepKept ? kTaskTrustTangential : kTaskTrustGradient;
    if (ctx->inUse.algorithm == kAlgCg && b.loop.lastOutcome == kOutcomeAccepted) return evaluateHessian(ctx);
    return 0;
}

// Task 5.
int32_t modelGradientTask(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = b.form.nPrimal;
    double* w1 = b.it.w1;
    if (trHessTimes(ctx, b.tr.dNormal, w1) != 0) return endSolve(ctx);
    const bool convexStart = b.loop.convexInitPt && ctx->inUse.bar_initpt == kInitptConvex;
    // The model gradient at the normal step is gradPhi plus the Hessian times dNormal. At a convex
    // start the entries from nVars on take the Hessian product alone: 2 and 0.5 give 0.5 there
    // instead of 2.5.
    for (int32_t i = 0; i < n; ++i) b.tr.gradModelN[i] = (convexStart && i >= b.form.nVars) ? w1[i] : b.it.gradPhi[i] + w1[i];
    const int32_t alg = ctx->inUse.algorithm;
    if (ctx->opt.cg_precond == kPrecondChol && (alg == kAlgDirect || alg == kAlgCg) && !b.modes.objSwitchedOff) return refreshPreconditioner(ctx);
    b.loop.barrierTask = kTaskTrustTangential;
    return 0;
}

// Task 7.
int32_t combinedStepTask(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = b.form.nPrimal;
    for (int32_t i = 0; i < n; ++i) {
        b.it.d[i] = b.tr.dNormal[i] + b.tr.dTangential[i];
        // An overflowed or undefined entry is dropped from the step, and the remaining entries are
        // still used. The warning appears only in debug mode.
        if (!std::isfinite(b.it.d[i])) {
            b.it.d[i] = 0.0;
            if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "WARNING: d[%d] undefined\n", i);
        }
    }
    for (int32_t k = 0; k < b.form.nFixed; ++k) {
        const int32_t j = b.form.fixedVarIdx[k];
        if (b.form.varHonorBnds[j] == 1) b.it.d[j] = 0.0;
    }
    if (b.loop.convexInitPt && ctx->inUse.bar_initpt == kInitptConvex) {
        // The convex start step skips the cut to the boundary and puts back the earlier trust
        // radius before the slacks are shifted.
        b.tr.trustRadius = b.tr.prevTrustRadius;
        b.loop.barrierTask = kTaskShiftSlacks;
        return 0;
    }
    if (b.tr.cgRestricted) {
        double alpha = 1.0;
        cutStepToBoundary(ctx, &alpha, b.it.d, b.tr.dNormal, b.tr.dTangential, &b.tr.normalSqNorm, &b.tr.cred, b.tr.trRowWork[5]);
    }
    b.loop.barrierTask = kTaskStepReady;
    return 0;
}

}  // namespace

// Runs one task per call and stores the next in barrierTask, so the caller must call again to move
// from normal to gradient, tangential and combined step. Zero means go on; nonzero means the solve
// has ended.
int32_t runTrustRegionTask(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    switch (b.loop.barrierTask) {
        case kTaskTrustNormal:
            return normalStepTask(ctx);
        case kTaskTrustGradient:
            return modelGradientTask(ctx);
        case kTaskTrustTangential:
            if (computeTangentialStep(ctx) != 0) return endSolve(ctx);
            // The requests are raised during the tangential step, so they can be read only after
            // it.
            takeProjectionRequests(ctx);
            b.loop.barrierTask = kTaskTrustCombine;
            return 0;
        case kTaskTrustCombine:
            return combinedStepTask(ctx);
        default:
            logPrintf(ctx, "ERROR: Internal error: barrier task %d is no trust-region task.\n",
                      static_cast<int>(b.loop.barrierTask));
            ctx->returnCode = QX_RC_INTERNAL_ERROR;
            return endSolve(ctx);
    }
}

void allocTrustRegionVectors(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // Lengths are at least 1, so a problem without rows still gets real arrays: 5 primal entries
    // and 0 rows give augmented vectors of 6.
    const int64_t np = b.form.nPrimal > 0 ? b.form.nPrimal : 1, nr = b.form.nRows > 0 ? b.form.nRows : 1;
    for (double** v : {&b.tr.savedTangentialStep, &b.tr.firstCgIterate, &b.tr.newtonStep, &b.tr.complNewtonStep, &b.tr.doglegPoint})
        allocDoubleArray(ctx, v, np);
    for (double*& v : b.tr.trPrimalWork) allocDoubleArray(ctx, &v, np);
    for (double*& v : b.tr.trRowWork) allocDoubleArray(ctx, &v, nr);
    for (double*& v : b.tr.trAugWork) allocDoubleArray(ctx, &v, np + nr);
    allocIntArray(ctx, &b.lsys.qrInvPerm, nr);
    b.tr.trVectorsReady = 1;
}

// Must release the same vectors that allocTrustRegionVectors creates. Clearing the flag makes the
// next normal step allocate them again.
void freeTrustRegionVectors(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    for (double** v : {&b.tr.savedTangentialStep, &b.tr.firstCgIterate, &b.tr.newtonStep, &b.tr.complNewtonStep, &b.tr.doglegPoint})
        freeDoubleArray(v);
    for (double*& v : b.tr.trPrimalWork) freeDoubleArray(&v);
    for (double*& v : b.tr.trRowWork) freeDoubleArray(&v);
    for (double*& v : b.tr.trAugWork) freeDoubleArray(&v);
    freeIntArray(&b.lsys.qrInvPerm);
    b.tr.trVectorsReady = 0;
}

// The record only borrows pointers from the work state. Both variants share everything except vN,
// so a second normal step overwrites the scratch of the first but keeps its Newton step apart.
NormalStepWork normalStepWork(QX_context* ctx, int32_t complRow) {
    QxBarrierFields& b = ctx->bar;
    NormalStepWork w{};
    w.g = b.tr.normalWork[0];
    w.u = b.tr.normalWork[1];
    w.z2 = b.tr.normalWork[2];
    w.vC = b.tr.normalWork[3];
    w.vN = complRow == 1 ? b.tr.complNewtonStep : b.tr.newtonStep;
    w.doglegPoint = b.tr.doglegPoint;
    w.zeroP = b.tr.tangentialWork;
    w.rows1 = b.tr.trRowWork[0];
    w.rows2 = b.tr.trRowWork[1];
    for (int32_t k = 0; k < 4; ++k) w.aug[k] = b.tr.trAugWork[k];
    return w;
}

}  // namespace quarix
