// L2-norm constraints rewritten as quadratics, for every barrier variant
// that does not treat cones as cones: a' x + |A x + b| <= u becomes
// y0^2 - |y_tail|^2 >= 0 with y0 >= 0 over auxiliary variables tied to the
// problem by the rows y0 = u - a' x and y_tail = A x + b.
#include <algorithm>
#include <vector>

#include "api/model.h"
#include "barrier/bar_cone_reform.h"
#include "barrier/barrier_internal.h"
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
    QxConeTermList& list = b.cone.coneLists[1];
    // The head rows are the first row of each norm. The extra element keeps the flag array
    // non-empty even with no auxiliary rows.
    std::vector<char> head(static_cast<size_t>(b.cone.nNormAux) + 1, 0);
    for (int32_t j = 0; j < b.cone.nNormQuad; ++j) head[b.cone.normStart[j]] = 1;
    int64_t count = 0;
    for (int64_t k = 0; k < b.cone.normMapNnz; ++k) count += head[b.cone.normMapRow[k]] ? 0 : 1;
    // Reset before the early return, so a problem whose tail rows hold no entries ends with an
    // empty list and no arrays allocated for it.
    list.used = 0;
    if (count == 0) return;
    allocIntArray(ctx, &list.var, count);
    allocIntArray(ctx, &list.mulOffset, count);
    allocDoubleArray(ctx, &list.coef, count);
    // length is the allocated size and used the fill position; the second pass applies the same
    // head test as the count, so both end equal.
    list.length = count;
    for (int64_t k = 0; k < b.cone.normMapNnz; ++k) {
        if (head[b.cone.normMapRow[k]]) continue;
        list.var[list.used] = b.cone.normMapCol[k];
        // The tail row's number is offset by coneDim, so the multipliers of the auxiliary rows are
        // addressed behind coneDim entries that come first.
        list.mulOffset[list.used] = b.cone.coneDim + b.cone.normMapRow[k];
        list.coef[list.used] = b.cone.normMapVal[k];
        ++list.used;
    }
}

}  // namespace

// Works in two passes over the records: the first only counts, the second fills arrays of exactly
// that many norms and rows. Linear terms, scaling and the term list follow in that order, since
// each reads what the step before left.
int32_t reformulateConesAsQuadratics(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QX_model* model = ctx->model;
    const int32_t m = ctx->pre.numConsSolver;
    if (ctx->opt.debug == kDebugProblem && ctx->opt.outlev > 0) logPrintf(ctx, "Reformulating conic constraints as quadratics.\n");
    // Zeroed before any return, so coneVarMaps does nothing when there is no norm to rewrite.
    b.cone.nNormQuad = b.cone.nNormAux = 0;
    b.cone.normMapNnz = 0;
    if (model == nullptr || model->numL2norms == 0) return 0;

    ConeIndexMaps maps;
    buildConeIndexMaps(ctx, maps);
    // Checked before anything is allocated or marked, so a failure leaves nothing to undo.
    const int32_t rc = checkNormRecords(ctx, maps);
    if (rc != 0) return rc;

    // Sizes: one norm per record whose constraint is still there.
    int32_t norms = 0, aux = 0;
    // An upper bound on the map entries: rec->nnz also counts terms on removed variables, which
    // yield a constant and no entry. The final count is e.
    int64_t entries = 0;
    for (int32_t r = 0; r < model->numL2norms; ++r) {
        const QX_l2normStruct* rec = model->l2norms[r];
        if (rec->constraint < 0 || maps.con[rec->constraint] < 0) continue;
        ++norms;
        // One head row plus one row per coordinate: norms with 2 and 3 coordinates take 3 + 4 = 7
        // rows, and normStart becomes 0, 3, 7.
        aux += rec->nCoords + 1;
        entries += maps.linCount[maps.con[rec->constraint]] + rec->nnz;
    }
    if (norms == 0) return 0;
    allocIntArray(ctx, &b.cone.normCon, norms);
    allocIntArray(ctx, &b.cone.normUserCon, norms);
    allocIntArray(ctx, &b.cone.normSize, norms);
    allocIntArray(ctx, &b.cone.normStart, int64_t{norms} + 1);
    allocIntArray(ctx, &b.cone.conToNorm, std::max(m, 1));
    allocIntArray(ctx, &b.cone.normMapRow, std::max<int64_t>(entries, 1));
    allocIntArray(ctx, &b.cone.normMapCol, std::max<int64_t>(entries, 1));
    allocDoubleArray(ctx, &b.cone.normMapVal, std::max<int64_t>(entries, 1));
    allocDoubleArray(ctx, &b.cone.normConst, aux);
    // -1 means that the solver constraint carries no norm; step 4 relies on it to skip ordinary
    // rows.
    std::fill(b.cone.conToNorm, b.cone.conToNorm + std::max(m, 1), -1);
    std::fill(b.cone.normConst, b.cone.normConst + aux, 0.0);

    // e runs on through steps 3 and 4. Repeated (row, column) pairs stay separate entries, so a
    // reader of the map has to add them up, as coneVarMaps does.
    int64_t e = 0;
    const auto entry = [&](int32_t row, int32_t col, double v) {
        b.cone.normMapRow[e] = row;
        b.cone.normMapCol[e] = col;
        b.cone.normMapVal[e] = v;
        ++e;
    };
    // 2-3. Mark the constraints; the norm's matrix and constants give the
    // tail rows, the upper bound the head constant.
    b.cone.normStart[0] = 0;
    for (int32_t r = 0; r < model->numL2norms; ++r) {
        const QX_l2normStruct* rec = model->l2norms[r];
        // Must stay the same test as in the counting pass, or the arrays sized there would no
        // longer fit.
        if (rec->constraint < 0 || maps.con[rec->constraint] < 0) continue;
        const int32_t i = maps.con[rec->constraint];
        const int32_t j = b.cone.nNormQuad++;
        b.cone.normCon[j] = i;
        b.cone.normUserCon[j] = rec->constraint;
        // These two marks are undone by freeConeReformulation, which writes back the fixed values
        // 3 and 2, not saved ones.
        b.form.conFnType[i] = 2;
        b.form.conBndType[i] = 6;
        b.cone.conToNorm[i] = j;
        b.cone.normSize[j] = rec->nCoords + 1;
        b.cone.normStart[j + 1] = b.cone.normStart[j] + b.cone.normSize[j];
        const int32_t head = b.cone.normStart[j];
        b.cone.normConst[head] = normHeadConstant(ctx, rec->constraint, i);
        for (int32_t t = 0; t < rec->nCoords; ++t)
            b.cone.normConst[head + 1 + t] = rec->constants != nullptr ? rec->constants[t] : 0.0;
        for (int64_t k = 0; k < rec->nnz; ++k) {
            const SolverTerm st = solverTerm(ctx, maps, rec->indexVars[k], rec->coefs[k]);
            const int32_t row = head + 1 + rec->indexCoords[k];
            // The constant is added even for a kept variable, because scaling can shift it by a
            // centre; a removed one leaves only this constant.
            b.cone.normConst[row] += st.constant;
            if (st.col >= 0) entry(row, st.col, st.coef);
        }
    }
    b.cone.nNormAux = b.cone.normStart[b.cone.nNormQuad];
    b.cone.normMarks = 1;

    // 4. The linear terms of the marked constraints go to the head rows,
    // negated.
    const QX_linStruct* lin = model->linStruct;
    for (int64_t k = 0; lin != nullptr && k < lin->conNnz; ++k) {
        const int32_t c = lin->conIndexCons[k];
        // Zero coefficients are skipped here just as linCount leaves them out, which keeps the
        // entries within the allocated size.
        if (c < 0 || c >= ctx->prob.numCons || lin->conCoefs[k] == 0.0) continue;
        const int32_t i = maps.con[c];
        if (i < 0 || b.cone.conToNorm[i] < 0) continue;
        const int32_t head = b.cone.normStart[b.cone.conToNorm[i]];
        const SolverTerm st = solverTerm(ctx, maps, lin->conIndexVars[k], lin->conCoefs[k]);
        // The head is u - a' x, so constants are subtracted too: with u = 10 and a term 3x whose x
        // was removed at value 2, the head constant becomes 4.
        b.cone.normConst[head] -= st.constant;
        if (st.col >= 0) entry(head, st.col, -st.coef);
    }
    b.cone.normMapNnz = e;

    // 5. The rows in the constraints' own scale.
    std::vector<double> scale(static_cast<size_t>(b.cone.nNormAux), 1.0);
    // All rows of one norm share one factor s, which multiplies y0^2 - |y_tail|^2 by s^2 and so
    // leaves its sign alone.
    for (int32_t j = 0; j < b.cone.nNormQuad; ++j)
        for (int32_t t = b.cone.normStart[j]; t < b.cone.normStart[j + 1]; ++t) scale[t] = rowScale(ctx, b.cone.normCon[j]);
    for (int64_t k = 0; k < b.cone.normMapNnz; ++k) b.cone.normMapVal[k] *= scale[b.cone.normMapRow[k]];
    for (int32_t t = 0; t < b.cone.nNormAux; ++t) b.cone.normConst[t] *= scale[t];
    // Has to come after the scaling, since it copies the map values.
    fillNormTermList(ctx);
    return 0;
}

void freeConeReformulation(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // The types are put back first, while normCon and nNormQuad still say which constraints were
    // marked. The type arrays may already be gone, hence the null tests.
    if (b.cone.normMarks && b.cone.normCon != nullptr) {
        for (int32_t j = 0; j < b.cone.nNormQuad; ++j) {
            const int32_t i = b.cone.normCon[j];
            if (b.form.conFnType != nullptr) b.form.conFnType[i] = 3;
            if (b.form.conBndType != nullptr) b.form.conBndType[i] = 2;
        }
    }
    b.cone.normMarks = 0;
    b.cone.nNormQuad = b.cone.nNormAux = 0;
    b.cone.normMapNnz = 0;
    for (int32_t** v : {&b.cone.normCon, &b.cone.normUserCon, &b.cone.normSize, &b.cone.normStart, &b.cone.conToNorm, &b.cone.normMapRow,
                        &b.cone.normMapCol})
        freeIntArray(v);
    freeDoubleArray(&b.cone.normMapVal);
    freeDoubleArray(&b.cone.normConst);
    QxConeTermList& list = b.cone.coneLists[1];
    freeIntArray(&list.var);
    freeIntArray(&list.mulOffset);
    freeDoubleArray(&list.coef);
    list.length = list.used = 0;
}

void coneVarMaps(QX_context* ctx, int32_t random) {
    QxBarrierFields& b = ctx->bar;
    if (b.cone.nNormAux <= 0 || b.it.x == nullptr) return;
    // The auxiliary variables are the last nNormAux entries of x.
    double* y = b.it.x + (b.form.nVars - b.cone.nNormAux);
    if (random == 0) {
        for (int32_t t = 0; t < b.cone.nNormAux; ++t) y[t] = b.cone.normConst[t];
        for (int64_t k = 0; k < b.cone.normMapNnz; ++k) y[b.cone.normMapRow[k]] += b.cone.normMapVal[k] * b.it.x[b.cone.normMapCol[k]];
        // Shrinking head and tails by the same factor keeps the point on the same side of the
        // cone: a constant 4 with an entry -2 at x = 1 gives 0.1 * 2 = 0.2.
        for (int32_t t = 0; t < b.cone.nNormAux; ++t) y[t] *= 0.1;
        return;
    }
    // With u between 0 and 1 the head lies in [1, 2] and each tail within 1e-6 of zero, so the
    // start does not depend on x. One number is drawn per auxiliary variable, which advances the
    // context's random state.
    for (int32_t j = 0; j < b.cone.nNormQuad; ++j) {
        y[b.cone.normStart[j]] = 2.0 - randUniform(&ctx->randState);
        for (int32_t t = b.cone.normStart[j] + 1; t < b.cone.normStart[j + 1]; ++t)
            y[t] = (randUniform(&ctx->randState) - 0.5) * 2e-6;
    }
}

}  // namespace quarix
