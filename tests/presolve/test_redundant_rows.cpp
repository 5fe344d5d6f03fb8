// Duplicate and dependent linear equality rows through the driver: which
// rows go, that constants and right-hand sides take part in the comparison,
// that contradictory multiples make the problem infeasible, and that the
// postsolve of an LP with a duplicate row satisfies its optimality
// conditions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "presolve/presolve.h"
#include "presolve_test_lp.h"

using qxtest::SmallLp;

namespace {

// Variables in [-10, 10] with objective 0 except where given; rows are
// equalities with the given coefficients, right-hand sides and constants.
struct Rows {
    std::vector<std::vector<double>> a;
    std::vector<double> rhs, constants;
};

SmallLp* build(const Rows& r, std::vector<double> c = {}) {
    const int n = static_cast<int>(r.a[0].size());
    if (c.empty()) c.assign(n, 0.0);
    auto* lp = new SmallLp(c, std::vector<double>(n, -10.0), std::vector<double>(n, 10.0));
    std::vector<int32_t> rows, cols;
    std::vector<double> vals;
    for (size_t i = 0; i < r.a.size(); ++i)
        for (int j = 0; j < n; ++j)
            if (r.a[i][j] != 0.0) {
                rows.push_back(static_cast<int32_t>(i));
                cols.push_back(j);
                vals.push_back(r.a[i][j]);
            }
    lp->rows(r.rhs, r.rhs, rows, cols, vals);
    if (!r.constants.empty()) qxtest::put(lp->qc, &lp->qc->api.cConstants, r.constants);
    lp->qc->opt.presolveop_tighten = 0;
    return lp;
}

TEST(DuplicateRows, WhichRowsGo) {
    const struct {
        const char* what;
        Rows rows;
        int redundant, level;
        std::vector<int32_t> removed;
    } cases[] = {
        {"x + 2y = 3, 2x + 4y = 6", {{{1, 2}, {2, 4}}, {3, 6}, {}}, 1, 2, {1, 0}},
        {"x + y = 1, x + y + z = 1", {{{1, 1, 0}, {1, 1, 1}}, {1, 1}, {}}, 1, 2, {0, 0}},
        {"x + 2y + 1 = 3, 2x + 4y = 4: equal once the constant is taken out",
         {{{1, 2}, {2, 4}}, {3, 4}, {1, 0}}, 1, 2, {1, 0}},
        {"x + 2y = 3, 3x + 6y = 9, 2x + 4y = 6: the last stays", {{{1, 2}, {3, 6}, {2, 4}}, {3, 9, 6}, {}}, 1, 2,
         {1, 1, 0}},
        {"x + 2z = 2, x + y = 1, 2x + 4z = 4, y + z = 3: a row of the same least column between the multiples",
         {{{1, 0, 2}, {1, 1, 0}, {2, 0, 4}, {0, 1, 1}}, {2, 1, 4, 3}, {}}, 1, 2, {1, 0, 0, 0}},
        {"off", {{{1, 2}, {2, 4}}, {3, 6}, {}}, 0, 2, {0, 0}},
        {"level 1", {{{1, 2}, {2, 4}}, {3, 6}, {}}, 1, 1, {0, 0}},
    };
    for (const auto& t : cases) {
        std::unique_ptr<SmallLp> lp(build(t.rows));
        lp->qc->opt.presolveop_redundant = t.redundant;
        lp->qc->opt.presolve_level = t.level;
        ASSERT_EQ(quarix::presolveAnalyze(lp->qc), 1) << t.what;
        for (size_t i = 0; i < t.removed.size(); ++i)
            EXPECT_EQ(lp->qc->pre.conRemoved[i], t.removed[i]) << t.what << " row " << i;
    }
}

// Same coefficients, right-hand sides (less the constants) out of
// proportion: no point satisfies both rows.
TEST(DuplicateRows, ContradictoryMultiplesAreInfeasible) {
    const struct {
        const char* what;
        Rows rows;
        std::string message;
    } cases[] = {
        {"x + 2y = 3, 2x + 4y = 7", {{{1, 2}, {2, 4}}, {3, 7}, {}},
         "ERROR: Infeasible constraint deduced from presolve.\n"
         "       Deduced constraint value: c[0] =     3.50000000000000e+00\n"
         "       violates the constraint upper bound =     3.00000000000000e+00\n"},
        {"x + 2y = 3, 2x + 4y + 2 = 6", {{{1, 2}, {2, 4}}, {3, 6}, {0, 2}},
         "ERROR: Infeasible constraint deduced from presolve.\n"
         "       Deduced constraint value: c[0] =     2.00000000000000e+00\n"
         "       violates the constraint lower bound =     3.00000000000000e+00\n"},
    };
    for (const auto& t : cases) {
        std::unique_ptr<SmallLp> lp(build(t.rows));
        EXPECT_EQ(quarix::presolveAnalyze(lp->qc), -204) << t.what;
        EXPECT_EQ(lp->a.take(), t.message) << t.what;
        int comp = 0, index = -1, code = 0;
        double viol = 0.0;
        QX_get_presolve_error(lp->qc, &comp, &index, &code, &viol);
        EXPECT_EQ(comp, 3);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(code, -204);
        EXPECT_DOUBLE_EQ(viol, 0.5 * (1 + (t.rows.constants.empty() ? 0 : 1)));
    }
}

TEST(DependentRows, RankOfTheRowsWithTheirRightHandSides) {
    const struct {
        const char* what;
        double third;
        int redundant;
        int removed;
    } cases[] = {
        {"x + 2y + z = 3 is the sum of the others", 3, 2, 1},
        {"x + 2y + z = 4: [A b] has full row rank", 4, 2, 0},
        {"duplicates only", 3, 1, 0},
    };
    for (const auto& t : cases) {
        std::unique_ptr<SmallLp> lp(build({{{1, 1, 0}, {0, 1, 1}, {1, 2, 1}}, {1, 2, t.third}, {}}));
        lp->qc->opt.presolveop_redundant = t.redundant;
        ASSERT_EQ(quarix::presolveAnalyze(lp->qc), 1) << t.what;
        int removed = 0;
        for (int i = 0; i < 3; ++i) removed += lp->qc->pre.conRemoved[i];
        EXPECT_EQ(removed, t.removed) << t.what;
        EXPECT_EQ(lp->qc->pre.numConsSolver, 3 - t.removed) << t.what;
    }
}

// With the constant of the third row, x + 2y + z + 1 = 4 is the sum of the
// others; the rank test sees the right-hand side 3.
TEST(DependentRows, ConstantsTakePart) {
    std::unique_ptr<SmallLp> lp(build({{{1, 1, 0}, {0, 1, 1}, {1, 2, 1}}, {1, 2, 4}, {0, 0, 1}}));
    lp->qc->opt.presolveop_redundant = 2;
    ASSERT_EQ(quarix::presolveAnalyze(lp->qc), 1);
    EXPECT_EQ(lp->qc->pre.numConsSolver, 2);
    // A linear solver above 5 skips the test.
    std::unique_ptr<SmallLp> other(build({{{1, 1, 0}, {0, 1, 1}, {1, 2, 1}}, {1, 2, 3}, {}}));
    other->qc->opt.presolveop_redundant = 2;
    other->qc->inUse.linsolver = 6;
    ASSERT_EQ(quarix::presolveAnalyze(other->qc), 1);
    EXPECT_EQ(other->qc->pre.numConsSolver, 3);
}

// min x + y  s.t.  x + 2y = 3, 2x + 4y = 6, x, y in [-10, 10]: row 0 goes;
// the reduced optimum is x = -10, y = 6.5 with row 1's multiplier -0.25 and
// x's lower-bound multiplier -0.5; the original conditions hold with 0 for
// row 0.
TEST(DuplicateRows, PostsolveOfAnLpWithADuplicate) {
    std::unique_ptr<SmallLp> lp(build({{{1, 2}, {2, 4}}, {3, 6}, {}}, {1, 1}));
    ASSERT_EQ(quarix::presolveAnalyze(lp->qc), 1);
    ASSERT_EQ(lp->qc->pre.numConsSolver, 1);
    ASSERT_EQ(lp->qc->pre.numVarsSolver, 2);
    lp->postsolve({-10, 6.5}, {-0.25, -0.5, 0});
    EXPECT_EQ(lp->p.lambda[0], 0.0);
    EXPECT_LT(lp->kktError(), 1e-12);
}

}  // namespace
