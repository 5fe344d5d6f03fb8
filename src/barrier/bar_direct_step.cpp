// The direct primal-dual step of one barrier iteration: the mode, the
// predictor solve, the step lengths to the boundary, the test whether the
// step is worth a line search, and the barrier parameter of the
// predictor-corrector rules.
#include <algorithm>
#include <cmath>
#include <string>

#include "barrier/bar_direct_step.h"
#include "barrier/bar_linsys_layout.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/qxlUtils.h"
#include "context/reports.h"
#include "eval/vector_passes.h"

namespace quarix {

namespace {

bool predictorCorrectorRule(int32_t rule) { return rule >= kDirRuleProbing && rule <= kDirRuleQuality; }

// -(gradPhi - J'lambda; c); with affineOnly the slack and cone components of
// gradPhi are left out, which makes the solve the affine-scaling direction.
void predictorRhs(const QxBarrierFields& b, bool affineOnly, double* rhs) {
    const int32_t np = b.form.nPrimal;
    const int32_t nv = b.form.nVars;
    const double* const gradPhi = b.it.gradPhi;
    const int32_t* const col = b.form.jacCol;
    const int32_t* const row = b.form.jacRow;
    const double* const jac = b.it.jacVal;
    const double* const lambda = b.it.lambda;
    // The Jacobian list ends with the bound rows' variable entries (entry
    // j in bound row j) and then one entry per slack and cone entry, the
    // only entry of its column (entry t in column nv + t): the variables
    // take the entries before the slacks', and each slack's or cone
    // entry's column is finished in one pass over its entry, -(g -
    // J'lambda) as a pass over all columns forms it (g of a slack or cone
    // entry is 0 for affineOnly). The layout gives the bound rows and the
    // slacks' columns without reading them.
    const int64_t slack0 = std::max<int64_t>(firstSlackEntry(b), 0);
    const int64_t bound0 = std::max<int64_t>(slack0 - b.form.nBounds, 0);
    copyEntries(gradPhi, rhs, nv);
    for (int64_t k = 0; k < bound0; ++k) rhs[col[k]] -= jac[k] * lambda[row[k]];
    {
        const int32_t* const boundCol = col + bound0;
        const double* const boundJac = jac + bound0;
        const double* const boundLambda = lambda + firstBoundRow(b);
        const int64_t nb = slack0 - bound0;
        for (int64_t j = 0; j < nb; ++j) rhs[boundCol[j]] -= boundJac[j] * boundLambda[j];
    }
    // Negated in place four a step, each entry read before the four are
    // stored.
    formEntries(rhs, nv, [rhs](int64_t j) { return -rhs[j]; });
    const int64_t slackEntries = b.form.nnzJac - slack0;
    const int32_t* const slackRow = row + slack0;
    const double* const slackJac = jac + slack0;
    double* const slackRhs = rhs + nv;
    // These entries four a step (formEntries): rhs is none of the arrays
    // they read.
    if (affineOnly) {
        formEntries(slackRhs, slackEntries,
                    [slackJac, lambda, slackRow](int64_t t) { return -(0.0 - slackJac[t] * lambda[slackRow[t]]); });
    } else {
        const double* const slackGrad = gradPhi + nv;
        formEntries(slackRhs, slackEntries, [slackGrad, slackJac, lambda, slackRow](int64_t t) {
            return -(slackGrad[t] - slackJac[t] * lambda[slackRow[t]]);
        });
    }
    const double* const c = b.it.c;
    formEntries(rhs + np, b.form.nRows, [c](int64_t i) { return -c[i]; });
}

bool proposeStep(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t maxRefactor = ctx->opt.bar_maxrefactor;
    const double a = b.direct.alphaMin;
    if (maxRefactor >= 0 && a >= 1e-10) return true;
    const int32_t interval = ctx->inUse.bar_directinterval;
    if (interval >= 0 && b.direct.nNoDirect >= interval && a >= 1e-10) return true;
    if (maxRefactor < 0 && ((a >= 1e-10 && b.direct.pertHPrev <= 1e-6) || (a >= 0.01 && b.direct.pertHPrev > 1e-6))) return true;
    return false;
}

const char* resultText(const QxBarrierFields& b, bool proposed) {
    const bool cutS = relCloseCount(b.direct.alphaMin, b.direct.alphaP, 1e-15) != 0;
    const bool cutL = relCloseCount(b.direct.alphaMin, b.direct.alphaD, 1e-15) != 0;
    if (proposed) {
        if (b.direct.alphaMin >= 1.0) return "TRY_FULL ";
        return cutS ? "TRY_CUT_S" : cutL ? "TRY_CUT_L" : "TRY_FULL ";
    }
    return cutS ? "REJ_CUT_S" : cutL ? "REJ_CUT_L" : "REJ_CUT";
}

void debugHeader(QX_context* ctx) {
    if (ctx->numIters != 0 || ctx->numMinorIters != 0) return;
    char release[kReleaseTextLength + 1];
    releaseText(release);
    directDebug(ctx, "%s (Barrier Algorithm)\nDirect Step information\n\n", release);
    directDebug(ctx, "  Iter     mu      muDYN     cutAS_P   cutAS_D   ||dAS||  ||dlAS||");
    directDebug(ctx, "  ||dCC||  ||dlCC||  |    ||d||    ||dl||    alpha_P   alpha_D   Result");
    directDebug(ctx, "    pertH   regKKT\n");
    const std::string dashes(72, '-');
    directDebug(ctx, "%s", dashes.c_str());
    directDebug(ctx, "%s", dashes.c_str());
    directDebug(ctx, "------------\n");
}

// The end of every call: the barrier parameter of the predictor-corrector
// rules and the corrector count.
void finishStep(QX_context* ctx, int32_t corrCount) {
    QxBarrierFields& b = ctx->bar;
    if (b.direct.mpcActive) {
        if (b.loop.stepAccepted)
            b.muRule.mu = b.muRule.muDyn;
        else
            muLoqoRule(ctx, b.it.x, b.it.lambda, &b.muRule.mu);
        b.muRule.muTol = b.muRule.mu;
        b.muRule.muPow = std::pow(b.muRule.mu, 0.4);
        b.muRule.tau = fractionToBoundary(ctx, b.muRule.mu);
        updatefg(ctx, b.form.nVars, b.form.nPrimal, b.form.nRows, b.form.nSlacks, b.muRule.mu, ctx->pre.solverObj, &b.it.fExt, &b.it.phi, b.it.gradPhi,
                 b.it.x);
        b.loop.iterCount = 0;
        b.loop.acceptedCount = 0;
    }
    b.ls.correctorCount = corrCount;
    QxBarrierDebugLogs* logs = b.dbg.barrierDebugLogs;
    if (logs != nullptr && logs->files[kDebugDirectFile] != nullptr) std::fflush(logs->files[kDebugDirectFile]);
}

}  // namespace

void barrierDirectStep(QX_context* ctx, int32_t retry) {
    QxBarrierFields& b = ctx->bar;
    const int32_t rule = ctx->inUse.bar_murule;
    const int32_t iterShown = ctx->numIters + 1;
    debugHeader(ctx);

    // Mode of this call.
    b.direct.mpcActive = predictorCorrectorRule(rule) && b.meas.stallFlag == 0 && retry == 0 && b.wd.watchdogState == 0 &&
                  b.form.nSlacks + b.cone.coneDim > 0;
    int32_t forced = 0;
    if (ctx->inUse.bar_maxcorrectors > 0 && b.meas.smallStepCount >= 3 &&
        (ctx->opt.bar_murule == kDirRuleMonotone || (!predictorCorrectorRule(rule) && b.meas.stallFlag != 0))) {
        forced = 1;
        b.meas.smallStepCount = 0;
    }
    // The centring target of the search and of a rejected corrector.
    // The products' sum serves the correctors too: the point stays put
    // until the step is taken.
    double complSum = 0.0;
    if (b.direct.mpcActive || forced) {
        double smallest = 0.0, largest = 0.0, average = 0.0;
        complSum = complementarityStats(ctx, b.it.x, b.it.lambda, &smallest, &largest, &average, nullptr);
        b.direct.avgCompl = average;
        b.direct.centrality = average >= 1e-15 ? smallest / average : 1.0;
    }

    int32_t corrCount = 0;
    if (retry == 0 && directStepFactor(ctx) == 0) {
        b.loop.stepAccepted = 0;
        if (ctx->inUse.bar_initpt == kInitptConvex) b.loop.convexInitPt = 0;
        directDebug(ctx, "%6d \t\t\t\t\t\t\t\t\t\t       | \t\t\t\t\t %9s\n", iterShown, "REJ_INERT");
        finishStep(ctx, corrCount);
        return;
    }

    // Predictor.
    const bool convexStart = b.loop.convexInitPt != 0 && ctx->inUse.bar_initpt == kInitptConvex;
    double* rhs = directSolveRhs(ctx);
    predictorRhs(b, b.direct.mpcActive || convexStart, rhs);
    directSolve(ctx, rhs, b.it.d, b.it.dLambda);
    if (convexStart) {
        b.loop.stepAccepted = 1;
        return;
    }

    // Correctors or the centring search.
    bool loopRan = false, searched = false;
    FinalStepLimits finalLimits;
    if (b.direct.mpcActive || forced) {
        loopRan = true;
        const int32_t outcome = directCorrectors(ctx, forced, complSum, &corrCount, &finalLimits);
        if (outcome != kCorrDone) {
            searched = true;
            if (outcome == kCorrFallback) loopRan = true;
            directDebug(ctx, "%6d \t\t\t\t\t\t\t\t\t\t     ", iterShown);
            // The search leaves the correctors before any of them was
            // accepted: d is still the predictor, which the search combines
            // and overwrites.
            std::copy(b.it.d, b.it.d + b.form.nPrimal, b.direct.directPrimal[0]);
            std::copy(b.it.dLambda, b.it.dLambda + b.form.nRows, b.direct.directRows[0]);
            directSigmaSearch(ctx, b.direct.directPrimal[0], b.direct.directRows[0], b.direct.directPrimal[1], b.direct.directRows[1],
                              outcome == kCorrFallback);
        }
    }
    if (!searched) {
        if (!loopRan) directDebug(ctx, "%6d \t\t\t\t\t\t\t\t\t\t      ", iterShown);
        zeroFixedHonoured(ctx, b.it.d);
        // The zeroed variables reach only the bound limit, which the
        // recording takes after them.
        if (finalLimits.known && finalLimits.tau == b.muRule.tau) {
            recordStepLengths(ctx, b.it.d, b.muRule.tau, finalLimits.alphaP, finalLimits.alphaD);
        } else {
            b.direct.alphaMin = b.direct.alphaP = b.direct.alphaD = 1.0;
            barrierStepLengths(ctx, b.it.x, b.it.d, b.it.lambda, b.it.dLambda, &b.direct.alphaMin, b.muRule.tau,
                               &b.direct.alphaP, &b.direct.alphaD, b.direct.slackStepFraction);
        }
    }

    // Is the step worth a line search?
    const bool proposed = proposeStep(ctx);
    b.loop.stepAccepted = proposed ? 1 : 0;
    if (directDebugOpen(ctx))
        directDebug(ctx, " | %9.2e %9.2e %9.2e %9.2e %9s %8.1e %8.1e\n", vectorNorm2(b.it.d, b.form.nPrimal),
                    vectorNorm2(b.it.dLambda, b.form.nRows), b.direct.alphaP, b.direct.alphaD, resultText(b, proposed), b.lsys.kkt.pertH,
                    b.lsys.kkt.reg);
    if (proposed) {
        // Scaled in place four entries a step (formEntries): each entry reads
        // only its own place, before the four are stored.
        const auto scale = [](double* v, int32_t n, double a) {
            formEntries(v, n, [v, a](int64_t i) { return v[i] * a; });
        };
        if (b.direct.alphaP < 1.0) scale(b.it.d, b.form.nPrimal, b.direct.alphaP);
        zeroFixedHonoured(ctx, b.it.d);
        if (b.direct.alphaD < 1.0) scale(b.it.dLambda, b.form.nRows, b.direct.alphaD);
    }
    finishStep(ctx, corrCount);
}

}  // namespace quarix
