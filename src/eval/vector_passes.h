// Passes over the evaluation and map arrays without a test per entry:
// whether a vector holds only finite values and whether an index map is the
// identity (four independent lanes each), entries formed or visited four a
// step (plain copies among them), and the walk of a compaction map that moves the
// blocks no removal interrupts as blocks. The scans cost a fraction of the
// per-entry loops that stay for the rare case that needs them; the copies
// are kept inline in blocks (the compiler pairs them into vector moves),
// where a one-entry loop becomes a call of the library's copy.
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

// out[i] := entry(i) for i < n, four entries a step, all four read before
// any is stored: entry reads arrays that the stores cannot reach, which the
// compiler cannot tell by itself, so it may move the four as vectors. Each
// entry is formed by entry's own operations, as a one-entry loop forms it.
// An entry may read out itself at its own place only (an update in place):
// the four places read are the four stored.
template <class Entry>
inline void formEntries(double* out, int64_t n, Entry entry) {
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const double a0 = entry(i), a1 = entry(i + 1), a2 = entry(i + 2), a3 = entry(i + 3);
        out[i] = a0;
        out[i + 1] = a1;
        out[i + 2] = a2;
        out[i + 3] = a3;
    }
    for (; i < n; ++i) out[i] = entry(i);
}

// visit(i) for i in [from, to) in increasing order, four calls a step: the
// loop's count and test are paid once per four.
template <class Visit>
inline void visitFourAStep(int64_t from, int64_t to, Visit visit) {
    int64_t i = from;
    for (; i + 4 <= to; i += 4) {
        visit(i);
        visit(i + 1);
        visit(i + 2);
        visit(i + 3);
    }
    for (; i < to; ++i) visit(i);
}

// to[0..n) := from[0..n) for arrays that do not overlap.
inline void copyEntries(const double* from, double* to, int64_t n) {
    formEntries(to, n, [from](int64_t i) { return from[i]; });
}

// Whether map[j..j+8) holds eight consecutive solver indices from a kept
// one: the block of a compaction map that no removal interrupts.
template <class Idx>
inline bool runOfEight(const Idx* map, int64_t j) {
    const Idx a = map[j];
    const Idx d = (map[j + 1] - a - 1) | (map[j + 2] - a - 2) | (map[j + 3] - a - 3) | (map[j + 4] - a - 4) |
                  (map[j + 5] - a - 5) | (map[j + 6] - a - 6) | (map[j + 7] - a - 7);
    return a >= 0 && d == 0;
}

// to[0..8) := from[0..8).
inline void copyEight(const double* from, double* to) {
    const double a0 = from[0], a1 = from[1], a2 = from[2], a3 = from[3];
    const double a4 = from[4], a5 = from[5], a6 = from[6], a7 = from[7];
    to[0] = a0;
    to[1] = a1;
    to[2] = a2;
    to[3] = a3;
    to[4] = a4;
    to[5] = a5;
    to[6] = a6;
    to[7] = a7;
}

// The entries j < n of an index map in increasing order: kept(j, i) for
// i = map[j] >= 0, removed(j) for the others, except that a block of eight
// entries mapped to one run of indices is handed whole to run(j, map[j]).
// The callers copy values between separate arrays, which is why a block may
// move as one: no entry of one array is read after another is written.
template <class Idx, class Run, class Kept, class Removed>
inline void forEachMapped(const Idx* map, int64_t n, Run run, Kept kept, Removed removed) {
    int64_t j = 0;
    for (; j + 8 <= n; j += 8) {
        if (runOfEight(map, j)) {
            run(j, static_cast<int64_t>(map[j]));
            continue;
        }
        for (int64_t t = j; t < j + 8; ++t) {
            if (map[t] >= 0) kept(t, static_cast<int64_t>(map[t]));
            else removed(t);
        }
    }
    for (; j < n; ++j) {
        if (map[j] >= 0) kept(j, static_cast<int64_t>(map[j]));
        else removed(j);
    }
}

}  // namespace quarix
