// Passes over the evaluation and map arrays in four independent lanes, with
// no test per entry: whether a vector holds only finite values, whether an
// index map is the identity, and a plain copy. The scans cost a fraction of
// the per-entry loops that stay for the rare case that needs them; the copy
// is kept inline in blocks of four (the compiler pairs them into vector
// moves), where a one-entry loop becomes a call of the library's copy.
#pragma once

#include <cstdint>

namespace quarix {

// x - x is 0 for a finite x and NaN otherwise, and a NaN stays in a sum.
inline bool allEntriesFinite(const double* v, int64_t n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += v[i] - v[i];
        s1 += v[i + 1] - v[i + 1];
        s2 += v[i + 2] - v[i + 2];
        s3 += v[i + 3] - v[i + 3];
    }
    for (; i < n; ++i) s0 += v[i] - v[i];
    return (s0 + s1) + (s2 + s3) == 0.0;
}

// map[j] == j for every j < n.
inline bool identityMap(const int32_t* map, int32_t n) {
    int32_t d0 = 0, d1 = 0, d2 = 0, d3 = 0;
    int32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        d0 |= map[j] ^ j;
        d1 |= map[j + 1] ^ (j + 1);
        d2 |= map[j + 2] ^ (j + 2);
        d3 |= map[j + 3] ^ (j + 3);
    }
    for (; j < n; ++j) d0 |= map[j] ^ j;
    return (d0 | d1 | d2 | d3) == 0;
}

// to[0..n) := from[0..n) for arrays that do not overlap.
inline void copyEntries(const double* from, double* to, int64_t n) {
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const double a0 = from[i], a1 = from[i + 1], a2 = from[i + 2], a3 = from[i + 3];
        to[i] = a0;
        to[i + 1] = a1;
        to[i + 2] = a2;
        to[i + 3] = a3;
    }
    for (; i < n; ++i) to[i] = from[i];
}

}  // namespace quarix
