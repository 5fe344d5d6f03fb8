// Cuts of the MIR generator on single rows whose c-MIR inequality is known.
#include <gtest/gtest.h>

#include <coin/OsiClpSolverInterface.hpp>
#include <coin/OsiCuts.hpp>
#include <coin/OsiRowCut.hpp>

#include <cfloat>
#include <cmath>

#include "lpcuts/lpcuts_mir.h"
#include "lpcuts/lpcuts_mir_steps.h"
#include "lpcuts_test_lp.h"

namespace {

using lpctest::Lp;

constexpr double kTol = 1e-12;

void generate(const Lp& lp, const std::vector<double>& x, OsiCuts& cuts) {
    const quarix::CglMixedIntegerRounding gen(lp.numRows(), lp.numCols(), 0, lp.starts.data(), lp.lengths.data(),
                                              lp.cols.data(), lp.vals.data(), lp.lo.data(), lp.up.data(),
                                              lp.rhs.data(), lp.sense.data(), x.data(), lp.type.data(), 0, cuts);
}

lpctest::Cut asCut(const OsiRowCut& rc) {
    const CoinPackedVector& row = rc.row();
    return {std::vector<int32_t>(row.getIndices(), row.getIndices() + row.getNumElements()),
            std::vector<double>(row.getElements(), row.getElements() + row.getNumElements()), rc.ub(), 'L'};
}

// y integer in [0, 3] (column 0), x continuous in [0, 10] (column 1):
// 2y - x <= 3 at y = 1.5, x = 0 gives the MIR cut y - x <= 1.
Lp classicRow(double yLower = 0.0) {
    Lp lp;
    lp.addCol(yLower, 3, 0);
    lp.addCol(0, 10, -1);
    lp.addRow({{0, 2.0}, {1, -1.0}}, 3.0);
    return lp;
}

TEST(MirCuts, ClassicRowGivesTheMirCut) {
    OsiCuts cuts;
    generate(classicRow(), {1.5, 0.0}, cuts);
    ASSERT_EQ(cuts.sizeRowCuts(), 1);
    const OsiRowCut& rc = cuts.rowCut(0);
    EXPECT_EQ(rc.lb(), -DBL_MAX);
    EXPECT_NEAR(rc.ub(), 1.0, kTol);
    const lpctest::Cut c = asCut(rc);
    EXPECT_EQ(c.cols, (std::vector<int32_t>{0, 1}));
    EXPECT_NEAR(c.vals[0], 1.0, kTol);
    EXPECT_NEAR(c.vals[1], -1.0, kTol);
    EXPECT_NEAR(rc.effectiveness(), 0.5 / std::sqrt(2.0), kTol);  // normalised violation at x
    EXPECT_LE(lpctest::largestExcess(classicRow(), c), 1e-9);
}

TEST(MirCuts, KnapsackColumnWithLowerBoundOneGivesNoCut) {
    OsiCuts cuts;
    generate(classicRow(1.0), {1.5, 0.0}, cuts);
    EXPECT_EQ(cuts.sizeRowCuts(), 0);
}

TEST(MirCuts, FreeContinuousColumnEndsTheTry) {
    // 2y - x + w <= 3 with w free.
    Lp lp;
    lp.addCol(0, 3, 0);
    lp.addCol(0, 10, -1);
    lp.addCol(-DBL_MAX, DBL_MAX, -1);
    lp.addRow({{0, 2.0}, {1, -1.0}, {2, 1.0}}, 3.0);
    OsiCuts cuts;
    generate(lp, {1.5, 0.0, 0.0}, cuts);
    EXPECT_EQ(cuts.sizeRowCuts(), 0);
    // A variable upper bound w <= 4 z (z binary) gives the column a bound.
    const int32_t z = lp.addCol(0, 1, 1);
    lp.addRow({{2, 1.0}, {z, -4.0}}, 0.0);
    OsiCuts bounded;
    generate(lp, {1.5, 0.0, 0.0, 0.0}, bounded);
    EXPECT_GT(bounded.sizeRowCuts(), 0);
    for (int k = 0; k < bounded.sizeRowCuts(); ++k)
        EXPECT_LE(lpctest::largestExcess(lp, asCut(bounded.rowCut(k))), 1e-9);
}

// The bound substitution alone: only a column without any finite bound
// (exactly -DBL_MAX and DBL_MAX, no variable bound) ends the try.
TEST(MirCuts, OnlyDblMaxBoundsCountAsInfinite) {
    struct Case {
        double lo, up, coef;
        bool variableBound;
        bool continues;
    };
    const std::vector<Case> cases = {
        {-DBL_MAX, DBL_MAX, 1.0, false, false}, {-1e20, DBL_MAX, 1.0, false, true},
        {-DBL_MAX, 1e20, 1.0, false, true},     {-1e30, 1e30, -1.0, false, true},
        {-DBL_MAX, DBL_MAX, 1.0, true, true},   {-DBL_MAX, DBL_MAX, 1e-7, false, true},
    };
    for (const Case& c : cases) {
        Lp lp;
        lp.addCol(0, 3, 0);
        lp.addCol(c.lo, c.up, -1);
        lp.addRow({{0, 2.0}, {1, c.coef}}, 3.0);
        if (c.variableBound) {
            lp.addRow({{1, 1.0}, {0, -4.0}}, 0.0);
        }
        const std::vector<double> x = {1.5, 0.0};
        const quarix::LpCutInput in{lp.numRows(), lp.numCols(), lp.starts.data(), lp.lengths.data(),
                                    lp.cols.data(), lp.vals.data(), lp.lo.data(),     lp.up.data(),
                                    lp.rhs.data(),  lp.sense.data(), x.data(),        lp.type.data()};
        const quarix::MirParameters params;
        quarix::MirRowData data;
        quarix::mirPreprocessRows(in, params, data);
        quarix::MirAggregatedRow row;
        row.startRow = 0;
        row.sense = 'L';
        row.columns = {0, 1, lp.numCols()};
        row.coefs = {2.0, c.coef, 1.0};
        row.rhs = 3.0;
        row.slackValue = 0.0;
        quarix::MirScratch scratch(lp.numCols());
        quarix::MirKnapsack knapsack;
        EXPECT_EQ(quarix::mirBoundSubstitution(in, params, data, row, scratch, knapsack), c.continues)
            << c.lo << " " << c.up << " " << c.coef << " " << c.variableBound;
        if (c.continues) {
            EXPECT_EQ(knapsack.columns, std::vector<int32_t>{0});
        }
        for (const int32_t pos : scratch.knapsackPos) EXPECT_EQ(pos, -1);  // scratch left clean
    }
}

// sum_i y_i (binary) - x <= 0.5 scaled by 2: the knapsack has one entry per
// binary column; at 25000 it is separated, at 25001 not.
TEST(MirCuts, KnapsackOfMoreThan25000EntriesGivesNoCut) {
    for (const int32_t n : {25000, 25001}) {
        Lp lp;
        std::vector<std::pair<int32_t, double>> row;
        for (int32_t j = 0; j < n; ++j) row.push_back({lp.addCol(0, 1, 1), 2.0});
        row.push_back({lp.addCol(0, 10, -1), -1.0});
        lp.addRow(row, 1.0);
        std::vector<double> x(static_cast<size_t>(lp.numCols()), 0.0);
        x[0] = 0.5;
        OsiCuts cuts;
        generate(lp, x, cuts);
        EXPECT_EQ(cuts.sizeRowCuts(), n == 25000 ? 1 : 0) << n;
        if (cuts.sizeRowCuts() == 1) {
            // sum y - x <= 0
            const lpctest::Cut c = asCut(cuts.rowCut(0));
            ASSERT_EQ(c.cols.size(), static_cast<size_t>(n) + 1);
            EXPECT_NEAR(c.rhs, 0.0, kTol);
            EXPECT_NEAR(c.vals[0], 1.0, kTol);
            EXPECT_NEAR(c.vals[n], -1.0, kTol);
        }
    }
}

TEST(MirCuts, RowAndItsNegationGiveTwoCuts) {
    // 2 y0 - 3 y1 - x <= -2.5 (y in [0, 3] integer, x in [0, 10]) at (2.5, 2.5, 0).
    Lp lp;
    lp.addCol(0, 3, 0);
    lp.addCol(0, 3, 0);
    lp.addCol(0, 10, -1);
    lp.addRow({{0, 2.0}, {1, -3.0}, {2, -1.0}}, -2.5);
    const std::vector<double> x = {2.5, 2.5, 0.0};
    OsiCuts cuts;
    generate(lp, x, cuts);
    ASSERT_EQ(cuts.sizeRowCuts(), 2);
    const lpctest::Cut a = asCut(cuts.rowCut(0)), b = asCut(cuts.rowCut(1));
    ASSERT_EQ(a.cols.size(), 3u);
    ASSERT_EQ(b.cols.size(), 3u);
    EXPECT_GT(std::fabs(a.vals[1] / a.vals[0] - b.vals[1] / b.vals[0]), 0.1);  // not multiples of each other
    for (const lpctest::Cut& c : {a, b}) {
        EXPECT_GT((c.at(x) - c.rhs) / c.norm(), 1e-4);
        EXPECT_LE(lpctest::largestExcess(lp, c), 1e-9);
    }
}

TEST(MirCuts, DuplicatesAreAppendedAfterEarlierCuts) {
    // The row twice: its cut twice, after the cut the collection held.
    Lp lp = classicRow();
    lp.addRow({{0, 2.0}, {1, -1.0}}, 3.0);
    OsiCuts cuts;
    cuts.insert(lpctest::rowCut({1}, {1.0}, 7.0));
    generate(lp, {1.5, 0.0}, cuts);
    ASSERT_EQ(cuts.sizeRowCuts(), 3);
    EXPECT_EQ(cuts.rowCut(0).ub(), 7.0);
    EXPECT_TRUE(cuts.rowCut(1) == cuts.rowCut(2));

    // One row whose two tries give the same cut: 2 y0 - y1 - x <= 2.5 at (1.5, 0.5, 0).
    Lp one_row;
    one_row.addCol(0, 3, 0);
    one_row.addCol(0, 3, 0);
    one_row.addCol(0, 10, -1);
    one_row.addRow({{0, 2.0}, {1, -1.0}, {2, -1.0}}, 2.5);
    OsiCuts same;
    generate(one_row, {1.5, 0.5, 0.0}, same);
    ASSERT_EQ(same.sizeRowCuts(), 2);
    EXPECT_TRUE(same.rowCut(0) == same.rowCut(1));
}

// An integer column with a fractional upper bound u reaches only floor(u); a
// complemented column u - y with u = 1.5 is no integer, and the c-MIR cut of
// -4 y0 + 5 y1 >= 5 would read y0 - y1 <= -1.5, which cuts off (0, 1).
TEST(MirCuts, FractionalUpperBoundOfAnIntegerColumnKeepsCutsValid) {
    Lp lp;
    lp.addCol(0, 1.5, 0);
    lp.addCol(0, 3, 0);
    lp.addRow({{0, -4.0}, {1, 5.0}}, 5.0, 'G');
    lp.addRow({{1, 2.0}}, 5.0);
    OsiCuts cuts;
    generate(lp, {1.5, 2.5}, cuts);
    for (int k = 0; k < cuts.sizeRowCuts(); ++k)
        EXPECT_LE(lpctest::largestExcess(lp, asCut(cuts.rowCut(k))), 1e-9) << k;
}

TEST(MirCuts, SolverInterfaceRoadAddsNothing) {
    const Lp lp = classicRow();
    const std::vector<double> x = {1.5, 0.0};
    OsiCuts cuts;
    quarix::CglMixedIntegerRounding gen(lp.numRows(), lp.numCols(), 0, lp.starts.data(), lp.lengths.data(),
                                        lp.cols.data(), lp.vals.data(), lp.lo.data(), lp.up.data(), lp.rhs.data(),
                                        lp.sense.data(), x.data(), lp.type.data(), 0, cuts);
    ASSERT_EQ(cuts.sizeRowCuts(), 1);
    OsiClpSolverInterface si;
    gen.generateCuts(si, cuts);
    EXPECT_EQ(cuts.sizeRowCuts(), 1);
    // Running the arrays again appends the cut again.
    gen.generateCutsFromArrays(lp.numRows(), lp.numCols(), 0, lp.starts.data(), lp.lengths.data(), lp.cols.data(),
                               lp.vals.data(), lp.lo.data(), lp.up.data(), lp.rhs.data(), lp.sense.data(), x.data(),
                               lp.type.data(), 0, cuts);
    EXPECT_EQ(cuts.sizeRowCuts(), 2);
    CglCutGenerator* copy = gen.clone();
    EXPECT_EQ(static_cast<quarix::CglMixedIntegerRounding*>(copy)->rowData().mixedRows,
              std::vector<int32_t>{0});
    delete copy;
    EXPECT_EQ(gen.generateCpp(nullptr), "");
    EXPECT_FALSE(gen.rowData().doneInitPre);
}

}  // namespace
