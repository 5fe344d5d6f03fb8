// Sort of a pool's cuts at a point: the violated cuts first, in their
// current order, then the others by increasing distance of the point from
// the cut over the norm of its coefficients. Tag and activity are kept by
// cut index in every step, so that a pool sorted before (its order no longer
// the identity) sorts right as well.
#include <algorithm>
#include <cmath>
#include <utility>

#include "context/context.h"
#include "context/sort.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

constexpr double kMinNorm = 1e-6;

struct DoubleScratch {
    double* data = nullptr;
    ~DoubleScratch() { freeDoubleArray(&data); }
};

// Tag and activity of cut c at x.
void scoreCut(MINLPcutPool* p, int32_t c, const double* x, double infinity) {
    double s = 0.0, norm2 = 0.0;
    for (int32_t k = p->rowStart[c]; k < p->rowStart[c + 1]; ++k) {
        s += p->coef[k] * x[p->colIndex[k]];
        norm2 += p->coef[k] * p->coef[k];
    }
    const double lo = p->loBnd[c], up = p->upBnd[c];
    bool violated;
    double d;
    if (lo > -infinity && up >= infinity) {
        violated = s < lo;
        d = std::fabs(s - lo);
    } else if (lo <= -infinity && up < infinity) {
        violated = s > up;
        d = std::fabs(s - up);
    } else {
        violated = s > up || s < lo;
        d = std::min(std::fabs(s - up), std::fabs(s - lo));
    }
    p->tag[c] = violated ? -1 : 1;
    p->activity[c] = d / std::max(std::sqrt(norm2), kMinNorm);
}

}  // namespace

void poolSortCutsByActivity(MINLPcutPool* pool, int32_t variables, const double* x, double infinity) {
    const int32_t count = pool->count;
    if (count == 0) return;
    const int threads = std::max(1, pool->context->numThreadsInUse);
    // Each thread writes only the tag and activity of its own cuts.
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int32_t p = 0; p < count; ++p) scoreCut(pool, pool->order[p], x, infinity);

    int32_t* order = pool->order;
    int32_t j = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (pool->tag[order[k]] != -1) continue;
        std::swap(order[k], order[j]);
        ++j;
    }
    if (j < count - 1) {
        DoubleScratch keys;
        allocDoubleArray(pool->context, &keys.data, count - j);
        for (int32_t p = j; p < count; ++p) keys.data[p - j] = pool->activity[order[p]];
        quickSortDoubleIdx(keys.data, order + j, 0, count - j - 1);
    }
    for (int32_t p = 0; p < count; ++p) pool->position[order[p]] = p;
}

}  // namespace quarix
