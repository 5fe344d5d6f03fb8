// The trust-region tasks of the interior-point main loop: the normal step
// (task 4), the model gradient and the projection preconditioner (task 5),
// the tangential step (task 6) and the combined step (task 7); and the
// trust-region vectors of a run.
#include <cmath>
#include <initializer_list>

#include "barrier/bar_form.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_precond.h"
#include "barrier/bar_trust_ops.h"
#include "barrier/bar_trust_steps.h"
#include "barrier/barrier.h"
#include "context/context.h"
#include "kernels/kernels.h"

namespace quarix {

namespace {

bool hasComplementarity(const QX_context* ctx) { return ctx->pre.mpec != 0 && ctx->pre.numCompConsSolver > 0; }

// Ends the solve from a trust-region task.
int32_t endSolve(QX_context* ctx) {
    ctx->solveStatus = 5;
    return 1;
}

// The projection preconditioner is factored once per new point.
int32_t refreshPreconditioner(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.lastOutcome == 1) b.precondFactored = 0;
    if (b.precondFactored == 0 && factorPreconditioner(ctx) != 0) return endSolve(ctx);
    b.barrierTask = 6;
    return 0;
}

// Hessian at the current point before the model needs it.
int32_t evaluateHessian(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t request = (b.objSwitchedOff && ctx->opt.hessian_no_f == 1) ? 8 : 3;
    if (evalHessian(ctx, request, b.x, b.lambda, b.multTimesSlack) != 0) return endSolve(ctx);
    return 0;
}

void makeFactorCurrent(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.factorCurrent != 0) return;
    if (b.augInKkt) {
        b.kktHoldsAug = 1;
        updateKKTmatrix(ctx, 1);
        barrierKKTfactor(ctx, b.kkt.kktDim + 1);
    } else {
        updateAugSystem(ctx);
    }
    b.factorCurrent = 1;
}

// Task 4.
int32_t normalStepTask(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    makeFactorCurrent(ctx);
    if (!b.cgVectorsReady) {
        allocCgVectors(ctx);
        allocTrustRegionVectors(ctx);
    }
    if (!b.trVectorsReady) allocTrustRegionVectors(ctx);
    b.normalStepKept = 0;
    b.maxAngle = 0.0;
    const bool debug = ctx->opt.debug == 1 && ctx->timers != nullptr;
    if (debug) timerStart(ctx->timers, QX_WALL_NORMAL_STEP);

    const int32_t n = b.nPrimal;
    if (b.nRows < 1) {
        dsetValue(ctx, n, b.dNormal, 1, 0.0);
        b.normalSqNorm = 0.0;
        b.cred = 0.0;
    } else {
        const double r = 0.8 * b.trustRadius;
        const NormalStepWork w = normalStepWork(ctx, 0);
        if (b.cgRestricted) {
            computeSimpleNormalStep(ctx, &b.maxAngle, b.dNormal, &b.normalSqNorm, b.savedNewtonStep, &b.cred, w,
                                    &b.normalStepCode);
        } else if (b.stepRejected && b.stepType == 1 && b.nRejections > 0 && !(r * r < b.normalSqNorm)) {
            b.normalStepKept = 1;
        } else {
            computeNormalStep(ctx, &b.maxAngle, b.dNormal, &b.normalSqNorm, b.savedNewtonStep, &b.cred, w,
                              &b.normalStepCode, 0);
        }
        if (hasComplementarity(ctx) && b.switchOn && !b.objSwitchedOff && !b.normalStepKept && b.complGrad) {
            // The complementarity row joins the linearised system: its
            // normal step is the one taken, with the reduction of ||c||
            // that it predicts.
            double credCompl = 0.0;
            computeNormalStep(ctx, &b.maxAngle, b.dNormal, &b.normalSqNorm, nullptr, &credCompl,
                              normalStepWork(ctx, 1), &b.complNormalStepCode, 1);
            b.normalResidualNorm = trResidualNorm(ctx, b.dNormal, b.trRowWork[5]);
            b.cred = blasDnrm2(ctx, b.nRows, b.c, 1) - b.normalResidualNorm;
        }
    }
    if (debug) timerStopAccumulate(ctx->timers, QX_WALL_NORMAL_STEP);
    b.barrierTask = b.normalStepKept ? 6 : 5;
    if (ctx->inUse.algorithm == 2 && b.lastOutcome == 1) return evaluateHessian(ctx);
    return 0;
}

// Task 5.
int32_t modelGradientTask(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = b.nPrimal;
    double* w1 = b.w1;
    if (trHessTimes(ctx, b.dNormal, w1) != 0) return endSolve(ctx);
    const bool convexStart = b.convexInitPt && ctx->inUse.bar_initpt == 1;
    for (int32_t i = 0; i < n; ++i) b.gradModelN[i] = (convexStart && i >= b.nVars) ? w1[i] : b.gradPhi[i] + w1[i];
    const int32_t alg = ctx->inUse.algorithm;
    if (ctx->opt.cg_precond == 1 && (alg == 1 || alg == 2) && !b.objSwitchedOff) return refreshPreconditioner(ctx);
    b.barrierTask = 6;
    return 0;
}

// Task 7.
int32_t combinedStepTask(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = b.nPrimal;
    for (int32_t i = 0; i < n; ++i) {
        b.d[i] = b.dNormal[i] + b.dTangential[i];
        if (!std::isfinite(b.d[i])) {
            b.d[i] = 0.0;
            if (ctx->opt.debug == 1) logPrintf(ctx, "WARNING: d[%d] undefined\n", i);
        }
    }
    for (int32_t k = 0; k < b.nFixed; ++k) {
        const int32_t j = b.fixedVarIdx[k];
        if (b.varHonorBnds[j] == 1) b.d[j] = 0.0;
    }
    if (b.convexInitPt && ctx->inUse.bar_initpt == 1) {
        b.trustRadius = b.prevTrustRadius;
        b.barrierTask = 10;
        return 0;
    }
    if (b.cgRestricted) {
        double alpha = 1.0;
        cutStepToBoundary(ctx, &alpha, b.d, b.dNormal, b.dTangential, &b.normalSqNorm, &b.cred, b.trRowWork[5]);
    }
    b.barrierTask = 17;
    return 0;
}

}  // namespace

int32_t runTrustRegionTask(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    switch (b.barrierTask) {
        case 4:
            return normalStepTask(ctx);
        case 5:
            return modelGradientTask(ctx);
        case 6:
            if (computeTangentialStep(ctx) != 0) return endSolve(ctx);
            b.barrierTask = 7;
            return 0;
        case 7:
            return combinedStepTask(ctx);
        default:
            logPrintf(ctx, "ERROR: Internal error: barrier task %d is no trust-region task.\n",
                      static_cast<int>(b.barrierTask));
            ctx->returnCode = QX_RC_INTERNAL_ERROR;
            return endSolve(ctx);
    }
}

void allocTrustRegionVectors(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int64_t np = b.nPrimal > 0 ? b.nPrimal : 1, nr = b.nRows > 0 ? b.nRows : 1;
    for (double** v : {&b.savedTangentialStep, &b.firstCgIterate, &b.newtonStep, &b.complNewtonStep, &b.doglegPoint})
        allocDoubleArray(ctx, v, np);
    for (double*& v : b.trPrimalWork) allocDoubleArray(ctx, &v, np);
    for (double*& v : b.trRowWork) allocDoubleArray(ctx, &v, nr);
    for (double*& v : b.trAugWork) allocDoubleArray(ctx, &v, np + nr);
    allocIntArray(ctx, &b.qrInvPerm, nr);
    b.trVectorsReady = 1;
}

void freeTrustRegionVectors(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    for (double** v : {&b.savedTangentialStep, &b.firstCgIterate, &b.newtonStep, &b.complNewtonStep, &b.doglegPoint})
        freeDoubleArray(v);
    for (double*& v : b.trPrimalWork) freeDoubleArray(&v);
    for (double*& v : b.trRowWork) freeDoubleArray(&v);
    for (double*& v : b.trAugWork) freeDoubleArray(&v);
    freeIntArray(&b.qrInvPerm);
    b.trVectorsReady = 0;
}

NormalStepWork normalStepWork(QX_context* ctx, int32_t complRow) {
    QxBarrierFields& b = ctx->bar;
    NormalStepWork w{};
    w.g = b.normalWork[0];
    w.u = b.normalWork[1];
    w.z2 = b.normalWork[2];
    w.vC = b.normalWork[3];
    w.vN = complRow == 1 ? b.complNewtonStep : b.newtonStep;
    w.doglegPoint = b.doglegPoint;
    w.zeroP = b.tangentialWork;
    w.rows1 = b.trRowWork[0];
    w.rows2 = b.trRowWork[1];
    for (int32_t k = 0; k < 4; ++k) w.aug[k] = b.trAugWork[k];
    return w;
}

}  // namespace quarix
