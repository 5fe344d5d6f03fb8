// The merged Hessian pattern (upper triangle) of the first solve
// preparation, and the final order of the quadratic terms.
//
// The Hessian entry list holds the quadratic terms (kind 2, owner -1 for the
// objective or the constraint) and the callback pattern entries (kind 3) in
// call order. The build sorts it by (i, j), numbers the distinct pairs (the
// merged nonzeros), gives every term and every callback entry the position
// of its nonzero, and then keeps only the quadratic terms, ordered objective
// first and constraint by constraint, each block in (i, j) order.
//
// The exact pattern is built whatever the Hessian option of this solve: the
// list keeps no callback entries afterwards, and a later solve may use the
// exact Hessian (selectHessianPattern shows the pattern only then).
#include <algorithm>

#include "api/api_internal.h"
#include "api/qxPatternFrame.h"

namespace quarix {

namespace {

constexpr int32_t kQuadTermEntry = 2;

// Owner order (objective, constraint 0, 1, ..., callback entries last) of
// the entries taken in the given (i, j) order, each owner's entries keeping
// it; the callback entries end up behind the terms. Returns whether order
// changed.
bool orderByOwner(QX_context* ctx, const QX_model* m, int64_t* order, int64_t count) {
    const int32_t numCons = ctx->prob.numCons;
    // Owners already in order: the stable sort would keep every term in
    // its place, and no keys are needed.
    const int32_t* cons = m->hessEntryCons;
    int64_t s = 1;
    while (s < count && cons[order[s - 1]] <= cons[order[s]]) ++s;
    if (s >= count) return false;
    PatternScratch<int32_t> keys(ctx, count, kWrittenFirst);
    for (int64_t q = 0; q < count; ++q) keys[q] = cons[order[q]] + 1;
    PatternScratch<int64_t> perm(ctx, count, kWrittenFirst);
    stableOrderByKey(ctx, keys.get(), numCons + 2, count, perm.get());
    gatherFromPerm(ctx, order, perm.get(), count);
    return true;
}

// Merges terms of equal (owner, i, j), adjacent after the owner order, into
// the first of them. Returns the new number of terms.
int64_t mergeEqualTerms(QX_model* m, int64_t termCount) {
    int64_t kept = 0;
    for (int64_t t = 0; t < termCount; ++t) {
        if (kept > 0 && m->hessEntryCons[t] == m->hessEntryCons[kept - 1] &&
            m->hessEntryVars1[t] == m->hessEntryVars1[kept - 1] &&
            m->hessEntryVars2[t] == m->hessEntryVars2[kept - 1]) {
            m->hessEntryCoefs[kept - 1] += m->hessEntryCoefs[t];
            continue;
        }
        m->hessEntryCons[kept] = m->hessEntryCons[t];
        m->hessEntryVars1[kept] = m->hessEntryVars1[t];
        m->hessEntryVars2[kept] = m->hessEntryVars2[t];
        m->hessEntryCoefs[kept] = m->hessEntryCoefs[t];
        m->hessEntryPos[kept] = m->hessEntryPos[t];
        ++kept;
    }
    return kept;
}

// The views of the quadratic record, the term counts by
// owner, objRange and conStarts.
void layoutQuadTerms(QX_context* ctx, QX_model* m, int64_t termCount) {
    QX_quadStruct* quad = m->quadStruct;
    const int32_t numCons = ctx->prob.numCons;
    quad->coefs = m->hessEntryCoefs;
    quad->indexCons = m->hessEntryCons;
    quad->indexVars1 = m->hessEntryVars1;
    quad->indexVars2 = m->hessEntryVars2;
    quad->termHessPos = m->hessEntryPos;

    int64_t objTerms = 0;
    while (objTerms < termCount && m->hessEntryCons[objTerms] < 0) ++objTerms;
    quad->termCount = termCount;
    quad->objNnz = objTerms;
    quad->conNnz = termCount - objTerms;
    if (quad->objRange == nullptr) allocInt64Array(ctx, &quad->objRange, 2);
    quad->objRange[0] = 0;
    quad->objRange[1] = objTerms;

    // conStarts[c]: the first term of c, or of the next constraint with terms.
    allocInt64ArrayUnzeroed(ctx, &quad->conStarts, static_cast<int64_t>(numCons) + 1);
    int64_t t = objTerms;
    for (int32_t c = 0; c < numCons; ++c) {
        quad->conStarts[c] = t;
        while (t < termCount && m->hessEntryCons[t] == c) ++t;
    }
    quad->conStarts[numCons] = termCount;
    buildQuadTermWeights(quad);
}

}  // namespace

void buildHessianPattern(QX_context* ctx, QX_model* m) {
    QxProblemData& p = ctx->prob;
    const int32_t n = p.numVars;
    const int32_t numCons = p.numCons;
    int64_t count = m->hessEntryCount;
    ctx->api.hessPatternBuilt = 1;
    ctx->api.hessPatternNnz = 0;
    p.hessNnz = 0;
    if (count == 0) {
        freeIntArray(&m->hessEntryKinds);
        layoutQuadTerms(ctx, m, 0);
        return;
    }

    // Callback entries sort after every constraint's terms; the others are
    // the quadratic terms.
    const int32_t* kinds = m->hessEntryKinds;
    int64_t termCount = count;
    if (kinds != nullptr) {
        termCount = 0;
        for (int64_t k = 0; k < count; ++k) {
            if (kinds[k] != kQuadTermEntry) m->hessEntryCons[k] = numCons;
            else ++termCount;
        }
    }

    // The (i, j) order of the entries, equal pairs in list order; the
    // entries move only once, to their final places.
    ensureEntries(ctx, &m->hessEntryPos, count);
    int64_t* pos = m->hessEntryPos;
    PatternScratch<int64_t> order(ctx, count, kWrittenFirst);
    bool moved = sortedTripletOrder(ctx, n, n, count, m->hessEntryVars1, m->hessEntryVars2, order.get());

    // The merged nonzeros: one per distinct (i, j), numbered along that
    // order; pos[k] is the number of entry k's pair, and every callback
    // entry learns it through its record's list positions.
    const int64_t pairs = numberOrderedPairs(m->hessEntryVars1, m->hessEntryVars2, order.get(), count, pos);
    const bool duplicates = pairs < count;
    for (int32_t r = 0; r < m->numCallbacks; ++r) {
        QX_callback* cb = m->callbacks[r];
        for (int64_t e = 0; e < cb->nnzH; ++e) cb->hessPos[e] = pos[cb->hessPos[e]];
    }
    allocIntArrayUnzeroed(ctx, &p.hessIndex1, pairs);
    allocIntArrayUnzeroed(ctx, &p.hessIndex2, pairs);
    for (int64_t k = 0; k < count; ++k) {
        p.hessIndex1[pos[k]] = m->hessEntryVars1[k];
        p.hessIndex2[pos[k]] = m->hessEntryVars2[k];
    }
    ctx->api.hessPatternNnz = pairs;

    freeIntArray(&m->hessEntryKinds);

    // The list in (i, j) order, the terms in owner order when there are any.
    // An order that puts every entry back in its place (the terms came in
    // owner and (i, j) order, the callback entries behind them) moves none.
    if (termCount > 0 && orderByOwner(ctx, m, order.get(), count)) moved = true;
    if (moved && isIdentityOrder(order.get(), count)) moved = false;
    if (moved) {
        gatherFromPerm(ctx, m->hessEntryCons, order.get(), count);
        gatherFromPerm(ctx, m->hessEntryVars1, order.get(), count);
        gatherFromPerm(ctx, m->hessEntryVars2, order.get(), count);
        gatherFromPerm(ctx, m->hessEntryCoefs, order.get(), count);
        gatherFromPerm(ctx, m->hessEntryPos, order.get(), count);
    }
    // The exact Hessian takes equal terms as one; the quasi-Newton options
    // keep them apart (their values add up all the same).
    if (termCount > 0 && ctx->inUse.hessopt == QX_HESSOPT_EXACT && duplicates)
        termCount = mergeEqualTerms(m, termCount);
    // From now on the list holds only the quadratic terms.
    m->hessEntryCount = termCount;
    layoutQuadTerms(ctx, m, termCount);
    selectHessianPattern(ctx);
}

void selectHessianPattern(QX_context* ctx) {
    if (!ctx->api.hessPatternBuilt || ctx->leastSquares) return;
    QxProblemData& p = ctx->prob;
    p.hessNnz = ctx->inUse.hessopt == QX_HESSOPT_EXACT ? ctx->api.hessPatternNnz : 0;
    if (p.hessNnz > 0) allocDoubleArray(ctx, &p.hessValues, p.hessNnz);
}

}  // namespace quarix
