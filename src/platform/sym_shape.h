// The adjacency graph of a symmetric pattern and a cheap forecast of its
// shape, which lets the engine's ordering rule skip analyses whose outcome
// the shape already tells.
#pragma once

#include <cstdint>
#include <vector>

namespace quarix {

// Off-diagonal entries of a symmetric pattern, both triangles, duplicates
// merged: the neighbours of vertex i are adj[start[i] .. start[i+1]).
struct SymGraph {
    std::vector<int32_t> start;
    std::vector<int32_t> adj;
};

// Pattern of n variables given by 1-based coordinates (either triangle or
// both, repeats allowed).
SymGraph symGraphOf(int64_t n, const std::vector<int>& irn, const std::vector<int>& jcn);

struct SymShape {
    // Forecast operations of a factor in a level-structure (band) order
    // from a pseudo-peripheral vertex of every component: small on chains,
    // growing like n^2 on 2-D grids and like n^3 on graphs of short
    // diameter.
    double bandOps = 0.0;
    // Rows with far more neighbours than the average (a minimum-degree
    // order handles them well and a band forecast means nothing with them).
    int64_t denseRows = 0;
};

SymShape symShapeOf(const SymGraph& g);

}  // namespace quarix
