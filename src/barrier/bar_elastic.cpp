// Elastic variables of the penalised constraints: their values after a
// barrier-mode switch and the update of the elastic penalty rho and the
// objective weight t after accepted iterations. When rho and t saturate the
// solve minimises the elastic sum alone; inside the sub-solves that ask for
// it, a stalled sum there ends the solve as infeasible.
#include <algorithm>
#include <cmath>

#include "barrier/bar_loop_calls.h"
#include "barrier/barrier.h"
#include "context/context.h"

namespace quarix {

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52
constexpr double kFloor = 5e-16;
constexpr double kGap = 1e-8;
constexpr int32_t kHistory = 100;
constexpr int32_t kMonotone = 1;
constexpr int32_t kFeasibilityRun = 4;  // barrierMode of the run after a switch
constexpr int32_t kGetFeasible = 2;     // bar_feasible get

bool stoppingSubSolve(const QX_context* ctx) {
    const int32_t k = ctx->creatorKind;
    return k == 1 || k == 8 || k == 9;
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
    for (int32_t j = n; j < b.firstRelaxVar; ++j) m = j == n ? x[j] : std::max(m, x[j]);
    return m;
}

void resetElasticVars(QX_context* ctx, double t, const double* c, const double* cLo, const double* cUp, double* x) {
    const QxBarrierFields& b = ctx->bar;
    int32_t e = ctx->pre.numVarsSolver;
    for (int32_t k = 0; k < b.nPenalised; ++k) {
        const int32_t i = b.penalisedList[k];
        const int32_t type = b.conBndType[i];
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
        double& s = x[b.nVars + b.conToRow[i] - b.nEq];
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
        sub && !b.switchOn ? std::min(1e20, std::max(b.elasticPenaltyCapInit, 1e10 * b.mu)) : b.elasticPenaltyCap;
    const double sp = b.feasScale > 0.0 ? b.feasScale : 1.0;
    const double thetaE = sp * b.muTol;
    const bool monotoneLike = ctx->inUse.bar_murule == kMonotone || (b.stallFlag && b.stallCount > 1);
    const bool mode3 = b.barrierMode == 3;
    const int32_t accepted = mode3 ? b.mode3IterCount : b.acceptedCount;

    // 2. A feasibility run starts a fresh history.
    if (mode3 && b.mode3IterCount == 0) std::fill(b.elasticHistory, b.elasticHistory + kHistory, 0.0);

    // 3. Largest elastic variable and the sum of their positive parts.
    const int32_t n = ctx->pre.numVarsSolver;
    double maxE = 0.0, sumE = 0.0;
    for (int32_t j = n; j < b.firstRelaxVar; ++j) {
        maxE = j == n ? x[j] : std::max(maxE, x[j]);
        sumE += std::max(x[j], 0.0);
    }

    // 4. Increase (I), big step (B) or saturation at once (force).
    bool increase = false, big = false;
    if (b.acceptedCount == 0 && b.getFeasWanted && !b.feasModeOn) {
        b.resumedAfterSwitch = 1;
    } else if (b.feasModeOn || (ctx->opt.bar_feasible == kGetFeasible && b.getFeasWanted &&
                                b.barrierMode != kFeasibilityRun && b.iterFeasible)) {
        // Feasible: the objective comes back, also when the caller asked
        // only for getting feasible (the switch to the feasibility problem
        // asks for that too, and decides its end itself).
        big = *t < 1.0 && *rho >= rhoMax && *rho > 1e6 * *t;
    } else if (maxE > thetaE && (*rho < rhoMax || *t > kEps)) {
        if (b.elasticIncreaseRequest) increase = true;
        else if (accepted > 3) increase = sumE > 0.9 * largestOf(b.elasticHistory, 3);
    }
    const bool force = b.resumedAfterSwitch != 0;

    // 5. A penalty far above its cap comes back to it with the same ratio.
    if (*rho > 10.0 * rhoMax) {
        const double q = *rho / *t;
        *rho = rhoMax;
        if (*t > kEps) *t = std::max(kEps, rhoMax / q);
    }

    // 6. An elastic sum that has not fallen over 100 iterations.
    double m100 = 0.0;
    if (accepted > kHistory) {
        m100 = largestOf(b.elasticHistory, kHistory);
        if (!b.feasModeOn && !increase && !b.objSwitchedOff) increase = sumE > 0.999999 * m100;
    }

    // 7. History, most recent first.
    std::copy_backward(b.elasticHistory, b.elasticHistory + kHistory - 1, b.elasticHistory + kHistory);
    b.elasticHistory[0] = sumE;

    // 8. Raise rho up to its cap, then lower t.
    if (increase || big || force) {
        if (*rho < rhoMax || force) *rho = big ? *rho : (force ? std::max(*rho, rhoMax) : 10.0 * *rho);
        if (*rho >= rhoMax || force) *t = big ? std::min(1.0, *rho / 1e6) : (force ? std::min(*t, kEps) : 0.1 * *t);
        b.elasticIncreaseRequest = 0;
        if (monotoneLike) b.reinitMu = 0;
    }

    // 9. Saturated: minimise the infeasibility alone.
    if (*rho >= rhoMax && *t <= kEps) {
        if (!b.objSwitchedOff) {
            b.savedPenaltyFloor = b.penaltyFloor;
            b.savedMu = b.mu;
        }
        ctx->inUse.bar_murule = kMonotone;
        b.objSwitchedOff = 1;
        ++b.infeasModeCount;
        if (sub && !b.feasModeOn && sumE > 0.999999 * m100 && b.infeasModeCount > kHistory) {
            ctx->returnCode = QX_RC_INFEASIBLE;
            b.iterOutcome = 3;
        }
    } else {
        if (b.objSwitchedOff && !b.switchOn) {
            b.penaltyFloor = b.savedPenaltyFloor;
            b.mu = b.savedMu;
        }
        b.objSwitchedOff = 0;
        b.infeasModeCount = 0;
    }
    b.resumedAfterSwitch = 0;
}

}  // namespace quarix
