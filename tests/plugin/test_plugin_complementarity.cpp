// Complementarity rows become slack pairs; a complementarity model's results
// come back in NORV's complementarity view with its measure as item 5.
#include <cmath>

#include "plugin_model_fixture.h"

namespace qxmtest {
namespace {

class ComplementarityTest : public ModelTest {
protected:
    // Row j: x_j =N= j/2, matched with variable j, whose bounds are given.
    void matchedRows(const std::vector<std::pair<double, double>>& bounds, int modelType = 6) {
        const int n = static_cast<int>(bounds.size());
        standin::resizeVariables(n);
        mo().type = modelType;
        mo().rows.assign(static_cast<size_t>(n), standin::Row());
        for (int j = 0; j < n; ++j) {
            mo().vars[j].lo = bounds[j].first;
            mo().vars[j].up = bounds[j].second;
            mo().rows[j].type = 3;
            mo().rows[j].rhs = 0.5 * j;
            mo().rows[j].match = j;
            mo().rows[j].entries = {lin(j, 1.0)};
        }
    }
    int count(int (*query)(QX_context*, int*)) {
        int value = -1;
        EXPECT_EQ(query(link()->qc, &value), 0);
        return value;
    }
};

TEST_F(ComplementarityTest, SlacksRowsAndPairsByBoundShape) {
    struct Case {
        double lo, up;
        int slacks, rows, pairs;
    };
    const Case cases[] = {
        {0.0, kInf, 2, 1, 1},    // lower bound only
        {-1.0, 2.0, 4, 2, 2},    // a box: two pairs
        {-kInf, 3.0, 2, 1, 1},   // upper bound only
        {-kInf, kInf, 0, 0, 0},  // free: the row stays an equality
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << " <= x <= " << c.up);
        matchedRows({{c.lo, c.up}});
        ASSERT_EQ(ready(), 0);
        EXPECT_EQ(count(QX_get_number_vars), 1 + c.slacks);
        EXPECT_EQ(count(QX_get_number_cons), 1 + c.rows);
        EXPECT_EQ(count(QX_get_number_compcons), c.pairs);
        double lo = 0, up = 0;
        QX_get_con_lobnd(link()->qc, 0, &lo);
        QX_get_con_upbnd(link()->qc, 0, &up);
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(up, 0.0);
        for (int s = 0; s < c.slacks; ++s) {
            double slackLo = -1;
            QX_get_var_lobnd(link()->qc, 1 + s, &slackLo);
            EXPECT_EQ(slackLo, 0.0);
        }
        // The slack rows hold x_j at its finite bounds.
        std::vector<double> finite;
        if (c.lo > -kInf) finite.push_back(c.lo);
        if (c.up < kInf) finite.push_back(c.up);
        for (size_t r = 0; r < static_cast<size_t>(c.rows); ++r) {
            double rowLo = 0, rowUp = 0;
            QX_get_con_lobnd(link()->qc, 1 + static_cast<int>(r), &rowLo);
            QX_get_con_upbnd(link()->qc, 1 + static_cast<int>(r), &rowUp);
            EXPECT_EQ(rowLo, finite[r]);
            EXPECT_EQ(rowUp, finite[r]);
        }
    }
}

TEST_F(ComplementarityTest, RefusedMatchesAndBounds) {
    struct Case {
        double lo, up;
        int match;
        const char* line;
    };
    const Case cases[] = {
        {1.0, 1.0, 0,
         "*** DATA ERROR: complementarity constraints with fixed variable should already have been removed"},
        {kInf, kInf, 0,
         "*** DATA ERROR: invalid lower or upper variable bound: 1.79769e+308 <= x[0] <= 1.79769e+308"},
        {-kInf, -kInf, 0,
         "*** DATA ERROR: invalid lower or upper variable bound: -1.79769e+308 <= x[0] <= -1.79769e+308"},
        {0.0, -kInf, 0,
         "*** DATA ERROR: invalid lower or upper variable bound: 0 <= x[0] <= -1.79769e+308"},
        {0.0, 1.0, -2, "*** DATA ERROR: equation match info invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        matchedRows({{c.lo, c.up}});
        mo().rows[0].match = c.match;
        mo().rows[0].type = 0;
        host().env.events.clear();
        EXPECT_EQ(ready(), 1);
        EXPECT_TRUE(has("statnoc", c.line));
        EXPECT_EQ(mo().modelStat, 13);
        EXPECT_EQ(mo().solveStat, 13);
    }
}

TEST_F(ComplementarityTest, AllRowsUnmatchedGiveAnEmptyPairList) {
    matchedRows({{0.0, kInf}, {0.0, 1.0}}, 7);
    for (auto& row : mo().rows) {
        row.match = -1;
        row.type = 0;
    }
    ASSERT_EQ(ready(), 0);
    EXPECT_EQ(count(QX_get_number_compcons), 0);
    EXPECT_EQ(count(QX_get_number_vars), 2);
}

TEST_F(ComplementarityTest, UnmatchedFreeRowIsRefused) {
    matchedRows({{0.0, kInf}});
    mo().rows[0].match = -1;
    EXPECT_EQ(ready(), 1);
    EXPECT_TRUE(has("statnoc",
                    "*** CAPABILITY ERROR: Equation type =N= only supported for complementarity constraints"));
}

// 2x1 + x2 =N= 1 with x1 >= 0, x1 + 2x2 =N= 1 with x2 >= 0: x = (1/3, 1/3).
// Both rows hold with r = 1, so a measure taken from the row levels instead
// of the residuals would be 1/3.
TEST_F(ComplementarityTest, LinearComplementarityProblemSolvesWithItsMeasure) {
    standin::resizeVariables(2);
    mo().type = 5;
    mo().vars[0].level = mo().vars[1].level = 1.0;
    standin::Row first;
    first.type = 3;
    first.rhs = 1;
    first.match = 0;
    first.entries = {lin(0, 2), lin(1, 1)};
    standin::Row second = first;
    second.match = 1;
    second.entries = {lin(0, 1), lin(1, 2)};
    mo().rows = {first, second};
    optionFile("feastolabs 1e-6\nopttolabs 1e-6\n");
    ASSERT_EQ(readyAndSolve(), 0);
    EXPECT_EQ(mo().modelStat, 1);
    EXPECT_EQ(mo().solveStat, 1);
    EXPECT_NEAR(mo().vars[0].level, 1.0 / 3.0, 1e-6);
    EXPECT_NEAR(mo().vars[1].level, 1.0 / 3.0, 1e-6);
    EXPECT_LT(mo().headTail.at(5), 1e-6);
    for (int i = 0; i < 2; ++i) {
        // The view: a row's marginal is its variable's level, the variable's
        // marginal its row's residual, and no condition is raised.
        EXPECT_NEAR(mo().rows[i].marginal, 1.0 / 3.0, 1e-6);
        EXPECT_NEAR(mo().vars[i].marginal, 0.0, 1e-6);
        EXPECT_EQ(mo().rows[i].condition, 0);
        EXPECT_EQ(mo().rows[i].basis, 2);
    }
}

// A nonlinear complementarity row: x0^2 - 4 =N= 0 matched with x0 >= 0
// (so x0 = 2), and x1 - 1 =N= 0 matched with x1 in [0, 0.5] (at its upper
// bound). The solver's local optimum is reported as optimal.
TEST_F(ComplementarityTest, NonlinearProblemEndsOptimalWithItsMeasure) {
    standin::resizeVariables(2);
    mo().type = 5;
    mo().vars[0].level = 1.0;
    mo().vars[1].up = 0.5;
    standin::Row square;
    square.type = 3;
    square.rhs = 4;
    square.match = 0;
    square.order = 3;
    square.entries = {nonlin(0)};
    square.nl.value = [](const double* x, double* f) {
        *f = x[0] * x[0];
        return 0;
    };
    square.nl.gradient = [](const double* x, double* g) {
        g[0] = 2 * x[0];
        return 0;
    };
    standin::Row shifted;
    shifted.type = 3;
    shifted.rhs = 1;
    shifted.match = 1;
    shifted.entries = {lin(1, 1)};
    mo().rows = {square, shifted};
    mo().hessian.rows = {0};
    mo().hessian.cols = {0};
    mo().hessian.value = [](const double*, const double* lambda, double, double conW, double* v) {
        v[0] = -conW * lambda[0] * 2;
        return 0;
    };
    mo().hessian.product = [](const double*, const double* lambda, const double* vec, double,
                              double conW, double* hv) {
        hv[0] = -conW * lambda[0] * 2 * vec[0];
        hv[1] = 0;
        return 0;
    };
    optionFile("feastolabs 1e-6\nopttolabs 1e-6\n");
    ASSERT_EQ(readyAndSolve(), 0);
    EXPECT_EQ(mo().modelStat, 1);
    EXPECT_NEAR(mo().vars[0].level, 2.0, 1e-6);
    EXPECT_NEAR(mo().vars[1].level, 0.5, 1e-6);
    EXPECT_LT(mo().headTail.at(5), 1e-6);
    // At its upper bound x1's row may fall short of its right-hand side.
    EXPECT_EQ(mo().rows[1].condition, 0);
    EXPECT_NEAR(mo().vars[1].marginal, -0.5, 1e-6);
}

// The measure and condition codes on NORV's values: a row far from its
// right-hand side with its variable inside its bounds is infeasible.
TEST_F(ComplementarityTest, ViewMarksAViolatedRow) {
    standin::resizeVariables(1);
    mo().type = 5;
    standin::Row row;
    row.type = 3;
    row.rhs = 1;
    row.match = 0;
    row.entries = {lin(0, 1)};
    mo().rows = {row};
    mo().vars[0].up = 10;
    qxm::QxmTestSeams seams{nullptr, [](QX_context*) { return -400; }, nullptr};
    qxm::qxmTestSeams = &seams;
    optionFile("feastolabs 1e-6\nopttolabs 1e-6\n");
    ASSERT_EQ(ready(), 0);
    const int rc = qxmCallSolver(handle_);
    qxm::qxmTestSeams = nullptr;
    ASSERT_EQ(rc, 0);
    // The unsolved point is the start x = 0 at its lower bound, c = 0 < r.
    EXPECT_EQ(mo().rows[0].condition, 2);
    EXPECT_NEAR(mo().vars[0].marginal, -1.0, 1e-12);
    // F = c - r = -1 below a row that must not fall short: its term is 1.
    EXPECT_NEAR(mo().headTail.at(5), 1.0, 1e-12);
}

}  // namespace
}  // namespace qxmtest
