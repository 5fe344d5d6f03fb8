// The switch from the optimality phase to the feasibility problem and back.
// Both end the run: the mode requested here is read by the next
// initialisation (startRunMode turns it into the mode of that run).
#include <algorithm>
#include <cmath>

#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"
#include "barrier/bar_modes.h"
#include "context/context.h"
#include "context/solve_status.h"
#include "params/option_values.h"

namespace quarix {

namespace {

QxBarModes::QxRunLayout currentLayout(const QxBarrierFields& b) {
    QxBarModes::QxRunLayout l{};
    l.saved = 1;
    l.nVars = b.form.nVars;
    l.nElastic = b.form.nElastic;
    l.nRelaxEq = b.form.nRelaxEq;
    l.nNormAux = b.cone.nNormAux;
    l.nIneq = b.form.nIneq;
    l.coneDim = b.cone.coneDim;
    l.nVarBnds = b.form.nVarBnds;
    l.nNormQuad = b.cone.nNormQuad;
    return l;
}

// proxCenter and proxCenterWork hold a primal vector of any run of the solve:
// at least nPrimal and the restart length, grown (contents kept) when a
// later run is longer.
void ensureSwitchPoints(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.modes.restartLength = std::max(b.modes.restartLength, b.form.nPrimal);
    const int32_t len = std::max(1, b.modes.restartLength);
    if (b.modes.proxCenter != nullptr && b.modes.proxCenterWork != nullptr && b.modes.proxCenterLength >= len) return;
    const int32_t old = (b.modes.proxCenter != nullptr && b.modes.proxCenterWork != nullptr) ? b.modes.proxCenterLength : 0;
    allocDoubleArray(ctx, &b.modes.proxCenter, len);
    allocDoubleArray(ctx, &b.modes.proxCenterWork, len);
    std::fill(b.modes.proxCenter + old, b.modes.proxCenter + len, 0.0);
    std::fill(b.modes.proxCenterWork + old, b.modes.proxCenterWork + len, 0.0);
    b.modes.proxCenterLength = len;
}

}  // namespace

// The proximal arrays of the work state, filled from the point at the
// switch. The work state is released between runs, so the feasibility run
// rebuilds them at its start as well.
void setupProximalArrays(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    const int32_t kind = ctx->opt.bar_switchobj;
    if (kind != kSwitchobjScalarProx && kind != kSwitchobjDiagProx) return;
    if (b.modes.proxCenter == nullptr) return;
    if (b.modes.proxDiff == nullptr) allocDoubleArray(ctx, &b.modes.proxDiff, std::max(n, 1));
    std::fill(b.modes.proxDiff, b.modes.proxDiff + std::max(n, 1), 0.0);
    if (kind == kSwitchobjDiagProx) {
        if (b.modes.proxDiag == nullptr) allocDoubleArray(ctx, &b.modes.proxDiag, std::max(n, 1));
        for (int32_t i = 0; i < n; ++i) b.modes.proxDiag[i] = 1.0 / std::max(1.0, b.modes.proxCenter[i] * b.modes.proxCenter[i]);
    }
}

void startRunMode(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const bool firstRun = b.cone.restartNoCones == 0;
    b.cone.restartNoCones = 0;
    b.modes.switchRequested = 0;
    // Each run starts undecided (a stop of an earlier run or solve is over).
    b.meas.terminate = 0;
    if (firstRun) {
        // A new solve (or a run not started by a restart of this solve).
        b.modes.restartIterBase = ctx->numIters;
        b.modes.switchCount = 0;
        b.modes.feasRunEndSaved = 0;
        b.modes.switchLayout.saved = b.modes.feasRunLayout.saved = 0;
        b.modes.bestFeasError = 1e300;
        b.modes.restartStallCount = 0;
        b.modes.warmStartForced = 0;
    }
    if (b.modes.barrierMode == kBarModeSwitchRequested) {
        b.modes.barrierMode = kBarModeFeasibility;
        ++b.modes.switchCount;
    } else if (b.modes.barrierMode == kBarModeMpecRestart || b.modes.barrierMode == kBarModeBackRequested) {
        b.modes.barrierMode = kBarModeOrdinary;
        b.modes.resumedAfterSwitch = 0;
    }
    b.modes.mode2IterCount = b.modes.mode3IterCount = 0;
    b.modes.switchStatCount = 0;
    b.modes.switchCounter = 0;
    b.modes.mode3Stall = 0;
    b.modes.mode3Stalled = 0;
}

void switchToFeasibility(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;

    // 1-2. Switch vectors and the point at the switch.
    if (b.modes.switchWork == nullptr) allocDoubleArray(ctx, &b.modes.switchWork, std::max(b.modes.nSwitchRows, 1));
    ensureSwitchPoints(ctx);
    std::copy(b.it.x, b.it.x + b.form.nPrimal, b.modes.proxCenter);
    b.modes.switchLayout = currentLayout(b);
    setupProximalArrays(ctx);

    // 3. What the switch back restores.
    b.modes.savedAugForm = b.lsys.aug.form;
    b.modes.savedKktForm = b.lsys.kkt.form;
    b.modes.savedBarRelaxcons = b.modes.relaxconsInUse;
    b.modes.savedBarFeasible = ctx->inUse.bar_feasible;
    b.modes.savedBarPenaltycons = ctx->inUse.bar_penaltycons;
    b.modes.savedHonorbnds = ctx->inUse.honorbnds;
    b.modes.savedBarMurule = ctx->inUse.bar_murule;
    b.modes.feasErrorAtSwitch = b.it.feasError;
    b.modes.savedPenaltyParam = b.ls.penaltyParam;
    b.modes.savedPenaltyLower = b.ls.penaltyLower;
    b.modes.savedPenaltyFactor = b.ls.penaltyFactor;
    b.modes.savedPenaltyRef = b.ls.penaltyRef;
    b.modes.muSavedSwitch = b.muRule.mu;

    // 4. The feasibility problem: every constraint penalised, feasibility
    // wanted, nothing relaxed; the run ends here.
    ctx->inUse.bar_penaltycons = kPenaltyconsAll;
    ctx->inUse.bar_feasible = kFeasibleGet;
    b.modes.relaxconsInUse = 0;
    b.loop.iterOutcome = kOutcomeRejected;
    b.cone.restartNoCones = 1;
    b.modes.barrierMode = kBarModeSwitchRequested;
    b.modes.switchStatCount = 0;
    b.modes.switchCounter = 0;
    b.modes.mode3Stall = 0;
    b.modes.objSwitchedOff = 1;
    b.modes.resumedAfterSwitch = 1;
    ctx->solveStatus = kSolveEnded;

    // 5. Weight and scale of the proximal term.
    const int32_t kind = ctx->opt.bar_switchobj;
    if (kind == kSwitchobjScalarProx || kind == kSwitchobjDiagProx) {
        b.modes.proxWeight = (b.modes.proxAllowed && n > 0) ? std::min(std::sqrt(std::max(b.muRule.mu, 0.0)), 0.01) / n : 0.0;
        double big = 1.0;
        for (int32_t i = 0; i < n; ++i) big = std::max(big, std::fabs(b.modes.proxCenter[i]));
        b.modes.proxScale = 1.0 / big;
    }
}

void switchBack(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // 1. The end of the feasibility run, in its own layout.
    ensureSwitchPoints(ctx);
    std::copy(b.it.x, b.it.x + b.form.nPrimal, b.modes.proxCenterWork);
    b.modes.feasRunLayout = currentLayout(b);
    b.modes.feasRunEndSaved = 1;
    b.modes.muSavedRestore = b.muRule.mu;

    // 2-3. Back to the settings of the optimality phase.
    b.cone.restartNoCones = 1;
    b.modes.barrierMode = kBarModeBackRequested;
    ctx->inUse.bar_penaltycons = b.modes.savedBarPenaltycons;
    ctx->inUse.bar_feasible = b.modes.savedBarFeasible;
    ctx->inUse.bar_murule = b.modes.savedBarMurule;
    ctx->inUse.honorbnds = b.modes.savedHonorbnds;
    b.modes.relaxconsInUse = b.modes.savedBarRelaxcons;
    b.modes.elasticObjWeight = 1.0;
    b.modes.elasticPenalty = 1.0;
    b.modes.objSwitchedOff = 0;
    b.modes.resumedAfterSwitch = 0;
    b.modes.switchCounter = 0;
    b.modes.mode3Stall = 0;
    ctx->solveStatus = kSolveEnded;
}

void switchResiduals(QX_context* ctx, const double* c, const double* x, double* out) {
    const QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t len = b.modes.nSwitchRows;
    if (out == nullptr || len <= 0) return;

    // 1. The problem's own rows: general, fixed and variable-bound rows,
    // and the rows of the rewritten norm constraints at the end. Only the
    // entries between the two copies start at 0.
    const int32_t head = std::min(len, std::min(b.form.nRows, b.form.nCons + b.form.nFixed + b.form.nVarBnds));
    const int32_t tail = std::min({b.cone.nNormQuad, len, b.form.nRows});
    const int32_t gapEnd = len - std::max(tail, 0);
    if (gapEnd > head) std::fill(out + head, out + gapEnd, 0.0);
    std::copy(c, c + head, out);
    for (int32_t k = 0; k < tail; ++k) out[len - tail + k] = c[b.form.nRows - tail + k];

    // 2. Without the elastic terms of the penalised constraints.
    int32_t e = pre.numVarsSolver;
    for (int32_t k = 0; k < b.form.nPenalised; ++k) {
        const int32_t i = b.form.penalisedList[k];
        const int32_t r = b.form.conToRow[i];
        const bool inRange = r >= 0 && r < len;
        switch (b.form.conBndType[i]) {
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
        ctx->bar.comp.complSwValue = s;
    }
}

void switchWorkValues(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (!b.modes.switchOn || b.modes.switchWork == nullptr) return;
    switchResiduals(ctx, b.it.c, b.it.x, b.modes.switchWork);
    double s = 0.0;
    for (int32_t r = 0; r < b.modes.nSwitchRows; ++r) s += b.modes.switchWork[r] * b.modes.switchWork[r];
    b.modes.swResidualNorm = std::sqrt(s);
    b.modes.swResidualPrev = b.modes.swResidualNorm;
}

}  // namespace quarix
