// Nodes, set-packing rows, the set-packing submatrix and the conflict matrix
// of the clique generator.
#include <gtest/gtest.h>

#include "lpcuts_test_graph.h"

namespace {

using lpctest::Lp;

// Checks how a small LP and a point x turn into a conflict graph. Columns with a fractional value
// become nodes, numbered in column order, and rows that act as set-packing rows over those nodes
// are kept by their LP row index. Nodes that share a kept row become adjacent, and the degrees
// count these neighbours. The first test calls the column selection directly, while the others
// build the whole graph through graphOf and read its arrays.
TEST(CliqueGraph, OnlyFractionalBinaryColumnsAreNodes) {
    const double tol = 1e-6;
    Lp lp;
    const std::vector<std::pair<int32_t, double>> columns = {
        {1, 0.0}, {1, 1.0}, {1, tol}, {1, 1.0 - tol}, {1, 2 * tol}, {0, 0.5}, {-1, 0.5}, {1, 0.5}, {1, 1.0 - 2 * tol},
    };
    std::vector<double> x;
    for (const auto& c : columns) {
        lp.addCol(0, 1, c.first);
        x.push_back(c.second);
    }
    quarix::CliqueGraph g;
    quarix::selectFractionalBinaryColumns(lp.numCols(), lp.type.data(), x.data(), tol, g);
    // Both limits are strict: the values tol and 1 - tol in columns 2 and 3 count as integral,
    // while 2 * tol and 1 - 2 * tol are fractional.
    EXPECT_EQ(g.nodeColumn, (std::vector<int32_t>{4, 7, 8}));
    EXPECT_EQ(g.nodeValue, (std::vector<double>{2 * tol, 0.5, 1.0 - 2 * tol}));
    EXPECT_EQ(g.nodeOfColumn[7], 1);
    EXPECT_EQ(g.nodeOfColumn[5], -1);
    // Set-packing mode takes the fractional columns whatever their marker.
    quarix::selectFractionalColumns(lp.numCols(), x.data(), tol, g);
    // The same graph object is filled again, so the selection must replace the earlier nodes 4, 7,
    // 8 rather than append to them.
    EXPECT_EQ(g.nodeColumn, (std::vector<int32_t>{4, 5, 6, 7, 8}));
}

TEST(CliqueGraph, RowWithTwoFractionalColumnsMakesThemConflict) {
    Lp lp;
    for (int j = 0; j < 3; ++j) lp.addCol(0, 1, 1);
    lp.addRow({{0, 1}, {1, 1}, {2, 1}}, 1);
    // Column 2 is at 0.0 and gets no node, yet its entry does not stop the row from being set
    // packing.
    const quarix::CliqueGraph g = lpctest::graphOf(lp, {0.6, 0.6, 0.0});
    EXPECT_EQ(g.nodeColumn, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(g.packingRows, std::vector<int32_t>{0});
    EXPECT_TRUE(g.adjacent(0, 1));
    EXPECT_TRUE(g.adjacent(1, 0));
    // The diagonal stays clear, so a node does not count itself in its degree.
    EXPECT_FALSE(g.adjacent(0, 0));
    EXPECT_EQ(g.degree, (std::vector<int32_t>{1, 1}));
}

// A row qualifies if it implies that its fractional binaries sum to at most 1. With y >= 0, x1 +
// x2 + 3 y <= 1 still implies x1 + x2 <= 1, but x0 + x1 - y <= 1 lets both be 1 once y reaches 1.
TEST(CliqueGraph, SetPackingRowTests) {
    // Columns 0..2 fractional binaries, 3 a binary at 0, 4 continuous.
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, double>> entries;
        double rhs;
        bool packing;
    };
    const std::vector<Case> cases = {
        {"x0 + x1 <= 1", {{0, 1}, {1, 1}}, 1.0, true},
        {"rhs 1.0001", {{0, 1}, {1, 1}}, 1.0001, false},
        {"rhs 2", {{0, 1}, {1, 1}}, 2.0, false},
        {"coefficient 2 on a fractional binary", {{0, 2}, {1, 1}}, 1.0, false},
        {"coefficient 2 on a binary at 0", {{0, 1}, {3, 2}}, 1.0, true},
        {"negative coefficient on a continuous column", {{0, 1}, {1, 1}, {4, -1}}, 1.0, false},
        {"x1 + x2 + 3 y <= 1", {{1, 1}, {2, 1}, {4, 3}}, 1.0, true},
        {"no fractional column", {{3, 1}, {4, 1}}, 1.0, true},
        {"entries out of column order", {{2, 1}, {0, 1}}, 1.0, true},
    };
    Lp lp;
    for (int j = 0; j < 4; ++j) lp.addCol(0, 1, 1);
    lp.addCol(0, 5, -1);
    // Rows are added in case order, so a case's index is also its LP row index.
    for (const Case& c : cases) lp.addRow(c.entries, c.rhs);
    const quarix::CliqueGraph g = lpctest::graphOf(lp, {0.3, 0.4, 0.5, 0.0, 0.1});
    std::vector<int32_t> expected;
    for (size_t i = 0; i < cases.size(); ++i)
        if (cases[i].packing) expected.push_back(static_cast<int32_t>(i));
    EXPECT_EQ(g.packingRows, expected);
    for (size_t i = 0; i < cases.size(); ++i) {
        const bool found = std::find(g.packingRows.begin(), g.packingRows.end(), static_cast<int32_t>(i)) !=
                           g.packingRows.end();
        EXPECT_EQ(found, cases[i].packing) << cases[i].name;
    }
}

TEST(CliqueGraph, SubmatrixListsAscendBothWays) {
    Lp lp;
    for (int j = 0; j < 5; ++j) lp.addCol(0, 1, 1);
    lp.addRow({{4, 1}, {2, 1}, {0, 1}}, 1);  // sp row 0
    lp.addRow({{1, 1}, {3, 1}}, 2);          // not set packing
    lp.addRow({{3, 1}, {0, 1}}, 1);          // sp row 1
    lp.addRow({{1, 1}, {4, 1}}, 1);          // sp row 2
    const quarix::CliqueGraph g = lpctest::graphOf(lp, {0.5, 0.5, 0.5, 0.5, 0.5});
    // The lists below are indexed by position in packingRows, so a wrong row count has to stop the
    // test here.
    ASSERT_EQ(g.packingRows, (std::vector<int32_t>{0, 2, 3}));
    const auto rowList = [&](size_t r) {
        return std::vector<int32_t>(g.rowNodes.begin() + static_cast<std::ptrdiff_t>(g.rowNodeStart[r]),
                                    g.rowNodes.begin() + static_cast<std::ptrdiff_t>(g.rowNodeStart[r + 1]));
    };
    const auto nodeList = [&](size_t j) {
        return std::vector<int32_t>(g.nodeRows.begin() + static_cast<std::ptrdiff_t>(g.nodeRowStart[j]),
                                    g.nodeRows.begin() + static_cast<std::ptrdiff_t>(g.nodeRowStart[j + 1]));
    };
    EXPECT_EQ(rowList(0), (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(rowList(1), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(rowList(2), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(nodeList(0), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(nodeList(1), (std::vector<int32_t>{2}));
    // Entries are positions in packingRows, not LP rows: node 4 lies in LP rows 0 and 3, which are
    // positions 0 and 2.
    EXPECT_EQ(nodeList(4), (std::vector<int32_t>{0, 2}));
    // Conflicts: pairs sharing a set-packing row; 1 and 3 share only the
    // row with right-hand side 2.
    const std::vector<std::pair<int32_t, int32_t>> edges = {{0, 2}, {0, 4}, {2, 4}, {0, 3}, {1, 4}};
    for (int32_t i = 0; i < 5; ++i)
        for (int32_t j = 0; j < 5; ++j) {
            bool edge = false;
            // Each edge is listed once but matched in both directions, which also checks that the
            // matrix is symmetric.
            for (const auto& e : edges) edge = edge || (e.first == i && e.second == j) || (e.first == j && e.second == i);
            EXPECT_EQ(g.adjacent(i, j), edge) << i << " " << j;
        }
    // The degrees sum to 10, twice the five edges; nodes 0 and 4 share a row but count each other
    // once.
    EXPECT_EQ(g.degree, (std::vector<int32_t>{3, 1, 2, 1, 3}));
}

TEST(CliqueGraph, NoNodesNoEntries) {
    Lp lp;
    for (int j = 0; j < 3; ++j) lp.addCol(0, 1, 1);
    lp.addRow({{0, 1}, {1, 1}, {2, 1}}, 1);
    // With each value at 0 or 1 there are no nodes, yet the row is still listed as set packing,
    // with an empty node list.
    const quarix::CliqueGraph g = lpctest::graphOf(lp, {0.0, 1.0, 0.0});
    EXPECT_EQ(g.numNodes, 0);
    EXPECT_EQ(g.packingRows, std::vector<int32_t>{0});
    EXPECT_TRUE(g.rowNodes.empty());
    EXPECT_TRUE(g.conflict.empty());
}

}  // namespace
