// The switch from the optimality phase to the feasibility problem and back.
// Both end the run: the mode requested here is read by the next
// initialisation (startRunMode turns it into the mode of that run).
#include <algorithm>
#include <cmath>

#include "barrier/bar_loop_calls.h"
#include "barrier/bar_modes.h"
#include "context/context.h"

namespace quarix {

namespace {

constexpr int32_t kProxScalar = 1;
constexpr int32_t kProxDiagonal = 2;

QxBarrierFields::QxRunLayout currentLayout(const QxBarrierFields& b) {
    QxBarrierFields::QxRunLayout l{};
    l.saved = 1;
    l.nVars = b.nVars;
    l.nElastic = b.nElastic;
    l.nRelaxEq = b.nRelaxEq;
    l.nNormAux = b.nNormAux;
    l.nIneq = b.nIneq;
    l.coneDim = b.coneDim;
    l.nVarBnds = b.nVarBnds;
    l.nNormQuad = b.nNormQuad;
    l.nPrimal = b.nPrimal;
    return l;
}

// proxCenter and proxCenterWork hold a primal vector of any run of the solve:
// at least nPrimal and the restart length, grown (contents kept) when a
// later run is longer.
void ensureSwitchPoints(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.restartLength = std::max(b.restartLength, b.nPrimal);
    const int32_t len = std::max(1, b.restartLength);
    if (b.proxCenter != nullptr && b.proxCenterWork != nullptr && b.proxCenterLength >= len) return;
    const int32_t old = (b.proxCenter != nullptr && b.proxCenterWork != nullptr) ? b.proxCenterLength : 0;
    allocDoubleArray(ctx, &b.proxCenter, len);
    allocDoubleArray(ctx, &b.proxCenterWork, len);
    std::fill(b.proxCenter + old, b.proxCenter + len, 0.0);
    std::fill(b.proxCenterWork + old, b.proxCenterWork + len, 0.0);
    b.proxCenterLength = len;
}

}  // namespace

// The proximal arrays of the work state, filled from the point at the
// switch. The work state is released between runs, so the feasibility run
// rebuilds them at its start as well.
void setupProximalArrays(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    const int32_t kind = ctx->opt.bar_switchobj;
    if (kind != kProxScalar && kind != kProxDiagonal) return;
    if (b.proxCenter == nullptr) return;
    if (b.proxDiff == nullptr) allocDoubleArray(ctx, &b.proxDiff, std::max(n, 1));
    std::fill(b.proxDiff, b.proxDiff + std::max(n, 1), 0.0);
    if (kind == kProxDiagonal) {
        if (b.proxDiag == nullptr) allocDoubleArray(ctx, &b.proxDiag, std::max(n, 1));
        for (int32_t i = 0; i < n; ++i) b.proxDiag[i] = 1.0 / std::max(1.0, b.proxCenter[i] * b.proxCenter[i]);
    }
}

void startRunMode(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const bool firstRun = b.restartNoCones == 0;
    b.restartNoCones = 0;
    b.switchRequested = 0;
    // Each run starts undecided (a stop of an earlier run or solve is over).
    b.terminate = 0;
    if (firstRun) {
        // A new solve (or a run not started by a restart of this solve).
        b.restartIterBase = ctx->numIters;
        b.switchCount = 0;
        b.feasRunEndSaved = 0;
        b.switchLayout.saved = b.feasRunLayout.saved = 0;
        b.bestFeasError = 1e300;
        b.restartStallCount = 0;
        b.warmStartForced = 0;
    }
    if (b.barrierMode == kBarModeSwitchRequested) {
        b.barrierMode = kBarModeFeasibility;
        ++b.switchCount;
    } else if (b.barrierMode == kBarModeMpecRestart || b.barrierMode == kBarModeBackRequested) {
        b.barrierMode = kBarModeOrdinary;
        b.resumedAfterSwitch = 0;
    }
    b.mode2IterCount = b.mode3IterCount = 0;
    b.switchStatCount = 0;
    b.switchCounter = 0;
    b.mode3Stall = 0;
    b.mode3Stalled = 0;
}

void switchToFeasibility(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;

    // 1-2. Switch vectors and the point at the switch.
    if (b.switchWork == nullptr) allocDoubleArray(ctx, &b.switchWork, std::max(b.nSwitchRows, 1));
    ensureSwitchPoints(ctx);
    std::copy(b.x, b.x + b.nPrimal, b.proxCenter);
    b.switchLayout = currentLayout(b);
    setupProximalArrays(ctx);

    // 3. What the switch back restores.
    b.savedAugForm = b.aug.augForm;
    b.savedKktForm = b.kkt.kktForm;
    b.savedBarRelaxcons = b.relaxconsInUse;
    b.savedBarFeasible = ctx->inUse.bar_feasible;
    b.savedBarPenaltycons = ctx->inUse.bar_penaltycons;
    b.savedHonorbnds = ctx->inUse.honorbnds;
    b.savedBarMurule = ctx->inUse.bar_murule;
    b.feasErrorAtSwitch = b.feasError;
    b.savedPenaltyParam = b.penaltyParam;
    b.savedPenaltyLower = b.penaltyLower;
    b.savedPenaltyFactor = b.penaltyFactor;
    b.savedPenaltyRef = b.penaltyRef;
    b.muSavedSwitch = b.mu;

    // 4. The feasibility problem: every constraint penalised, feasibility
    // wanted, nothing relaxed; the run ends here.
    ctx->inUse.bar_penaltycons = 2;
    ctx->inUse.bar_feasible = 2;
    b.relaxconsInUse = 0;
    b.iterOutcome = 2;
    b.restartNoCones = 1;
    b.barrierMode = kBarModeSwitchRequested;
    b.switchStatCount = 0;
    b.switchCounter = 0;
    b.mode3Stall = 0;
    b.objSwitchedOff = 1;
    b.resumedAfterSwitch = 1;
    ctx->solveStatus = 5;

    // 5. Weight and scale of the proximal term.
    const int32_t kind = ctx->opt.bar_switchobj;
    if (kind == kProxScalar || kind == kProxDiagonal) {
        b.proxWeight = (b.proxAllowed && n > 0) ? std::min(std::sqrt(std::max(b.mu, 0.0)), 0.01) / n : 0.0;
        double big = 1.0;
        for (int32_t i = 0; i < n; ++i) big = std::max(big, std::fabs(b.proxCenter[i]));
        b.proxScale = 1.0 / big;
    }
}

void switchBack(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // 1. The end of the feasibility run, in its own layout.
    ensureSwitchPoints(ctx);
    std::copy(b.x, b.x + b.nPrimal, b.proxCenterWork);
    b.feasRunLayout = currentLayout(b);
    b.feasRunEndSaved = 1;
    b.muSavedRestore = b.mu;

    // 2-3. Back to the settings of the optimality phase.
    b.restartNoCones = 1;
    b.barrierMode = kBarModeBackRequested;
    ctx->inUse.bar_penaltycons = b.savedBarPenaltycons;
    ctx->inUse.bar_feasible = b.savedBarFeasible;
    ctx->inUse.bar_murule = b.savedBarMurule;
    ctx->inUse.honorbnds = b.savedHonorbnds;
    b.relaxconsInUse = b.savedBarRelaxcons;
    b.elasticObjWeight = 1.0;
    b.elasticPenalty = 1.0;
    b.objSwitchedOff = 0;
    b.resumedAfterSwitch = 0;
    b.switchCounter = 0;
    b.mode3Stall = 0;
    ctx->solveStatus = 5;
}

void switchResiduals(QX_context* ctx, const double* c, const double* x, double* out) {
    const QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t len = b.nSwitchRows;
    if (out == nullptr || len <= 0) return;
    std::fill(out, out + len, 0.0);

    // 1. The problem's own rows: general, fixed and variable-bound rows,
    // and the rows of the rewritten norm constraints at the end.
    const int32_t head = std::min(len, std::min(b.nRows, b.nCons + b.nFixed + b.nVarBnds));
    std::copy(c, c + head, out);
    const int32_t tail = std::min({b.nNormQuad, len, b.nRows});
    for (int32_t k = 0; k < tail; ++k) out[len - tail + k] = c[b.nRows - tail + k];

    // 2. Without the elastic terms of the penalised constraints.
    int32_t e = pre.numVarsSolver;
    for (int32_t k = 0; k < b.nPenalised; ++k) {
        const int32_t i = b.penalisedList[k];
        const int32_t r = b.conToRow[i];
        const bool inRange = r >= 0 && r < len;
        switch (b.conBndType[i]) {
            case 1:
            case 3:
                if (inRange) out[r] -= x[e];
                e += 1;
                break;
            case 4:
                if (inRange) out[r] += x[e] - x[e + 1];
                e += 2;
                break;
            default:
                if (inRange) out[r] += x[e];
                e += 1;
                break;
        }
    }

    // 3. The complementarity value at x goes with these residuals.
    if (pre.mpec != 0) {
        double s = 0.0;
        for (int32_t k = 0; k < pre.numCompConsSolver; ++k) {
            const int32_t i1 = pre.solverIndexComps1[k], i2 = pre.solverIndexComps2[k];
            if (i1 >= 0 && i2 >= 0) s += x[i1] * x[i2];
        }
        ctx->bar.complSwValue = s;
    }
}

void switchWorkValues(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (!b.switchOn || b.switchWork == nullptr) return;
    switchResiduals(ctx, b.c, b.x, b.switchWork);
    double s = 0.0;
    for (int32_t r = 0; r < b.nSwitchRows; ++r) s += b.switchWork[r] * b.switchWork[r];
    b.swResidualNorm = std::sqrt(s);
    b.swResidualPrev = b.swResidualNorm;
}

}  // namespace quarix
