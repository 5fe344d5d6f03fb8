// Row types, variable bounds and start-row lists of the MIR generator.
#include <gtest/gtest.h>

#include <cfloat>

#include "lpcuts/lpcuts_mir.h"
#include "lpcuts_test_lp.h"

namespace {

using lpctest::Lp;
using quarix::MirRowData;

// Column 0 continuous, 1 integer, 2 binary, 3 continuous.
Lp fourColumns() {
    Lp lp;
    // The third argument is the type code: -1 for a continuous column, 0 for a general integer and
    // 1 for a binary. The tests below refer to these columns by index, so reordering them changes
    // what every row means.
    lp.addCol(0, 10, -1);
    lp.addCol(0, 4, 0);
    lp.addCol(0, 1, 1);
    lp.addCol(0, 10, -1);
    return lp;
}

// Builds the generator on the LP's own arrays and hands back its row data by value, so the result
// outlives both the generator and the local point. The point is all zeros because the tests look
// only at row data; anything placed in cuts is dropped.
MirRowData preprocess(const Lp& lp) {
    const std::vector<double> x(static_cast<size_t>(lp.numCols()), 0.0);
    OsiCuts cuts;
    const quarix::CglMixedIntegerRounding gen(lp.numRows(), lp.numCols(), 0, lp.starts.data(), lp.lengths.data(),
                                              lp.cols.data(), lp.vals.data(), lp.lo.data(), lp.up.data(),
                                              lp.rhs.data(), lp.sense.data(), x.data(), lp.type.data(), 0, cuts);
    return gen.rowData();
}

// One row of the table. Its position in the table is also its row index in the LP, and the name
// only labels a failure.
struct RowTypeCase {
    const char* name;
    std::vector<std::pair<int32_t, double>> entries;
    double rhs;
    char sense;
    quarix::MirRowType type;
};

TEST(MirRows, TypeOfEachRowFollowsTheTable) {
    using namespace quarix;
    // The near-zero cases pin the tolerances. Coefficients of 1e-6 count as absent, so a row with
    // nothing larger is typed continuous. A right-hand side of 1e-7 still passes as zero and gives
    // a variable bound, while 1e-5 makes the same row mixed. Sign and sense work together: -x + 5y
    // >= 0 is x <= 5y, an upper bound, just like x - 5y <= 0.
    const std::vector<RowTypeCase> cases = {
        {"empty", {}, 1.0, 'L', MIR_ROW_UNDEFINED},
        {"sense N", {{0, 1.0}, {1, 1.0}}, 1.0, 'N', MIR_ROW_OTHER},
        {"rhs DBL_MAX", {{0, 1.0}, {1, 1.0}}, DBL_MAX, 'L', MIR_ROW_OTHER},
        {"rhs -DBL_MAX", {{0, 1.0}, {1, 1.0}}, -DBL_MAX, 'G', MIR_ROW_OTHER},
        {"continuous only", {{0, 1.0}, {3, 2.0}}, 4.0, 'L', MIR_ROW_CONT},
        {"continuous equality", {{0, 1.0}, {3, 2.0}}, 4.0, 'E', MIR_ROW_CONT},
        {"all coefficients tiny", {{1, 1e-6}, {2, -1e-6}}, 4.0, 'E', MIR_ROW_CONT},
        {"integer <=", {{1, 1.0}, {2, 3.0}}, 4.0, 'L', MIR_ROW_INT},
        {"integer >=", {{1, 1.0}, {2, 3.0}}, 4.0, 'G', MIR_ROW_INT},
        {"integer equality", {{1, 1.0}, {2, 3.0}}, 4.0, 'E', MIR_ROW_OTHER},
        {"tiny continuous entry", {{1, 1.0}, {0, 1e-7}}, 4.0, 'L', MIR_ROW_INT},
        {"x - 5y <= 0", {{0, 1.0}, {1, -5.0}}, 0.0, 'L', MIR_ROW_VARUB},
        {"x - 5y <= 1e-7", {{0, 1.0}, {1, -5.0}}, 1e-7, 'L', MIR_ROW_VARUB},
        {"x - 5y <= 1e-5", {{0, 1.0}, {1, -5.0}}, 1e-5, 'L', MIR_ROW_MIX},
        {"-x + 5y >= 0", {{0, -1.0}, {1, 5.0}}, 0.0, 'G', MIR_ROW_VARUB},
        {"-x + 2y <= 0", {{0, -1.0}, {1, 2.0}}, 0.0, 'L', MIR_ROW_VARLB},
        {"x - 2y >= 0", {{0, 1.0}, {2, -2.0}}, 0.0, 'G', MIR_ROW_VARLB},
        {"x - 5y = 0", {{0, 1.0}, {1, -5.0}}, 0.0, 'E', MIR_ROW_VAREQ},
        {"two columns, other sense", {{0, 1.0}, {1, -5.0}}, 0.0, 'R', MIR_ROW_UNDEFINED},
        {"mixed", {{0, 1.0}, {1, -5.0}, {2, 1.0}}, 0.0, 'L', MIR_ROW_MIX},
        {"mixed equality", {{0, 1.0}, {3, 1.0}, {1, -5.0}}, 0.0, 'E', MIR_ROW_MIX},
    };
    Lp lp = fourColumns();
    for (const RowTypeCase& c : cases) lp.addRow(c.entries, c.rhs, c.sense);
    const MirRowData d = preprocess(lp);
    // Stops here on a size mismatch, since the loop below indexes both vectors.
    ASSERT_EQ(d.rowTypes.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(d.rowTypes[i], cases[i].type) << cases[i].name;
    // Lists in row order; every row is in the row list.
    std::vector<int32_t> mixed, continuous, integer;
    // The expected lists are derived from the table, so a new case needs no change here.
    // Variable-bound, other and undefined rows belong to none of the three.
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].type == MIR_ROW_MIX) mixed.push_back(static_cast<int32_t>(i));
        if (cases[i].type == MIR_ROW_CONT) continuous.push_back(static_cast<int32_t>(i));
        if (cases[i].type == MIR_ROW_INT) integer.push_back(static_cast<int32_t>(i));
    }
    EXPECT_EQ(d.mixedRows, mixed);
    EXPECT_EQ(d.continuousRows, continuous);
    EXPECT_EQ(d.integerRows, integer);
    ASSERT_EQ(d.rowList.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(d.rowList[i], static_cast<int32_t>(i));
    // Senses and right-hand sides come back as given: a 'G' row is not negated and an equality is
    // not split.
    EXPECT_EQ(d.sense, lp.sense);
    EXPECT_EQ(d.rhs, lp.rhs);
}

TEST(MirRows, VariableBoundsFromTwoColumnRows) {
    Lp lp = fourColumns();
    lp.addRow({{0, 1.0}, {1, -5.0}}, 0.0, 'L');   // x0 <= 5 y1
    lp.addRow({{3, -1.0}, {2, 2.0}}, 0.0, 'L');   // x3 >= 2 y2
    const MirRowData d = preprocess(lp);
    // The factor is minus the integer coefficient over the continuous one: 5 / 1 = 5 for x0. For
    // x3 it is -2 / -1 = 2, and the negative divisor turns the <= row into a lower bound.
    EXPECT_EQ(d.vubs[0].column, 1);
    EXPECT_DOUBLE_EQ(d.vubs[0].factor, 5.0);
    // Column -1 marks a missing bound, and its factor is -1 as well.
    EXPECT_EQ(d.vlbs[0].column, -1);
    EXPECT_DOUBLE_EQ(d.vlbs[0].factor, -1.0);
    EXPECT_EQ(d.vlbs[3].column, 2);
    EXPECT_DOUBLE_EQ(d.vlbs[3].factor, 2.0);
    EXPECT_EQ(d.vubs[3].column, -1);
    // Integer columns never get a bound.
    EXPECT_EQ(d.vubs[1].column, -1);
    EXPECT_EQ(d.vlbs[2].column, -1);

    Lp eq = fourColumns();
    eq.addRow({{0, 1.0}, {1, -5.0}}, 0.0, 'E');  // x0 = 5 y1: both bounds
    const MirRowData e = preprocess(eq);
    EXPECT_EQ(e.vubs[0].column, 1);
    EXPECT_EQ(e.vlbs[0].column, 1);
    EXPECT_DOUBLE_EQ(e.vlbs[0].factor, 5.0);
}

TEST(MirRows, LaterVariableBoundRowWins) {
    Lp lp = fourColumns();
    lp.addRow({{0, 1.0}, {1, -5.0}}, 0.0, 'L');   // x0 <= 5 y1
    lp.addRow({{0, 2.0}, {2, -3.0}}, 0.0, 'L');   // x0 <= 1.5 y2
    const MirRowData d = preprocess(lp);
    // A column holds one upper bound, so index and factor must both come from the second row: 3 /
    // 2 = 1.5.
    EXPECT_EQ(d.vubs[0].column, 2);
    EXPECT_DOUBLE_EQ(d.vubs[0].factor, 1.5);
}

TEST(MirRows, ContinuousRowsWithAVariableBoundColumn) {
    Lp lp = fourColumns();
    lp.addRow({{0, 1.0}, {1, -5.0}}, 0.0, 'L');  // row 0: x0 <= 5 y1
    lp.addRow({{3, 1.0}}, 4.0, 'L');             // row 1: continuous, no bound
    lp.addRow({{3, 1.0}, {0, 1e-9}}, 4.0, 'L');  // row 2: a tiny entry of x0 still counts
    lp.addRow({{0, 1.0}, {3, 1.0}}, 4.0, 'E');   // row 3
    const MirRowData d = preprocess(lp);
    // Row 0 is itself a variable-bound row and so is in neither list. Row 1 holds only x3, which
    // has no variable bound, so it is missing from the second list.
    EXPECT_EQ(d.continuousRows, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(d.continuousVbRows, (std::vector<int32_t>{2, 3}));
}

TEST(MirRows, NoRowsNoCut) {
    const Lp lp = fourColumns();
    const MirRowData d = preprocess(lp);
    EXPECT_TRUE(d.rowTypes.empty());
    // The bound arrays are sized by columns, not rows, so they exist even for an LP without rows.
    EXPECT_EQ(d.vubs.size(), 4u);
    // The point is fractional in both integer columns, so the empty result comes from the lack of
    // rows and not from an integral point.
    const lpctest::CutResult r = lpctest::runMir(lp, {0.5, 0.5, 0.5, 0.5});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.numCuts, 0);
}

}  // namespace
