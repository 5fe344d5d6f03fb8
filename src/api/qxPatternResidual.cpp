// The merged residual-Jacobian pattern of a least-squares model, built once
// at the first solve preparation (residual structure cannot change after a
// solve). The residual-Jacobian entry list holds linear terms (kind 1) and
// callback pattern entries (kind 3) in call order; afterwards it holds the
// linear terms and then the callback entries, each group sorted by
// (residual, variable), every entry with the position of its nonzero.
#include "api/api_internal.h"
#include "api/qxPatternFrame.h"

namespace quarix {

void buildRsdJacobianPattern(QX_context* ctx, QX_model* m) {
    QxProblemData& p = ctx->prob;
    QX_linStruct* lin = m->linStruct;
    const int32_t numRsds = p.numRsds;
    if (numRsds == 0) {
        p.rsdJacNnz = 0;
        return;
    }
    int64_t count = m->rsdJacEntryCount;
    ensureEntries(ctx, &m->rsdJacEntryRsds, count);
    ensureEntries(ctx, &m->rsdJacEntryVars, count);
    ensureEntries(ctx, &m->rsdJacEntryCoefs, count);
    ensureEntries(ctx, &m->rsdJacEntryPos, count);
    ensureEntries(ctx, &m->rsdJacEntryKinds, count);

    int64_t* pos = m->rsdJacEntryPos;
    identityPositions(pos, count);
    sortTripletsCsr(ctx, 0, numRsds, p.numVars, &count, m->rsdJacEntryRsds, m->rsdJacEntryVars,
                    m->rsdJacEntryCoefs, pos);
    for (int32_t r = 0; r < m->numCallbacks; ++r) {
        QX_callback* cb = m->callbacks[r];
        for (int64_t e = 0; e < cb->nnzRsdJ; ++e) cb->rsdJacPos[e] = pos[cb->rsdJacPos[e]];
    }
    moveToPositions(ctx, m->rsdJacEntryKinds, pos, count);

    const int64_t pairs = numberSortedPairs(m->rsdJacEntryRsds, m->rsdJacEntryVars, count, pos);
    for (int32_t r = 0; r < m->numCallbacks; ++r) {
        QX_callback* cb = m->callbacks[r];
        for (int64_t e = 0; e < cb->nnzRsdJ; ++e) cb->rsdJacPos[e] = pos[cb->rsdJacPos[e]];
    }
    p.rsdJacNnz = pairs;
    allocInt64Array(ctx, &p.rsdJacRsds, std::max<int64_t>(pairs, 1));
    allocInt64Array(ctx, &p.rsdJacVars, std::max<int64_t>(pairs, 1));
    for (int64_t s = 0; s < count; ++s) {
        p.rsdJacRsds[pos[s]] = m->rsdJacEntryRsds[s];
        p.rsdJacVars[pos[s]] = m->rsdJacEntryVars[s];
    }

    // Linear terms first, each group keeping its sorted order.
    PatternScratch<int32_t> keys(ctx, count, kWrittenFirst);
    for (int64_t k = 0; k < count; ++k) keys[k] = m->rsdJacEntryKinds[k] == 1 ? 0 : 1;
    PatternScratch<int64_t> perm(ctx, count, kWrittenFirst);
    stableOrderByKey(ctx, keys.get(), 2, count, perm.get());
    gatherFromPerm(ctx, m->rsdJacEntryRsds, perm.get(), count);
    gatherFromPerm(ctx, m->rsdJacEntryVars, perm.get(), count);
    gatherFromPerm(ctx, m->rsdJacEntryCoefs, perm.get(), count);
    gatherFromPerm(ctx, m->rsdJacEntryPos, perm.get(), count);
    freeIntArray(&m->rsdJacEntryKinds);

    lin->rsdIndexRsds = m->rsdJacEntryRsds;
    lin->rsdIndexVars = m->rsdJacEntryVars;
    lin->rsdCoefs = m->rsdJacEntryCoefs;
    lin->rsdJacPos = m->rsdJacEntryPos;

    allocDoubleArray(ctx, &p.rsdJacValues, pairs);
    if (pairs > 0) std::fill(p.rsdJacValues, p.rsdJacValues + pairs, 1.0);
}

}  // namespace quarix
