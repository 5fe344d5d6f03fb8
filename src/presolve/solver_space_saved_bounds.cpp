// The variable bounds that the solve entries save before the presolve: the
// bounds the fixed-variable rule tests, narrowed by the sign condition of
// the single linear term of a conic row.
#include <algorithm>
#include <vector>

#include "api/model.h"
#include "context/context.h"
#include "presolve/presolve_internal.h"

namespace quarix {

void saveUserVarBounds(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const int32_t n = p.numVars;
    // Both written in full below.
    allocWritten(ctx, &pre.tightXLoBnds, n);
    allocWritten(ctx, &pre.tightXUpBnds, n);
    if (n > 0) {
        std::copy(p.xLoBnds, p.xLoBnds + n, pre.tightXLoBnds);
        std::copy(p.xUpBnds, p.xUpBnds + n, pre.tightXUpBnds);
    }
    pre.userBoundsSaved = 1;
}

void adjustSavedVarBoundsByRowSigns(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const QX_linStruct* ls = ctx->model != nullptr ? ctx->model->linStruct : nullptr;
    if (ls == nullptr || p.cTypes == nullptr || pre.tightXLoBnds == nullptr || pre.tightXUpBnds == nullptr) return;
    // After the solve preparation the linear terms lead the model's
    // Jacobian entry list (the record's views); before it they are the
    // entries of kind 1 (all of them while no entry has a kind).
    const QX_model* m = ctx->model;
    const bool prepared = ls->conIndexCons != nullptr && ls->conIndexVars != nullptr && ls->conCoefs != nullptr;
    const int32_t* cons = prepared ? ls->conIndexCons : m->jacEntryCons;
    const int32_t* vars = prepared ? ls->conIndexVars : m->jacEntryVars;
    const double* coefs = prepared ? ls->conCoefs : m->jacEntryCoefs;
    const int32_t* kinds = prepared ? nullptr : m->jacEntryKinds;
    if (cons == nullptr || vars == nullptr || coefs == nullptr) return;
    const int64_t count = prepared ? std::min(ls->conNnz, m->jacEntryCount) : m->jacEntryCount;
    auto conicTerm = [&](int64_t t) {
        if (kinds != nullptr && kinds[t] != 1) return false;
        const int32_t k = cons[t], j = vars[t];
        return k >= 0 && k < p.numCons && j >= 0 && j < p.numVars && p.cTypes[k] == 3;
    };
    // The sign says something only when the norm is bounded by that one
    // term: ||.|| + a x_j <= u with u <= 0 gives a x_j <= 0. With more
    // linear terms (or a positive u) x_j may take either sign, and narrowing
    // its bound would cut off feasible points.
    std::vector<int32_t> termsInRow(static_cast<size_t>(p.numCons) + 1, 0);
    for (int64_t t = 0; t < count; ++t)
        if (conicTerm(t)) ++termsInRow[static_cast<size_t>(cons[t])];
    for (int64_t t = 0; t < count; ++t) {
        if (!conicTerm(t)) continue;
        const int32_t k = cons[t], j = vars[t];
        if (termsInRow[static_cast<size_t>(k)] != 1 || !(p.cUpBnds[k] <= 0.0)) continue;
        const double a = coefs[t];
        if (a < 0.0 && pre.tightXLoBnds[j] < 0.0) pre.tightXLoBnds[j] = 0.0;
        else if (a > 0.0) pre.tightXUpBnds[j] = std::min(0.0, pre.tightXUpBnds[j]);
    }
}

}  // namespace quarix
