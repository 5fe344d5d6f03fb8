// The engine's orderings: METIS's nested dissection (given to the engine as
// its order) and the choice by operations between it and AMD solve and
// count pivots as the dense reference does, and the choice takes METIS on
// a large grid and AMD on a chain, deciding by the pattern's shape (one
// analysis) where the shape is plain. Merged tree fronts keep the solve and
// the inertia.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kit_fixtures.h"
#include "platform/sym_engine.h"

using namespace kittest;
using namespace quarix;

namespace {

// A KKT matrix of a k x k grid: the five-point Laplacian as the Hessian
// block, then one equality row per grid row summing its nodes, with a small
// negative diagonal.
TestMatrix gridKkt(int k) {
    const int nh = k * k;
    Builder b(nh + k);
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            const int v = i * k + j;
            b.add(v, v, 4.0);
            if (i + 1 < k) b.add(v, v + k, -1.0);
            if (j + 1 < k) b.add(v, v + 1, -1.0);
            b.add(v, nh + i, 1.0);
        }
    for (int i = 0; i < k; ++i) b.add(nh + i, nh + i, -1e-8);
    return b.finish("grid_kkt");
}

// The five-point Laplacian of a k x k grid.
TestMatrix grid(int k) {
    Builder b(k * k);
    for (int v = 0; v < k * k; ++v) {
        b.add(v, v, 4.0);
        if (v + k < k * k) b.add(v, v + k, -1.0);
        if ((v + 1) % k != 0) b.add(v, v + 1, -1.0);
    }
    return b.finish("grid");
}

// Tridiagonal: every order worth having is already near the best.
TestMatrix chain(int n) {
    Builder b(n);
    for (int i = 0; i < n; ++i) {
        b.add(i, i, 2.0);
        if (i + 1 < n) b.add(i, i + 1, -1.0);
    }
    return b.finish("chain");
}

// A pattern of short diameter, as the CVXQP family's: about three random
// neighbours per row.
TestMatrix scattered(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, n - 1);
    Builder b(n);
    for (int i = 0; i < n; ++i) {
        b.add(i, i, 8.0);
        for (int k = 0; k < 3; ++k) {
            const int j = pick(rng);
            if (j != i) b.add(i, j, -1.0);
        }
    }
    return b.finish("scattered");
}

// A chain whose every node also meets one hub row: a dense row.
TestMatrix chainWithHub(int n) {
    Builder b(n + 1);
    for (int i = 0; i < n; ++i) {
        b.add(i, i, 4.0);
        if (i + 1 < n) b.add(i, i + 1, -1.0);
        b.add(i, n, 1.0);
    }
    b.add(n, n, -1.0);
    return b.finish("chain_hub");
}

struct Analysed {
    int32_t ordering = -1;
    int32_t engineAnalyses = 0;
};

Analysed analyse(const TestMatrix& m, int32_t ordering, int32_t amalgamate = 1) {
    EngineRun run;
    SymEngineControls c;
    c.ordering = ordering;
    c.amalgamate = amalgamate;
    EXPECT_EQ(symEngineAnalyseCoord(run.e, m.n, m.nnz(), m.row.data(), m.col.data(), 1, c, nullptr), SymStatus::ok);
    return {symEngineInfo(run.e).ordering, symEngineInfo(run.e).engineAnalyses};
}

int32_t orderingUsed(const TestMatrix& m, int32_t ordering) { return analyse(m, ordering).ordering; }

}  // namespace

class EngineOrdering : public ::testing::TestWithParam<int32_t> {};

TEST_P(EngineOrdering, SolvesAndCountsLikeTheDenseReference) {
    for (const TestMatrix& m : {gridKkt(12), grid(10), kktMatrix(60, 25, 5), indefiniteMatrix(90, 7)}) {
        SCOPED_TRACE(m.name);
        EngineRun run;
        SymEngineControls c;
        c.ordering = GetParam();
        ASSERT_EQ(run.analyseAndFactor(m, c), SymStatus::ok);
        const DenseInertia ref = denseInertia(m);
        EXPECT_EQ(symEngineInfo(run.e).numNeg, ref.neg);
        const std::vector<double> b = rhsFor(m.n, 3);
        EXPECT_LT(relError(run.solve(m, b), denseSolve(m, b)), 1e-8);
        // A refactorisation on the same analysis gives the same count.
        ASSERT_EQ(symEngineFactor(run.e, m.val.data(), c, nullptr), SymStatus::ok);
        EXPECT_EQ(symEngineInfo(run.e).numNeg, ref.neg);
    }
}

INSTANTIATE_TEST_SUITE_P(MetisAndByOperations, EngineOrdering, ::testing::Values(symOrderMetis, symOrderByOperations));

TEST(EngineOrdering, MetisIsReportedAsTheOrderingUsed) {
    EXPECT_EQ(orderingUsed(gridKkt(12), symOrderMetis), symOrderMetis);
    EXPECT_EQ(orderingUsed(gridKkt(12), symOrderAmd), symOrderAmd);
}

// Small or cheap patterns keep AMD; a grid large enough for the multifrontal
// road takes nested dissection.
TEST(EngineOrdering, ByOperationsTakesMetisOnLargeGridsOnly) {
    EXPECT_EQ(orderingUsed(gridKkt(12), symOrderByOperations), symOrderAmd);
    EXPECT_EQ(orderingUsed(chain(40000), symOrderByOperations), symOrderAmd);
    EXPECT_EQ(orderingUsed(grid(200), symOrderByOperations), symOrderMetis);
}

// Plain shapes are decided by one analysis: a chain by AMD, a large grid and
// a scattered pattern by METIS. A dense row leaves the shape unread and the
// choice to the forecasts of both orderings.
TEST(EngineOrdering, ByOperationsReadsPlainShapesWithOneAnalysis) {
    struct Case {
        TestMatrix m;
        int32_t ordering;
        int32_t maxAnalyses;
    };
    const Case cases[] = {
        {chain(40000), symOrderAmd, 1},
        {grid(200), symOrderMetis, 1},
        {scattered(3000, 5), symOrderMetis, 1},
        {gridKkt(12), symOrderAmd, 1},
        {chainWithHub(3000), symOrderAmd, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.m.name);
        const Analysed a = analyse(k.m, symOrderByOperations, 0);
        EXPECT_EQ(a.ordering, k.ordering);
        EXPECT_GE(a.engineAnalyses, 1);
        EXPECT_LE(a.engineAnalyses, k.maxAnalyses);
    }
}

// The engine's nested dissection draws on a random generator of its own;
// single-threaded, it orders a pattern the same way at every analysis of a
// process, not only at the first.
TEST(EngineOrdering, NestedDissectionRepeatsItsOrder) {
    const char* had = std::getenv("SCOTCH_PTHREAD_NUMBER");
    const std::string saved = had != nullptr ? had : "";
    setenv("SCOTCH_PTHREAD_NUMBER", "1", 1);
    const TestMatrix m = grid(60);
    SymEngineControls c;
    c.ordering = symOrderNested;
    c.simplicial = 0;
    std::vector<int32_t> first;
    for (int k = 0; k < 3; ++k) {
        EngineRun run;
        ASSERT_EQ(symEngineAnalyseCoord(run.e, m.n, m.nnz(), m.row.data(), m.col.data(), 1, c, nullptr),
                  SymStatus::ok);
        const int32_t* pos = symEnginePivotPosition(run.e);
        ASSERT_NE(pos, nullptr);
        const std::vector<int32_t> order(pos, pos + m.n);
        if (k == 0) first = order;
        EXPECT_EQ(order, first) << k;
    }
    if (had != nullptr) setenv("SCOTCH_PTHREAD_NUMBER", saved.c_str(), 1);
    else unsetenv("SCOTCH_PTHREAD_NUMBER");
}

// On a grid beyond the column-by-column road the small fronts are merged;
// the factor has the inertia of the unmerged one and solves as accurately.
// The merging takes a second analysis, except where the ordering rule sends
// a grid far beyond the road to METIS: there the merged analysis is the one.
TEST(EngineOrdering, MergedFrontsKeepInertiaAndSolve) {
    struct Case {
        TestMatrix m;
        int32_t ordering;
        int32_t mergedAnalyses;
        int64_t neg;
    };
    const Case cases[] = {
        {gridKkt(150), symOrderMetis, 2, 150},
        {grid(230), symOrderByOperations, 1, 0},  // 52900 rows
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.m.name);
        const std::vector<double> b = rhsFor(k.m.n, 11);
        int64_t nodes[2] = {0, 0};
        for (int32_t merge : {0, 1}) {
            SCOPED_TRACE(merge);
            EngineRun run;
            SymEngineControls c;
            c.ordering = k.ordering;
            c.amalgamate = merge;
            ASSERT_EQ(run.analyseAndFactor(k.m, c), SymStatus::ok);
            const SymEngineInfo& inf = symEngineInfo(run.e);
            EXPECT_FALSE(inf.simplicialFactor);
            EXPECT_EQ(inf.ordering, symOrderMetis);
            EXPECT_EQ(inf.engineAnalyses, merge ? k.mergedAnalyses : 1);
            EXPECT_EQ(inf.numNeg, k.neg);
            nodes[merge] = inf.treeNodes;
            EXPECT_LT(relResidual(k.m, run.solve(k.m, b), b), 1e-10);
        }
        EXPECT_LT(2 * nodes[1], nodes[0]);
    }
}

// Beyond the column road, an analysis of the pattern of an engine on offer
// runs the engine's analyses again with the order found there, merged
// fronts included: the same order, figures, factors and solutions as an
// analysis of its own.
TEST(EngineOrdering, AnOfferedOrderIsRunAgainAsFound) {
    struct Case {
        TestMatrix m;
        int32_t ordering;
    };
    const Case cases[] = {
        {gridKkt(150), symOrderMetis},        // METIS, then the merged analysis
        {grid(200), symOrderByOperations},  // the shape's rule takes METIS
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.m.name);
        SymEngineControls c;
        c.ordering = k.ordering;
        EngineRun offered, fresh, taking;
        ASSERT_EQ(offered.analyse(k.m, c), SymStatus::ok);
        ASSERT_EQ(fresh.analyse(k.m, c), SymStatus::ok);
        {
            const SymEngineAnalysisOffer offer(offered.e);
            ASSERT_EQ(taking.analyse(k.m, c), SymStatus::ok);
        }
        const SymEngineInfo& mine = symEngineInfo(taking.e);
        const SymEngineInfo& own = symEngineInfo(fresh.e);
        EXPECT_EQ(mine.ordering, symOrderMetis);
        EXPECT_EQ(mine.engineAnalyses, own.engineAnalyses);
        EXPECT_EQ(mine.treeNodes, own.treeNodes);
        EXPECT_EQ(mine.estRealFactor, own.estRealFactor);
        EXPECT_TRUE(std::equal(symEnginePivotPosition(taking.e), symEnginePivotPosition(taking.e) + k.m.n,
                               symEnginePivotPosition(fresh.e)));
        ASSERT_EQ(symEngineFactor(taking.e, k.m.val.data(), c, nullptr), SymStatus::ok);
        ASSERT_EQ(symEngineFactor(fresh.e, k.m.val.data(), c, nullptr), SymStatus::ok);
        EXPECT_EQ(mine.numNeg, own.numNeg);
        const std::vector<double> b = rhsFor(k.m.n, 13);
        EXPECT_EQ(taking.solve(k.m, b), fresh.solve(k.m, b));
    }
}

namespace {

// The seven-point Laplacian of a k x k x k grid.
TestMatrix grid3(int k) {
    Builder b(k * k * k);
    for (int v = 0; v < k * k * k; ++v) {
        b.add(v, v, 6.0);
        if (v % k + 1 < k) b.add(v, v + 1, -1.0);
        if ((v / k) % k + 1 < k) b.add(v, v + k, -1.0);
        if (v + k * k < k * k * k) b.add(v, v + k * k, -1.0);
    }
    return b.finish("grid3");
}

}  // namespace

// Without pivoting, a large 2-D grid keeps AMD's order, whose factor is of
// the order of nested dissection's, and spares METIS; with pivoting it
// takes METIS, as a 3-D grid does either way, without a try of AMD. The
// grids of 40000 rows take a second analysis to merge their fronts.
TEST(EngineOrdering, WithoutPivotingANearPlanarOrderSparesMetis) {
    struct Case {
        TestMatrix m;
        double pivotTol;
        int32_t ordering;
        int32_t analyses;
    };
    const Case cases[] = {
        {grid(200), 0.0, symOrderAmd, 2},
        {grid(200), 0.01, symOrderMetis, 2},
        {grid3(30), 0.0, symOrderMetis, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.m.name + " " + std::to_string(k.pivotTol));
        SymEngineControls c;
        c.ordering = symOrderByOperations;
        c.pivotTol = k.pivotTol;
        EngineRun run;
        ASSERT_EQ(run.analyseAndFactor(k.m, c), SymStatus::ok);
        EXPECT_EQ(symEngineInfo(run.e).ordering, k.ordering);
        EXPECT_EQ(symEngineInfo(run.e).engineAnalyses, k.analyses);
        EXPECT_EQ(symEngineInfo(run.e).numNeg, 0);
        const std::vector<double> b = rhsFor(k.m.n, 17);
        EXPECT_LT(relResidual(k.m, run.solve(k.m, b), b), 1e-10);
    }
}
