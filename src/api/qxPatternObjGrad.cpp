// The objective-gradient pattern of a model that is not least-squares: which
// variables occur in the objective (linear and quadratic terms, callback
// gradient patterns), with the summed linear coefficients as the constant
// part of the gradient. Run at every preparation of a new or changed model;
// it also applies the deletions of objective terms recorded since the last
// solve.
#include "api/api_internal.h"
#include "api/qxPatternFrame.h"

namespace quarix {

namespace {

// Drops every objective term present at the last solve whose variable was
// named by a deletion; the terms added since move down behind the kept ones.
void applyObjectiveDeletions(QX_context* ctx, QX_linStruct* lin) {
    if (lin->objDelCount == 0) return;
    const int32_t n = ctx->prob.numVars;
    PatternScratch<int32_t> doomed(ctx, n);
    for (int64_t k = 0; k < lin->objDelCount; ++k) doomed[lin->objDelIndexVars[k]] = 1;
    const int64_t atSolve = std::min(lin->objNnzAtSolve, lin->objNnz);
    int64_t kept = 0;
    for (int64_t k = 0; k < lin->objNnz; ++k) {
        if (k < atSolve && doomed[lin->objIndexVars[k]]) continue;
        lin->objIndexVars[kept] = lin->objIndexVars[k];
        lin->objCoefs[kept] = lin->objCoefs[k];
        ++kept;
    }
    lin->objNnz = kept;
}

}  // namespace

void buildObjGradPattern(QX_context* ctx, QX_model* m) {
    QxProblemData& p = ctx->prob;
    QX_linStruct* lin = m->linStruct;
    const QX_quadStruct* quad = m->quadStruct;
    const int32_t n = p.numVars;
    allocIntArrayUnzeroed(ctx, &m->objGradVarMarks, n);
    allocDoubleArrayUnzeroed(ctx, &p.objGradValues, n);
    int32_t* marks = m->objGradVarMarks;
    std::fill(marks, marks + n, 0);
    std::fill(p.objGradValues, p.objGradValues + n, 0.0);

    applyObjectiveDeletions(ctx, lin);
    if (lin->objLinearFlag == nullptr) allocIntArray(ctx, &lin->objLinearFlag, 1);
    *lin->objLinearFlag = lin->objNnz > 0 ? 1 : 0;

    for (int64_t k = 0; k < lin->objNnz; ++k) {
        const int32_t v = lin->objIndexVars[k];
        marks[v] = 1;
        p.objGradValues[v] += lin->objCoefs[k];
    }
    if (quad->termCount > 0)
        for (int64_t t = quad->objRange[0]; t < quad->objRange[1]; ++t) {
            marks[quad->indexVars1[t]] = 1;
            marks[quad->indexVars2[t]] = 1;
        }
    for (int32_t r = 0; r < m->numCallbacks; ++r) {
        const QX_callback* cb = m->callbacks[r];
        for (int64_t e = 0; e < cb->nV; ++e) marks[cb->objGradIndexVars[e]] = 1;
    }
    int64_t marked = 0;
    for (int32_t v = 0; v < n; ++v) marked += marks[v];
    m->objGradNnz = marked;

    // A linear objective whose terms all went is no objective any more; the
    // nested QP of the active-set method keeps its type.
    if (p.objType == 1 && *lin->objLinearFlag == 0 && ctx->creatorKind != kCreatorNestedQp) p.objType = -1;
}

}  // namespace quarix
