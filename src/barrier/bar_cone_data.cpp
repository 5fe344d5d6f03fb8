// Cone data of the barrier: views into the iterate, the scaling-point work
// arrays, the threading of the cone loops and the KKT form of the blocks.
#include <algorithm>
#include <cstdint>

#include <omp.h>

#include "barrier/bar_cone.h"
#include "barrier/bar_pairs.h"

namespace quarix {

namespace {
// From this many cones on, the loops use the whole OpenMP team by default.
constexpr int32_t kManyCones = 10000;
}  // namespace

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

int32_t initSOConeConsStuff(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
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
    allocDoubleArray(ctx, &b.coneWDet, std::max(b.coneCount, 1));
    std::fill(b.coneX, b.coneX + b.coneDim, 0.0);
    std::fill(b.coneLambda, b.coneLambda + b.coneDim, 0.0);
    for (int32_t k = 0; k < b.coneCount; ++k) b.coneX[b.coneStart[k]] = b.coneLambda[b.coneStart[k]] = 1.0;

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
    return 0;
}

void freeSOConeConsStuff(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    for (double** v : {&b.coneW, &b.coneWSqrt, &b.coneXSqrt, &b.coneWDet}) freeDoubleArray(v);
    freeIntArray(&b.coneSize);
    b.coneX = nullptr;
    b.coneLambda = nullptr;
}

}  // namespace quarix
