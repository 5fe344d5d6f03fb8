// L2-norm constraints rewritten as quadratics, for every barrier variant
// that does not treat cones as cones: a' x + |A x + b| <= u becomes
// y0^2 - |y_tail|^2 >= 0 with y0 >= 0 over auxiliary variables tied to the
// problem by the rows y0 = u - a' x and y_tail = A x + b.
#include <algorithm>
#include <vector>

#include "api/model.h"
#include "barrier/bar_cone_reform.h"
#include "barrier/barrier.h"
#include "context/context.h"
#include "context/random.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// The tail rows' part of the problem-space Lagrangian gradient: the
// solver-space Jacobian holds only the linear terms of a norm row, whose
// multiplier is the head row's; the norm's own gradient enters through the
// multipliers of the tail rows y_tail = A x + b.
void fillNormTermList(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxConeTermList& list = b.coneLists[1];
    std::vector<char> head(static_cast<size_t>(b.nNormAux) + 1, 0);
    for (int32_t j = 0; j < b.nNormQuad; ++j) head[b.normStart[j]] = 1;
    int64_t count = 0;
    for (int64_t k = 0; k < b.normMapNnz; ++k) count += head[b.normMapRow[k]] ? 0 : 1;
    list.used = 0;
    if (count == 0) return;
    allocIntArray(ctx, &list.var, count);
    allocIntArray(ctx, &list.mulOffset, count);
    allocDoubleArray(ctx, &list.coef, count);
    list.length = count;
    for (int64_t k = 0; k < b.normMapNnz; ++k) {
        if (head[b.normMapRow[k]]) continue;
        list.var[list.used] = b.normMapCol[k];
        list.mulOffset[list.used] = b.coneDim + b.normMapRow[k];
        list.coef[list.used] = b.normMapVal[k];
        ++list.used;
    }
}

}  // namespace

int32_t reformulateConesAsQuadratics(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QX_model* model = ctx->model;
    const int32_t m = ctx->pre.numConsSolver;
    if (ctx->opt.debug == 1 && ctx->opt.outlev > 0) logPrintf(ctx, "Reformulating conic constraints as quadratics.\n");
    b.nNormQuad = b.nNormAux = 0;
    b.normMapNnz = 0;
    if (model == nullptr || model->numL2norms == 0) return 0;

    ConeIndexMaps maps;
    buildConeIndexMaps(ctx, maps);
    const int32_t rc = checkNormRecords(ctx, maps);
    if (rc != 0) return rc;

    // Sizes: one norm per record whose constraint is still there.
    int32_t norms = 0, aux = 0;
    int64_t entries = 0;
    for (int32_t r = 0; r < model->numL2norms; ++r) {
        const QX_l2normStruct* rec = model->l2norms[r];
        if (rec->constraint < 0 || maps.con[rec->constraint] < 0) continue;
        ++norms;
        aux += rec->nCoords + 1;
        entries += maps.linCount[maps.con[rec->constraint]] + rec->nnz;
    }
    if (norms == 0) return 0;
    allocIntArray(ctx, &b.normCon, norms);
    allocIntArray(ctx, &b.normUserCon, norms);
    allocIntArray(ctx, &b.normSize, norms);
    allocIntArray(ctx, &b.normStart, int64_t{norms} + 1);
    allocIntArray(ctx, &b.conToNorm, std::max(m, 1));
    allocIntArray(ctx, &b.normMapRow, std::max<int64_t>(entries, 1));
    allocIntArray(ctx, &b.normMapCol, std::max<int64_t>(entries, 1));
    allocDoubleArray(ctx, &b.normMapVal, std::max<int64_t>(entries, 1));
    allocDoubleArray(ctx, &b.normConst, aux);
    std::fill(b.conToNorm, b.conToNorm + std::max(m, 1), -1);
    std::fill(b.normConst, b.normConst + aux, 0.0);

    int64_t e = 0;
    const auto entry = [&](int32_t row, int32_t col, double v) {
        b.normMapRow[e] = row;
        b.normMapCol[e] = col;
        b.normMapVal[e] = v;
        ++e;
    };
    // 2-3. Mark the constraints; the norm's matrix and constants give the
    // tail rows, the upper bound the head constant.
    b.normStart[0] = 0;
    for (int32_t r = 0; r < model->numL2norms; ++r) {
        const QX_l2normStruct* rec = model->l2norms[r];
        if (rec->constraint < 0 || maps.con[rec->constraint] < 0) continue;
        const int32_t i = maps.con[rec->constraint];
        const int32_t j = b.nNormQuad++;
        b.normCon[j] = i;
        b.normUserCon[j] = rec->constraint;
        b.conFnType[i] = 2;
        b.conBndType[i] = 6;
        b.conToNorm[i] = j;
        b.normSize[j] = rec->nCoords + 1;
        b.normStart[j + 1] = b.normStart[j] + b.normSize[j];
        const int32_t head = b.normStart[j];
        b.normConst[head] = normHeadConstant(ctx, rec->constraint, i);
        for (int32_t t = 0; t < rec->nCoords; ++t)
            b.normConst[head + 1 + t] = rec->constants != nullptr ? rec->constants[t] : 0.0;
        for (int64_t k = 0; k < rec->nnz; ++k) {
            const SolverTerm st = solverTerm(ctx, maps, rec->indexVars[k], rec->coefs[k]);
            const int32_t row = head + 1 + rec->indexCoords[k];
            b.normConst[row] += st.constant;
            if (st.col >= 0) entry(row, st.col, st.coef);
        }
    }
    b.nNormAux = b.normStart[b.nNormQuad];
    b.normMarks = 1;

    // 4. The linear terms of the marked constraints go to the head rows,
    // negated.
    const QX_linStruct* lin = model->linStruct;
    for (int64_t k = 0; lin != nullptr && k < lin->conNnz; ++k) {
        const int32_t c = lin->conIndexCons[k];
        if (c < 0 || c >= ctx->prob.numCons || lin->conCoefs[k] == 0.0) continue;
        const int32_t i = maps.con[c];
        if (i < 0 || b.conToNorm[i] < 0) continue;
        const int32_t head = b.normStart[b.conToNorm[i]];
        const SolverTerm st = solverTerm(ctx, maps, lin->conIndexVars[k], lin->conCoefs[k]);
        b.normConst[head] -= st.constant;
        if (st.col >= 0) entry(head, st.col, -st.coef);
    }
    b.normMapNnz = e;

    // 5. The rows in the constraints' own scale.
    std::vector<double> scale(static_cast<size_t>(b.nNormAux), 1.0);
    for (int32_t j = 0; j < b.nNormQuad; ++j)
        for (int32_t t = b.normStart[j]; t < b.normStart[j + 1]; ++t) scale[t] = rowScale(ctx, b.normCon[j]);
    for (int64_t k = 0; k < b.normMapNnz; ++k) b.normMapVal[k] *= scale[b.normMapRow[k]];
    for (int32_t t = 0; t < b.nNormAux; ++t) b.normConst[t] *= scale[t];
    fillNormTermList(ctx);
    return 0;
}

void freeConeReformulation(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.normMarks && b.normCon != nullptr) {
        for (int32_t j = 0; j < b.nNormQuad; ++j) {
            const int32_t i = b.normCon[j];
            if (b.conFnType != nullptr) b.conFnType[i] = 3;
            if (b.conBndType != nullptr) b.conBndType[i] = 2;
        }
    }
    b.normMarks = 0;
    b.nNormQuad = b.nNormAux = 0;
    b.normMapNnz = 0;
    for (int32_t** v : {&b.normCon, &b.normUserCon, &b.normSize, &b.normStart, &b.conToNorm, &b.normMapRow,
                        &b.normMapCol})
        freeIntArray(v);
    freeDoubleArray(&b.normMapVal);
    freeDoubleArray(&b.normConst);
    QxConeTermList& list = b.coneLists[1];
    freeIntArray(&list.var);
    freeIntArray(&list.mulOffset);
    freeDoubleArray(&list.coef);
    list.length = list.used = 0;
}

void coneVarMaps(QX_context* ctx, int32_t random) {
    QxBarrierFields& b = ctx->bar;
    if (b.nNormAux <= 0 || b.x == nullptr) return;
    double* y = b.x + (b.nVars - b.nNormAux);
    if (random == 0) {
        for (int32_t t = 0; t < b.nNormAux; ++t) y[t] = b.normConst[t];
        for (int64_t k = 0; k < b.normMapNnz; ++k) y[b.normMapRow[k]] += b.normMapVal[k] * b.x[b.normMapCol[k]];
        for (int32_t t = 0; t < b.nNormAux; ++t) y[t] *= 0.1;
        return;
    }
    for (int32_t j = 0; j < b.nNormQuad; ++j) {
        y[b.normStart[j]] = 2.0 - randUniform(&ctx->randState);
        for (int32_t t = b.normStart[j] + 1; t < b.normStart[j + 1]; ++t)
            y[t] = (randUniform(&ctx->randState) - 0.5) * 2e-6;
    }
}

}  // namespace quarix
