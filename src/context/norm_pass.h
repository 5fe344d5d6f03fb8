// The 2-norm of a vector summed in the pass that produces its entries.
#pragma once

#include <cmath>
#include <cstdint>

namespace quarix {

// The 2-norm of entry(0), ..., entry(n - 1) in four partial sums by index
// modulo 4, added pairwise: one running sum would wait on the latency of
// every addition, and a fixed split gives the same result whatever vector
// width the compiler picks. vectorNorm2 sums this way too, so a pass that
// also writes the entries gives the norm a separate pass would. 0 for
// n <= 0; entry(i) is called once per index, in increasing order.
template <class Index, class Entry>
double norm2Of(Index n, Entry&& entry) {
    if (n <= 0) return 0.0;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    Index i = 0;
    for (; i + 4 <= n; i += 4) {
        const double r0 = entry(i);
        const double r1 = entry(i + 1);
        const double r2 = entry(i + 2);
        const double r3 = entry(i + 3);
        s0 += r0 * r0;
        s1 += r1 * r1;
        s2 += r2 * r2;
        s3 += r3 * r3;
    }
    // At most three left; i is a multiple of 4 here.
    const Index rest = n - i;
    if (rest > 0) {
        const double r = entry(i);
        s0 += r * r;
    }
    if (rest > 1) {
        const double r = entry(i + 1);
        s1 += r * r;
    }
    if (rest > 2) {
        const double r = entry(i + 2);
        s2 += r * r;
    }
    return std::sqrt((s0 + s1) + (s2 + s3));
}

}  // namespace quarix
