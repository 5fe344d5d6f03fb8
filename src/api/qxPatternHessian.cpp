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

// The quadratic terms in owner order (objective, constraint 0, 1,
// ..., callback entries last), each owner's terms keeping their (i, j)
// order; the callback entries end up behind the terms.
void orderTermsByOwner(QX_context* ctx, QX_model* m, int64_t count) {
    const int32_t numCons = ctx->prob.numCons;
    PatternScratch<int32_t> keys(ctx, count, kWrittenFirst);
    for (int64_t k = 0; k < count; ++k) keys[k] = m->hessEntryCons[k] + 1;
    // Owners already in order: the stable sort would keep every term in
    // its place.
    if (std::is_sorted(keys.get(), keys.get() + count)) return;
    PatternScratch<int64_t> perm(ctx, count, kWrittenFirst);
    stableOrderByKey(ctx, keys.get(), numCons + 2, count, perm.get());
    gatherFromPerm(ctx, m->hessEntryCons, perm.get(), count);
    gatherFromPerm(ctx, m->hessEntryVars1, perm.get(), count);
    gatherFromPerm(ctx, m->hessEntryVars2, perm.get(), count);
    gatherFromPerm(ctx, m->hessEntryCoefs, perm.get(), count);
    gatherFromPerm(ctx, m->hessEntryPos, perm.get(), count);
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

    // Callback entries sort after every constraint's terms.
    const int32_t* kinds = m->hessEntryKinds;
    for (int64_t k = 0; k < count; ++k)
        if (kinds != nullptr && kinds[k] != kQuadTermEntry) m->hessEntryCons[k] = numCons;

    // Sort by (i, j); every entry learns its sorted index, and so does every
    // callback entry through its record's list positions.
    ensureEntries(ctx, &m->hessEntryPos, count);
    int64_t* pos = m->hessEntryPos;
    identityPositions(pos, count);
    // Entries already in order keep their indices.
    if (sortTripletsCsr(ctx, 0, n, n, &count, m->hessEntryVars1, m->hessEntryVars2, m->hessEntryCoefs, pos)) {
        for (int32_t r = 0; r < m->numCallbacks; ++r) {
            QX_callback* cb = m->callbacks[r];
            for (int64_t e = 0; e < cb->nnzH; ++e) cb->hessPos[e] = pos[cb->hessPos[e]];
        }
        moveToPositions(ctx, m->hessEntryCons, pos, count);
        moveToPositions(ctx, m->hessEntryKinds, pos, count);
    }

    // The merged nonzeros: one per distinct (i, j); every entry's position
    // becomes its pair's number.
    const int64_t pairs = numberSortedPairs(m->hessEntryVars1, m->hessEntryVars2, count, pos);
    const bool duplicates = pairs < count;
    for (int32_t r = 0; r < m->numCallbacks; ++r) {
        QX_callback* cb = m->callbacks[r];
        for (int64_t e = 0; e < cb->nnzH; ++e) cb->hessPos[e] = pos[cb->hessPos[e]];
    }
    allocIntArrayUnzeroed(ctx, &p.hessIndex1, pairs);
    allocIntArrayUnzeroed(ctx, &p.hessIndex2, pairs);
    for (int64_t s = 0; s < count; ++s) {
        p.hessIndex1[pos[s]] = m->hessEntryVars1[s];
        p.hessIndex2[pos[s]] = m->hessEntryVars2[s];
    }
    ctx->api.hessPatternNnz = pairs;

    int64_t termCount = 0;
    for (int64_t k = 0; k < count; ++k)
        if (kinds == nullptr || m->hessEntryKinds[k] == kQuadTermEntry) ++termCount;
    freeIntArray(&m->hessEntryKinds);

    if (termCount > 0) {
        orderTermsByOwner(ctx, m, count);
        // The exact Hessian takes equal terms as one; the quasi-Newton
        // options keep them apart (their values add up all the same).
        if (ctx->inUse.hessopt == QX_HESSOPT_EXACT && duplicates) termCount = mergeEqualTerms(m, termCount);
    }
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
