// Cone data of the barrier: the layout built from the identified cones, the
// views into the iterate, the scaling-point work arrays, the threading of
// the cone loops, the KKT form of the blocks and the option values that
// cone problems run with.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include <omp.h>

#include "barrier/bar_cone.h"
#include "barrier/bar_pairs.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {
// From this many cones on, the loops use the whole OpenMP team by default.
constexpr int32_t kManyCones = 10000;
constexpr int32_t kConeLargeType = 3;  // L2-norm record: scaled by w, not sqrt(w)

// A head variable whose lower bound is exactly 0 loses it: the cone keeps
// it non-negative, and a bound slack on it would start degenerate.
void freeHeadBound(QX_context* ctx, int32_t var) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    if (var < 0 || var >= pre.numVarsSolver || pre.xLoBndsSolver == nullptr) return;
    if (pre.xLoBndsSolver[var] != 0.0) return;
    pre.xLoBndsSolver[var] = -DBL_MAX;
    b.coneLbFreed[var] = 1;
}

// The variable bound classes as the barrier reads them.
void recountVarBounds(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    if (pre.xLoBndsSolver == nullptr || pre.xUpBndsSolver == nullptr) return;
    classifyVarBounds(ctx);
    b.varBndType = pre.solverVarBndType;
    b.nFixedVars = pre.numFixedKept;
    b.nVarBnds = pre.numBoundsKept;
    b.nFreeVars = pre.numFreeKept;
}

// The cone map as terms of the solver-space Lagrangian (direct method).
void buildConeTerms(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxConeTermList& l = b.coneLists[0];
    const int64_t len = std::max<int64_t>(b.coneNnz, 1);
    allocIntArray(ctx, &l.var, len);
    allocIntArray(ctx, &l.mulOffset, len);
    allocDoubleArray(ctx, &l.coef, len);
    for (int64_t k = 0; k < b.coneNnz; ++k) {
        l.var[k] = b.coneMatCol[k];
        l.mulOffset[k] = b.coneMatRow[k];
        l.coef[k] = b.coneMatVal[k];
    }
    l.length = len;
    l.used = b.coneNnz;
}

void freeConeTerms(QxConeTermList& l) {
    freeIntArray(&l.var);
    freeIntArray(&l.mulOffset);
    freeDoubleArray(&l.coef);
    l.length = l.used = 0;
}

}  // namespace

void releaseConeCandidate(QxConeCandidate& c) {
    freeIntArray(&c.headCols);
    freeIntArray(&c.tailCols);
    freeIntArray(&c.tailRows);
    freeDoubleArray(&c.tailVals);
    freeDoubleArray(&c.tailConst);
    freeDoubleArray(&c.headVals);
}

void chooseConeThreads(QxBarrierFields& b, int32_t cones, int32_t wanted, int32_t team, bool nested) {
    b.coneParallel = 0;
    b.coneThreads = 1;
    b.coneBlasThreads = 1;
    if (cones >= kManyCones && wanted == 0 && team > 1) {
        b.coneParallel = 1;
        b.coneThreads = team;
    }
    if (wanted > 1 && !nested) {
        b.coneParallel = 1;
        b.coneThreads = wanted;
    }
}

int32_t chooseLargeCones(const int32_t* coneSize, int32_t cones) {
    if (cones <= 0) return 0;
    int64_t dim = 0, squares = 0;
    int32_t dmin = coneSize[0], dmax = coneSize[0];
    for (int32_t k = 0; k < cones; ++k) {
        const int64_t d = coneSize[k];
        dim += d;
        squares += d * d;
        dmin = std::min(dmin, coneSize[k]);
        dmax = std::max(dmax, coneSize[k]);
    }
    const bool smallEnough = dmax < 4 || 6 * static_cast<int64_t>(cones) / dmax + 3 >= dmax;
    if (dmin < 4 && smallEnough && squares <= 3 * dim + 4 * static_cast<int64_t>(cones)) return 0;
    return 1;
}

void storeSOCones(QX_context* ctx, int32_t count, QxConeCandidate* candidates) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;
    if (count <= 0 || candidates == nullptr) {
        for (int32_t k = 0; k < count && candidates != nullptr; ++k) releaseConeCandidate(candidates[k]);
        b.coneCount = b.coneDim = 0;
        b.coneNnz = 0;
        return;
    }

    // 1. Marks of the cone constraints; head variables free of a 0 bound.
    b.coneLbCount = std::max(n, 1);
    allocIntArray(ctx, &b.coneLbFreed, b.coneLbCount);
    std::fill(b.coneLbFreed, b.coneLbFreed + b.coneLbCount, 0);
    for (int32_t k = 0; k < count; ++k) {
        const QxConeCandidate& c = candidates[k];
        if (b.conFnType != nullptr) b.conFnType[c.con] = 3;
        if (b.conBndType != nullptr) b.conBndType[c.con] = 5;
        const int32_t heads = c.type == 2 ? 2 : (c.type == 0 || c.type == 1 ? 1 : 0);
        for (int32_t h = 0; h < heads && h < c.headNnz; ++h) freeHeadBound(ctx, c.headCols[h]);
    }
    recountVarBounds(ctx);

    // 2. Sizes, starts and the constraint-to-cone map.
    b.coneCount = count;
    allocIntArray(ctx, &b.coneStart, count + 1);
    allocIntArray(ctx, &b.coneSize, count);
    allocIntArray(ctx, &b.coneType, count);
    allocIntArray(ctx, &b.coneCon, count);
    allocIntArray(ctx, &b.conToCone, std::max(m, 1));
    std::fill(b.conToCone, b.conToCone + std::max(m, 1), -1);
    b.coneStart[0] = 0;
    int64_t nnz = 0;
    for (int32_t k = 0; k < count; ++k) {
        const QxConeCandidate& c = candidates[k];
        b.conToCone[c.con] = k;
        b.coneCon[k] = c.con;
        b.coneSize[k] = c.size;
        b.coneType[k] = c.type;
        b.coneStart[k + 1] = b.coneStart[k] + c.size;
        nnz += static_cast<int64_t>(c.headNnz) + c.tailNnz;
    }
    b.coneNnz = nnz;
    b.coneDim = b.coneStart[count];

    // 3-4. The map: head entries, then tail entries, per cone; scaled like
    // the constraint the cone came from.
    const int64_t len = std::max<int64_t>(nnz, 1);
    allocIntArray(ctx, &b.coneMatCol, len);
    allocIntArray(ctx, &b.coneMatRow, len);
    allocDoubleArray(ctx, &b.coneMatVal, len);
    allocDoubleArray(ctx, &b.coneConst, std::max(b.coneDim, 1));
    std::fill(b.coneConst, b.coneConst + std::max(b.coneDim, 1), 0.0);
    const bool scaled = ctx->opt.scale != 0 && pre.scaleFactors != nullptr;
    int64_t q = 0;
    for (int32_t k = 0; k < count; ++k) {
        const QxConeCandidate& c = candidates[k];
        const int32_t head = b.coneStart[k];
        const int64_t first = q;
        for (int32_t t = 0; t < c.headNnz; ++t, ++q) {
            b.coneMatCol[q] = c.headCols[t];
            b.coneMatRow[q] = head;
            b.coneMatVal[q] = c.headVals[t];
        }
        for (int32_t t = 0; t < c.tailNnz; ++t, ++q) {
            b.coneMatCol[q] = c.tailCols[t];
            b.coneMatRow[q] = head + 1 + c.tailRows[t];
            b.coneMatVal[q] = c.tailVals[t];
        }
        b.coneConst[head] = c.headConst;
        for (int32_t r = 1; r < c.size; ++r) b.coneConst[head + r] = c.tailConst != nullptr ? c.tailConst[r - 1] : 0.0;
        if (scaled) {
            const double w = pre.scaleFactors[c.con];
            const double f = c.type == kConeLargeType ? w : std::sqrt(w);
            for (int64_t p = first; p < q; ++p) b.coneMatVal[p] *= f;
            for (int32_t r = 0; r < c.size; ++r) b.coneConst[head + r] *= f;
        }
    }
    for (int32_t k = 0; k < count; ++k) releaseConeCandidate(candidates[k]);

    // 5. KKT form of the blocks and the entries they need.
    b.largeCones = chooseLargeCones(b.coneSize, count);
    initConeWorkspace(ctx);
    buildConeTerms(ctx);
    b.coneLayoutOwned = 1;
}

int32_t initSOConeConsStuff(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // 1. Views, work arrays and e.
    b.coneX = b.x + conePrimalStart(b);
    b.coneLambda = b.lambda + coneRowStart(b);
    if (b.coneSize == nullptr) {
        allocIntArray(ctx, &b.coneSize, std::max(b.coneCount, 1));
        for (int32_t k = 0; k < b.coneCount; ++k) b.coneSize[k] = b.coneStart[k + 1] - b.coneStart[k];
    }
    const int64_t dim = std::max(b.coneDim, 1);
    allocDoubleArray(ctx, &b.coneW, dim);
    allocDoubleArray(ctx, &b.coneWSqrt, dim);
    allocDoubleArray(ctx, &b.coneXSqrt, dim);
    allocDoubleArray(ctx, &b.coneIdentity, dim);
    allocDoubleArray(ctx, &b.coneWDet, std::max(b.coneCount, 1));
    std::fill(b.coneIdentity, b.coneIdentity + dim, 0.0);
    for (int32_t k = 0; k < b.coneCount; ++k) b.coneIdentity[b.coneStart[k]] = 1.0;

    // 2. Both cone parts start at e (the slacks overwrite the primal one).
    std::copy(b.coneIdentity, b.coneIdentity + b.coneDim, b.coneX);
    std::copy(b.coneIdentity, b.coneIdentity + b.coneDim, b.coneLambda);
    // The scaling point of e and e is e.
    std::copy(b.coneIdentity, b.coneIdentity + b.coneDim, b.coneW);
    std::copy(b.coneIdentity, b.coneIdentity + b.coneDim, b.coneWSqrt);
    std::copy(b.coneIdentity, b.coneIdentity + b.coneDim, b.coneXSqrt);
    std::fill(b.coneWDet, b.coneWDet + std::max(b.coneCount, 1), 1.0);

    // 3-4. Acceptance rule and threading.
    b.coneStrictAccept = 1;
    int team = 1;
#pragma omp parallel
    {
#pragma omp single
        team = omp_get_num_threads();
    }
    const bool nested = omp_in_parallel() != 0 && omp_get_max_active_levels() <= 1;
    chooseConeThreads(b, b.coneCount, ctx->opt.conic_numthreads, team, nested);
    b.largeCones = chooseLargeCones(b.coneSize, b.coneCount);
    initConeWorkspace(ctx);

    // 5. Option values that cone problems run with.
    QxValuesInUse& use = ctx->inUse;
    if (use.bar_directinterval == 10) use.bar_directinterval = 0;
    // soc has no value in use: the option itself is switched off for the
    // solve and given back by the release.
    if (ctx->opt.soc == 1) {
        b.coneSocRestore = ctx->opt.soc + 1;
        ctx->opt.soc = 0;
    }
    if (use.bar_switchrule == 3) use.bar_switchrule = 2;
    if (ctx->opt.bar_murule == 0) use.bar_murule = 5;
    if (ctx->opt.bar_maxcorrectors < 0) use.bar_maxcorrectors = 5;
    return 0;
}

void freeSOConeConsStuff(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    // The constraints go back to upper-bounded quadratic (or norm) rows.
    for (int32_t k = 0; b.coneCon != nullptr && k < b.coneCount; ++k) {
        const int32_t con = b.coneCon[k];
        if (b.conBndType != nullptr) b.conBndType[con] = 2;
        if (b.conFnType != nullptr && b.coneType != nullptr && b.coneType[k] != kConeLargeType) b.conFnType[con] = 2;
    }
    // Freed head bounds come back.
    bool restored = false;
    if (b.coneLbFreed != nullptr && pre.xLoBndsSolver != nullptr) {
        const int32_t len = std::min(b.coneLbCount, pre.numVarsSolver);
        for (int32_t j = 0; j < len; ++j)
            if (b.coneLbFreed[j]) {
                pre.xLoBndsSolver[j] = 0.0;
                restored = true;
            }
    }
    if (restored) recountVarBounds(ctx);
    if (b.coneSocRestore > 0) {
        ctx->opt.soc = b.coneSocRestore - 1;
        b.coneSocRestore = 0;
    }
    freeIntArray(&b.coneLbFreed);
    b.coneLbCount = 0;

    for (double** v : {&b.coneW, &b.coneWSqrt, &b.coneXSqrt, &b.coneWDet, &b.coneIdentity}) freeDoubleArray(v);
    freeIntArray(&b.coneSize);
    if (b.coneLayoutOwned) {
        freeIntArray(&b.coneStart);
        for (int32_t** v : {&b.coneMatCol, &b.coneMatRow}) freeIntArray(v);
        freeDoubleArray(&b.coneMatVal);
    }
    b.coneLayoutOwned = 0;
    for (int32_t** v : {&b.coneType, &b.coneCon, &b.conToCone}) freeIntArray(v);
    freeDoubleArray(&b.coneConst);
    freeConeTerms(b.coneLists[0]);
    b.coneCount = b.coneDim = 0;
    b.coneNnz = b.coneKktNnz = 0;
    b.coneStrictAccept = 0;
    b.coneX = nullptr;
    b.coneLambda = nullptr;
}

}  // namespace quarix
