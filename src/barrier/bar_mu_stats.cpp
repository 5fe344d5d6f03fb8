// Complementarity statistics of a primal-dual pair of vectors: the smallest,
// largest and average product over the slack pairs and the cones. The
// barrier-parameter rules read the plain products; the debug summary shows
// the products capped by the slack.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "eval/vector_passes.h"
#include "kernels/kernels.h"

namespace quarix {

namespace {

// capBySlack is a constant of each instance: the slack loop takes no test
// per slack.
template <bool capBySlack>
double pairStatistics(QX_context* ctx, const double* x, const double* lambda, double* smallest, double* largest,
                      double* average, int32_t* count) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t terms = b.form.nSlacks + b.cone.coneCount;
    if (count != nullptr) *count = std::max(terms, 0);
    double lo = 0.0, hi = 0.0, sum = 0.0, avg = 0.0;
    if (terms > 0) {
        lo = DBL_MAX;
        auto take = [&](double t) {
            lo = std::min(lo, t);
            hi = std::max(hi, t);
            sum += t;
        };
        // A cone counts once: the inner product of its blocks, provided both
        // heads are positive (a block outside its cone says nothing).
        const double* xc = x + conePrimalStart(b);
        const double* zc = lambda + coneRowStart(b);
        for (int32_t k = 0; k < b.cone.coneCount; ++k) {
            const int32_t start = b.cone.coneStart[k];
            const int32_t size = b.cone.coneStart[k + 1] - start;
            const double head = xc[start];
            double t = 0.0;
            if (head > 0.0 && zc[start] > 0.0) t = blasDdot(ctx, size, xc + start, 1, zc + start, 1);
            if (capBySlack) t = std::min(t, std::max(head, 0.0));
            take(t);
        }
        // Four slacks a step (visitFourAStep), each taken in the order of k.
        forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t rowShift) {
            const double* const xs = x + primalShift;
            const double* const ls = lambda + rowShift;
            visitFourAStep(k0, k1, [&](int64_t k) {
                const double s = std::max(xs[k], 0.0);
                double t = s * std::max(ls[k], 0.0);
                if (capBySlack) t = std::min(t, s);
                take(t);
            });
        });
        lo = std::max(lo, 0.0);
        hi = std::max(hi, 0.0);
        sum = std::max(sum, 0.0);
        avg = sum / terms;
    }
    if (smallest != nullptr) *smallest = lo;
    if (largest != nullptr) *largest = hi;
    if (average != nullptr) *average = avg;
    return sum;
}

}  // namespace

double complementarityStats(QX_context* ctx, const double* x, const double* lambda, double* smallest,
                            double* largest, double* average, int32_t* count) {
    return pairStatistics<false>(ctx, x, lambda, smallest, largest, average, count);
}

// The flag is named after its callers: the direct step passes 1 and gets
// the plain products; the debug summary passes 0 and gets them capped.
double averageComplementarity(QX_context* ctx, const double* x, const double* lambda, int32_t capBySlack,
                              double* smallest, double* largest, double* average) {
    return capBySlack == 0 ? pairStatistics<true>(ctx, x, lambda, smallest, largest, average, nullptr)
                           : pairStatistics<false>(ctx, x, lambda, smallest, largest, average, nullptr);
}

}  // namespace quarix
