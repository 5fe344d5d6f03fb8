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

#include "barrier/barrier.h"
#include "context/context.h"
#include "context/measures.h"
#include "context/reports.h"
#include "eval/eval.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

double clip(double v) {
    if (std::fabs(v) >= kEps) return v;
    return v > 0.0 ? kEps : -kEps;
}

bool flexibleRule(const QX_context* ctx) { return ctx->inUse.bar_penaltyrule == 2; }

bool noObjective(const QX_context* ctx) { return ctx->pre.objTypeSolver == -1; }

double norm2(const double* v, int32_t n) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += v[i] * v[i];
    return std::sqrt(s);
}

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
double currentPhi(const QxBarrierFields& b) { return b.watchdogState != 0 ? b.watchdogPhi : b.phi; }
double currentNormC(const QxBarrierFields& b) { return b.watchdogState != 0 ? b.watchdogNormC : b.normC; }

void writeSummary(QX_context* ctx, const char* text, double value) {
    if (ctx->opt.debug != 1 || ctx->opt.outlev <= 0) return;
    QxBarrierDebugLogs* logs = ctx->bar.barrierDebugLogs;
    if (logs == nullptr || logs->files[0] == nullptr) return;
    std::fprintf(logs->files[0], text, value);
}

// Ratio of an actual reduction to the predicted one: 0 unless the
// prediction is positive.
double quotient(double ared, double pred) { return pred > 0.0 ? ared / pred : 0.0; }

}  // namespace

void initStepState(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.penaltyFloor = ctx->inUse.initpenalty;
    b.penaltyTrial = -1.0;
    b.tinyRatioCount = 0;
    b.flexCount = 0;
    b.flexGrowth = 0.0;
    b.tinyStepCount = 0;
    b.hessEvaluated = 0;
}

void predictedReduction(QX_context* ctx, const double* d, double alpha, double alphaP, const double* gradPhi,
                        const double* hessD, const double* c, int32_t stepAccepted) {
    QxBarrierFields& b = ctx->bar;
    // 1. A watchdog stage that judges against the saved point predicts nothing.
    if (b.watchdogState == 2) return;
    const bool direct = stepAccepted != 0;
    const bool flex = flexibleRule(ctx);
    const double normc = norm2(c, b.nRows);
    double& nu = b.penaltyParam;
    bool ascent = false;

    // 2-3. Reductions of ||c|| and of phi.
    // A trust-region step predicts the reduction of ||c|| its normal step
    // reached.
    b.predC = direct ? alpha * alphaP * normc : b.cred;
    const double g = alpha * dot(gradPhi, d, b.nPrimal);
    const double h = alpha * alpha * dot(d, hessD, b.nPrimal);
    if (direct) {
        if (h < 0.0) b.predObj = -g;
        else if (g < kEps) b.predObj = -g - std::min(0.5 * h, std::max(0.0, 1000.0 * b.penaltyFloor * b.predC / 1.5 - g));
        else b.predObj = -g - std::min(0.5 * h, 1000.0 * g);
    } else {
        b.predObj = -g - 0.5 * h;
    }
    const double scale = alpha * alphaP;
    b.meritSlope0 = scale != 0.0 ? g / scale : 0.0;
    double reported = 0.0;

    if (b.nRows == 0) {
        // 4. Without rows the merit is the barrier function.
        nu = 0.0;
        b.pred = clip(b.predObj);
        reported = b.pred;
    } else if (noObjective(ctx)) {
        // 5. Only the residual counts.
        nu = b.penaltyFloor;
        b.pred = clip(b.predC);
        b.meritSlope0 -= nu * normc;
        reported = b.pred;
    } else {
        if (b.predC <= 0.0) {
            // 6. The step does not reduce the residual.
            b.predC = 0.0;
            nu = b.penaltyFloor;
            b.pred = b.predObj;
            ascent = b.pred < 0.0;
            reported = b.pred;
        } else {
            // 7. The smallest penalty that makes the step a descent direction.
            double nuT = -1.5 * b.predObj / b.predC;
            if (direct && b.correctorCount > 0 && nuT >= std::max(b.penaltyFloor, 1e10)) b.meritFirstTrial = 0;
            if (b.hasElastic && !b.switchOn) {
                nu = nuT;
                nuT = std::max(nuT, std::min(1000.0 * nuT, 0.01 * b.elasticPenalty));
            }
            if (flex) {
                nu = nuT;
                b.penaltyFactor = std::max(b.penaltyLower, nuT);
            }
            bool fromRef = false;
            if (direct && b.iterCount == 0) {
                fromRef = true;
            } else if (!direct && b.iterCount == 0 && b.dNormal != nullptr) {
                const double nn = dot(b.dNormal, b.dNormal, b.nPrimal);
                fromRef = 0.08 * b.trustRadius > nn && 1000.0 * b.muTol > normInf(c, b.nRows) &&
                          b.penaltyFloor > b.penaltyRef;
            }
            if (fromRef) {
                nu = std::max(b.penaltyRef, nuT);
                if (flex) b.penaltyLower = std::min(b.penaltyLower, nu);
            } else {
                nu = std::max(b.penaltyFloor, nuT);
            }
            b.pred = (flex ? b.penaltyFactor : nu) * b.predC + b.predObj;
            ascent = b.pred < 0.0;
            reported = b.pred;
            b.pred = std::max(kEps, b.pred);
        }
        // 8. The slope of the merit function.
        b.meritSlope0 -= nu * normc;
        if (!flex) b.penaltyLower = nu;
    }

    // 9. An ascent direction ends the search.
    b.ascentStep = ascent ? 1 : 0;
    if (ascent) {
        b.meritFirstTrial = 0;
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
    double& nu = b.penaltyParam;
    const int32_t mS = pre.numConsSolver, nS = pre.numVarsSolver;

    // 1. Residual norm and bound violation of the trial point.
    b.normCTrial = norm2(b.cTrial, b.nRows);
    double conSum = 0.0, varSum = 0.0;
    b.trialBoundViolation = boundViolationL1(ctx, mS, nS, pre.solverC, pre.cLoBndsSolver, pre.cUpBndsSolver, b.xTrial,
                                             pre.xLoBndsSolver, pre.xUpBndsSolver, &conSum, &varSum);

    // 2. Merit values and the reductions of their parts.
    const double phi = currentPhi(b), normC = currentNormC(b);
    b.meritCur = phi + nu * normC;
    b.meritTrial = b.phiTrial + nu * b.normCTrial;
    b.dPhi = phi - b.phiTrial;
    b.dC = normC - b.normCTrial;

    // 3. Actual reduction.
    auto withPenalty = [&](double v) { return b.dPhi + v * b.dC; };
    if (noObjective(ctx)) {
        b.ared = b.aredLow = b.aredHigh = b.dC;
    } else if (b.nRows == 0) {
        b.ared = b.aredLow = b.aredHigh = b.dPhi;
    } else {
        b.ared = withPenalty(nu);
        b.aredLow = flex ? withPenalty(b.penaltyLower) : b.ared;
        b.aredHigh = flex ? withPenalty(b.penaltyFactor) : b.ared;
        if (!flex && b.ared < 0.0 && b.penaltyFloor > nu && withPenalty(b.penaltyFloor) > 0.0) {
            nu = b.penaltyFloor;
            b.ared = b.aredLow = b.aredHigh = withPenalty(nu);
        }
    }

    // 4. Infeasibility of the trial point and of the current point.
    double conViol = 0.0, varViol = 0.0;
    double thetaPlus = maxInfeasibility(ctx, mS, nS, pre.solverC, pre.cLoBndsSolver, pre.cUpBndsSolver, b.xTrial,
                                        pre.xLoBndsSolver, pre.xUpBndsSolver, &conViol, &varViol);
    if (pre.mpec != 0 && ctx->pre.numCompConsSolver > 0)
        thetaPlus = std::max(thetaPlus, complementarityViolation(ctx, b.xTrial));
    const double theta = b.feasError;
    const bool adjustable = !b.hasElastic && b.nRows > 0 && !noObjective(ctx);
    const double target = 1e-8 * b.pred;

    // 5. Raise nu for a step that reduces infeasibility but not the merit.
    if ((flex || b.objSwitchedOff) && adjustable && std::max(b.ared, b.aredLow) < target && normC > 10 * kEps &&
        theta > 10 * kEps) {
        const double sp = b.feasScale > 0.0 ? b.feasScale : 1.0;
        const double sd = b.optimalityScale > 0.0 ? b.optimalityScale : 1.0;
        const double r = std::min(1.0, std::max(theta / sp, b.statErr / sd));
        if (b.dC >= 1e-5 * r * (1.0 + normC) && theta - thetaPlus >= 1e-5 * r * (theta + 1.0)) {
            const double cand = 1.1 * (target - b.dPhi) / b.dC;
            if (cand > nu && cand <= std::min(1e5 * nu, 1e16)) {
                nu = cand;
                b.ared = withPenalty(nu);
            }
        }
    }

    // 6. Raise nu_low for a step that makes a nearly feasible point infeasible.
    const bool afterSwitchBack = b.barrierMode == 2 && b.switchCount > 0 && b.mode2IterCount == 0;
    if ((flex || b.objSwitchedOff || afterSwitchBack) && adjustable && std::max(b.ared, b.aredLow) >= target &&
        b.dC != 0.0) {
        const double theta0 = b.startInfeasibility;
        const bool switchBackTest = afterSwitchBack && thetaPlus >= std::max(0.001, 1000.0 * theta);
        bool trigger;
        if (!b.objSwitchedOff)
            trigger = (theta0 < 0.001 && thetaPlus >= std::max(1.0, 1e5 * theta0)) ||
                      (theta < 0.001 && thetaPlus >= std::max(0.001, 1e5 * theta)) || switchBackTest;
        else
            trigger = b.normCTrial >= std::max(1e-4, 10.0 * normC) || switchBackTest;
        if (trigger) {
            const double cand = 1.1 * (target - b.dPhi) / b.dC;
            if (cand > b.penaltyLower) {
                b.penaltyLower = std::min({cand, 1e5 * b.penaltyLower, 1e16});
                b.penaltyFloor = std::max(b.penaltyFloor, b.penaltyLower);
                b.penaltyFactor = std::max(nu, b.penaltyLower);
                nu = std::max(nu, b.penaltyFloor);
                b.ared = withPenalty(nu);
                b.aredLow = flex ? withPenalty(b.penaltyLower) : b.ared;
                b.aredHigh = flex ? withPenalty(b.penaltyFactor) : b.ared;
            }
        }
    }

    // 7. The flexible rule accepts with the better of nu and nu_low.
    if (flex) {
        b.aredNu = b.ared;
        b.ared = std::max(b.ared, b.aredLow);
    }
}

void meritRatio(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // 1. The last pass of a watchdog backtrack takes a step of length <= 0.
    if (b.watchdogBacktrack && b.alpha <= 0.0) {
        b.ratio = 1.0;
        b.penaltyTrial = -1.0;
        return;
    }
    // 2. Two negligible reductions count as agreement, a few times a solve.
    const bool tiny = std::fabs(b.ared) < 10 * kEps && std::fabs(b.pred) < 10 * kEps;
    if (tiny && b.tinyRatioCount <= 4) {
        b.ratio = 1.0;
        ++b.tinyRatioCount;
    } else {
        b.ratio = quotient(b.ared, b.pred);
    }
    // 3. The flexible ratios.
    if (flexibleRule(ctx)) {
        b.ratioNu = quotient(b.aredNu, b.pred);
        b.ratioHigh = quotient(b.aredHigh, b.pred);
        b.ratioLow = quotient(b.aredLow, b.pred);
        if (b.ratio >= 1e-8 || b.tinyStepAccepted) {
            if (b.ratioNu >= 1e-8 || b.ratioLow < 1e-8 || b.dC >= 0.0) {
                b.flexCount = 0;
                b.flexGrowth = 0.0;
            } else {
                // Accepted only thanks to nu_low while ||c|| grows.
                ++b.flexCount;
                b.flexGrowth += -b.dC;
                if (b.flexCount > 2 && b.flexGrowth > 1000.0 * std::max(1e-6, currentNormC(b)) &&
                    b.feasError > 0.001) {
                    const double target = 1e-8 * b.pred;
                    b.penaltyLower =
                        std::min(b.penaltyParam, std::max(b.penaltyLower, (target - b.dPhi) / b.dC));
                    b.ratio = 1e-8;
                    b.aredLow = b.dPhi + b.penaltyLower * b.dC;
                    b.ratioLow = quotient(b.aredLow, b.pred);
                    b.ared = target;
                    b.flexCount = 0;
                    b.flexGrowth = 0.0;
                }
            }
        }
    }
    // 4.
    b.penaltyTrial = -1.0;
}

void flexPenaltyUpdate(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.ratio < 1e-8) return;
    const double target = 1e-8 * b.pred;
    const double nu = b.penaltyParam;
    b.ared = std::max(b.aredHigh, target);
    b.ratio = std::max(b.ratioHigh, 1e-8);
    if (b.ratioNu >= 1e-8 && b.ratioLow < 1e-8) {
        const double nuT = b.dC == 0.0 ? nu : std::min(nu, (target - b.dPhi) / b.dC);
        b.penaltyTrial = nuT;
        const double nu0 = std::max(b.penaltyLower, kEps);
        // Geometric step from nu_low towards the candidate; a candidate that
        // is not positive has no logarithm and leaves the smallest raise.
        double geometric = b.penaltyLower + 1e-4;
        if (nuT > 0.0) geometric = std::pow(2.7182812, std::log(nu0) + 0.2 * std::log(nuT / nu0));
        b.penaltyLower = std::min(nu, std::max(b.penaltyLower + 1e-4, geometric));
    }
}

}  // namespace quarix
