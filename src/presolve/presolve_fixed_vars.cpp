// The fixed-variable rule: variables whose bounds coincide leave the solver
// space at their bound value; the postsolve gives them a bound multiplier.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "eval/eval_fields.h"
#include "params/option_values.h"
#include "presolve/presolve_internal.h"

namespace quarix {

namespace {

constexpr double kTiny = 4.440892098500626e-16;  // 2^-51

int32_t boundCode(const QX_context* ctx, int32_t j) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t cls = p.varBndType != nullptr ? p.varBndType[j] : 0;
    if (cls == 4) return 4;
    if ((cls == 1 || cls == 3) && relCloseCountAbs(pre.tightXLoBnds[j], pre.presolveXLoBnds[j], 1e-6)) return 1;
    if ((cls == 2 || cls == 3) && relCloseCountAbs(pre.tightXUpBnds[j], pre.presolveXUpBnds[j], 1e-6)) return 2;
    return 0;
}

// Fixes j at v; removes it unless it is the last solver variable.
void fixVariable(QX_context* ctx, QxPresolveRecord* rec, int32_t j, double v, int32_t code, int32_t pass) {
    QxPresolveFields& pre = ctx->pre;
    pre.tightXLoBnds[j] = pre.tightXUpBnds[j] = pre.presolveXLoBnds[j] = pre.presolveXUpBnds[j] = v;
    if (pre.numVarsSolver <= 1) return;
    pre.varRemoved[j] = pass == -1 ? -1 : 1;
    pre.varStatus[j] = 1;
    --pre.numVarsSolver;
    QxFixedVarRecord* r = &rec->fixedVarRecs[rec->numFixedVars];
    *r = QxFixedVarRecord{j, v, code, pass};
    if (postsolvePush(rec->postsolveStack, PS_FIXED_VAR, rec->numFixedVars, r) == 0) ++rec->numFixedVars;
}

}  // namespace

int presolveFixedVars(QX_context* ctx, QxPresolveRecord* rec, int32_t pass, const int32_t* marks) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const double big = ctx->opt.bndrange;
    const double tol = std::fmin(1e-06, std::fmax(kTiny, ctx->opt.presolve_tol));
    const int initpt = ctx->opt.presolve_initpt <= kPresolveInitptAuto ? kPresolveInitptAnyShift : ctx->opt.presolve_initpt;
    const int32_t* partner = ctx->eval.numCompCons > 0 ? ctx->eval.compPartner : nullptr;
    // Below the root of a mixed-integer search the integer variables stay:
    // their bounds are the branching decisions. Fixing writes through the
    // context, so the arrays' addresses are loaded once here.
    const int32_t* keptTypes = ctx->isMipSubproblem && !ctx->drv.rootSubproblem ? ctx->mip.mipVarTypes : nullptr;
    const double* tightLo = pre.tightXLoBnds;
    const double* tightUp = pre.tightXUpBnds;
    const int32_t* removed = pre.varRemoved;
    const int32_t n = p.numVars;
    for (int32_t j = 0; j < n; ++j) {
        const double lo = tightLo[j], up = tightUp[j];
        if (!(lo > -big && up < big) || removed[j] != 0) continue;
        if (marks != nullptr && marks[j]) continue;
        if (keptTypes != nullptr && (keptTypes[j] == 1 || keptTypes[j] == 2)) continue;
        const bool equal = pass == -1 ? relCloseCount(lo, up, kTiny) != 0 : relCloseCountAbs(lo, up, tol) != 0;
        if (!equal) continue;
        bool fix = initpt == 2;
        if (!fix && initpt == 1) fix = pre.varConClass[j] == -1 || pre.varConClass[j] == 1;
        if (!fix) {
            const bool given = p.xInitGiven != nullptr && p.xInitGiven[j];
            fix = !given || relCloseCount(p.x[j], lo, kTiny) != 0;
        }
        if (!fix) continue;
        fixVariable(ctx, rec, j, lo, boundCode(ctx, j), pass);
        // A variable fixed away from zero forces its complementarity partner to 0.
        if (pass == -1 && partner != nullptr && partner[j] >= 0) {
            const double feas = std::fmax(1e-06, std::fmin(ctx->feasScale * ctx->opt.feastol, ctx->opt.feastolabs));
            const int32_t q = partner[j];
            if (lo > feas && pre.varRemoved[q] == 0) fixVariable(ctx, rec, q, 0.0, boundCode(ctx, q), -1);
        }
    }
    const QxEvalFields& e = ctx->eval;
    if (pre.compRemoved != nullptr)
        for (int32_t q = 0; q < e.numCompCons; ++q)
            if (pre.varRemoved[e.indexComps1[q]] || pre.varRemoved[e.indexComps2[q]]) pre.compRemoved[q] = 1;
    return 0;
}

void postsolveFixedVar(QX_context* ctx, QxPresolveRecord* /*rec*/, void* data, double* g, double* lambda) {
    const int32_t j = static_cast<QxFixedVarRecord*>(data)->var;
    if (ctx->pre.varRemoved[j] < 1) return;  // fixed by the first call: restored last
    ctx->pre.varRemoved[j] = 0;
    lambda[ctx->prob.numCons + j] = -g[j];
    g[j] = 0.0;
}

void restoreFixedVars(QX_context* ctx, double* g, double* lambda) {
    for (int32_t j = 0; j < ctx->prob.numVars; ++j) {
        if (ctx->pre.varRemoved[j] != -1) continue;
        ctx->pre.varRemoved[j] = 0;
        lambda[ctx->prob.numCons + j] = -g[j];
        g[j] = 0.0;
    }
}

}  // namespace quarix
