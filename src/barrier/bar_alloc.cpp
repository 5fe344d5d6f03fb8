// Arrays of the barrier work state: allocated from the dimensions of one
// run (new ones zero-filled, existing ones grown keeping their contents),
// the trust-region vectors on first use, and the release of them all.
#include <algorithm>

#include "barrier/bar_cone.h"
#include "barrier/bar_form.h"
#include "barrier/bar_trust_steps.h"
#include "barrier/bar_precond.h"
#include "barrier/barrier.h"
#include "context/context.h"

namespace quarix {

namespace {

// Slots get at least one entry, so that an empty part still has an array.
int64_t slotSize(int64_t n) { return n > 0 ? n : 1; }

void dbl(QX_context* ctx, double** slot, int64_t n) { allocDoubleArray(ctx, slot, slotSize(n)); }
void i32(QX_context* ctx, int32_t** slot, int64_t n) { allocIntArray(ctx, slot, slotSize(n)); }

bool quasiNewton(int32_t hessopt) { return hessopt == 2 || hessopt == 3 || hessopt == 6; }

}  // namespace

void allocBarrierArrays(QX_context* ctx, int64_t denseSize, int64_t denseSize2) {
    QxBarrierFields& b = ctx->bar;
    const int64_t n = ctx->pre.numVarsSolver, m = ctx->pre.numConsSolver;
    const int64_t np = b.nPrimal, nr = b.nRows, nv = b.nVars;
    const int32_t hessopt = ctx->inUse.hessopt, alg = ctx->inUse.algorithm, ls = ctx->inUse.linsolver;
    const bool mpec = ctx->pre.mpec != 0;

    // Index maps and bounds.
    i32(ctx, &b.rowUpperOnly, nr);
    i32(ctx, &b.conToRow, m);
    i32(ctx, &b.rowToCon, nr);
    i32(ctx, &b.fixedVarIdx, b.nFixed);
    i32(ctx, &b.boundVarIdx, b.nBounds);
    i32(ctx, &b.boundSign, b.nBounds);
    dbl(ctx, &b.barXLo, nv);
    dbl(ctx, &b.barXUp, nv);
    dbl(ctx, &b.rowLo, b.nCons);
    dbl(ctx, &b.rowUp, b.nCons);
    dbl(ctx, &b.fixedVal, b.nFixed);
    dbl(ctx, &b.boundVal, b.nBounds);
    i32(ctx, &b.noHessDiag, nv);

    // Iterates, steps and work vectors.
    for (double** v : {&b.x, &b.xTrial, &b.gradPhi, &b.hessD, &b.d, &b.dSaved, &b.w1, &b.w2, &b.w3, &b.w4, &b.w5,
                       &b.w6, &b.w7})
        dbl(ctx, v, np);
    for (double** v : {&b.c, &b.cTrial, &b.cNoSlack, &b.lambda, &b.lambdaTrial, &b.dLambda, &b.dLambdaSaved,
                       &b.jacRowNormSq})
        dbl(ctx, v, nr);
    for (double*& v : b.rowWork) dbl(ctx, &v, nr);
    // -- multiplier estimates
    dbl(ctx, &b.lambdaPos, nr);
    dbl(ctx, &b.lambdaWork, nr);
    // -- end of the multiplier estimates
    // -- optimality measures and termination
    dbl(ctx, &b.lambdaReport, nr);
    // -- end of the optimality measures and termination
    for (double*& v : b.kktWork) dbl(ctx, &v, np + nr);
    dbl(ctx, &b.slackScale, b.nSlacks);
    dbl(ctx, &b.objHistory, b.historyLength);
    dbl(ctx, &b.infeasHistory, b.historyLength);
    dbl(ctx, &b.multStart, m + n);
    dbl(ctx, &b.resultC, m);

    // The full Jacobian and its column maps.
    dbl(ctx, &b.jacVal, b.nnzJac);
    i32(ctx, &b.jacRow, b.nnzJac);
    i32(ctx, &b.jacCol, b.nnzJac);
    i32(ctx, &b.jacColCount, np);
    allocInt64Array(ctx, &b.jacColStart, np + 1);
    i32(ctx, &b.eqColCount, nv);
    i32(ctx, &b.eqColStart, nv + 1);

    // What only some settings use.
    if (quasiNewton(hessopt)) {
        dbl(ctx, &b.savedStep, nv);
        if (mpec) dbl(ctx, &b.prevComplGrad, n);
    }
    if (hessopt == 4)
        for (double*& v : b.fdVectors) dbl(ctx, &v, n);
    if (b.nSlacks + b.coneDim > 0) {
        dbl(ctx, &b.multTimesSlack, nr);
        dbl(ctx, &b.slackOverMult, nr);
    }
    if (alg == 1) {
        for (double*& v : b.directPrimal) dbl(ctx, &v, np);
        for (double*& v : b.directRows) dbl(ctx, &v, nr);
        if (hessopt == 6) {
            dbl(ctx, &b.qnCompact[0], denseSize);
            dbl(ctx, &b.qnCompact[1], denseSize2);
            dbl(ctx, &b.qnCompact[2], denseSize2);
        }
    }
    if (b.switchOn) {
        dbl(ctx, &b.switchWork, b.nSwitchRows);
        if (mpec) dbl(ctx, &b.switchWorkMpec, b.nSwitchRows);
    }
    if (mpec) {
        dbl(ctx, &b.complGrad, np);
        dbl(ctx, &b.complGradTerm, n);
    }
    if (ctx->opt.bar_watchdog == 1) {
        for (double*& v : b.watchdogPrimal) dbl(ctx, &v, np);
        for (double*& v : b.watchdogRows) dbl(ctx, &v, nr);
    }
    // ---- feasible mode, second-order correction and slack reset ----
    dbl(ctx, &b.slackStepFraction, b.nSlacks);
    std::fill(b.slackStepFraction, b.slackStepFraction + slotSize(b.nSlacks), 1.0);
    dbl(ctx, &b.cTrialKept, nr);
    dbl(ctx, &b.cTrialSq, nr);
    // ---- end feasible mode, second-order correction and slack reset ----
    int64_t work = 0;
    if (ls == 1 || ls == 2 || ls == 4 || ls == 5) work = 4 * (np + nr);
    else if (ls == 6) work = np + nr;
    if (work > 0) {
        dbl(ctx, &b.solverWork, work);
        b.solverWorkLength = work;
    }
}

void allocCgVectors(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int64_t np = b.nPrimal;
    for (double** v : {&b.hessD, &b.dNormal, &b.savedNewtonStep, &b.dTangential, &b.tangentialWork, &b.gradModelN})
        dbl(ctx, v, np);
    for (double*& v : b.normalWork) dbl(ctx, &v, np);
    b.cgVectorsReady = 1;
}

void freeBarrierWork(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    freeSOConeConsStuff(ctx);
    for (int32_t** v : {&b.conBndType, &b.conFnType, &b.varHonorBnds, &b.penalisedList, &b.noHessDiag,
                        &b.rowUpperOnly, &b.conToRow, &b.rowToCon, &b.fixedVarIdx, &b.boundVarIdx, &b.boundSign,
                        &b.jacRow, &b.jacCol, &b.jacColCount, &b.eqColCount, &b.eqColStart})
        freeIntArray(v);
    freeInt64Array(&b.jacColStart);
    for (double** v :
         {&b.barXLo, &b.barXUp, &b.rowLo, &b.rowUp, &b.fixedVal, &b.boundVal, &b.x, &b.xTrial, &b.gradPhi,
          &b.gradModelN, &b.hessD, &b.dNormal, &b.dTangential, &b.savedNewtonStep, &b.tangentialWork, &b.d,
          &b.dSaved, &b.w1, &b.w2, &b.w3, &b.w4, &b.w5, &b.w6, &b.w7, &b.c, &b.cTrial, &b.cNoSlack, &b.lambda,
          &b.lambdaTrial, &b.dLambda, &b.dLambdaSaved, &b.slackScale, &b.objHistory, &b.infeasHistory,
          &b.savedStep, &b.prevComplGrad, &b.switchWork, &b.switchWorkMpec, &b.complGrad, &b.complGradTerm,
          &b.solverWork, &b.multStart, &b.resultC, &b.jacVal, &b.jacRowNormSq, &b.proxDiff, &b.proxDiag})
        freeDoubleArray(v);
    for (double*& v : b.normalWork) freeDoubleArray(&v);
    for (double*& v : b.rowWork) freeDoubleArray(&v);
    // -- multiplier estimates
    freeDoubleArray(&b.lambdaPos);
    freeDoubleArray(&b.lambdaWork);
    // -- end of the multiplier estimates
    // -- optimality measures and termination
    freeDoubleArray(&b.lambdaReport);
    // -- end of the optimality measures and termination
    for (double*& v : b.kktWork) freeDoubleArray(&v);
    freeDoubleArray(&b.multTimesSlack);
    freeDoubleArray(&b.slackOverMult);
    for (double*& v : b.fdVectors) freeDoubleArray(&v);
    for (double*& v : b.directPrimal) freeDoubleArray(&v);
    for (double*& v : b.directRows) freeDoubleArray(&v);
    for (double*& v : b.qnCompact) freeDoubleArray(&v);
    freeLinsysVariantArrays(ctx);
    for (double*& v : b.watchdogPrimal) freeDoubleArray(&v);
    for (double*& v : b.watchdogRows) freeDoubleArray(&v);
    // ---- projection preconditioner ----
    freePreconditioner(ctx);
    // ---- end projection preconditioner ----
    // ---- trust-region step vectors ----
    freeTrustRegionVectors(ctx);
    // ---- end trust-region step vectors ----
    // ---- feasible mode, second-order correction and slack reset ----
    freeDoubleArray(&b.slackStepFraction);
    freeDoubleArray(&b.cTrialKept);
    freeDoubleArray(&b.cTrialSq);
    // ---- end feasible mode, second-order correction and slack reset ----
    b.varBndType = nullptr;
    b.solverWorkLength = 0;
    b.cgVectorsReady = 0;
    b.switchVectorsReady = 0;
}

// The switch state outlives the restarts of one solve; it goes with the
// solve's own work.
void freeBarrierSwitchState(QX_context* ctx) {
    freeDoubleArray(&ctx->bar.proxCenter);
    freeDoubleArray(&ctx->bar.proxCenterWork);
}

}  // namespace quarix
