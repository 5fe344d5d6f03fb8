// Row access shared by the presolve rules.
#pragma once

#include <cstdint>
#include <vector>

#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

// Positions of each row's Jacobian entries, in user order: the index that
// initSolverSpace made from this Jacobian, or else one of its own built the
// same way (the rules never change the Jacobian's pattern, so both hold the
// same positions).
class RowIndex {
  public:
    explicit RowIndex(const QX_context* ctx) {
        const QxProblemData& p = ctx->prob;
        const QxPresolveFields& pre = ctx->pre;
        if (pre.rowEntryStarts != nullptr && pre.rowEntryPos != nullptr && pre.rowEntryCons == p.jacIndexCons &&
            pre.rowEntryNnz == p.jacNnz && pre.rowEntryRows == p.numCons) {
            starts = pre.rowEntryStarts;
            pos = pre.rowEntryPos;
            return;
        }
        ownStarts_.assign(static_cast<size_t>(p.numCons) + 1, 0);
        ownPos_.resize(static_cast<size_t>(p.jacNnz));
        for (int64_t e = 0; e < p.jacNnz; ++e) ++ownStarts_[p.jacIndexCons[e] + 1];
        for (int32_t i = 0; i < p.numCons; ++i) ownStarts_[i + 1] += ownStarts_[i];
        std::vector<int64_t> fill(ownStarts_.begin(), ownStarts_.end() - 1);
        for (int64_t e = 0; e < p.jacNnz; ++e) ownPos_[fill[p.jacIndexCons[e]]++] = e;
        starts = ownStarts_.data();
        pos = ownPos_.data();
    }
    // starts and pos may point into the object itself.
    RowIndex(const RowIndex&) = delete;
    RowIndex& operator=(const RowIndex&) = delete;

    const int64_t* starts = nullptr;  // numCons + 1
    const int64_t* pos = nullptr;     // jacNnz

  private:
    std::vector<int64_t> ownStarts_, ownPos_;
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
