// Row access shared by the presolve rules.
#pragma once

#include <cstdint>
#include <vector>

#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

// Positions of each row's Jacobian entries, in user order.
struct RowIndex {
    std::vector<int64_t> starts, pos;
    explicit RowIndex(const QxProblemData& p) : starts(static_cast<size_t>(p.numCons) + 1, 0), pos(p.jacNnz) {
        for (int64_t e = 0; e < p.jacNnz; ++e) ++starts[p.jacIndexCons[e] + 1];
        for (int32_t i = 0; i < p.numCons; ++i) starts[i + 1] += starts[i];
        std::vector<int64_t> fill(starts.begin(), starts.end() - 1);
        for (int64_t e = 0; e < p.jacNnz; ++e) pos[fill[p.jacIndexCons[e]]++] = e;
    }
};

// Prints the infeasible-row error for activity a against [lo, up] (beyond
// tol), fills the record's error fields and returns -204.
int reportInfeasibleRow(QX_context* ctx, QxPresolveRecord* rec, int32_t i, double a, double lo, double up,
                        double tol);

// ---- Shared by the later reductions ------------------------------------------------
// presolve_level and presolveop_tighten with AUTO resolved as the solve entry
// resolves them.
inline int resolvedPresolveLevel(const QX_context* ctx) {
    if (ctx->opt.presolve == kOptionOff) return kPresolveLevelOff;
    return ctx->opt.presolve_level <= kPresolveLevelAuto ? kPresolveLevel2 : ctx->opt.presolve_level;
}
inline int resolvedPresolveTighten(const QX_context* ctx) {
    if (ctx->opt.presolve == kOptionOff) return 0;
    const int t = ctx->opt.presolveop_tighten;
    if (t >= 0) return t;
    const int alg = ctx->inUse.algorithm > kAlgAuto ? ctx->inUse.algorithm : ctx->opt.algorithm;
    if (alg == kAlgActive || alg == kAlgSqp) return 0;
    return resolvedPresolveLevel(ctx) > 1 ? 1 : 0;
}
inline double rowConstant(const QX_context* ctx, int32_t i) {
    return ctx->api.cConstants != nullptr ? ctx->api.cConstants[i] : 0.0;
}
inline bool isIntegerVar(const QX_context* ctx, int32_t j) {
    const int32_t* t = ctx->mip.mipVarTypes;
    return t != nullptr && (t[j] == 1 || t[j] == 2);
}
inline bool isLinearVar(const QX_context* ctx, int32_t j) {
    return (ctx->prob.varProperties != nullptr && ctx->prob.varProperties[j] == 1) ||
           (ctx->pre.varLinear != nullptr && ctx->pre.varLinear[j] == 1);
}
// The bound-class code of row i as the rules read it (0 free, 1 lower, 2
// upper, 3 range, 4 equality), from its working bounds.
inline int32_t rowBoundClass(const QX_context* ctx, double lo, double up) {
    const double big = ctx->opt.bndrange;
    const bool hl = lo > -big, hu = up < big;
    if (hl && hu) return relCloseCount(lo, up, 4.440892098500626e-16) != 0 ? 4 : 3;
    return hl ? 1 : (hu ? 2 : 0);
}

}  // namespace quarix
