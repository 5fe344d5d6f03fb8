// The merged Jacobian pattern of the constraints, built at the first solve
// preparation and refreshed at every solve of a changed model.
//
// The Jacobian entry list holds linear terms (kind 1), the entries that the
// quadratic terms of a constraint create (kind 2) and callback pattern
// entries (kind 3). The build sorts it by (constraint, variable), numbers the
// distinct pairs (the merged nonzeros, jacNnz of them) and gives every entry
// the position of its nonzero. Afterwards the list holds the linear terms,
// the quadratic entries and the callback entries in this order, each group
// sorted, followed by whatever linear terms later calls append.
//
// The refresh form starts from that layout: it writes the callback entries
// again from the merged pattern of the last build (record by record, through
// their positions), applies the pending deletions of linear terms and takes
// in the linear terms added since, then sorts and numbers as the first build
// does.
#include <algorithm>

#include "api/api_internal.h"
#include "api/qxPatternFrame.h"

namespace quarix {

namespace {

constexpr int32_t kLinearEntry = 1;
constexpr int32_t kQuadEntry = 2;
constexpr int32_t kCallbackKind = 3;

void ensureListArrays(QX_context* ctx, QX_model* m, int64_t count) {
    ensureEntries(ctx, &m->jacEntryCons, count);
    ensureEntries(ctx, &m->jacEntryVars, count);
    ensureEntries(ctx, &m->jacEntryCoefs, count);
    ensureEntries(ctx, &m->jacEntryPos, count);
}

// The entry list of a refresh. Returns the list index of the first callback
// entry after the pending deletions were applied; the records' entries
// follow one another from there in record order.
int64_t refreshEntryList(QX_context* ctx, QX_model* m) {
    QX_linStruct* lin = m->linStruct;
    const QxProblemData& p = ctx->prob;
    const int64_t linearAtSolve = lin->conNnzAtSolve;
    const int64_t quadEnd = linearAtSolve + m->quadStruct->quadJacCount;
    int64_t callbackEnd = quadEnd;
    for (int32_t r = 0; r < m->numCallbacks; ++r) callbackEnd += m->callbacks[r]->nnzJ;
    // Room for the callback entries also when the list arrays came shorter
    // (a child's copy holds only the structured entries).
    const int64_t room = std::max(m->jacEntryCount, callbackEnd);
    ensureListArrays(ctx, m, room);
    freeIntArray(&m->jacEntryKinds);
    allocIntArray(ctx, &m->jacEntryKinds, std::max<int64_t>(room, 1));
    int32_t* kinds = m->jacEntryKinds;
    std::fill(kinds, kinds + linearAtSolve, kLinearEntry);
    std::fill(kinds + linearAtSolve, kinds + quadEnd, kQuadEntry);
    int64_t at = quadEnd;
    for (int32_t r = 0; r < m->numCallbacks; ++r) {
        const QX_callback* cb = m->callbacks[r];
        for (int64_t e = 0; e < cb->nnzJ; ++e, ++at) {
            m->jacEntryCons[at] = p.jacIndexCons[cb->jacPos[e]];
            m->jacEntryVars[at] = p.jacIndexVars[cb->jacPos[e]];
            m->jacEntryCoefs[at] = 0.0;
            kinds[at] = kCallbackKind;
        }
    }
    if (at < m->jacEntryCount) std::fill(kinds + at, kinds + m->jacEntryCount, kLinearEntry);
    const int64_t linearBefore = lin->conNnz;
    prepareLinStruct(lin);
    const int64_t deleted = linearBefore - lin->conNnz;
    return quadEnd - deleted;
}

// The list in its final order, given the entries in (constraint, variable)
// order (moved tells whether that differs from the list order): with
// linear or quadratic entries, linear entries first, then quadratic, then
// callback entries, each group keeping that order. order is overwritten.
void arrangeEntries(QX_context* ctx, QX_model* m, int64_t* order, bool moved) {
    const int64_t count = m->jacEntryCount;
    if (m->linStruct->conNnz > 0 || m->quadStruct->quadJacCount > 0) {
        PatternScratch<int32_t> keys(ctx, count, kWrittenFirst);
        for (int64_t s = 0; s < count; ++s) {
            const int32_t kind = m->jacEntryKinds[order[s]];
            keys[s] = kind == kLinearEntry ? 0 : kind == kQuadEntry ? 1 : 2;
        }
        // Groups already in order: the stable sort would keep every entry
        // in its place.
        if (!std::is_sorted(keys.get(), keys.get() + count)) {
            PatternScratch<int64_t> perm(ctx, count, kWrittenFirst);
            stableOrderByKey(ctx, keys.get(), 3, count, perm.get());
            gatherFromPerm(ctx, order, perm.get(), count);
            moved = true;
        }
    }
    // An order that puts every entry back in its place moves none.
    if (!moved || isIdentityOrder(order, count)) return;
    gatherFromPerm(ctx, m->jacEntryCons, order, count);
    gatherFromPerm(ctx, m->jacEntryVars, order, count);
    gatherFromPerm(ctx, m->jacEntryPos, order, count);
    gatherFromPerm(ctx, m->jacEntryCoefs, order, count);
}

// The merged nonzeros and the row arrays.
void fillMergedJacobian(QX_context* ctx, QX_model* m, int64_t pairs) {
    QxProblemData& p = ctx->prob;
    QxApiFields& a = ctx->api;
    const int32_t numCons = p.numCons;
    const int64_t count = m->jacEntryCount;
    p.jacNnz = pairs;
    allocWritten(ctx, &p.jacIndexCons, pairs);
    allocWritten(ctx, &p.jacIndexVars, pairs);
    for (int64_t s = 0; s < count; ++s) {
        p.jacIndexCons[m->jacEntryPos[s]] = m->jacEntryCons[s];
        p.jacIndexVars[m->jacEntryPos[s]] = m->jacEntryVars[s];
    }
    allocIntArrayUnzeroed(ctx, &a.jacRowCounts, numCons);
    allocInt64ArrayUnzeroed(ctx, &a.jacRowStarts, static_cast<int64_t>(numCons) + 1);
    std::fill(a.jacRowCounts, a.jacRowCounts + numCons, 0);
    for (int64_t q = 0; q < pairs; ++q) ++a.jacRowCounts[p.jacIndexCons[q]];
    a.jacRowStarts[0] = 0;
    for (int32_t c = 0; c < numCons; ++c) a.jacRowStarts[c + 1] = a.jacRowStarts[c] + a.jacRowCounts[c];
}

// The views of the structure records and the quadratic
// entries per constraint.
void pointStructureViews(QX_context* ctx, QX_model* m) {
    QX_linStruct* lin = m->linStruct;
    QX_quadStruct* quad = m->quadStruct;
    const int32_t numCons = ctx->prob.numCons;
    lin->conIndexCons = m->jacEntryCons;
    lin->conIndexVars = m->jacEntryVars;
    lin->conCoefs = m->jacEntryCoefs;
    lin->conJacPos = m->jacEntryPos;
    quad->quadJacIndexCons = m->jacEntryCons + lin->conNnz;
    quad->quadJacIndexVars = m->jacEntryVars + lin->conNnz;
    quad->quadJacPos = m->jacEntryPos + lin->conNnz;
    allocIntArrayUnzeroed(ctx, &quad->quadJacCounts, numCons);
    allocInt64ArrayUnzeroed(ctx, &quad->quadJacStarts, static_cast<int64_t>(numCons) + 1);
    std::fill(quad->quadJacCounts, quad->quadJacCounts + numCons, 0);
    for (int64_t e = 0; e < quad->quadJacCount; ++e) ++quad->quadJacCounts[quad->quadJacIndexCons[e]];
    quad->quadJacCons = numCons;
    quad->quadJacStarts[0] = 0;
    for (int32_t c = 0; c < numCons; ++c) quad->quadJacStarts[c + 1] = quad->quadJacStarts[c] + quad->quadJacCounts[c];
}

}  // namespace

void buildJacobianPattern(QX_context* ctx, QX_model* m, int firstBuild) {
    QxProblemData& p = ctx->prob;
    const int32_t numCons = p.numCons;
    if (numCons == 0) {
        p.jacNnz = 0;
        return;
    }
    int64_t callbackStart = 0;
    if (firstBuild) {
        buildQuadJacobianEntries(m->quadStruct);
        ensureListArrays(ctx, m, m->jacEntryCount);
        ensureEntries(ctx, &m->jacEntryKinds, m->jacEntryCount);
    } else {
        callbackStart = refreshEntryList(ctx, m);
    }

    // The (constraint, variable) order of the entries, equal pairs in list
    // order; the entries move only once, to their final places.
    const int64_t count = m->jacEntryCount;
    PatternScratch<int64_t> order(ctx, count, kWrittenFirst);
    const bool moved =
        sortedTripletOrder(ctx, numCons, p.numVars, count, m->jacEntryCons, m->jacEntryVars, order.get());

    // Number the distinct pairs along that order: pos[k] is the merged
    // position of entry k.
    int64_t* pos = m->jacEntryPos;
    const int64_t pairs = numberOrderedPairs(m->jacEntryCons, m->jacEntryVars, order.get(), count, pos);
    for (int32_t r = 0; r < m->numCallbacks; ++r) {
        QX_callback* cb = m->callbacks[r];
        if (cb->nnzJ == 0) continue;
        if (firstBuild) {
            allocInt64ArrayUnzeroed(ctx, &cb->jacPos, cb->nnzJ);
            for (int64_t e = 0; e < cb->nnzJ; ++e) cb->jacPos[e] = pos[cb->jacModelPos[e]];
        } else {
            for (int64_t e = 0; e < cb->nnzJ; ++e) cb->jacPos[e] = pos[callbackStart + e];
            callbackStart += cb->nnzJ;
        }
    }
    fillMergedJacobian(ctx, m, pairs);

    arrangeEntries(ctx, m, order.get(), moved);
    freeIntArray(&m->jacEntryKinds);
    pointStructureViews(ctx, m);
    allocDoubleArray(ctx, &p.jacValues, pairs);
}

}  // namespace quarix
