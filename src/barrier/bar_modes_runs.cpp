// Start points of the runs that follow a switch to the feasibility problem
// and a switch back. The initialisation has already given every slack and
// extra variable its ordinary start value; these routines carry over what
// the previous runs left, entry by entry between the two layouts (which
// differ by the elastic and relaxation variables).
#include <algorithm>

#include "barrier/bar_form.h"
#include "barrier/bar_modes.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

namespace {

using Layout = QxBarModes::QxRunLayout;

// Primal index of bound slack q (0-based among the bound items).
int32_t boundSlackIndex(int32_t nVars, int32_t coneDim, int32_t nIneq, int32_t q) {
    return nVars + coneDim + nIneq + q;
}

// The parts that every run of a solve shares: slacks and cone entries can
// be copied one for one only when these agree.
bool sameFixedParts(const QxBarrierFields& b, const Layout& l) {
    return l.saved != 0 && l.nIneq == b.form.nIneq && l.coneDim == b.cone.coneDim && l.nVarBnds == b.form.nVarBnds &&
           l.nNormQuad == b.cone.nNormQuad && l.nNormAux == b.cone.nNormAux;
}

bool sameLayout(const QxBarrierFields& b, const Layout& l) {
    return sameFixedParts(b, l) && l.nVars == b.form.nVars && l.nElastic == b.form.nElastic && l.nRelaxEq == b.form.nRelaxEq;
}

// Variable-bound and norm-auxiliary bound slacks from a saved point.
void copyBoundSlacks(QxBarrierFields& b, const double* from, const Layout& l) {
    const int32_t count = b.form.nVarBnds + b.cone.nNormQuad;
    for (int32_t q = 0; q < count; ++q)
        b.it.x[boundSlackIndex(b.form.nVars, b.cone.coneDim, b.form.nIneq, q)] = from[boundSlackIndex(l.nVars, l.coneDim, l.nIneq, q)];
}

// Bound slacks of the elastic variables equal the variables (their bound is
// 0); those of the relaxation variables (at 0) equal the relaxation amount.
void extraBoundSlacks(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    const int32_t first = b.form.nVarBnds + b.cone.nNormQuad;
    for (int32_t i = 0; i < b.form.nElastic; ++i) b.it.x[boundSlackIndex(b.form.nVars, b.cone.coneDim, b.form.nIneq, first + i)] = b.it.x[n + i];
    for (int32_t q = first + b.form.nElastic; q < b.form.nBounds; ++q)
        b.it.x[boundSlackIndex(b.form.nVars, b.cone.coneDim, b.form.nIneq, q)] = b.modes.relaxEqAmt;
}

}  // namespace

void initFeasibilityRun(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    setupProximalArrays(ctx);

    // 1. Straight back into the feasibility problem (no iteration since the
    // switch back): continue from where the last feasibility run ended. The
    // problem variables stay at the point the driver evaluated.
    if (b.modes.switchCount > 0 && b.modes.mode2IterCount == 0 && b.modes.feasRunEndSaved && b.modes.proxCenterWork != nullptr &&
        sameLayout(b, b.modes.feasRunLayout))
        std::copy(b.modes.proxCenterWork + n, b.modes.proxCenterWork + b.form.nPrimal, b.it.x + n);

    // 2-3. Elastic variables start afresh; relaxation variables at 0.
    initElasticVars(ctx, b.it.x);
    zeroRelaxationVars(ctx, b.it.x);

    // 4. Slacks from the point at the switch.
    const Layout& l = b.modes.switchLayout;
    if (b.modes.proxCenter != nullptr && sameFixedParts(b, l)) {
        if (ctx->inUse.bar_penaltycons == kPenaltyconsEqualities)
            std::copy(b.modes.proxCenter + l.nVars, b.modes.proxCenter + l.nVars + l.nIneq, b.it.x + b.form.nVars);
        copyBoundSlacks(b, b.modes.proxCenter, l);
    }
    extraBoundSlacks(ctx);
}

void initSwitchBackRun(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    zeroRelaxationVars(ctx, b.it.x);
    const Layout& l = b.modes.feasRunLayout;
    const double* fe = b.modes.proxCenterWork;
    if (fe != nullptr && b.modes.feasRunEndSaved && sameFixedParts(b, l)) {
        // Inequality slacks and cone entries.
        std::copy(fe + l.nVars, fe + l.nVars + l.nIneq + l.coneDim, b.it.x + b.form.nVars);
        copyBoundSlacks(b, fe, l);
        // Elastic variables when this run penalises as many entries.
        if (l.nElastic == b.form.nElastic) std::copy(fe + n, fe + n + b.form.nElastic, b.it.x + n);
        // Auxiliary variables of the norm constraints.
        std::copy(fe + l.nVars - l.nNormAux, fe + l.nVars, b.it.x + b.form.nVars - b.cone.nNormAux);
    }
    extraBoundSlacks(ctx);
}

}  // namespace quarix
