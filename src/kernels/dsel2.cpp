// Partial selection by magnitude for the incomplete Cholesky factorisation:
// brings the key of rank k (by |x|) to position k, smaller ones before it and
// larger ones after it.
#include <cmath>
#include <utility>

#include "kernels/sparse.h"

namespace quarix {

namespace {

// Position (among the five samples) whose magnitude is the median.
int medianOfFive(const int* keys, const double* x, const int* pos) {
    int order[5] = {pos[0], pos[1], pos[2], pos[3], pos[4]};
    for (int i = 1; i < 5; ++i) {
        for (int j = i; j > 0 && std::fabs(x[keys[order[j]] - 1]) < std::fabs(x[keys[order[j - 1]] - 1]); --j)
            std::swap(order[j], order[j - 1]);
    }
    return order[2];
}

}  // namespace

// Keys and positions are one-based as the factorisation passes them; x is
// read at x(keys(i)). Each pass partitions the current range three ways
// around the median of five samples (ends, quarter points, middle), so the
// keys equal to the pivot in magnitude sit together next to it, and keeps
// the side that holds position k. Every pass removes at least the pivot's
// group, so the search ends.
int dsel2(int* pn, double* x, int* keys, int* pk) {
    const int n = *pn;
    const int k = *pk;
    if (n <= 1 || k <= 0 || k > n) return 0;
    const int target = k - 1;
    int lo = 0;
    int hi = n - 1;
    while (lo < hi) {
        const int q = (hi - lo) / 4;
        const int samples[5] = {lo, lo + q, lo + (hi - lo) / 2, hi - q, hi};
        const double pivot = std::fabs(x[keys[medianOfFive(keys, x, samples)] - 1]);
        // [lo, lt) below, [lt, i) equal, (gt, hi] above the pivot.
        int lt = lo, i = lo, gt = hi;
        while (i <= gt) {
            const double v = std::fabs(x[keys[i] - 1]);
            if (v < pivot) {
                std::swap(keys[lt++], keys[i++]);
            } else if (v > pivot) {
                std::swap(keys[i], keys[gt--]);
            } else {
                ++i;
            }
        }
        if (target < lt) {
            hi = lt - 1;
        } else if (target > gt) {
            lo = gt + 1;
        } else {
            break;
        }
    }
    return 0;
}

}  // namespace quarix
