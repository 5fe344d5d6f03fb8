// Working data of the clique generator: the fractional binary columns (the
// nodes), the set-packing rows among them and the conflict graph, in which two
// nodes are adjacent when they share a set-packing row (at most one of them
// can be 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lpcuts/lpcuts_cut_arrays.h"

namespace quarix {

struct CliqueGraph {
    // Set-packing rows: their row indices in the full matrix, ascending.
    std::vector<int32_t> packingRows;
    // Nodes: column indices in the full matrix, ascending, and their x.
    int32_t numNodes = 0;
    std::vector<int32_t> nodeColumn;
    std::vector<double> nodeValue;
    std::vector<int32_t> nodeOfColumn;  // per column of the full matrix, -1 for no node
    // The set-packing submatrix both ways: per node the ascending list of its
    // set-packing row numbers, per set-packing row the ascending list of its
    // nodes.
    std::vector<size_t> nodeRowStart;
    std::vector<int32_t> nodeRows;
    std::vector<size_t> rowNodeStart;
    std::vector<int32_t> rowNodes;
    // n x n bytes, 1 where two nodes share a set-packing row; diagonal 0.
    std::vector<unsigned char> conflict;
    // Node data: the number of nodes each conflicts with (its value is
    // nodeValue).
    std::vector<int32_t> degree;

    bool adjacent(int32_t i, int32_t j) const {
        return conflict[static_cast<size_t>(i) * static_cast<size_t>(numNodes) + static_cast<size_t>(j)] != 0;
    }
    int32_t numPackingRows() const { return static_cast<int32_t>(packingRows.size()); }
};

// The columns with colType 1 and fracTolerance < x < 1 - fracTolerance.
void selectFractionalBinaryColumns(int32_t numCols, const int32_t* colType, const double* x, double fracTolerance,
                                   CliqueGraph& g);
// Every column with fracTolerance < x < 1 - fracTolerance (set-packing mode).
void selectFractionalColumns(int32_t numCols, const double* x, double fracTolerance, CliqueGraph& g);

// The rows below numRows (all taken as <= rows) with right-hand side exactly
// 1, coefficient exactly 1 on every selected column they hold and no negative
// coefficient.
void selectSetPackingRows(const LpCutInput& in, int32_t numRows, CliqueGraph& g);
// In set-packing mode: every row below numRows.
void selectAllRows(int32_t numRows, CliqueGraph& g);

void buildSetPackingSubmatrix(const LpCutInput& in, CliqueGraph& g);
void buildConflictMatrix(CliqueGraph& g);
void buildNodeData(CliqueGraph& g);

}  // namespace quarix
