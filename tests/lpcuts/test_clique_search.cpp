// The row-clique and star-clique searches on hand-made conflict graphs.
#include <gtest/gtest.h>

#include "lpcuts_test_graph.h"

namespace {

using lpctest::cutColumns;
using lpctest::handGraph;
using Columns = std::vector<std::vector<int32_t>>;
using Edges = std::vector<std::pair<int32_t, int32_t>>;

// Column of node i in handGraph.
int32_t col(int32_t i) { return 100 + 2 * i; }

// The cuts of one search alone.
Columns run(void (*searchFn)(quarix::CliqueSearch&), const quarix::CliqueGraph& g, double minViolation) {
    const quarix::CliqueSearchSettings settings = lpctest::defaultSettings(minViolation);
    OsiCuts cuts;
    quarix::CliqueSearch search(g, settings, cuts);
    searchFn(search);
    return cutColumns(cuts);
}

Columns runStar(const quarix::CliqueGraph& g, double minViolation = 0.001) {
    return run(quarix::searchStarCliques, g, minViolation);
}

Columns runRow(const quarix::CliqueGraph& g, double minViolation = 0.001) {
    return run(quarix::searchRowCliques, g, minViolation);
}

TEST(CliqueSearch, ThreeNodesOfOneRowGiveOneStarClique) {
    const quarix::CliqueGraph g = handGraph({0.5, 0.5, 0.5}, {{0, 1}, {0, 2}, {1, 2}}, {{0, 1, 2}});
    EXPECT_TRUE(runRow(g).empty());  // every node is a row member: no candidate
    EXPECT_EQ(runStar(g), (Columns{{col(0), col(1), col(2)}}));
}

TEST(CliqueSearch, TwoNodesOnlyRowSearchFindsTheirClique) {
    // Row 0 holds both, row 1 only node 0: node 1 is row 1's candidate.
    const quarix::CliqueGraph g = handGraph({0.6, 0.6}, {{0, 1}}, {{0, 1}, {0}});
    EXPECT_TRUE(runStar(g).empty());
    EXPECT_EQ(runRow(g), (Columns{{col(0), col(1)}}));
    // 0.6 + 0.6 < 1 + 0.25
    EXPECT_TRUE(runRow(g, 0.25).empty());
}

TEST(CliqueSearch, MinViolationMinusOneRecordsLabelledCliquesAtAnyPoint) {
    const quarix::CliqueGraph g = handGraph({0.1, 0.1, 0.1}, {{0, 1}, {0, 2}, {1, 2}});
    EXPECT_TRUE(runStar(g).empty());
    EXPECT_EQ(runStar(g, -1.0), (Columns{{col(0), col(1), col(2)}}));
    // A labelled clique needs only "at least" 1 + minViolation.
    const quarix::CliqueGraph half = handGraph({0.5, 0.5, 0.5}, {{0, 1}, {0, 2}, {1, 2}});
    EXPECT_EQ(runStar(half, 0.5).size(), 1u);
    EXPECT_TRUE(runStar(half, 0.625).empty());
}

// Centre 0 (largest value) with a star of k members: nodes 1 and 2 adjacent,
// and the last three members a triangle of higher degree. Labelling in list
// order takes {1, 2}; the greedy pass by decreasing degree the triangle.
quarix::CliqueGraph starOf(int32_t k) {
    std::vector<double> values(static_cast<size_t>(k) + 1, 0.1);
    values[0] = 0.9;
    Edges edges;
    for (int32_t i = 1; i <= k; ++i) edges.push_back({0, i});
    edges.push_back({1, 2});
    edges.push_back({k - 2, k - 1});
    edges.push_back({k - 2, k});
    edges.push_back({k - 1, k});
    return handGraph(values, edges);
}

TEST(CliqueSearch, StarOfTwelveGoesGreedyElevenIsLabelled) {
    EXPECT_EQ(runStar(starOf(11)), (Columns{{col(0), col(1), col(2)}}));
    EXPECT_EQ(runStar(starOf(12)), (Columns{{col(0), col(10), col(11), col(12)}}));
}

TEST(CliqueSearch, RowWithTwelveCandidatesIsLabelledThirteenGoesGreedy) {
    // The same shape with node 0 as a one-node set-packing row.
    for (const int32_t k : {12, 13}) {
        quarix::CliqueGraph g = starOf(k);
        g.packingRows = {0};
        g.rowNodes = {0};
        g.rowNodeStart = {0, 1};
        const Columns expected =
            k == 12 ? Columns{{col(0), col(1), col(2)}} : Columns{{col(0), col(k - 2), col(k - 1), col(k)}};
        EXPECT_EQ(runRow(g), expected) << k;
    }
}

TEST(CliqueSearch, GreedyCliqueNeedsThreeMembersAndStrictExcess) {
    // 13 candidates of a one-node row, no edge among them: the greedy clique
    // is the row node and one candidate.
    std::vector<double> values(14, 0.5);
    values[0] = 0.9;
    Edges edges;
    for (int32_t i = 1; i <= 13; ++i) edges.push_back({0, i});
    quarix::CliqueGraph g = handGraph(values, edges, {{0}});
    EXPECT_TRUE(runRow(g).empty());
    // Thirteen candidates that form a clique, values exact in binary:
    // 0.5 + 13 * 0.125 = 2.125, so minViolation 1.125 leaves no excess.
    values.assign(14, 0.125);
    values[0] = 0.5;
    for (int32_t i = 1; i <= 13; ++i)
        for (int32_t j = i + 1; j <= 13; ++j) edges.push_back({i, j});
    g = handGraph(values, edges, {{0}});
    EXPECT_EQ(runRow(g, 1.0).size(), 1u);
    EXPECT_TRUE(runRow(g, 1.125).empty());
}

TEST(CliqueSearch, CentreOfDegreeBelowTwoMakesNoStar) {
    // Node 0 (largest value) touches only node 1; 1, 2, 3 form a triangle.
    const quarix::CliqueGraph g = handGraph({0.9, 0.5, 0.5, 0.5}, {{0, 1}, {1, 2}, {1, 3}, {2, 3}});
    EXPECT_EQ(runStar(g), (Columns{{col(1), col(2), col(3)}}));
}

TEST(CliqueSearch, CliqueExtendedByAProcessedCentreIsDropped) {
    // K4: centre 0 records all four; centre 1's clique {1, 2, 3} is one that
    // the processed centre 0 extends.
    const quarix::CliqueGraph g =
        handGraph({0.5, 0.4, 0.4, 0.4}, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}});
    EXPECT_EQ(runStar(g), (Columns{{col(0), col(1), col(2), col(3)}}));
}

TEST(CliqueSearch, SameCliqueIsInsertedOnce) {
    // A triangle met by each of its three two-node rows and by the star search.
    const quarix::CliqueGraph g = handGraph({0.5, 0.5, 0.5}, {{0, 1}, {0, 2}, {1, 2}}, {{0, 1}, {0, 2}, {1, 2}});
    const quarix::CliqueSearchSettings settings = lpctest::defaultSettings();
    OsiCuts cuts;
    quarix::CliqueSearch search(g, settings, cuts);
    quarix::searchRowCliques(search);
    quarix::searchStarCliques(search);
    ASSERT_EQ(cutColumns(cuts), (Columns{{col(0), col(1), col(2)}}));
    const OsiRowCut& c = cuts.rowCut(0);
    EXPECT_EQ(c.ub(), 1.0);
    EXPECT_EQ(c.lb(), -COIN_DBL_MAX);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(c.row().getElements()[e], 1.0);
}

TEST(CliqueSearch, NextCentreRule) {
    using quarix::scl_choose_next_node;
    const double values[] = {0.7, 0.9, 0.9};
    const int32_t degrees[] = {5, 2, 4};
    const int32_t equal[] = {5, 4, 4};
    EXPECT_EQ(scl_choose_next_node(quarix::SCL_MAX_XJ_MAX_DEG, 3, degrees, values), 2);
    EXPECT_EQ(scl_choose_next_node(quarix::SCL_MAX_XJ_MAX_DEG, 3, equal, values), 1);
    EXPECT_EQ(scl_choose_next_node(quarix::SCL_MIN_DEGREE, 3, degrees, values), 1);
    EXPECT_EQ(scl_choose_next_node(quarix::SCL_MIN_DEGREE, 3, equal, values), 1);
    EXPECT_EQ(scl_choose_next_node(quarix::SCL_MAX_DEGREE, 3, degrees, values), 0);
    const int32_t rising[] = {4, 5, 5};
    EXPECT_EQ(scl_choose_next_node(quarix::SCL_MAX_DEGREE, 3, rising, values), 1);
    EXPECT_EQ(scl_choose_next_node(quarix::SCL_MAX_XJ_MAX_DEG, 1, degrees + 2, values + 2), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(scl_choose_next_node(static_cast<quarix::CliqueNextNodeMethod>(7), 3, degrees, values), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: bad starcl_which_node (in scl_choose_next_node\n");
}

TEST(CliqueSearch, RemovingACentreKeepsOrderAndLowersNeighbourDegrees) {
    const quarix::CliqueGraph g = handGraph({0.1, 0.2, 0.3, 0.4}, {{0, 1}, {1, 2}, {1, 3}});
    std::vector<int32_t> nodes = {0, 1, 2, 3}, degrees = g.degree;
    std::vector<double> values = g.nodeValue;
    int32_t count = 4;
    quarix::removeStarCentre(g, 1, count, nodes.data(), degrees.data(), values.data());
    EXPECT_EQ(count, 3);
    nodes.resize(3);
    degrees.resize(3);
    values.resize(3);
    EXPECT_EQ(nodes, (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(degrees, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(values, (std::vector<double>{0.1, 0.3, 0.4}));
}

}  // namespace
