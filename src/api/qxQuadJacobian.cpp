// The Jacobian entries that the quadratic terms of constraints create, and
// the copy of the quadratic structure record for a child context.
#include <algorithm>

#include "api/qxStructFrame.h"

namespace quarix {

// One entry (c, v, 0, kind 2) for every distinct variable v of the terms of
// constraint c, in the order in which the variables first occur in c's
// sorted terms (i before j). The values are computed at every gradient
// evaluation.
void buildQuadJacobianEntries(QX_quadStruct* rec) {
    if (rec->conNnz == 0) return;
    QX_context* ctx = rec->context;
    QX_model* m = rec->model;
    const int32_t numCons = ctx->prob.numCons;
    int32_t* marks = nullptr;
    struct Release {
        int32_t** p;
        ~Release() { freeIntArray(p); }
    } release{&marks};
    allocIntArray(ctx, &marks, std::max<int32_t>(ctx->prob.numVars, 1));
    std::fill(marks, marks + ctx->prob.numVars, 0);

    // Calls emit(c, v) once per distinct variable of each constraint.
    auto walk = [&](auto emit) {
        for (int32_t c = 0; c < numCons; ++c) {
            const int64_t first = rec->conStarts[c];
            const int64_t last = rec->conStarts[c + 1];
            for (int64_t t = first; t < last; ++t) {
                marks[rec->indexVars1[t]] = 1;
                marks[rec->indexVars2[t]] = 1;
            }
            for (int64_t t = first; t < last; ++t) {
                for (const int32_t v : {rec->indexVars1[t], rec->indexVars2[t]}) {
                    if (!marks[v]) continue;
                    marks[v] = 0;
                    emit(c, v);
                }
            }
        }
    };
    int64_t added = 0;
    walk([&](int32_t, int32_t) { ++added; });

    const int64_t base = m->jacEntryCount;
    reserveEntries(ctx, &m->jacEntryCons, base, base + added);
    reserveEntries(ctx, &m->jacEntryVars, base, base + added);
    reserveEntries(ctx, &m->jacEntryCoefs, base, base + added);
    reserveEntries(ctx, &m->jacEntryKinds, base, base + added);
    reserveEntries(ctx, &m->jacEntryPos, base, base + added);
    int64_t at = base;
    walk([&](int32_t c, int32_t v) {
        m->jacEntryCons[at] = c;
        m->jacEntryVars[at] = v;
        m->jacEntryCoefs[at] = 0.0;
        m->jacEntryKinds[at] = 2;
        ++at;
        ++rec->quadJacCount;
    });
    m->jacEntryCount = at;
}

void copyQuadStruct(QX_context* ctx, QX_model* target, const QX_quadStruct* src, QX_quadStruct* dst) {
    if (src == nullptr) return;
    dst->termCount = src->termCount;
    dst->objNnz = src->objNnz;
    dst->conNnz = src->conNnz;
    dst->quadJacCount = src->quadJacCount;
    if (src->objRange != nullptr) {
        if (dst->objRange == nullptr) allocInt64Array(ctx, &dst->objRange, 2);
        dst->objRange[0] = src->objRange[0];
        dst->objRange[1] = src->objRange[1];
    }
    if (src->objQuadFlag != nullptr) {
        if (dst->objQuadFlag == nullptr) allocIntArray(ctx, &dst->objQuadFlag, 1);
        *dst->objQuadFlag = *src->objQuadFlag;
    }
    const int64_t numCons = src->context->prob.numCons;
    auto copy64 = [&](const int64_t* from, int64_t** to, int64_t n) {
        if (from == nullptr) return;
        allocInt64Array(ctx, to, n);
        std::copy(from, from + n, *to);
    };
    auto copy32 = [&](const int32_t* from, int32_t** to, int64_t n) {
        if (from == nullptr || n == 0) return;
        allocIntArray(ctx, to, n);
        std::copy(from, from + n, *to);
    };
    // The per-constraint arrays cover src->conCount constraints; the copy
    // covers all of them, the others without terms.
    const int64_t have = std::min<int64_t>(src->conCount, numCons);
    if (src->conStarts != nullptr) {
        allocInt64Array(ctx, &dst->conStarts, numCons + 1);
        std::copy(src->conStarts, src->conStarts + have + 1, dst->conStarts);
        std::fill(dst->conStarts + have + 1, dst->conStarts + numCons + 1, src->conStarts[have]);
    }
    if (src->conHasQuad != nullptr && numCons > 0) {
        allocIntArray(ctx, &dst->conHasQuad, numCons);
        std::copy(src->conHasQuad, src->conHasQuad + have, dst->conHasQuad);
        std::fill(dst->conHasQuad + have, dst->conHasQuad + numCons, 0);
    }
    dst->conCount = static_cast<int32_t>(numCons);
    // The weights of the same terms.
    freeDoubleArray(&dst->termWeights);
    if (src->termWeights != nullptr && src->termCount > 0) {
        allocDoubleArrayUnzeroed(ctx, &dst->termWeights, src->termCount);
        std::copy(src->termWeights, src->termWeights + src->termCount, dst->termWeights);
    }
    copy64(src->quadJacStarts, &dst->quadJacStarts, static_cast<int64_t>(src->quadJacCons) + 1);
    copy32(src->quadJacCounts, &dst->quadJacCounts, src->quadJacCons);
    dst->quadJacCons = src->quadJacCons;

    dst->coefs = target->hessEntryCoefs;
    dst->indexCons = target->hessEntryCons;
    dst->indexVars1 = target->hessEntryVars1;
    dst->indexVars2 = target->hessEntryVars2;
    dst->termHessPos = target->hessEntryPos;
    // The quadratic Jacobian entries follow the linear terms of the target.
    const int64_t offset = target->linStruct != nullptr ? target->linStruct->conNnz : 0;
    dst->quadJacIndexCons = target->jacEntryCons != nullptr ? target->jacEntryCons + offset : nullptr;
    dst->quadJacIndexVars = target->jacEntryVars != nullptr ? target->jacEntryVars + offset : nullptr;
    dst->quadJacPos = target->jacEntryPos != nullptr ? target->jacEntryPos + offset : nullptr;
}

}  // namespace quarix
