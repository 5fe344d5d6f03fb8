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
    const int64_t np = b.form.nPrimal, nr = b.form.nRows, nv = b.form.nVars;
    const int32_t hessopt = ctx->inUse.hessopt, alg = ctx->inUse.algorithm, ls = ctx->inUse.linsolver;
    const bool mpec = ctx->pre.mpec != 0;

    // Index maps and bounds.
    i32(ctx, &b.form.rowUpperOnly, nr);
    i32(ctx, &b.form.conToRow, m);
    i32(ctx, &b.form.rowToCon, nr);
    i32(ctx, &b.form.fixedVarIdx, b.form.nFixed);
    i32(ctx, &b.form.boundVarIdx, b.form.nBounds);
    i32(ctx, &b.form.boundSign, b.form.nBounds);
    dbl(ctx, &b.form.barXLo, nv);
    dbl(ctx, &b.form.barXUp, nv);
    dbl(ctx, &b.form.rowLo, b.form.nCons);
    dbl(ctx, &b.form.rowUp, b.form.nCons);
    dbl(ctx, &b.form.fixedVal, b.form.nFixed);
    dbl(ctx, &b.form.boundVal, b.form.nBounds);
    i32(ctx, &b.hess.noHessDiag, nv);

    // Iterates, steps and work vectors.
    for (double** v : {&b.it.x, &b.it.xTrial, &b.it.gradPhi, &b.hess.hessD, &b.it.d, &b.it.dSaved, &b.it.w1, &b.it.w2, &b.it.w3, &b.it.w4, &b.it.w5,
                       &b.it.w6, &b.it.w7})
        dbl(ctx, v, np);
    for (double** v : {&b.it.c, &b.it.cTrial, &b.it.cNoSlack, &b.it.lambda, &b.it.lambdaTrial, &b.it.dLambda, &b.it.dLambdaSaved,
                       &b.it.jacRowNormSq})
        dbl(ctx, v, nr);
    for (double*& v : b.it.rowWork) dbl(ctx, &v, nr);
    // -- multiplier estimates
    dbl(ctx, &b.direct.lambdaPos, nr);
    dbl(ctx, &b.direct.lambdaWork, nr);
    // -- end of the multiplier estimates
    // -- optimality measures and termination
    dbl(ctx, &b.meas.lambdaReport, nr);
    // -- end of the optimality measures and termination
    for (double*& v : b.it.kktWork) dbl(ctx, &v, np + nr);
    dbl(ctx, &b.it.slackScale, b.form.nSlacks);
    dbl(ctx, &b.meas.objHistory, b.hess.historyLength);
    dbl(ctx, &b.meas.infeasHistory, b.hess.historyLength);
    dbl(ctx, &b.meas.multStart, m + n);
    dbl(ctx, &b.meas.resultC, m);

    // The full Jacobian and its column maps.
    dbl(ctx, &b.it.jacVal, b.form.nnzJac);
    i32(ctx, &b.form.jacRow, b.form.nnzJac);
    i32(ctx, &b.form.jacCol, b.form.nnzJac);
    i32(ctx, &b.form.jacColCount, np);
    allocInt64Array(ctx, &b.form.jacColStart, np + 1);
    i32(ctx, &b.form.eqColCount, nv);
    i32(ctx, &b.form.eqColStart, nv + 1);

    // What only some settings use.
    if (quasiNewton(hessopt)) {
        dbl(ctx, &b.hess.savedStep, nv);
        if (mpec) dbl(ctx, &b.comp.prevComplGrad, n);
    }
    if (hessopt == 4)
        for (double*& v : b.hess.fdVectors) dbl(ctx, &v, n);
    if (b.form.nSlacks + b.cone.coneDim > 0) {
        dbl(ctx, &b.lsys.multTimesSlack, nr);
        dbl(ctx, &b.lsys.slackOverMult, nr);
    }
    if (alg == 1) {
        for (double*& v : b.direct.directPrimal) dbl(ctx, &v, np);
        for (double*& v : b.direct.directRows) dbl(ctx, &v, nr);
        if (hessopt == 6) {
            dbl(ctx, &b.hess.qnCompact[0], denseSize);
            dbl(ctx, &b.hess.qnCompact[1], denseSize2);
            dbl(ctx, &b.hess.qnCompact[2], denseSize2);
        }
    }
    if (b.modes.switchOn) {
        dbl(ctx, &b.modes.switchWork, b.modes.nSwitchRows);
        if (mpec) dbl(ctx, &b.modes.switchWorkMpec, b.modes.nSwitchRows);
    }
    if (mpec) {
        dbl(ctx, &b.comp.complGrad, np);
        dbl(ctx, &b.comp.complGradTerm, n);
    }
    if (ctx->opt.bar_watchdog == 1) {
        for (double*& v : b.wd.watchdogPrimal) dbl(ctx, &v, np);
        for (double*& v : b.wd.watchdogRows) dbl(ctx, &v, nr);
    }
    // ---- feasible mode, second-order correction and slack reset ----
    dbl(ctx, &b.direct.slackStepFraction, b.form.nSlacks);
    std::fill(b.direct.slackStepFraction, b.direct.slackStepFraction + slotSize(b.form.nSlacks), 1.0);
    dbl(ctx, &b.ls.cTrialKept, nr);
    dbl(ctx, &b.ls.cTrialSq, nr);
    // ---- end feasible mode, second-order correction and slack reset ----
    int64_t work = 0;
    if (ls == 1 || ls == 2 || ls == 4 || ls == 5) work = 4 * (np + nr);
    else if (ls == 6) work = np + nr;
    if (work > 0) {
        dbl(ctx, &b.lsys.solverWork, work);
        b.lsys.solverWorkLength = work;
    }
}

void allocCgVectors(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int64_t np = b.form.nPrimal;
    for (double** v : {&b.hess.hessD, &b.tr.dNormal, &b.tr.savedNewtonStep, &b.tr.dTangential, &b.tr.tangentialWork, &b.tr.gradModelN})
        dbl(ctx, v, np);
    for (double*& v : b.tr.normalWork) dbl(ctx, &v, np);
    b.tr.cgVectorsReady = 1;
}

void freeBarrierWork(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    freeSOConeConsStuff(ctx);
    for (int32_t** v : {&b.form.conBndType, &b.form.conFnType, &b.form.varHonorBnds, &b.form.penalisedList, &b.hess.noHessDiag,
                        &b.form.rowUpperOnly, &b.form.conToRow, &b.form.rowToCon, &b.form.fixedVarIdx, &b.form.boundVarIdx, &b.form.boundSign,
                        &b.form.jacRow, &b.form.jacCol, &b.form.jacColCount, &b.form.eqColCount, &b.form.eqColStart})
        freeIntArray(v);
    freeInt64Array(&b.form.jacColStart);
    for (double** v :
         {&b.form.barXLo, &b.form.barXUp, &b.form.rowLo, &b.form.rowUp, &b.form.fixedVal, &b.form.boundVal, &b.it.x, &b.it.xTrial, &b.it.gradPhi,
          &b.tr.gradModelN, &b.hess.hessD, &b.tr.dNormal, &b.tr.dTangential, &b.tr.savedNewtonStep, &b.tr.tangentialWork, &b.it.d,
          &b.it.dSaved, &b.it.w1, &b.it.w2, &b.it.w3, &b.it.w4, &b.it.w5, &b.it.w6, &b.it.w7, &b.it.c, &b.it.cTrial, &b.it.cNoSlack, &b.it.lambda,
          &b.it.lambdaTrial, &b.it.dLambda, &b.it.dLambdaSaved, &b.it.slackScale, &b.meas.objHistory, &b.meas.infeasHistory,
          &b.hess.savedStep, &b.comp.prevComplGrad, &b.modes.switchWork, &b.modes.switchWorkMpec, &b.comp.complGrad, &b.comp.complGradTerm,
          &b.lsys.solverWork, &b.meas.multStart, &b.meas.resultC, &b.it.jacVal, &b.it.jacRowNormSq, &b.modes.proxDiff, &b.modes.proxDiag})
        freeDoubleArray(v);
    for (double*& v : b.tr.normalWork) freeDoubleArray(&v);
    for (double*& v : b.it.rowWork) freeDoubleArray(&v);
    // -- multiplier estimates
    freeDoubleArray(&b.direct.lambdaPos);
    freeDoubleArray(&b.direct.lambdaWork);
    // -- end of the multiplier estimates
    // -- optimality measures and termination
    freeDoubleArray(&b.meas.lambdaReport);
    // -- end of the optimality measures and termination
    for (double*& v : b.it.kktWork) freeDoubleArray(&v);
    freeDoubleArray(&b.lsys.multTimesSlack);
    freeDoubleArray(&b.lsys.slackOverMult);
    for (double*& v : b.hess.fdVectors) freeDoubleArray(&v);
    for (double*& v : b.direct.directPrimal) freeDoubleArray(&v);
    for (double*& v : b.direct.directRows) freeDoubleArray(&v);
    for (double*& v : b.hess.qnCompact) freeDoubleArray(&v);
    freeLinsysVariantArrays(ctx);
    for (double*& v : b.wd.watchdogPrimal) freeDoubleArray(&v);
    for (double*& v : b.wd.watchdogRows) freeDoubleArray(&v);
    // ---- projection preconditioner ----
    freePreconditioner(ctx);
    // ---- end projection preconditioner ----
    // ---- trust-region step vectors ----
    freeTrustRegionVectors(ctx);
    // ---- end trust-region step vectors ----
    // ---- feasible mode, second-order correction and slack reset ----
    freeDoubleArray(&b.direct.slackStepFraction);
    freeDoubleArray(&b.ls.cTrialKept);
    freeDoubleArray(&b.ls.cTrialSq);
    // ---- end feasible mode, second-order correction and slack reset ----
    b.form.varBndType = nullptr;
    b.lsys.solverWorkLength = 0;
    b.tr.cgVectorsReady = 0;
    b.modes.switchVectorsReady = 0;
}

// The switch state outlives the restarts of one solve; it goes with the
// solve's own work.
void freeBarrierSwitchState(QX_context* ctx) {
    freeDoubleArray(&ctx->bar.modes.proxCenter);
    freeDoubleArray(&ctx->bar.modes.proxCenterWork);
}

}  // namespace quarix
