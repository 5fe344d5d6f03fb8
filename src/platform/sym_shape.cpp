// Adjacency graph and level-structure forecast of a symmetric pattern; both
// cost a few passes over the entries.
#include "platform/sym_shape.h"

#include <algorithm>

namespace quarix {

namespace {

// A row is dense when it has more than this many neighbours and this many
// times the average.
constexpr int64_t kDenseRowMin = 32;
constexpr double kDenseRowFactor = 10.0;

// Breadth-first levels from root within one component: widths of the levels
// in order, the vertices of the last level (for the next sweep) in lastLevel.
// seen[v] == stamp marks the vertices reached by this sweep.
void levelSweep(const SymGraph& g, int32_t root, int32_t stamp, std::vector<int32_t>& seen,
                std::vector<int32_t>& queue, std::vector<int64_t>& widths, int32_t* lastMinDegree) {
    widths.clear();
    queue.clear();
    queue.push_back(root);
    seen[static_cast<size_t>(root)] = stamp;
    size_t levelStart = 0;
    while (levelStart < queue.size()) {
        const size_t levelEnd = queue.size();
        widths.push_back(static_cast<int64_t>(levelEnd - levelStart));
        for (size_t q = levelStart; q < levelEnd; ++q) {
            const int32_t v = queue[q];
            for (int32_t p = g.start[static_cast<size_t>(v)]; p < g.start[static_cast<size_t>(v) + 1]; ++p) {
                const int32_t w = g.adj[static_cast<size_t>(p)];
                if (seen[static_cast<size_t>(w)] == stamp) continue;
                seen[static_cast<size_t>(w)] = stamp;
                queue.push_back(w);
            }
        }
        if (queue.size() == levelEnd) {
            // The last level: its vertex of least degree roots the next sweep.
            int32_t best = queue[levelStart];
            for (size_t q = levelStart; q < levelEnd; ++q) {
                const int32_t v = queue[q];
                const auto deg = [&](int32_t u) { return g.start[static_cast<size_t>(u) + 1] - g.start[static_cast<size_t>(u)]; };
                if (deg(v) < deg(best)) best = v;
            }
            *lastMinDegree = best;
        }
        levelStart = levelEnd;
    }
}

}  // namespace

SymGraph symGraphOf(int64_t n, const std::vector<int>& irn, const std::vector<int>& jcn) {
    SymGraph g;
    const size_t nn = static_cast<size_t>(n);
    g.start.assign(nn + 1, 0);
    for (size_t k = 0; k < irn.size(); ++k)
        if (irn[k] != jcn[k]) {
            ++g.start[static_cast<size_t>(irn[k])];
            ++g.start[static_cast<size_t>(jcn[k])];
        }
    for (size_t i = 0; i < nn; ++i) g.start[i + 1] += g.start[i];
    g.adj.resize(static_cast<size_t>(g.start[nn]));
    std::vector<int32_t> fill(g.start.begin(), g.start.end() - 1);
    for (size_t k = 0; k < irn.size(); ++k) {
        const int r = irn[k] - 1, c = jcn[k] - 1;
        if (r == c) continue;
        g.adj[static_cast<size_t>(fill[static_cast<size_t>(r)]++)] = c;
        g.adj[static_cast<size_t>(fill[static_cast<size_t>(c)]++)] = r;
    }
    // Merge the repeats in place, row by row.
    int32_t out = 0;
    for (size_t i = 0; i < nn; ++i) {
        const int32_t lo = g.start[i], hi = g.start[i + 1];
        std::sort(g.adj.begin() + lo, g.adj.begin() + hi);
        g.start[i] = out;
        for (int32_t p = lo; p < hi; ++p)
            if (p == lo || g.adj[static_cast<size_t>(p)] != g.adj[static_cast<size_t>(p) - 1])
                g.adj[static_cast<size_t>(out++)] = g.adj[static_cast<size_t>(p)];
    }
    g.start[nn] = out;
    g.adj.resize(static_cast<size_t>(out));
    return g;
}

SymShape symShapeOf(const SymGraph& g) {
    SymShape s;
    const size_t nn = g.start.empty() ? 0 : g.start.size() - 1;
    if (nn == 0) return s;
    const double average = static_cast<double>(g.adj.size()) / static_cast<double>(nn);
    const double dense = std::max(static_cast<double>(kDenseRowMin), kDenseRowFactor * average);
    for (size_t i = 0; i < nn; ++i)
        if (g.start[i + 1] - g.start[i] > dense) ++s.denseRows;
    // Two sweeps per component: the second, from a far vertex of least
    // degree, gives the levels (the pseudo-peripheral rule of band orders).
    std::vector<int32_t> seen(nn, 0), queue;
    std::vector<int64_t> widths;
    int32_t stamp = 0;
    for (size_t v = 0; v < nn; ++v) {
        if (seen[v] != 0) continue;
        int32_t far = static_cast<int32_t>(v);
        levelSweep(g, far, ++stamp, seen, queue, widths, &far);
        levelSweep(g, far, ++stamp, seen, queue, widths, &far);
        // A vertex of level i has at most the rest of its level and the next
        // one in its column of the factor.
        for (size_t l = 0; l < widths.size(); ++l) {
            const double w = static_cast<double>(widths[l]);
            const double front = w + (l + 1 < widths.size() ? static_cast<double>(widths[l + 1]) : 0.0);
            s.bandOps += w * front * front;
        }
    }
    return s;
}

}  // namespace quarix
