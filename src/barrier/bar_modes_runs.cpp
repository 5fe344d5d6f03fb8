// Start points of the runs that follow a switch to the feasibility problem
// and a switch back. The initialisation has already given every slack and
// extra variable its ordinary start value; these routines carry over what
// the previous runs left, entry by entry between the two layouts (which
// differ by the elastic and relaxation variables).
#include <algorithm>

#include "barrier/bar_form.h"
#include "barrier/bar_modes.h"
#include "context/context.h"

namespace quarix {

namespace {

using Layout = QxBarrierFields::QxRunLayout;

// Primal index of bound slack q (0-based among the bound items).
int32_t boundSlackIndex(int32_t nVars, int32_t coneDim, int32_t nIneq, int32_t q) {
    return nVars + coneDim + nIneq + q;
}

// The parts that every run of a solve shares: slacks and cone entries can
// be copied one for one only when these agree.
bool sameFixedParts(const QxBarrierFields& b, const Layout& l) {
    return l.saved != 0 && l.nIneq == b.nIneq && l.coneDim == b.coneDim && l.nVarBnds == b.nVarBnds &&
           l.nNormQuad == b.nNormQuad && l.nNormAux == b.nNormAux;
}

bool sameLayout(const QxBarrierFields& b, const Layout& l) {
    return sameFixedParts(b, l) && l.nVars == b.nVars && l.nElastic == b.nElastic && l.nRelaxEq == b.nRelaxEq &&
           l.nPrimal == b.nPrimal;
}

// Variable-bound and norm-auxiliary bound slacks from a saved point.
void copyBoundSlacks(QxBarrierFields& b, const double* from, const Layout& l) {
    const int32_t count = b.nVarBnds + b.nNormQuad;
    for (int32_t q = 0; q < count; ++q)
        b.x[boundSlackIndex(b.nVars, b.coneDim, b.nIneq, q)] = from[boundSlackIndex(l.nVars, l.coneDim, l.nIneq, q)];
}

// Bound slacks of the elastic variables equal the variables (their bound is
// 0); those of the relaxation variables (at 0) equal the relaxation amount.
void extraBoundSlacks(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    const int32_t first = b.nVarBnds + b.nNormQuad;
    for (int32_t i = 0; i < b.nElastic; ++i) b.x[boundSlackIndex(b.nVars, b.coneDim, b.nIneq, first + i)] = b.x[n + i];
    for (int32_t q = first + b.nElastic; q < b.nBounds; ++q)
        b.x[boundSlackIndex(b.nVars, b.coneDim, b.nIneq, q)] = b.relaxEqAmt;
}

}  // namespace

void initFeasibilityRun(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    setupProximalArrays(ctx);

    // 1. Straight back into the feasibility problem (no iteration since the
    // switch back): continue from where the last feasibility run ended. The
    // problem variables stay at the point the driver evaluated.
    if (b.switchCount > 0 && b.mode2IterCount == 0 && b.feasRunEndSaved && b.proxCenterWork != nullptr &&
        sameLayout(b, b.feasRunLayout))
        std::copy(b.proxCenterWork + n, b.proxCenterWork + b.nPrimal, b.x + n);

    // 2-3. Elastic variables start afresh; relaxation variables at 0.
    initElasticVars(ctx, b.x);
    zeroRelaxationVars(ctx, b.x);

    // 4. Slacks from the point at the switch.
    const Layout& l = b.switchLayout;
    if (b.proxCenter != nullptr && sameFixedParts(b, l)) {
        if (ctx->inUse.bar_penaltycons == 3)
            std::copy(b.proxCenter + l.nVars, b.proxCenter + l.nVars + l.nIneq, b.x + b.nVars);
        copyBoundSlacks(b, b.proxCenter, l);
    }
    extraBoundSlacks(ctx);
}

void initSwitchBackRun(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    zeroRelaxationVars(ctx, b.x);
    const Layout& l = b.feasRunLayout;
    const double* fe = b.proxCenterWork;
    if (fe != nullptr && b.feasRunEndSaved && sameFixedParts(b, l)) {
        // Inequality slacks and cone entries.
        std::copy(fe + l.nVars, fe + l.nVars + l.nIneq + l.coneDim, b.x + b.nVars);
        copyBoundSlacks(b, fe, l);
        // Elastic variables when this run penalises as many entries.
        if (l.nElastic == b.nElastic) std::copy(fe + n, fe + n + b.nElastic, b.x + n);
        // Auxiliary variables of the norm constraints.
        std::copy(fe + l.nVars - l.nNormAux, fe + l.nVars, b.x + b.nVars - b.nNormAux);
    }
    extraBoundSlacks(ctx);
}

}  // namespace quarix
