// The engine's orderings: METIS's nested dissection (given to the engine as
// its order) and the choice by operations between it and AMD solve and
// count pivots as the dense reference does, and the choice takes METIS on
// a large grid and AMD on a chain.
#include <gtest/gtest.h>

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

int32_t orderingUsed(const TestMatrix& m, int32_t ordering) {
    EngineRun run;
    SymEngineControls c;
    c.ordering = ordering;
    EXPECT_EQ(symEngineAnalyseCoord(run.e, m.n, m.nnz(), m.row.data(), m.col.data(), 1, c, nullptr), SymStatus::ok);
    return symEngineInfo(run.e).ordering;
}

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
