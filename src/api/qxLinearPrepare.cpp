// The linear structure across solves: the pending deletions of constraint
// terms applied to the Jacobian entry list at a re-solve, and the copy of
// the record for a child context.
//
// After a solve preparation the Jacobian entry list holds, in this order,
// the conNnzAtSolve linear terms of that solve (sorted by constraint, then
// variable), the quadratic Jacobian entries, the callback entries, and then
// the linear terms added since (from jacEntryCountAtSolve on).
#include <algorithm>

#include "api/qxStructFrame.h"
#include "context/sort.h"

namespace quarix {

namespace {

// (c1, v1) < (c2, v2) in constraint-then-variable order.
bool pairLess(int32_t c1, int32_t v1, int32_t c2, int32_t v2) { return c1 < c2 || (c1 == c2 && v1 < v2); }

// Moves entries [from, to) of the list down by d with the given kind.
void moveEntriesDown(QX_model* m, int64_t from, int64_t to, int64_t d, int32_t kind, bool withCoefs) {
    for (int64_t k = from; k < to; ++k) {
        m->jacEntryCons[k - d] = m->jacEntryCons[k];
        m->jacEntryVars[k - d] = m->jacEntryVars[k];
        if (withCoefs) m->jacEntryCoefs[k - d] = m->jacEntryCoefs[k];
        m->jacEntryKinds[k - d] = kind;
    }
}

}  // namespace

void prepareLinStruct(QX_linStruct* rec) {
    QX_context* ctx = rec->context;
    QX_model* m = rec->model;
    rec->conIndexCons = m->jacEntryCons;
    rec->conIndexVars = m->jacEntryVars;
    rec->conCoefs = m->jacEntryCoefs;
    rec->conJacPos = m->jacEntryPos;
    if (m->jacEntryKinds == nullptr) {
        // The refresh of the pattern builder recreates the kinds; without
        // them every entry counts as what its place in the list says.
        allocIntArray(ctx, &m->jacEntryKinds, std::max<int64_t>(m->jacEntryCount, 1));
        for (int64_t k = 0; k < m->jacEntryCount; ++k) m->jacEntryKinds[k] = isLinearJacEntry(m, k) ? 1 : 0;
    }

    const int64_t atSolve = rec->conNnzAtSolve;
    const int64_t countAtSolve = m->jacEntryCountAtSolve;
    if (rec->conDelCount == 0) {
        for (int64_t k = countAtSolve; k < m->jacEntryCount; ++k) m->jacEntryKinds[k] = 1;
        return;
    }

    // Pending pairs in (constraint, variable) order; repeated pairs stay.
    // Each kept term moves down by the number of deleted terms before it.
    int64_t numDel = rec->conDelCount;
    int64_t* position = nullptr;
    int32_t* deleted = nullptr;
    struct Release {
        int64_t** p;
        int32_t** q;
        ~Release() {
            freeInt64Array(p);
            freeIntArray(q);
        }
    } release{&position, &deleted};
    allocInt64Array(ctx, &position, std::max<int64_t>(numDel, 1));
    sortTripletsCsr(ctx, 0, ctx->prob.numCons, ctx->prob.numVars, &numDel, rec->conDelIndexCons,
                    rec->conDelIndexVars, nullptr, position);

    // Merge walk over the terms of the last solve: every term equal to a
    // pending pair goes, also when the pair or the term is repeated.
    const int32_t* delC = rec->conDelIndexCons;
    const int32_t* delV = rec->conDelIndexVars;
    allocIntArray(ctx, &deleted, std::max<int64_t>(atSolve, 1));
    int64_t p = 0;
    int64_t d = 0;
    for (int64_t k = 0; k < atSolve; ++k) {
        const int32_t c = m->jacEntryCons[k];
        const int32_t v = m->jacEntryVars[k];
        while (p < numDel && pairLess(delC[p], delV[p], c, v)) ++p;
        deleted[k] = (p < numDel && delC[p] == c && delV[p] == v) ? 1 : 0;
        d += deleted[k];
    }

    const int32_t numCons = ctx->prob.numCons;
    std::fill(rec->conHasLinear, rec->conHasLinear + numCons, 0);
    int64_t shift = 0;
    for (int64_t k = 0; k < atSolve; ++k) {
        if (deleted[k]) {
            ++shift;
            continue;
        }
        const int64_t to = k - shift;
        m->jacEntryCons[to] = m->jacEntryCons[k];
        m->jacEntryVars[to] = m->jacEntryVars[k];
        m->jacEntryCoefs[to] = m->jacEntryCoefs[k];
        m->jacEntryKinds[to] = 1;
        rec->conHasLinear[m->jacEntryCons[to]] = 1;
    }
    rec->conNnz -= d;
    const int64_t oldCount = m->jacEntryCount;
    m->jacEntryCount -= d;

    // The quadratic Jacobian entries, the callback entries behind them and
    // the linear terms added since the last solve follow the kept terms.
    const int64_t quadEnd = atSolve + m->quadStruct->quadJacCount;
    moveEntriesDown(m, atSolve, quadEnd, d, 2, false);
    moveEntriesDown(m, quadEnd, countAtSolve, d, 3, false);
    moveEntriesDown(m, countAtSolve, oldCount, d, 1, true);
    for (int64_t k = countAtSolve - d; k < m->jacEntryCount; ++k) rec->conHasLinear[m->jacEntryCons[k]] = 1;

    // A constraint whose last linear term went has no structure left.
    for (int32_t c = 0; c < numCons; ++c)
        if (ctx->prob.cTypes[c] == 1 && rec->conHasLinear[c] == 0) ctx->prob.cTypes[c] = -1;
}

void copyLinStruct(QX_context* ctx, QX_model* target, const QX_linStruct* src, QX_linStruct* dst) {
    if (src == nullptr) return;
    dst->objNnz = src->objNnz;
    dst->objNnzAtSolve = src->objNnzAtSolve;
    if (src->objLinearFlag != nullptr) {
        if (dst->objLinearFlag == nullptr) allocIntArray(ctx, &dst->objLinearFlag, 1);
        *dst->objLinearFlag = *src->objLinearFlag;
    }
    if (src->objIndexVars != nullptr && src->objNnz > 0) {
        allocIntArray(ctx, &dst->objIndexVars, src->objNnz);
        std::copy(src->objIndexVars, src->objIndexVars + src->objNnz, dst->objIndexVars);
    }
    if (src->objCoefs != nullptr && src->objNnz > 0) {
        allocDoubleArray(ctx, &dst->objCoefs, src->objNnz);
        std::copy(src->objCoefs, src->objCoefs + src->objNnz, dst->objCoefs);
    }
    dst->conNnz = src->conNnz;
    dst->conNnzAtSolve = src->conNnzAtSolve;
    dst->conIndexCons = target->jacEntryCons;
    dst->conIndexVars = target->jacEntryVars;
    dst->conCoefs = target->jacEntryCoefs;
    dst->conJacPos = target->jacEntryPos;
    const int32_t numCons = src->context->prob.numCons;
    if (src->conHasLinear != nullptr && numCons > 0) {
        allocIntArray(ctx, &dst->conHasLinear, numCons);
        std::copy(src->conHasLinear, src->conHasLinear + numCons, dst->conHasLinear);
    }
    dst->rsdNnz = src->rsdNnz;
    if (ctx->leastSquares) {
        dst->rsdIndexRsds = target->rsdJacEntryRsds;
        dst->rsdIndexVars = target->rsdJacEntryVars;
        dst->rsdCoefs = target->rsdJacEntryCoefs;
        dst->rsdJacPos = target->rsdJacEntryPos;
    }
    // The copy starts without pending deletions.
    dst->objDelCount = 0;
    dst->conDelCount = 0;
}

}  // namespace quarix
