// Implied complementarity: a quadratic constraint that is one bilinear term
// h x_a x_b, bounded so that the product cannot be positive, over two
// variables with lower bounds 0, states that x_a and x_b are complementary.
// It leaves the problem and the pair joins the solver's complementarity
// pairs; the postsolve gives the dropped row a multiplier.
#include <algorithm>
#include <vector>

#include "api/model.h"
#include "context/context.h"
#include "context/qxlUtils.h"
#include "presolve/presolve_internal.h"
#include "presolve/presolve_rows.h"

namespace quarix {

namespace {

constexpr double kZeroTol = 4.440892098500626e-16;

bool exactlyZero(double v) { return relCloseCount(v, 0.0, kZeroTol) != 0; }

// The model's quadratic structure when its term starts describe the
// problem's constraints (null for a problem loaded without the model).
const QX_quadStruct* quadraticRows(const QX_context* ctx) {
    const QX_model* model = ctx->model;
    if (model == nullptr || model->quadStruct == nullptr || model->quadStruct->conStarts == nullptr) return nullptr;
    if (model->numCons != ctx->prob.numCons || model->numCons <= 0) return nullptr;
    return model->quadStruct;
}

}  // namespace

int detectImpliedComplementarity(QX_context* ctx, QxPresolveRecord* rec) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const int32_t m = p.numCons;
    if (m == 0 || p.cTypes == nullptr || rec == nullptr || rec->impliedCompRecs == nullptr) return 0;
    if (std::none_of(p.cTypes, p.cTypes + m, [](int32_t t) { return t == 2; })) return 0;
    const QX_quadStruct* quad = quadraticRows(ctx);
    if (quad == nullptr) return 0;
    const QX_linStruct* lin = ctx->model->linStruct;
    std::vector<int32_t> linearTerms(static_cast<size_t>(m), 0);
    if (lin != nullptr)
        for (int64_t t = 0; t < lin->conNnz; ++t) ++linearTerms[lin->conIndexCons[t]];
    const bool pairs = ctx->eval.numCompCons > 0 && ctx->eval.compPartner != nullptr;
    for (int32_t j = 0; j < m; ++j) {
        if (pre.conRemoved[j] || p.cTypes[j] != 2 || linearTerms[j] != 0) continue;
        if (quad->conStarts[j + 1] - quad->conStarts[j] != 1) continue;
        const int64_t k = quad->conStarts[j];
        const int32_t a = quad->indexVars1[k], b = quad->indexVars2[k];
        const double h = quad->coefs[k];
        if (a == b || pre.varRemoved[a] || pre.varRemoved[b]) continue;
        if (pairs && (ctx->eval.compPartner[a] >= 0 || ctx->eval.compPartner[b] >= 0)) continue;
        const double side = h > 0 ? p.cUpBnds[j] : p.cLoBnds[j];
        if (h == 0.0 || !exactlyZero(side - rowConstant(ctx, j))) continue;
        if (!exactlyZero(p.xLoBnds[a]) || !exactlyZero(p.xLoBnds[b])) continue;
        pre.conRemoved[j] = 1;
        pre.conStatus[j] = 10;
        QxImpliedCompRecord* r = &rec->impliedCompRecs[rec->numImpliedComp];
        *r = QxImpliedCompRecord{j, a, b};
        if (postsolvePush(rec->postsolveStack, PS_IMPLIED_COMP, rec->numImpliedComp, r) == 0) ++rec->numImpliedComp;
    }
    return 0;
}

void postsolveImpliedComp(QX_context* ctx, QxPresolveRecord* /*rec*/, void* data, double* g, double* lambda) {
    if (data == nullptr) return;
    const auto* r = static_cast<const QxImpliedCompRecord*>(data);
    const double* x = ctx->prob.x;
    const double x1 = x[r->firstVar], x2 = x[r->secondVar];
    if (std::max({x1, x2, 0.0}) <= 1e-8) return;
    const int32_t L = x1 >= x2 ? r->firstVar : r->secondVar;
    const int32_t S = L == r->firstVar ? r->secondVar : r->firstVar;
    // The row's derivative in S is h x_L: the multiplier takes h in, so that
    // the gradient of the Lagrangian in S vanishes for any coefficient.
    double h = 1.0;
    const QX_quadStruct* quad = quadraticRows(ctx);
    if (quad != nullptr && r->row >= 0 && r->row < ctx->prob.numCons &&
        quad->conStarts[r->row + 1] - quad->conStarts[r->row] == 1)
        h = quad->coefs[quad->conStarts[r->row]];
    if (h == 0.0) h = 1.0;
    lambda[r->row] = -g[S] / (h * x[L]);
    g[S] += lambda[r->row] * h * x[L];
}

}  // namespace quarix
