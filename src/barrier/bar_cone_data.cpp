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
#include "params/option_values.h"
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
    b.cone.coneLbFreed[var] = 1;
}

// The variable bound classes as the barrier reads them.
void recountVarBounds(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    if (pre.xLoBndsSolver == nullptr || pre.xUpBndsSolver == nullptr) return;
    classifyVarBounds(ctx);
    b.form.varBndType = pre.solverVarBndType;
    b.form.nFixed = pre.numFixedKept;
    b.form.nVarBnds = pre.numBoundsKept;
}

// The cone map as terms of the solver-space Lagrangian (direct method).
void buildConeTerms(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxConeTermList& l = b.cone.coneLists[0];
    const int64_t len = std::max<int64_t>(b.cone.coneNnz, 1);
    allocIntArray(ctx, &l.var, len);
    allocIntArray(ctx, &l.mulOffset, len);
    allocDoubleArray(ctx, &l.coef, len);
    for (int64_t k = 0; k < b.cone.coneNnz; ++k) {
        l.var[k] = b.cone.coneMatCol[k];
        l.mulOffset[k] = b.cone.coneMatRow[k];
        l.coef[k] = b.cone.coneMatVal[k];
    }
    l.length = len;
    l.used = b.cone.coneNnz;
}

void freeConeTerms(QxConeTermList& l) {
    freeIntArray(&l.var);
    freeIntArray(&l.mulOffset);
    freeDoubleArray(&l.coef);
    l.length = l.used = 0;
}

}  // namespace

void initConeState(QX_context* ctx, bool firstRun) {
    QxBarCones& cn = ctx->bar.cone;
    if (firstRun) cn.numConesIdentified = 0;
    cn.coneCount = cn.coneDim = 0;
    cn.coneNnz = cn.normMapNnz = 0;
    cn.nNormQuad = cn.nNormAux = 0;
}

void releaseConeCandidate(QxConeCandidate& c) {
    freeIntArray(&c.headCols);
    freeIntArray(&c.tailCols);
    freeIntArray(&c.tailRows);
    freeDoubleArray(&c.tailVals);
    freeDoubleArray(&c.tailConst);
    freeDoubleArray(&c.headVals);
}

void chooseConeThreads(QxBarrierFields& b, int32_t cones, int32_t wanted, int32_t team, bool nested) {
    b.cone.coneParallel = 0;
    b.cone.coneThreads = 1;
    b.cone.coneBlasThreads = 1;
    if (cones >= kManyCones && wanted == 0 && team > 1) {
        b.cone.coneParallel = 1;
        b.cone.coneThreads = team;
    }
    if (wanted > 1 && !nested) {
        b.cone.coneParallel = 1;
        b.cone.coneThreads = wanted;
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
        b.cone.coneCount = b.cone.coneDim = 0;
        b.cone.coneNnz = 0;
        return;
    }

    // 1. Marks of the cone constraints; head variables free of a 0 bound.
    b.cone.coneLbCount = std::max(n, 1);
    allocIntArray(ctx, &b.cone.coneLbFreed, b.cone.coneLbCount);
    std::fill(b.cone.coneLbFreed, b.cone.coneLbFreed + b.cone.coneLbCount, 0);
    for (int32_t k = 0; k < count; ++k) {
        const QxConeCandidate& c = candidates[k];
        if (b.form.conFnType != nullptr) b.form.conFnType[c.con] = 3;
        if (b.form.conBndType != nullptr) b.form.conBndType[c.con] = 5;
        const int32_t heads = c.type == 2 ? 2 : (c.type == 0 || c.type == 1 ? 1 : 0);
        for (int32_t h = 0; h < heads && h < c.headNnz; ++h) freeHeadBound(ctx, c.headCols[h]);
    }
    recountVarBounds(ctx);

    // 2. Sizes, starts and the constraint-to-cone map.
    b.cone.coneCount = count;
    allocIntArray(ctx, &b.cone.coneStart, count + 1);
    allocIntArray(ctx, &b.cone.coneSize, count);
    allocIntArray(ctx, &b.cone.coneType, count);
    allocIntArray(ctx, &b.cone.coneCon, count);
    allocIntArray(ctx, &b.cone.conToCone, std::max(m, 1));
    std::fill(b.cone.conToCone, b.cone.conToCone + std::max(m, 1), -1);
    b.cone.coneStart[0] = 0;
    int64_t nnz = 0;
    for (int32_t k = 0; k < count; ++k) {
        const QxConeCandidate& c = candidates[k];
        b.cone.conToCone[c.con] = k;
        b.cone.coneCon[k] = c.con;
        b.cone.coneSize[k] = c.size;
        b.cone.coneType[k] = c.type;
        b.cone.coneStart[k + 1] = b.cone.coneStart[k] + c.size;
        nnz += static_cast<int64_t>(c.headNnz) + c.tailNnz;
    }
    b.cone.coneNnz = nnz;
    b.cone.coneDim = b.cone.coneStart[count];

    // 3-4. The map: head entries, then tail entries, per cone; scaled like
    // the constraint the cone came from.
    const int64_t len = std::max<int64_t>(nnz, 1);
    allocIntArray(ctx, &b.cone.coneMatCol, len);
    allocIntArray(ctx, &b.cone.coneMatRow, len);
    allocDoubleArray(ctx, &b.cone.coneMatVal, len);
    allocDoubleArray(ctx, &b.cone.coneConst, std::max(b.cone.coneDim, 1));
    std::fill(b.cone.coneConst, b.cone.coneConst + std::max(b.cone.coneDim, 1), 0.0);
    const bool scaled = ctx->opt.scale != kScaleNo && pre.scaleFactors != nullptr;
    int64_t q = 0;
    for (int32_t k = 0; k < count; ++k) {
        const QxConeCandidate& c = candidates[k];
        const int32_t head = b.cone.coneStart[k];
        const int64_t first = q;
        for (int32_t t = 0; t < c.headNnz; ++t, ++q) {
            b.cone.coneMatCol[q] = c.headCols[t];
            b.cone.coneMatRow[q] = head;
            b.cone.coneMatVal[q] = c.headVals[t];
        }
        for (int32_t t = 0; t < c.tailNnz; ++t, ++q) {
            b.cone.coneMatCol[q] = c.tailCols[t];
            b.cone.coneMatRow[q] = head + 1 + c.tailRows[t];
            b.cone.coneMatVal[q] = c.tailVals[t];
        }
        b.cone.coneConst[head] = c.headConst;
        for (int32_t r = 1; r < c.size; ++r) b.cone.coneConst[head + r] = c.tailConst != nullptr ? c.tailConst[r - 1] : 0.0;
        if (scaled) {
            const double w = pre.scaleFactors[c.con];
            const double f = c.type == kConeLargeType ? w : std::sqrt(w);
            for (int64_t p = first; p < q; ++p) b.cone.coneMatVal[p] *= f;
            for (int32_t r = 0; r < c.size; ++r) b.cone.coneConst[head + r] *= f;
        }
    }
    for (int32_t k = 0; k < count; ++k) releaseConeCandidate(candidates[k]);

    // 5. KKT form of the blocks and the entries they need.
    b.cone.largeCones = chooseLargeCones(b.cone.coneSize, count);
    initConeWorkspace(ctx);
    buildConeTerms(ctx);
    b.cone.coneLayoutOwned = 1;
}

int32_t initSOConeConsStuff(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // 1. Views, work arrays and e.
    b.cone.coneX = b.it.x + conePrimalStart(b);
    b.cone.coneLambda = b.it.lambda + coneRowStart(b);
    if (b.cone.coneSize == nullptr) {
        allocIntArray(ctx, &b.cone.coneSize, std::max(b.cone.coneCount, 1));
        for (int32_t k = 0; k < b.cone.coneCount; ++k) b.cone.coneSize[k] = b.cone.coneStart[k + 1] - b.cone.coneStart[k];
    }
    const int64_t dim = std::max(b.cone.coneDim, 1);
    allocDoubleArray(ctx, &b.cone.coneW, dim);
    allocDoubleArray(ctx, &b.cone.coneWSqrt, dim);
    allocDoubleArray(ctx, &b.cone.coneXSqrt, dim);
    allocDoubleArray(ctx, &b.cone.coneIdentity, dim);
    allocDoubleArray(ctx, &b.cone.coneWDet, std::max(b.cone.coneCount, 1));
    std::fill(b.cone.coneIdentity, b.cone.coneIdentity + dim, 0.0);
    for (int32_t k = 0; k < b.cone.coneCount; ++k) b.cone.coneIdentity[b.cone.coneStart[k]] = 1.0;

    // 2. Both cone parts start at e (the slacks overwrite the primal one).
    std::copy(b.cone.coneIdentity, b.cone.coneIdentity + b.cone.coneDim, b.cone.coneX);
    std::copy(b.cone.coneIdentity, b.cone.coneIdentity + b.cone.coneDim, b.cone.coneLambda);
    // The scaling point of e and e is e.
    std::copy(b.cone.coneIdentity, b.cone.coneIdentity + b.cone.coneDim, b.cone.coneW);
    std::copy(b.cone.coneIdentity, b.cone.coneIdentity + b.cone.coneDim, b.cone.coneWSqrt);
    std::copy(b.cone.coneIdentity, b.cone.coneIdentity + b.cone.coneDim, b.cone.coneXSqrt);
    std::fill(b.cone.coneWDet, b.cone.coneWDet + std::max(b.cone.coneCount, 1), 1.0);

    // 3-4. Acceptance rule and threading.
    b.cone.coneStrictAccept = 1;
    int team = 1;
#pragma omp parallel
    {
#pragma omp single
        team = omp_get_num_threads();
    }
    const bool nested = omp_in_parallel() != 0 && omp_get_max_active_levels() <= 1;
    chooseConeThreads(b, b.cone.coneCount, ctx->opt.conic_numthreads, team, nested);
    b.cone.largeCones = chooseLargeCones(b.cone.coneSize, b.cone.coneCount);
    initConeWorkspace(ctx);

    // 5. Option values that cone problems run with.
    QxValuesInUse& use = ctx->inUse;
    if (use.bar_directinterval == 10) use.bar_directinterval = 0;
    // soc has no value in use: the option itself is switched off for the
    // solve and given back by the release.
    if (ctx->opt.soc == kSocMaybe) {
        b.cone.coneSocRestore = ctx->opt.soc + 1;
        ctx->opt.soc = kSocNo;
    }
    if (use.bar_switchrule == kSwitchruleAggressive) use.bar_switchrule = kSwitchruleModerate;
    if (ctx->opt.bar_murule == kMuruleAuto) use.bar_murule = kMuruleFullMpc;
    if (ctx->opt.bar_maxcorrectors < 0) use.bar_maxcorrectors = 5;
    return 0;
}

void freeSOConeConsStuff(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    // The constraints go back to upper-bounded quadratic (or norm) rows.
    for (int32_t k = 0; b.cone.coneCon != nullptr && k < b.cone.coneCount; ++k) {
        const int32_t con = b.cone.coneCon[k];
        if (b.form.conBndType != nullptr) b.form.conBndType[con] = 2;
        if (b.form.conFnType != nullptr && b.cone.coneType != nullptr && b.cone.coneType[k] != kConeLargeType) b.form.conFnType[con] = 2;
    }
    // Freed head bounds come back.
    bool restored = false;
    if (b.cone.coneLbFreed != nullptr && pre.xLoBndsSolver != nullptr) {
        const int32_t len = std::min(b.cone.coneLbCount, pre.numVarsSolver);
        for (int32_t j = 0; j < len; ++j)
            if (b.cone.coneLbFreed[j]) {
                pre.xLoBndsSolver[j] = 0.0;
                restored = true;
            }
    }
    if (restored) recountVarBounds(ctx);
    if (b.cone.coneSocRestore > 0) {
        ctx->opt.soc = b.cone.coneSocRestore - 1;
        b.cone.coneSocRestore = 0;
    }
    freeIntArray(&b.cone.coneLbFreed);
    b.cone.coneLbCount = 0;

    for (double** v : {&b.cone.coneW, &b.cone.coneWSqrt, &b.cone.coneXSqrt, &b.cone.coneWDet, &b.cone.coneIdentity}) freeDoubleArray(v);
    freeIntArray(&b.cone.coneSize);
    if (b.cone.coneLayoutOwned) {
        freeIntArray(&b.cone.coneStart);
        for (int32_t** v : {&b.cone.coneMatCol, &b.cone.coneMatRow}) freeIntArray(v);
        freeDoubleArray(&b.cone.coneMatVal);
    }
    b.cone.coneLayoutOwned = 0;
    for (int32_t** v : {&b.cone.coneType, &b.cone.coneCon, &b.cone.conToCone}) freeIntArray(v);
    freeDoubleArray(&b.cone.coneConst);
    freeConeTerms(b.cone.coneLists[0]);
    b.cone.coneCount = b.cone.coneDim = 0;
    b.cone.coneNnz = b.cone.coneKktNnz = 0;
    b.cone.coneStrictAccept = 0;
    b.cone.coneX = nullptr;
    b.cone.coneLambda = nullptr;
}

}  // namespace quarix
