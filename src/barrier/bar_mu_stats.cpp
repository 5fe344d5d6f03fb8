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
#include "kernels/kernels.h"

namespace quarix {

namespace {

double pairStatistics(QX_context* ctx, const double* x, const double* lambda, bool capBySlack, double* smallest,
                      double* largest, double* average, int32_t* count) {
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
        forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t rowShift) {
            for (int32_t k = k0; k < k1; ++k) {
                const double s = std::max(x[primalShift + k], 0.0);
                double t = s * std::max(lambda[rowShift + k], 0.0);
                if (capBySlack) t = std::min(t, s);
                take(t);
            }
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
    return pairStatistics(ctx, x, lambda, false, smallest, largest, average, count);
}

// The flag is named after its callers: the direct step passes 1 and gets
// the plain products; the debug summary passes 0 and gets them capped.
double averageComplementarity(QX_context* ctx, const double* x, const double* lambda, int32_t capBySlack,
                              double* smallest, double* largest, double* average) {
    return pairStatistics(ctx, x, lambda, capBySlack == 0, smallest, largest, average, nullptr);
}

}  // namespace quarix
