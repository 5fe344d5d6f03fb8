// Correctors of the direct step: the right-hand sides of the second-order
// and centrality corrections, and the loop that keeps a correction only
// while it lengthens the step to the boundary.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "barrier/bar_direct_step.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/test_seams.h"
#include "eval/vector_passes.h"

namespace quarix {

void directSolve(QX_context* ctx, double* rhs, double* dOut, double* dLambdaOut) {
    QxBarDirect& dr = ctx->bar.direct;
    barrierKKTsolve(ctx, dOut, dLambdaOut, rhs, dr.solveWork[0], dr.solveWork[1], dr.solveWork[2], 0, 0);
}

namespace {

// The trial base + the solution for rhs (destroyed) straight into (trial,
// trialLambda), which may be the base itself, and the trial's slack step
// limits into limits where it can take them; with rowsZero the rows' part
// of rhs counts as zeros, unread. False, with nothing done,
// where only the plain solve applies: a test's solve in the seam, or a
// system off the road of barrierKKTsolveOnto.
bool directSolveOnto(QX_context* ctx, double* rhs, bool rowsZero, const double* base, const double* baseLambda,
                     double* trial, double* trialLambda, TrialStepLimits* limits) {
    if (seamsOf(ctx).barServices.kktSolve != nullptr) return false;
    QxBarDirect& dr = ctx->bar.direct;
    return barrierKKTsolveOnto(ctx, base, baseLambda, trial, trialLambda, rhs, dr.solveWork[0], dr.solveWork[1],
                               dr.solveWork[2], rowsZero, limits);
}

}  // namespace

void zeroFixedHonoured(QX_context* ctx, double* d) {
    const QxBarrierFields& b = ctx->bar;
    for (int32_t k = 0; k < b.form.nFixed; ++k) {
        const int32_t j = b.form.fixedVarIdx[k];
        if (b.form.varHonorBnds != nullptr && j < ctx->pre.numVarsSolver && b.form.varHonorBnds[j] == 1) d[j] = 0.0;
    }
}

void directStepLengths(QX_context* ctx, const double* d, const double* dLambda, double tau) {
    QxBarrierFields& b = ctx->bar;
    barrierStepLengths(ctx, b.it.x, d, b.it.lambda, dLambda, &b.direct.alphaMin, tau, &b.direct.alphaP, &b.direct.alphaD, nullptr);
}

namespace {

// rhs2ndsystem; without fillRows the rows' part of rhs is left as it was
// (for a solve told that it is zero). Flattened, so that each rule's entry
// lambdas are inlined into the loop that forms its entries.
[[gnu::flatten]] void correctorRhs(QX_context* ctx, int32_t correctorIndex, int32_t forced, int32_t nPrimal,
                                   int32_t nRows, int32_t nSlacks, const double* x, const double* lambda,
                                   const double* d, const double* dLambda, double* rhs, int32_t muRule, double mu,
                                   double alphaP, double alphaD, int32_t* stop, bool fillRows) {
    const QxBarrierFields& b = ctx->bar;
    const bool higherOrder = correctorIndex > 1 || forced != 0;
    *stop = higherOrder && muRule != kDirRuleProbing && muRule != kDirRuleQuality ? 1 : 0;
    // Zeros everywhere but at the slacks, which the loops below all write:
    // the variables, the cone entries between the two slack runs, the
    // primal tail behind the slacks and the rows.
    {
        const int32_t ineq = b.form.nIneq < nSlacks ? b.form.nIneq : nSlacks;
        const int32_t v0 = b.form.nVars;
        const int32_t coneEnd = v0 + b.cone.coneDim + ineq;
        const int32_t slackEnd = v0 + b.cone.coneDim + nSlacks;
        std::fill(rhs, rhs + v0, 0.0);
        std::fill(rhs + v0 + ineq, rhs + coneEnd, 0.0);
        std::fill(rhs + slackEnd, rhs + nPrimal + (fillRows ? nRows : 0), 0.0);
    }

    const bool products = muRule == kDirRuleDampMpc || muRule == kDirRuleFullMpc || forced != 0;
    const double gP = std::min(1.0, 1.5 * alphaP + 0.3);
    const double gD = std::min(1.0, 1.5 * alphaD + 0.3);
    int32_t stopFlag = *stop;  // local: no stores through stop in the loop
    // The rule and the kind of product are the same for every slack: each
    // combination gets a loop of its own, without tests per slack.
    // value(i, r) gives the entry of the slack at primal index i and row r;
    // the entries are formed four a step (formEntries), since value reads
    // only arrays that rhs is not.
    auto fill = [&](auto&& value) {
        forSlackRuns(b, nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t rowShift) {
            const int32_t i0 = primalShift + k0, r0 = rowShift + k0;
            formEntries(rhs + i0, k1 - k0, [&](int64_t t) {
                const int32_t j = static_cast<int32_t>(t);
                return value(i0 + j, r0 + j);
            });
        });
    };
    // fromW(w) turns the product w into the entry. Slack steps are
    // relative: the slack moves by s*d.
    auto withProducts = [&](auto&& fromW) {
        if (!products)
            fill([&](int32_t, int32_t) { return fromW(0.0); });
        else if (higherOrder)
            fill([&](int32_t i, int32_t r) { return fromW((lambda[r] + gD * dLambda[r]) * x[i] * (1.0 + gP * d[i])); });
        else
            fill([&](int32_t i, int32_t r) { return fromW(dLambda[r] * x[i] * d[i]); });
    };
    if (muRule == kDirRuleAdaptive) {
        fill([](int32_t, int32_t) { return 0.0; });
    } else if (higherOrder && muRule != kDirRuleProbing && muRule != kDirRuleQuality) {
        // Only the products outside [0.1 mu, 10 mu] are pulled back.
        const double lo = 0.1 * mu, hi = 10.0 * mu;
        bool pulled = false;
        withProducts([&](double w) {
            if (w <= lo) {
                pulled = true;
                return lo - w;
            }
            if (w >= hi) {
                pulled = true;
                return hi - w;
            }
            return 0.0;
        });
        if (pulled) stopFlag = 0;
    } else if (muRule == kDirRuleMonotone || muRule == kDirRuleDampMpc) {
        const double damp = alphaP * alphaD;
        withProducts([&](double w) { return mu - damp * w; });
    } else if (muRule == kDirRuleFullMpc) {
        withProducts([&](double w) { return mu - w; });
    } else {
        fill([&](int32_t, int32_t) { return mu; });
    }
    *stop = stopFlag;
    if (b.cone.coneCount > 0)
        coneCorrectorRhs(ctx, higherOrder, products, muRule, mu, alphaP, alphaD, x, lambda, d, dLambda, rhs, stop);
}

}  // namespace

void rhs2ndsystem(QX_context* ctx, int32_t correctorIndex, int32_t forced, int32_t /*nVars*/, int32_t /*nCons*/,
                  int32_t nPrimal, int32_t nRows, int32_t nSlacks, int32_t /*nFixed*/, int32_t /*nEq*/,
                  const double* x, const double* lambda, const double* d, const double* dLambda, double* rhs,
                  int32_t muRule, double mu, double alphaP, double alphaD, int32_t* stop) {
    correctorRhs(ctx, correctorIndex, forced, nPrimal, nRows, nSlacks, x, lambda, d, dLambda, rhs, muRule, mu, alphaP,
                 alphaD, stop, true);
}

int32_t directCorrectors(QX_context* ctx, int32_t forced, double complSum, int32_t* corrCount,
                         FinalStepLimits* finalLimits) {
    QxBarrierFields& b = ctx->bar;
    const int32_t rule = ctx->inUse.bar_murule;
    const int32_t userMax = ctx->opt.bar_maxcorrectors;
    const int32_t np = b.form.nPrimal, nr = b.form.nRows;
    double* dCorr = b.direct.directPrimal[1];
    double* dLambdaCorr = b.direct.directRows[1];
    int32_t count = rule == kDirRuleProbing ? -1 : 0;
    int32_t kMax = std::max(ctx->inUse.bar_maxcorrectors, 1);
    auto raiseTo5 = [&] {
        kMax = std::max(kMax, 5);
        if (userMax >= 0) kMax = std::min(kMax, userMax);
        kMax = std::max(kMax, 1);
    };
    double aP = 1.0, aD = 1.0, target = b.muRule.mu;
    const bool mpcRule = rule >= kDirRuleProbing && rule <= kDirRuleFullMpc;
    if (mpcRule && !forced) {
        muPredictorRule(ctx, complSum, b.it.d, b.it.dLambda, &aP, &aD);
        if (aP > 0.8 && b.muRule.muDyn > b.muRule.muPrev) {
            b.muRule.muDyn = b.muRule.muPrev;
            if (b.direct.centrality < 0.01 && userMax < 0) kMax = std::max(kMax, 5);
        }
        if (b.meas.smallStepCount >= 3) {
            raiseTo5();
            b.meas.smallStepCount = 0;
        }
        b.muRule.tau = fractionToBoundary(ctx, b.muRule.muDyn);
        target = b.muRule.muDyn;
    } else {
        if (forced) {
            raiseTo5();
            b.muRule.muDyn = b.muRule.mu;
        }
        directStepLengths(ctx, b.it.d, b.it.dLambda, 1.0);
        aP = b.direct.alphaP;
        aD = b.direct.alphaD;
        if (rule == kDirRuleQuality && !forced) target = b.direct.avgCompl;
    }

    // The combined direction so far lives in cur (d itself at the start):
    // every pass that does not leave the loop accepts its trial, so a pass
    // builds the trial cur + correction in the other buffer and an accepted
    // trial becomes cur by a swap of the two, not a copy. The first pass
    // keeps its trial unless it falls back to centring, so without that
    // fall-back it builds the trial over cur. d receives cur once at the
    // end, if cur is not d by then.
    const bool canFallBack = ctx->opt.strat_warm_start == kOptionOn || b.modes.warmStartForced;
    double* cur = b.it.d;
    double* curL = b.it.dLambda;
    double* comb = b.direct.directPrimal[2];
    double* combL = b.direct.directRows[2];
    double* rhs = directSolveRhs(ctx);
    double prevMin = std::min(aP, aD);
    const int32_t iterShown = ctx->numIters + 1;
    int32_t outcome = kCorrDone;
    for (int32_t index = 1; index <= kMax + 1; ++index) {
        int32_t stop = 0;
        // Without cones (whose part of the right-hand side lies in the
        // rows) the rows' zeros are written only for the plain solve: the
        // solve that forms the trial takes them as zeros unread.
        const bool rowsLater = b.cone.coneCount == 0 && b.cone.coneDim == 0;
        correctorRhs(ctx, index, forced, np, nr, b.form.nSlacks, b.it.x, b.it.lambda, cur, curL, rhs, rule, target, aP, aD,
                     &stop, !rowsLater);
        if (stop) break;
        const bool inPlace = index == 1 && !canFallBack;
        double* trial = inPlace ? cur : comb;
        double* trialL = inPlace ? curL : combL;
        // The correction is wanted on its own only by the centring search
        // and the debug rows; otherwise the solve forms the trial itself,
        // each entry by the same addition as the loops below.
        const bool searchNext = rule == kDirRuleQuality && !forced;
        const bool debugRow = directDebugOpen(ctx);
        // The solve that forms the trial takes its slack step limits too. The
        // last solve the loop can make (the loop leaves after it, and no
        // fall-back to centring, which keeps the slacks' fractions, can
        // follow it) also takes the final ones with the barrier's fraction,
        // which the step lengths after the loop then need not find again.
        TrialStepLimits limits{b.it.lambda, 1.0, 1.0, 1.0, false};
        const bool lastSolve = rule == kDirRuleProbing || count + 1 >= kMax;
        if (lastSolve && !(canFallBack && count + 1 <= 1)) {
            limits.fraction = b.direct.slackStepFraction;
            limits.finalTau = b.muRule.tau;
        }
        const bool formed =
            !searchNext && !debugRow && directSolveOnto(ctx, rhs, rowsLater, cur, curL, trial, trialL, &limits);
        if (!formed) {
            if (rowsLater) std::fill(rhs + np, rhs + np + nr, 0.0);
            directSolve(ctx, rhs, dCorr, dLambdaCorr);
        }
        ++count;
        if (searchNext) {
            outcome = kCorrSigmaSearch;
            break;
        }
        if (debugRow)
            directDebug(ctx, "%s%6d %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e", count > 1 ? "\n" : "", iterShown,
                        b.muRule.mu, target, aP, aD, vectorNorm2(cur, np), vectorNorm2(curL, nr), vectorNorm2(dCorr, np),
                        vectorNorm2(dLambdaCorr, nr));
        if (!formed) {
            for (int32_t j = 0; j < np; ++j) trial[j] = cur[j] + dCorr[j];
            for (int32_t i = 0; i < nr; ++i) trialL[i] = curL[i] + dLambdaCorr[i];
        }
        if (formed && limits.taken)
            recordStepLengths(ctx, trial, limits.tau, limits.alphaP, limits.alphaD);
        else
            directStepLengths(ctx, trial, trialL, 1.0);
        aP = b.direct.alphaP;
        aD = b.direct.alphaD;
        const double newMin = std::min(aP, aD);
        bool accept = true, leave = false;
        if (newMin < 1.01 * prevMin) {
            if (count > 1) {
                leave = true;
                accept = newMin >= 0.9 * prevMin;
            } else if (canFallBack && newMin < 0.9 * prevMin) {
                // The correction shortens the step badly: centre instead.
                rhs2ndsystem(ctx, 1, 0, b.form.nVars, b.form.nCons, np, nr, b.form.nSlacks, b.form.nFixed, b.form.nEq, b.it.x, b.it.lambda,
                             trial, trialL, rhs, kDirRuleQuality, b.direct.avgCompl, aP, aD, &stop);
                directSolve(ctx, rhs, dCorr, dLambdaCorr);
                outcome = kCorrFallback;
                break;
            }
        }
        if (accept) {
            if (!inPlace) {
                std::swap(cur, comb);
                std::swap(curL, combL);
            }
            prevMin = std::max(prevMin, newMin);
            finalLimits->known = formed && limits.taken && limits.fraction != nullptr;
            finalLimits->tau = limits.finalTau;
            finalLimits->alphaP = limits.finalAlphaP;
            finalLimits->alphaD = limits.finalAlphaD;
        }
        if (leave || rule == kDirRuleProbing || count >= kMax) break;
    }
    if (cur != b.it.d) {
        std::copy(cur, cur + np, b.it.d);
        std::copy(curL, curL + nr, b.it.dLambda);
    }
    *corrCount = count;
    return outcome;
}

}  // namespace quarix
