// The exact-penalty merit function phi + nu ||c||_2 that judges trial steps:
// the predicted reduction of a step with the penalty update that makes the
// step a descent direction, the actual reduction at a trial point with its
// penalty safeguards, their ratio, and the flexible rule that keeps an
// interval [nu_low, nu_high] of penalties instead of one.
//
// Work-state names: penaltyParam is nu, penaltyLower nu_low, penaltyFactor
// nu_high, penaltyFloor nu_floor and penaltyRef nu_ref.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/measures.h"
#include "context/norm_pass.h"
#include "context/qxlUtils.h"
#include "context/reports.h"
#include "eval/eval.h"
#include "eval/vector_passes.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {


double clip(double v) {
    if (std::fabs(v) >= kMachineEps) return v;
    return v > 0.0 ? kMachineEps : -kMachineEps;
}

bool flexibleRule(const QX_context* ctx) { return ctx->inUse.bar_penaltyrule == kPenaltyruleFlex; }

bool noObjective(const QX_context* ctx) { return ctx->pre.objTypeSolver == -1; }

double normInf(const double* v, int32_t n) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s = std::max(s, std::fabs(v[i]));
    return s;
}

double dot(const double* a, const double* b, int32_t n) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// The current point's barrier value and residual norm, or those of the
// saved watchdog point during a watchdog sequence.
double currentPhi(const QxBarrierFields& b) { return b.wd.watchdogState != 0 ? b.wd.watchdogPhi : b.it.phi; }
double currentNormC(const QxBarrierFields& b) { return b.wd.watchdogState != 0 ? b.wd.watchdogNormC : b.it.normC; }

void writeSummary(QX_context* ctx, const char* text, double value) {
    if (ctx->opt.debug != kDebugProblem || ctx->opt.outlev <= 0) return;
    QxBarrierDebugLogs* logs = ctx->bar.dbg.barrierDebugLogs;
    if (logs == nullptr || logs->files[0] == nullptr) return;
    std::fprintf(logs->files[0], text, value);
}

// Ratio of an actual reduction to the predicted one: 0 unless the
// prediction is positive.
double quotient(double ared, double pred) { return pred > 0.0 ? ared / pred : 0.0; }

}  // namespace

void initStepState(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.ls.penaltyFloor = ctx->inUse.initpenalty;
    b.ls.penaltyTrial = -1.0;
    b.ls.tinyRatioCount = 0;
    b.ls.flexCount = 0;
    b.ls.flexGrowth = 0.0;
    b.ls.tinyStepCount = 0;
    b.ls.failedTrialEvals = 0;
    b.hess.hessEvaluated = 0;
}

void predictedReduction(QX_context* ctx, const double* d, double alpha, double alphaP, const double* gradPhi,
                        const double* hessD, const double* c, int32_t stepAccepted, double* dVarsNorm) {
    QxBarrierFields& b = ctx->bar;
    // 1. A watchdog stage that judges against the saved point predicts nothing.
    if (b.wd.watchdogState == 2) {
        if (dVarsNorm != nullptr) *dVarsNorm = vectorNorm2(d, b.form.nVars);
        return;
    }
    const bool direct = stepAccepted != 0;
    const bool flex = flexibleRule(ctx);
    const double normc = vectorNorm2(c, b.form.nRows);
    double& nu = b.ls.penaltyParam;
    bool ascent = false;

    // 2-3. Reductions of ||c|| and of phi.
    // A trust-region step predicts the reduction of ||c|| its normal step
    // reached.
    b.ls.predC = direct ? alpha * alphaP * normc : b.tr.cred;
    // gradPhi'd and d'hessD in one pass over d, each summed in index order
    // as a dot product of its own would; over the variables the same pass
    // gives the norm the line search asks for (norm2Of visits the indices
    // in increasing order).
    double gd = 0.0, dh = 0.0;
    const auto products = [&](int32_t k) {
        const double dk = d[k];
        gd += gradPhi[k] * dk;
        dh += dk * hessD[k];
        return dk;
    };
    int32_t i = 0;
    if (dVarsNorm != nullptr) {
        i = std::min(b.form.nVars, b.form.nPrimal);
        *dVarsNorm = norm2Of(i, products);
    }
    // The rest four entries a step, each sum still in index order.
    visitFourAStep(i, b.form.nPrimal, [&](int64_t k) { products(static_cast<int32_t>(k)); });
    const double g = alpha * gd;
    const double h = alpha * alpha * dh;
    if (direct) {
        if (h < 0.0) b.ls.predObj = -g;
        else if (g < kMachineEps) b.ls.predObj = -g - std::min(0.5 * h, std::max(0.0, 1000.0 * b.ls.penaltyFloor * b.ls.predC / 1.5 - g));
        else b.ls.predObj = -g - std::min(0.5 * h, 1000.0 * g);
    } else {
        b.ls.predObj = -g - 0.5 * h;
    }
    const double scale = alpha * alphaP;
    b.ls.meritSlope0 = scale != 0.0 ? g / scale : 0.0;
    double reported = 0.0;

    if (b.form.nRows == 0) {
        // 4. Without rows the merit is the barrier function.
        nu = 0.0;
        b.ls.pred = clip(b.ls.predObj);
        reported = b.ls.pred;
    } else if (noObjective(ctx)) {
        // 5. Only the residual counts.
        nu = b.ls.penaltyFloor;
        b.ls.pred = clip(b.ls.predC);
        b.ls.meritSlope0 -= nu * normc;
        reported = b.ls.pred;
    } else {
        if (b.ls.predC <= 0.0) {
            // 6. The step does not reduce the residual.
            b.ls.predC = 0.0;
            nu = b.ls.penaltyFloor;
            b.ls.pred = b.ls.predObj;
            ascent = b.ls.pred < 0.0;
            reported = b.ls.pred;
        } else {
            // 7. The smallest penalty that makes the step a descent direction.
            double nuT = -1.5 * b.ls.predObj / b.ls.predC;
            if (direct && b.ls.correctorCount > 0 && nuT >= std::max(b.ls.penaltyFloor, 1e10)) b.ls.meritFirstTrial = 0;
            if (b.modes.hasElastic && !b.modes.switchOn) {
                nu = nuT;
                nuT = std::max(nuT, std::min(1000.0 * nuT, 0.01 * b.modes.elasticPenalty));
            }
            if (flex) {
                nu = nuT;
                b.ls.penaltyFactor = std::max(b.ls.penaltyLower, nuT);
            }
            bool fromRef = false;
            if (direct && b.loop.iterCount == 0) {
                fromRef = true;
            } else if (!direct && b.loop.iterCount == 0 && b.tr.dNormal != nullptr) {
                const double nn = dot(b.tr.dNormal, b.tr.dNormal, b.form.nPrimal);
                fromRef = 0.08 * b.tr.trustRadius > nn && 1000.0 * b.muRule.muTol > normInf(c, b.form.nRows) &&
                          b.ls.penaltyFloor > b.ls.penaltyRef;
            }
            if (fromRef) {
                nu = std::max(b.ls.penaltyRef, nuT);
                if (flex) b.ls.penaltyLower = std::min(b.ls.penaltyLower, nu);
            } else {
                nu = std::max(b.ls.penaltyFloor, nuT);
            }
            b.ls.pred = (flex ? b.ls.penaltyFactor : nu) * b.ls.predC + b.ls.predObj;
            ascent = b.ls.pred < 0.0;
            reported = b.ls.pred;
            b.ls.pred = std::max(kMachineEps, b.ls.pred);
        }
        // 8. The slope of the merit function.
        b.ls.meritSlope0 -= nu * normc;
        if (!flex) b.ls.penaltyLower = nu;
    }

    // 9. An ascent direction ends the search.
    b.ls.ascentStep = ascent ? 1 : 0;
    if (ascent) {
        b.ls.meritFirstTrial = 0;
        writeSummary(ctx,
                     direct ? "WARNING: increase direction for merit! pred = %e\n"
                            : "WARNING: negative predicted reduction! pred = %e\n",
                     reported);
    }
}

void trialMerit(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    const bool flex = flexibleRule(ctx);
    double& nu = b.ls.penaltyParam;
    const int32_t mS = pre.numConsSolver, nS = pre.numVarsSolver;

    // 1. Residual norm of the trial point.
    b.ls.normCTrial = vectorNorm2(b.it.cTrial, b.form.nRows);

    // 2. Merit values and the reductions of their parts.
    const double phi = currentPhi(b), normC = currentNormC(b);
    b.ls.meritCur = phi + nu * normC;
    b.ls.meritTrial = b.it.phiTrial + nu * b.ls.normCTrial;
    b.ls.dPhi = phi - b.it.phiTrial;
    b.ls.dC = normC - b.ls.normCTrial;

    // 3. Actual reduction.
    auto withPenalty = [&](double v) { return b.ls.dPhi + v * b.ls.dC; };
    if (noObjective(ctx)) {
        b.ls.ared = b.ls.aredLow = b.ls.aredHigh = b.ls.dC;
    } else if (b.form.nRows == 0) {
        b.ls.ared = b.ls.aredLow = b.ls.aredHigh = b.ls.dPhi;
    } else {
        b.ls.ared = withPenalty(nu);
        b.ls.aredLow = flex ? withPenalty(b.ls.penaltyLower) : b.ls.ared;
        b.ls.aredHigh = flex ? withPenalty(b.ls.penaltyFactor) : b.ls.ared;
        if (!flex && b.ls.ared < 0.0 && b.ls.penaltyFloor > nu && withPenalty(b.ls.penaltyFloor) > 0.0) {
            nu = b.ls.penaltyFloor;
            b.ls.ared = b.ls.aredLow = b.ls.aredHigh = withPenalty(nu);
        }
    }

    // 4. Infeasibility of the trial point and of the current point. The
    // trial's is measured only when a test below reaches it: most trials
    // leave both penalty raises at their first conditions, and each raise
    // asks for it only once its candidate would raise the penalty (the
    // tests have no other effect, so their order does not matter).
    double thetaPlusValue = 0.0;
    bool thetaPlusMeasured = false;
    const auto thetaPlus = [&] {
        if (!thetaPlusMeasured) {
            double conViol = 0.0, varViol = 0.0;
            thetaPlusValue = maxInfeasibility(ctx, mS, nS, pre.solverC, pre.cLoBndsSolver, pre.cUpBndsSolver, b.it.xTrial,
                                              pre.xLoBndsSolver, pre.xUpBndsSolver, &conViol, &varViol);
            if (pre.mpec != 0 && ctx->pre.numCompConsSolver > 0)
                thetaPlusValue = std::max(thetaPlusValue, complementarityViolation(ctx, b.it.xTrial));
            thetaPlusMeasured = true;
        }
        return thetaPlusValue;
    };
    const double theta = b.it.feasError;
    const bool adjustable = !b.modes.hasElastic && b.form.nRows > 0 && !noObjective(ctx);
    const double target = 1e-8 * b.ls.pred;

    // 5. Raise nu for a step that reduces infeasibility but not the merit.
    if ((flex || b.modes.objSwitchedOff) && adjustable && std::max(b.ls.ared, b.ls.aredLow) < target && normC > 10 * kMachineEps &&
        theta > 10 * kMachineEps) {
        const double sp = b.meas.feasScale > 0.0 ? b.meas.feasScale : 1.0;
        const double sd = b.meas.optimalityScale > 0.0 ? b.meas.optimalityScale : 1.0;
        const double r = std::min(1.0, std::max(theta / sp, b.meas.statErr / sd));
        if (b.ls.dC >= 1e-5 * r * (1.0 + normC)) {
            const double cand = 1.1 * (target - b.ls.dPhi) / b.ls.dC;
            if (cand > nu && cand <= std::min(1e5 * nu, 1e16) && theta - thetaPlus() >= 1e-5 * r * (theta + 1.0)) {
                nu = cand;
                b.ls.ared = withPenalty(nu);
            }
        }
    }

    // 6. Raise nu_low for a step that makes a nearly feasible point infeasible.
    const bool afterSwitchBack = b.modes.barrierMode == 2 && b.modes.switchCount > 0 && b.modes.mode2IterCount == 0;
    if ((flex || b.modes.objSwitchedOff || afterSwitchBack) && adjustable && std::max(b.ls.ared, b.ls.aredLow) >= target &&
        b.ls.dC != 0.0) {
        const double theta0 = b.it.startInfeasibility;
        const auto trigger = [&] {
            const bool switchBackTest = afterSwitchBack && thetaPlus() >= std::max(0.001, 1000.0 * theta);
            if (!b.modes.objSwitchedOff)
                return (theta0 < 0.001 && thetaPlus() >= std::max(1.0, 1e5 * theta0)) ||
                       (theta < 0.001 && thetaPlus() >= std::max(0.001, 1e5 * theta)) || switchBackTest;
            return b.ls.normCTrial >= std::max(1e-4, 10.0 * normC) || switchBackTest;
        };
        const double cand = 1.1 * (target - b.ls.dPhi) / b.ls.dC;
        if (cand > b.ls.penaltyLower && trigger()) {
            b.ls.penaltyLower = std::min({cand, 1e5 * b.ls.penaltyLower, 1e16});
            b.ls.penaltyFloor = std::max(b.ls.penaltyFloor, b.ls.penaltyLower);
            b.ls.penaltyFactor = std::max(nu, b.ls.penaltyLower);
            nu = std::max(nu, b.ls.penaltyFloor);
            b.ls.ared = withPenalty(nu);
            b.ls.aredLow = flex ? withPenalty(b.ls.penaltyLower) : b.ls.ared;
            b.ls.aredHigh = flex ? withPenalty(b.ls.penaltyFactor) : b.ls.ared;
        }
    }

    // 7. The flexible rule accepts with the better of nu and nu_low.
    if (flex) {
        b.ls.aredNu = b.ls.ared;
        b.ls.ared = std::max(b.ls.ared, b.ls.aredLow);
    }
}

void meritRatio(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // 1. The last pass of a watchdog backtrack takes a step of length <= 0.
    if (b.wd.watchdogBacktrack && b.it.alpha <= 0.0) {
        b.ls.ratio = 1.0;
        b.ls.penaltyTrial = -1.0;
        return;
    }
    // 2. Two negligible reductions count as agreement, a few times a solve.
    const bool tiny = std::fabs(b.ls.ared) < 10 * kMachineEps && std::fabs(b.ls.pred) < 10 * kMachineEps;
    if (tiny && b.ls.tinyRatioCount <= 4) {
        b.ls.ratio = 1.0;
        ++b.ls.tinyRatioCount;
    } else {
        b.ls.ratio = quotient(b.ls.ared, b.ls.pred);
    }
    // 3. The flexible ratios.
    if (flexibleRule(ctx)) {
        b.ls.ratioNu = quotient(b.ls.aredNu, b.ls.pred);
        b.ls.ratioHigh = quotient(b.ls.aredHigh, b.ls.pred);
        b.ls.ratioLow = quotient(b.ls.aredLow, b.ls.pred);
        if (b.ls.ratio >= 1e-8 || b.ls.tinyStepAccepted) {
            if (b.ls.ratioNu >= 1e-8 || b.ls.ratioLow < 1e-8 || b.ls.dC >= 0.0) {
                b.ls.flexCount = 0;
                b.ls.flexGrowth = 0.0;
            } else {
                // Accepted only thanks to nu_low while ||c|| grows.
                ++b.ls.flexCount;
                b.ls.flexGrowth += -b.ls.dC;
                if (b.ls.flexCount > 2 && b.ls.flexGrowth > 1000.0 * std::max(1e-6, currentNormC(b)) &&
                    b.it.feasError > 0.001) {
                    const double target = 1e-8 * b.ls.pred;
                    b.ls.penaltyLower =
                        std::min(b.ls.penaltyParam, std::max(b.ls.penaltyLower, (target - b.ls.dPhi) / b.ls.dC));
                    b.ls.ratio = 1e-8;
                    b.ls.aredLow = b.ls.dPhi + b.ls.penaltyLower * b.ls.dC;
                    b.ls.ratioLow = quotient(b.ls.aredLow, b.ls.pred);
                    b.ls.ared = target;
                    b.ls.flexCount = 0;
                    b.ls.flexGrowth = 0.0;
                }
            }
        }
    }
    // 4.
    b.ls.penaltyTrial = -1.0;
}

void flexPenaltyUpdate(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.ls.ratio < 1e-8) return;
    const double target = 1e-8 * b.ls.pred;
    const double nu = b.ls.penaltyParam;
    b.ls.ared = std::max(b.ls.aredHigh, target);
    b.ls.ratio = std::max(b.ls.ratioHigh, 1e-8);
    if (b.ls.ratioNu >= 1e-8 && b.ls.ratioLow < 1e-8) {
        const double nuT = b.ls.dC == 0.0 ? nu : std::min(nu, (target - b.ls.dPhi) / b.ls.dC);
        b.ls.penaltyTrial = nuT;
        const double nu0 = std::max(b.ls.penaltyLower, kMachineEps);
        // Geometric step from nu_low towards the candidate; a candidate that
        // is not positive has no logarithm and leaves the smallest raise.
        double geometric = b.ls.penaltyLower + 1e-4;
        if (nuT > 0.0) geometric = std::pow(2.7182812, std::log(nu0) + 0.2 * std::log(nuT / nu0));
        b.ls.penaltyLower = std::min(nu, std::max(b.ls.penaltyLower + 1e-4, geometric));
    }
}

}  // namespace quarix
