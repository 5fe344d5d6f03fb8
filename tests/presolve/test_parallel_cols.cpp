// Parallel columns: a column that is a multiple of another (values and
// objective coefficient) leaves the solver space, the kept one stands for
// their sum with the combined bounds, and the maps back split the sum within
// both variables' bounds; with the presolve on and off.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "presolve/presolve_internal.h"
#include "presolve_test_lp.h"

using qxtest::SmallLp;

namespace {

// min xi - xe + 2 x2  s.t.  xi - xe + x2 >= 1,  xi - xe - x2 <= 3,
// xi, xe, x2 >= 0: an import and an export at opposite prices. As
// y = xi - xe (free): min y + 2 x2, optimal at y = 1, x2 = 0 with the
// multiplier -1 of row 0 and -1 of x2's bound.
struct ImportExport : SmallLp {
    ImportExport() : SmallLp({1, -1, 2}, {0, 0, 0}, {1e20, 1e20, 1e20}) {
        rows({1, -1e20}, {1e20, 3}, {0, 0, 0, 1, 1, 1}, {0, 1, 2, 0, 1, 2}, {1, -1, 1, 1, -1, -1});
    }
};

// (The presolve-off road reads the model's linear terms: the driver tests
// take it through the public interface.)
TEST(ParallelColumns, OppositeColumnsBecomeOneFreeVariable) {
    ImportExport lp;
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    const QxPresolveFields& s = lp.qc->pre;
    ASSERT_EQ(s.numVarsSolver, 2);
    ASSERT_EQ(s.numParallelMerged, 1);
    EXPECT_EQ(s.parallelHead[1], 0);
    EXPECT_EQ(s.parallelRatio[1], -1.0);
    EXPECT_EQ(s.varStatus[1], quarix::kParallelColStatus);
    EXPECT_LE(s.xLoBndsSolver[0], -1e20);
    EXPECT_GE(s.xUpBndsSolver[0], 1e20);
    EXPECT_EQ(s.numFreeKept, 1);
    lp.postsolve({1, 0}, {-1, 0, 0, -1});
    EXPECT_DOUBLE_EQ(lp.p.x[0], 1.0);
    EXPECT_DOUBLE_EQ(lp.p.x[1], 0.0);
    EXPECT_LT(lp.kktError(), 1e-12);
}

// A negative sum goes to the export; the start point maps in as xi - xe.
TEST(ParallelColumns, SplitAndCombineFollowTheSign) {
    ImportExport lp;
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    QxPresolveFields& s = lp.qc->pre;
    const std::vector<double> user = {2.0, 5.0, 1.0};
    std::vector<double> solver(2, 0.0);
    quarix::toSolverPoint(lp.qc, user.data(), solver.data());
    EXPECT_DOUBLE_EQ(solver[0], -3.0);
    EXPECT_DOUBLE_EQ(solver[1], 1.0);
    std::vector<double> back(3, 0.0);
    quarix::toUserPoint(lp.qc, solver.data(), back.data());
    EXPECT_DOUBLE_EQ(back[0], 0.0);
    EXPECT_DOUBLE_EQ(back[1], 3.0);
    EXPECT_DOUBLE_EQ(back[2], 1.0);
    // The bound multiplier of the sum reaches both columns, with the ratio.
    s.solverLambda[s.numConsSolver] = -0.5;
    s.xSolver[0] = -3.0;
    quarix::fromSolverSpace(lp.qc, s.record);
    EXPECT_DOUBLE_EQ(lp.p.lambda[2], -0.5);
    EXPECT_DOUBLE_EQ(lp.p.lambda[3], 0.5);
}

// y = x0 + 2 x1 with x0 in [0, 2], x1 in [1, 3] lies in [2, 8]. min y + 3 x2
// s.t. y + x2 >= 7, y - x2 <= 7, x2 in [0, 10]: y = 7, x2 = 0, multipliers
// -1 (row 0) and -2 (x2). The split keeps x1 at 1 until x0 reaches its
// upper bound: x0 = 2, x1 = 2.5.
TEST(ParallelColumns, MultipleWithFiniteBoundsSplitsWithinBoth) {
    SmallLp lp({1, 2, 3}, {0, 1, 0}, {2, 3, 10});
    lp.rows({7, -1e20}, {1e20, 7}, {0, 0, 0, 1, 1, 1}, {0, 1, 2, 0, 1, 2}, {1, 2, 1, 1, 2, -1});
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    const QxPresolveFields& s = lp.qc->pre;
    ASSERT_EQ(s.numVarsSolver, 2);
    EXPECT_EQ(s.parallelRatio[1], 2.0);
    EXPECT_DOUBLE_EQ(s.xLoBndsSolver[0], 2.0);
    EXPECT_DOUBLE_EQ(s.xUpBndsSolver[0], 8.0);
    lp.postsolve({7, 0}, {-1, 0, 0, -2});
    EXPECT_DOUBLE_EQ(lp.p.x[0], 2.0);
    EXPECT_DOUBLE_EQ(lp.p.x[1], 2.5);
    EXPECT_LT(lp.kktError(), 1e-12);
}

// Two kept columns with members on both sides of the other's: x1 = 2 x0 and
// x4 = x0 join x0, x3 = -x2 joins x2. Each kept column adds its own
// members' bounds only: x0 + 2 x1 + x4 in [0, 8], x2 - x3 in [-2, 4].
TEST(ParallelColumns, InterleavedGroupsWidenTheirOwnColumn) {
    SmallLp lp({1, 2, 1, -1, 1}, {0, 0, 0, 1, 0}, {1, 2, 5, 2, 3});
    lp.rows({1, -1e20}, {1e20, 3}, {0, 0, 0, 0, 0, 1, 1}, {0, 1, 2, 3, 4, 2, 3}, {1, 2, 1, -1, 1, 1, -1});
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    const QxPresolveFields& s = lp.qc->pre;
    ASSERT_EQ(s.numVarsSolver, 2);
    ASSERT_EQ(s.numParallelMerged, 3);
    EXPECT_EQ(s.parallelHead[1], 0);
    EXPECT_EQ(s.parallelHead[3], 2);
    EXPECT_EQ(s.parallelHead[4], 0);
    EXPECT_DOUBLE_EQ(s.xLoBndsSolver[0], 0.0);
    EXPECT_DOUBLE_EQ(s.xUpBndsSolver[0], 8.0);
    EXPECT_DOUBLE_EQ(s.xLoBndsSolver[1], -2.0);
    EXPECT_DOUBLE_EQ(s.xUpBndsSolver[1], 4.0);
}

// Columns that only look parallel stay: another objective ratio, another
// pattern, a quadratic term, an integer type, a fixed variable.
TEST(ParallelColumns, ColumnsThatMustStay) {
    struct Case {
        std::string name;
        std::vector<double> c;
        std::vector<double> col1;  // x1's entries in rows 0 and 1
        int variant;               // 1 quadratic, 2 integer, 3 fixed
    };
    const std::vector<Case> cases = {{"objective ratio", {1, -2, 2}, {-1, -1}, 0},
                                     {"value ratio", {1, -1, 2}, {-1, -2}, 0},
                                     {"pattern", {1, -1, 2}, {-1, 0}, 0},
                                     {"quadratic", {1, -1, 2}, {-1, -1}, 1},
                                     {"integer", {1, -1, 2}, {-1, -1}, 2},
                                     {"fixed", {1, -1, 2}, {-1, -1}, 3}};
    for (const Case& k : cases) {
        SmallLp lp(k.c, {0, 0, 0}, {1e20, k.variant == 3 ? 0.0 : 1e20, 1e20});
        std::vector<int32_t> r = {0, 0, 0, 1, 1}, v = {0, 1, 2, 0, 2};
        std::vector<double> a = {1, k.col1[0], 1, 1, -1};
        if (k.col1[1] != 0) {
            r.push_back(1);
            v.push_back(1);
            a.push_back(k.col1[1]);
        }
        lp.rows({1, -1e20}, {1e20, 3}, r, v, a);
        if (k.variant == 1) lp.quadratic({{1, 1, 1.0}});
        if (k.variant == 2) qxtest::put(lp.qc, &lp.p.xTypes, std::vector<int32_t>{0, 1, 0});
        ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1) << k.name;
        EXPECT_EQ(lp.qc->pre.numParallelMerged, 0) << k.name;
        EXPECT_EQ(lp.qc->pre.parallelHead, nullptr) << k.name;
    }
}

}  // namespace
