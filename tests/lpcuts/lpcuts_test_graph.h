// Conflict graphs for the clique tests: built from LP arrays through the
// generator's own steps, or by hand from edges.
#pragma once

#include <coin/OsiCuts.hpp>
#include <coin/OsiRowCut.hpp>

#include <utility>
#include <vector>

#include "lpcuts/lpcuts_clique_graph.h"
#include "lpcuts/lpcuts_clique_search.h"
#include "lpcuts_test_lp.h"

namespace lpctest {

inline quarix::LpCutInput inputOf(const Lp& lp, const std::vector<double>& x) {
    return {lp.numRows(),  lp.numCols(),    lp.starts.data(), lp.lengths.data(), lp.cols.data(), lp.vals.data(),
            lp.lo.data(),  lp.up.data(),    lp.rhs.data(),    lp.sense.data(),   x.data(),       lp.type.data()};
}

inline quarix::CliqueGraph graphOf(const Lp& lp, const std::vector<double>& x, double fracTolerance = 0x1p-52) {
    const quarix::LpCutInput in = inputOf(lp, x);
    quarix::CliqueGraph g;
    quarix::selectFractionalBinaryColumns(lp.numCols(), lp.type.data(), x.data(), fracTolerance, g);
    quarix::selectSetPackingRows(in, lp.numRows(), g);
    quarix::buildSetPackingSubmatrix(in, g);
    quarix::buildConflictMatrix(g);
    quarix::buildNodeData(g);
    return g;
}

// Node i stands for column 100 + 2 i; the edges give the conflict matrix and
// rows the set-packing rows' node lists (ascending).
inline quarix::CliqueGraph handGraph(const std::vector<double>& values,
                                     const std::vector<std::pair<int32_t, int32_t>>& edges,
                                     const std::vector<std::vector<int32_t>>& rows = {}) {
    quarix::CliqueGraph g;
    g.numNodes = static_cast<int32_t>(values.size());
    const size_t n = values.size();
    for (int32_t i = 0; i < g.numNodes; ++i) g.nodeColumn.push_back(100 + 2 * i);
    g.nodeValue = values;
    g.conflict.assign(n * n, 0);
    for (const auto& e : edges) {
        g.conflict[static_cast<size_t>(e.first) * n + static_cast<size_t>(e.second)] = 1;
        g.conflict[static_cast<size_t>(e.second) * n + static_cast<size_t>(e.first)] = 1;
    }
    g.rowNodeStart.push_back(0);
    for (size_t r = 0; r < rows.size(); ++r) {
        g.packingRows.push_back(static_cast<int32_t>(r));
        g.rowNodes.insert(g.rowNodes.end(), rows[r].begin(), rows[r].end());
        g.rowNodeStart.push_back(g.rowNodes.size());
    }
    quarix::buildNodeData(g);
    return g;
}

// The columns of every row cut in the collection, in collection order.
inline std::vector<std::vector<int32_t>> cutColumns(const OsiCuts& cuts) {
    std::vector<std::vector<int32_t>> out;
    for (int k = 0; k < cuts.sizeRowCuts(); ++k) {
        const CoinPackedVector& row = cuts.rowCut(k).row();
        out.emplace_back(row.getIndices(), row.getIndices() + row.getNumElements());
    }
    return out;
}

inline quarix::CliqueSearchSettings defaultSettings(double minViolation = 0.001) {
    return {minViolation, quarix::SCL_MAX_XJ_MAX_DEG, 12, 12};
}

}  // namespace lpctest
