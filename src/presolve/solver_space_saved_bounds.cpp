// The variable bounds that the solve entries save before the presolve: the
// bounds the fixed-variable rule tests, narrowed by the sign conditions of
// the linear terms of conic rows.
#include <algorithm>

#include "api/model.h"
#include "context/context.h"
#include "presolve/presolve.h"

namespace quarix {

void saveUserVarBounds(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const int32_t n = p.numVars;
    allocDoubleArray(ctx, &pre.tightXLoBnds, n > 0 ? n : 1);
    allocDoubleArray(ctx, &pre.tightXUpBnds, n > 0 ? n : 1);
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
    for (int64_t t = 0; t < ls->conNnz; ++t) {
        const int32_t k = ls->conIndexCons[t], j = ls->conIndexVars[t];
        if (k < 0 || k >= p.numCons || j < 0 || j >= p.numVars || p.cTypes[k] != 3) continue;
        const double a = ls->conCoefs[t];
        if (a < 0.0 && pre.tightXLoBnds[j] < 0.0) pre.tightXLoBnds[j] = 0.0;
        else if (a > 0.0) pre.tightXUpBnds[j] = std::min(0.0, pre.tightXUpBnds[j]);
    }
}

}  // namespace quarix
