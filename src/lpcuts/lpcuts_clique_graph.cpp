// Building the clique generator's working data from the row-wise arrays.
#include "lpcuts/lpcuts_clique_graph.h"

#include <algorithm>

namespace quarix {

namespace {

// Nodes are numbered in column order, and nodeOfColumn is the inverse of nodeColumn. With
// tolerance 0.1 and x = 0.5, 0.05, 0.7 on accepted columns, nodeColumn becomes {0, 2} and
// nodeOfColumn {0, -1, 1}. A null colType switches the type test off.
void selectColumns(int32_t numCols, const int32_t* colType, const double* x, double fracTolerance,
                   CliqueGraph& g) {
    g.nodeColumn.clear();
    g.nodeValue.clear();
    g.nodeOfColumn.assign(static_cast<size_t>(numCols), -1);
    for (int32_t j = 0; j < numCols; ++j) {
        if (colType != nullptr && colType[j] != 1) continue;
        // Writing the range test in negated form also drops a NaN value, for which both
        // comparisons are false. A value exactly on either bound is not selected.
        if (!(fracTolerance < x[j] && x[j] < 1.0 - fracTolerance)) continue;
        g.nodeOfColumn[j] = static_cast<int32_t>(g.nodeColumn.size());
        g.nodeColumn.push_back(j);
        g.nodeValue.push_back(x[j]);
    }
    g.numNodes = static_cast<int32_t>(g.nodeColumn.size());
}

}  // namespace

void selectFractionalBinaryColumns(int32_t numCols, const int32_t* colType, const double* x, double fracTolerance,
                                   CliqueGraph& g) {
    selectColumns(numCols, colType, x, fracTolerance, g);
}

void selectFractionalColumns(int32_t numCols, const double* x, double fracTolerance, CliqueGraph& g) {
    selectColumns(numCols, nullptr, x, fracTolerance, g);
}

void selectSetPackingRows(const LpCutInput& in, int32_t numRows, CliqueGraph& g) {
    g.packingRows.clear();
    for (int32_t r = 0; r < numRows; ++r) {
        // The comparison is exact and rows are not rescaled, so 2x + 2y <= 2 is passed over
        // although it says the same as x + y <= 1.
        if (in.rowRhs[r] != 1.0) continue;
        bool packing = true;
        for (int32_t e = in.rowStarts[r]; packing && e < in.rowStarts[r] + in.rowLengths[r]; ++e) {
            const double a = in.elements[e];
            // A negative entry could make room for two ones: x + y - z <= 1 allows x = y = z = 1.
            // A node coefficient of 0.5 is refused for a like reason, as 0.5x + 0.5y <= 1 allows
            // both. Other positive coefficients on columns that are not nodes are accepted.
            if (a < 0.0 || (g.nodeOfColumn[in.colIndices[e]] >= 0 && a != 1.0)) packing = false;
        }
        if (packing) g.packingRows.push_back(r);
    }
}

// The row numbers here equal the matrix row indices, unlike after selectSetPackingRows, where rows
// may be missing in between.
void selectAllRows(int32_t numRows, CliqueGraph& g) {
    g.packingRows.resize(static_cast<size_t>(numRows));
    for (int32_t r = 0; r < numRows; ++r) g.packingRows[r] = r;
}

// Works in two passes over the same entries: the first counts, the second fills. Both must skip
// the same entries, otherwise the second would write outside the ranges reserved by the first.
void buildSetPackingSubmatrix(const LpCutInput& in, CliqueGraph& g) {
    const size_t n = static_cast<size_t>(g.numNodes), m = g.packingRows.size();
    // Count the entries of selected columns in set-packing rows, both ways.
    std::vector<size_t> nodeCount(n, 0), rowCount(m, 0);
    for (size_t s = 0; s < m; ++s) {
        const int32_t r = g.packingRows[s];
        for (int32_t e = in.rowStarts[r]; e < in.rowStarts[r] + in.rowLengths[r]; ++e) {
            const int32_t node = g.nodeOfColumn[in.colIndices[e]];
            if (node < 0) continue;
            ++nodeCount[node];
            ++rowCount[s];
        }
    }
    g.nodeRowStart.assign(n + 1, 0);
    g.rowNodeStart.assign(m + 1, 0);
    // Running sums turn counts into start positions: counts 2, 0, 1 give starts 0, 2, 2, 3. The
    // extra last entry lets an empty list and the final list be read like the others.
    for (size_t j = 0; j < n; ++j) g.nodeRowStart[j + 1] = g.nodeRowStart[j] + nodeCount[j];
    for (size_t s = 0; s < m; ++s) g.rowNodeStart[s + 1] = g.rowNodeStart[s] + rowCount[s];
    g.nodeRows.assign(g.nodeRowStart[n], 0);
    g.rowNodes.assign(g.rowNodeStart[m], 0);
    // Rows in increasing order make each node's row list ascending; a row's
    // entries need not be in column order, so its node list is sorted.
    std::vector<size_t> nodeFill(g.nodeRowStart.begin(), g.nodeRowStart.end() - 1);
    for (size_t s = 0; s < m; ++s) {
        const int32_t r = g.packingRows[s];
        size_t fill = g.rowNodeStart[s];
        for (int32_t e = in.rowStarts[r]; e < in.rowStarts[r] + in.rowLengths[r]; ++e) {
            const int32_t node = g.nodeOfColumn[in.colIndices[e]];
            if (node < 0) continue;
            // The stored number is the position in packingRows, not the matrix row index. nodeFill
            // is a separate moving copy, so nodeRowStart keeps the list starts.
            g.nodeRows[nodeFill[node]++] = static_cast<int32_t>(s);
            g.rowNodes[fill++] = node;
        }
        std::sort(g.rowNodes.begin() + static_cast<std::ptrdiff_t>(g.rowNodeStart[s]),
                  g.rowNodes.begin() + static_cast<std::ptrdiff_t>(g.rowNodeStart[s + 1]));
    }
}

void buildConflictMatrix(CliqueGraph& g) {
    const size_t n = static_cast<size_t>(g.numNodes);
    // n is a size_t, so the product is not formed in 32 bits; 50,000 nodes already need
    // 2,500,000,000 bytes. Memory grows with the square of the node count.
    g.conflict.assign(n * n, 0);
    for (size_t i = 0; i < n; ++i) {
        // Starting at i + 1 visits each pair once and leaves the diagonal 0. searchRowCliques
        // relies on that zero to keep a row's own nodes out of its candidates.
        for (size_t j = i + 1; j < n; ++j) {
            // The first common row of two ascending lists.
            size_t p = g.nodeRowStart[i], q = g.nodeRowStart[j];
            // The merge works only on ascending lists. For {0, 3} and {1, 3} it advances p past 0,
            // then q past 1, and meets at 3. One shared row settles the pair, so the scan stops
            // there.
            while (p < g.nodeRowStart[i + 1] && q < g.nodeRowStart[j + 1]) {
                if (g.nodeRows[p] == g.nodeRows[q]) {
                    g.conflict[i * n + j] = 1;
                    g.conflict[j * n + i] = 1;
                    break;
                }
                if (g.nodeRows[p] < g.nodeRows[q])
                    ++p;
                else
                    ++q;
            }
        }
    }
}

void buildNodeData(CliqueGraph& g) {
    const size_t n = static_cast<size_t>(g.numNodes);
    // Degrees count neighbours in the full graph. The star search lowers a copy of them as it
    // removes nodes, while the row search reads these values directly.
    g.degree.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
        g.degree[i] = static_cast<int32_t>(std::count(g.conflict.begin() + static_cast<std::ptrdiff_t>(i * n),
                                                      g.conflict.begin() + static_cast<std::ptrdiff_t>((i + 1) * n),
                                                      static_cast<unsigned char>(1)));
}

}  // namespace quarix
