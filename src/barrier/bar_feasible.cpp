// Point tests of feasible mode and of the honoured bounds, and the start of
// feasible mode. A point passes only when every tested bound and every
// inequality holds with a margin larger than the tolerance given, so a
// point exactly at the margin does not start feasible mode.
#include <algorithm>
#include <cmath>

#include "barrier/bar_loop_calls.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"

namespace quarix {

namespace {

constexpr int32_t kRewrittenNormRow = 6;

bool hasLower(int32_t type) { return type == 1 || type == 3; }
bool hasUpper(int32_t type) { return type == 2 || type == 3; }

// The variable part shared by both tests: flags are only ever cleared here.
void testVariables(QX_context* ctx, int32_t n, int32_t nVarsElastic, const double* x, const double* xLo,
                   const double* xUp, double tol, const int32_t* varBndType, int32_t* pointFeasible,
                   int32_t* pointInBounds) {
    QxBarrierFields& b = ctx->bar;
    const bool feasMode = b.modes.feasWanted != 0 && b.modes.feasModeOn != 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t t = varBndType[i];
        if (t == 4) continue;  // fixed variables stay at their value
        const bool out = (hasLower(t) && x[i] - xLo[i] <= tol) || (hasUpper(t) && xUp[i] - x[i] <= tol);
        if (!out) continue;
        *pointFeasible = 0;
        *pointInBounds = 0;
        const bool honoured = feasMode || (b.form.varHonorBnds != nullptr && b.form.varHonorBnds[i] == 1);
        if (honoured) b.modes.honoredBndsOk = 0;
    }
    for (int32_t i = n; i < nVarsElastic; ++i) {
        if (x[i] > 0.0) continue;
        *pointFeasible = 0;
        *pointInBounds = 0;
        b.modes.honoredBndsOk = 0;
    }
}

}  // namespace

// The effective honorbnds needs no test of its own: the per-variable honour
// flags already carry it.
void testPointFeasible(QX_context* ctx, const double* x, const double* xLo, const double* xUp, const double* c,
                       const double* cLo, double bndTol, double conTol, const double* cUp, int32_t /*honorbnds*/,
                       int32_t skipVarTest, int32_t* pointFeasible, int32_t* pointInBounds) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver, m = ctx->pre.numConsSolver;
    *pointFeasible = 1;
    *pointInBounds = 1;
    if (!skipVarTest) {
        b.modes.honoredBndsOk = 1;
        testVariables(ctx, n, n + b.form.nElastic, x, xLo, xUp, bndTol, b.form.varBndType, pointFeasible, pointInBounds);
    }
    // Equality, free and cone rows are not tested (the cone step lengths
    // keep the cones' interior). A norm row rewritten over auxiliary
    // variables is the user's upper-bounded inequality still: its value is
    // the norm's.
    for (int32_t i = 0; i < m; ++i) {
        const int32_t t = b.form.conBndType[i];
        const bool upper = hasUpper(t) || t == kRewrittenNormRow;
        if ((hasLower(t) && c[i] - cLo[i] <= conTol) || (upper && cUp[i] - c[i] <= conTol)) {
            *pointFeasible = 0;
            return;
        }
    }
}

void checkTrialBounds(QX_context* ctx, int32_t n, int32_t nVarsElastic, const double* x, const double* xLo,
                      const double* xUp, double tol, const int32_t* varBndType, int32_t* pointFeasible,
                      int32_t* pointInBounds) {
    *pointFeasible = 1;
    *pointInBounds = 1;
    ctx->bar.modes.honoredBndsOk = 1;
    testVariables(ctx, n, nVarsElastic, x, xLo, xUp, tol, varBndType, pointFeasible, pointInBounds);
}

void startFeasibleMode(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    b.tr.cgRestricted = 0;
    b.modes.feasModeOn = 1;
    ctx->inUse.honorbnds = kHonorbndsAlways;
    if (b.form.varHonorBnds != nullptr) std::fill(b.form.varHonorBnds, b.form.varHonorBnds + n, 1);
    if (ctx->opt.outlev > 1 && !b.modes.feasModeAnnounced) {
        logPrintf(ctx, "Starting feasible mode...\n");
        b.modes.feasModeAnnounced = 1;
    }
    resetSlacks(ctx, b.it.x, &b.it.phi, b.it.c, b.muRule.mu, 0);
    double s = 0.0;
    for (int32_t r = 0; r < b.form.nRows; ++r) s += b.it.c[r] * b.it.c[r];
    b.it.normC = std::sqrt(s);
}

}  // namespace quarix
