// Elastic variables of the penalised constraints: their values after a
// barrier-mode switch and the update of the elastic penalty rho and the
// objective weight t after accepted iterations. When rho and t saturate the
// solve minimises the elastic sum alone; inside the sub-solves that ask for
// it, a stalled sum there ends the solve as infeasible.
#include <algorithm>
#include <cmath>

#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/qxlUtils.h"

namespace quarix {

namespace {

constexpr double kFloor = 5e-16;
constexpr double kGap = 1e-8;
constexpr int32_t kHistory = 100;
constexpr int32_t kFeasibilityRun = 4;  // barrierMode of the run after a switch

bool stoppingSubSolve(const QX_context* ctx) {
    const int32_t k = ctx->creatorKind;
    return creatorIsMipSubsolve(k);
}

double largestOf(const double* v, int32_t count) {
    double m = v[0];
    for (int32_t i = 1; i < count; ++i) m = std::max(m, v[i]);
    return m;
}

}  // namespace

double maxElasticValue(QX_context* ctx, const double* x) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    double m = 0.0;
    for (int32_t j = n; j < b.form.firstRelaxVar; ++j) m = j == n ? x[j] : std::max(m, x[j]);
    return m;
}

void resetElasticVars(QX_context* ctx, double t, const double* c, const double* cLo, const double* cUp, double* x) {
    const QxBarrierFields& b = ctx->bar;
    int32_t e = ctx->pre.numVarsSolver;
    for (int32_t k = 0; k < b.form.nPenalised; ++k) {
        const int32_t i = b.form.penalisedList[k];
        const int32_t type = b.form.conBndType[i];
        if (type == 4) {
            // The pair's difference is the residual, its sum t + sqrt(r^2 + t^2).
            const double r = c[i] - cLo[i];
            const double root = std::sqrt(r * r + t * t);
            x[e] = std::max(kFloor, 0.5 * (t + r) + 0.5 * root);
            x[e + 1] = std::max(kFloor, 0.5 * root + 0.5 * (t - r));
            e += 2;
            continue;
        }
        if (type != 1 && type != 2 && type != 3 && type != 6) continue;
        const double r = (type == 1 || type == 3) ? c[i] - cLo[i] : cUp[i] - c[i];
        double& s = x[b.form.nVars + b.form.conToRow[i] - b.form.nEq];
        const double v = s;
        double p;
        if (v >= r + kGap) {
            p = v - r;
        } else if (v >= r) {
            s = v + kGap;
            p = v + kGap - r;
        } else {
            s = r + kGap;
            p = kGap;
        }
        s = std::max(kFloor, s);
        x[e++] = std::max(kFloor, p);
    }
}

void updateElasticPenalty(QX_context* ctx, const double* x, double* rho, double* t) {
    QxBarrierFields& b = ctx->bar;
    const bool sub = stoppingSubSolve(ctx);
    const double rhoMax =
        sub && !b.modes.switchOn ? std::min(1e20, std::max(b.modes.elasticPenaltyCapInit, 1e10 * b.muRule.mu)) : b.modes.elasticPenaltyCap;
    const double sp = b.meas.feasScale > 0.0 ? b.meas.feasScale : 1.0;
    const double thetaE = sp * b.muRule.muTol;
    const bool monotoneLike = ctx->inUse.bar_murule == kMuruleMonotone || (b.meas.stallFlag && b.meas.stallCount > 1);
    const bool mode3 = b.modes.barrierMode == 3;
    const int32_t accepted = mode3 ? b.modes.mode3IterCount : b.loop.acceptedCount;

    // 2. A feasibility run starts a fresh history.
    if (mode3 && b.modes.mode3IterCount == 0) std::fill(b.modes.elasticHistory, b.modes.elasticHistory + kHistory, 0.0);

    // 3. Largest elastic variable and the sum of their positive parts.
    const int32_t n = ctx->pre.numVarsSolver;
    double maxE = 0.0, sumE = 0.0;
    for (int32_t j = n; j < b.form.firstRelaxVar; ++j) {
        maxE = j == n ? x[j] : std::max(maxE, x[j]);
        sumE += std::max(x[j], 0.0);
    }

    // 4. Increase (I), big step (B) or saturation at once (force).
    bool increase = false, big = false;
    if (b.loop.acceptedCount == 0 && b.modes.getFeasWanted && !b.modes.feasModeOn) {
        b.modes.resumedAfterSwitch = 1;
    } else if (b.modes.feasModeOn || (ctx->opt.bar_feasible == kFeasibleGet && b.modes.getFeasWanted &&
                                b.modes.barrierMode != kFeasibilityRun && b.meas.iterFeasible)) {
        // Feasible: the objective comes back, also when the caller asked
        // only for getting feasible (the switch to the feasibility problem
        // asks for that too, and decides its end itself).
        big = *t < 1.0 && *rho >= rhoMax && *rho > 1e6 * *t;
    } else if (maxE > thetaE && (*rho < rhoMax || *t > kMachineEps)) {
        if (b.meas.elasticIncreaseRequest) increase = true;
        else if (accepted > 3) increase = sumE > 0.9 * largestOf(b.modes.elasticHistory, 3);
    }
    const bool force = b.modes.resumedAfterSwitch != 0;

    // 5. A penalty far above its cap comes back to it with the same ratio.
    if (*rho > 10.0 * rhoMax) {
        const double q = *rho / *t;
        *rho = rhoMax;
        if (*t > kMachineEps) *t = std::max(kMachineEps, rhoMax / q);
    }

    // 6. An elastic sum that has not fallen over 100 iterations.
    double m100 = 0.0;
    if (accepted > kHistory) {
        m100 = largestOf(b.modes.elasticHistory, kHistory);
        if (!b.modes.feasModeOn && !increase && !b.modes.objSwitchedOff) increase = sumE > 0.999999 * m100;
    }

    // 7. History, most recent first.
    std::copy_backward(b.modes.elasticHistory, b.modes.elasticHistory + kHistory - 1, b.modes.elasticHistory + kHistory);
    b.modes.elasticHistory[0] = sumE;

    // 8. Raise rho up to its cap, then lower t.
    if (increase || big || force) {
        if (*rho < rhoMax || force) *rho = big ? *rho : (force ? std::max(*rho, rhoMax) : 10.0 * *rho);
        if (*rho >= rhoMax || force) *t = big ? std::min(1.0, *rho / 1e6) : (force ? std::min(*t, kMachineEps) : 0.1 * *t);
        b.meas.elasticIncreaseRequest = 0;
        if (monotoneLike) b.muRule.reinitMu = 0;
    }

    // 9. Saturated: minimise the infeasibility alone.
    if (*rho >= rhoMax && *t <= kMachineEps) {
        if (!b.modes.objSwitchedOff) {
            b.modes.savedPenaltyFloor = b.ls.penaltyFloor;
            b.modes.savedMu = b.muRule.mu;
        }
        ctx->inUse.bar_murule = kMuruleMonotone;
        b.modes.objSwitchedOff = 1;
        ++b.modes.infeasModeCount;
        if (sub && !b.modes.feasModeOn && sumE > 0.999999 * m100 && b.modes.infeasModeCount > kHistory) {
            ctx->returnCode = QX_RC_INFEASIBLE;
            b.loop.iterOutcome = kOutcomeError;
        }
    } else {
        if (b.modes.objSwitchedOff && !b.modes.switchOn) {
            b.ls.penaltyFloor = b.modes.savedPenaltyFloor;
            b.muRule.mu = b.modes.savedMu;
        }
        b.modes.objSwitchedOff = 0;
        b.modes.infeasModeCount = 0;
    }
    b.modes.resumedAfterSwitch = 0;
}

}  // namespace quarix
