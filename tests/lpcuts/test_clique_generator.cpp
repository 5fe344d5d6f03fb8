// The clique generator as a whole: its array call, the statements that
// rebuild its settings, the report of the tree options, and its cuts at LP
// optima.
#include <gtest/gtest.h>

#include <cstdio>

#include "lpcuts/lpcuts_clique.h"
#include "lpcuts_test_graph.h"

namespace {

using lpctest::cutColumns;
using lpctest::Lp;
using Columns = std::vector<std::vector<int32_t>>;

// Goes to the generator object itself, not through the flat entry, so a test can reuse one
// generator and one cut collection over several calls and choose the tree info.
void generate(quarix::CglClique& gen, const Lp& lp, const std::vector<double>& x, OsiCuts& cuts,
              const CglTreeInfo& info = CglTreeInfo()) {
    gen.generateCutsFromArrays(lp.numRows(), lp.numCols(), 0, lp.starts.data(), lp.lengths.data(), 0x1p-52,
                               lp.cols.data(), lp.vals.data(), lp.lo.data(), lp.up.data(), lp.rhs.data(),
                               lp.sense.data(), x.data(), lp.type.data(), 0, cuts, info);
}

// A triangle 0-1-2 from three two-column rows and a pair 3-4 whose row holds
// a continuous column too.
Lp triangleAndPair() {
    Lp lp;
    for (int j = 0; j < 5; ++j) lp.addCol(0, 1, 1);
    lp.addCol(0, 4, -1);
    lp.addRow({{0, 1}, {1, 1}}, 1);
    lp.addRow({{1, 1}, {2, 1}}, 1);
    lp.addRow({{0, 1}, {2, 1}}, 1);
    // The continuous column has a positive factor and lower bound 0, so the row still implies x3 +
    // x4 <= 1.
    lp.addRow({{3, 1}, {4, 1}, {5, 3}}, 1);
    lp.addRow({{3, 1}}, 1);  // node 4 is this row's candidate
    return lp;
}

TEST(CliqueGenerator, TriangleOnceThenPairInRowOrder) {
    quarix::CglClique gen(false, false, 0.001);
    OsiCuts cuts;
    generate(gen, triangleAndPair(), {0.5, 0.5, 0.5, 0.6, 0.6, 0.0}, cuts);
    // Each two-column row holds with equality at 0.5 + 0.5, and only the three together break the
    // clique bound, 1.5 against 1. The pair is violated by its own row, 0.6 + 0.6 = 1.2. The
    // triangle can be reached from more than one node but must appear once.
    EXPECT_EQ(cutColumns(cuts), (Columns{{0, 1, 2}, {3, 4}}));
    // A second call leaves the earlier cuts in front and adds no copy.
    generate(gen, triangleAndPair(), {0.5, 0.5, 0.5, 0.6, 0.6, 0.0}, cuts);
    EXPECT_EQ(cutColumns(cuts), (Columns{{0, 1, 2}, {3, 4}}));
}

TEST(CliqueGenerator, NoFractionalBinaryLeavesTheCollectionUnchanged) {
    quarix::CglClique gen(false, false, 0.001);
    OsiCuts cuts;
    generate(gen, triangleAndPair(), {0.5, 0.5, 0.5, 0.6, 0.6, 0.0}, cuts);
    // The only fractional value, 0.5, belongs to the continuous column 5, so the graph has no
    // nodes and the two cuts are those of the first call.
    generate(gen, triangleAndPair(), {1.0, 0.0, 0.0, 1.0, 0.0, 0.5}, cuts);
    EXPECT_EQ(cuts.sizeRowCuts(), 2);
    // Integer columns not marked binary are no nodes.
    Lp general = triangleAndPair();
    // The bounds stay 0 and 1, which shows that the type decides and not the range.
    for (int j = 0; j < 5; ++j) general.type[j] = 0;
    OsiCuts none;
    generate(gen, general, {0.5, 0.5, 0.5, 0.6, 0.6, 0.0}, none);
    EXPECT_EQ(none.sizeRowCuts(), 0);
}

TEST(CliqueGenerator, SetPackingModeTakesEveryRowAndColumn) {
    // Right-hand side 2 and continuous columns: only set-packing mode sees
    // the triangle.
    Lp lp;
    for (int j = 0; j < 3; ++j) lp.addCol(0, 1, -1);
    // The point sums to 1.5 and satisfies this row. The cut with right-hand side 1 comes only from
    // the mode flag, by which the caller vouches that the rows are set packing; it does not follow
    // from the row as written.
    lp.addRow({{0, 1}, {1, 1}, {2, 1}}, 2);
    const std::vector<double> x = {0.5, 0.5, 0.5};
    quarix::CglClique plain(false, false, 0.001), packing(true, false, 0.001);
    OsiCuts a, b;
    generate(plain, lp, x, a);
    generate(packing, lp, x, b);
    EXPECT_EQ(a.sizeRowCuts(), 0);
    EXPECT_EQ(cutColumns(b), (Columns{{0, 1, 2}}));
}

TEST(CliqueGenerator, InATreeJustOriginalRowsIgnoresLaterRows) {
    // Row 1 alone makes the triangle.
    Lp lp;
    for (int j = 0; j < 3; ++j) lp.addCol(0, 1, 1);
    // This row joins columns 0 and 1 only, and 0.5 + 0.5 = 1 violates nothing, so reading it alone
    // yields no cut.
    lp.addRow({{0, 1}, {1, 1}}, 1);
    lp.addRow({{0, 1}, {1, 1}, {2, 1}}, 1);
    const std::vector<double> x = {0.5, 0.5, 0.5};
    CglTreeInfo info;
    info.inTree = true;
    // Only row 0 counts as original; row 1 stands for one added later in the tree.
    info.formulation_rows = 1;
    for (const bool original : {false, true}) {
        quarix::CglClique gen(false, original, 0.001);
        OsiCuts cuts;
        generate(gen, lp, x, cuts, info);
        EXPECT_EQ(cuts.sizeRowCuts(), original ? 0 : 1) << original;
    }
    // A formulation-row count beyond the rows reads only the rows there are.
    info.formulation_rows = 50;
    // The count must be limited to the two rows present, as reading 50 would run past the arrays.
    // With both rows read, the triangle is found again.
    quarix::CglClique gen(false, true, 0.001);
    OsiCuts cuts;
    generate(gen, lp, x, cuts, info);
    EXPECT_EQ(cuts.sizeRowCuts(), 1);
}

TEST(CliqueGenerator, TreeOptionsReportTheCutCount) {
    Lp lp;
    for (int j = 0; j < 3; ++j) lp.addCol(0, 1, 1);
    lp.addRow({{0, 1}, {1, 1}, {2, 1}}, 1);
    struct Case {
        bool inTree;
        int options, pass;
        bool reports;
    };
    // Outside the tree, option 4 reports even at pass 3, while option 8 reports at pass 0 but not
    // at pass 1. Inside the tree option 4 is silent, and so are options 0 and 2 outside it.
    const std::vector<Case> cases = {{false, 4, 3, true},  {false, 8, 0, true}, {false, 8, 1, false},
                                     {true, 4, 0, false},  {false, 0, 0, false}, {false, 2, 0, false}};
    for (const Case& c : cases) {
        CglTreeInfo info;
        info.inTree = c.inTree;
        info.options = c.options;
        info.pass = c.pass;
        quarix::CglClique gen(false, false, 0.001);
        OsiCuts cuts;
        // Put in beforehand to show two things: the printed number is the size of the whole
        // collection, 1 + 1 = 2, and the globally valid mark goes to the new cut alone.
        cuts.insert(lpctest::rowCut({0}, {1.0}, 1.0));
        testing::internal::CaptureStdout();
        generate(gen, lp, {0.5, 0.5, 0.5}, cuts, info);
        const std::string out = testing::internal::GetCapturedStdout();
        // Asserted because cut 1 is read below.
        ASSERT_EQ(cuts.sizeRowCuts(), 2);
        EXPECT_EQ(out, c.reports ? "Number cuts founds  2\n" : "") << c.options << " " << c.pass;
        EXPECT_FALSE(cuts.rowCut(0).globallyValid());
        EXPECT_EQ(cuts.rowCut(1).globallyValid(), c.reports);
    }
    // The report comes also when no cut is found.
    CglTreeInfo info;
    info.options = 4;
    quarix::CglClique gen(false, false, 0.001);
    OsiCuts cuts;
    testing::internal::CaptureStdout();
    // An integral point, so there is no fractional node and the count printed is 0.
    generate(gen, lp, {0.0, 0.0, 1.0}, cuts, info);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Number cuts founds  0\n");
}

// Collects the statements in memory. The generator's return value, the name of the variable in the
// text, goes to *returned.
std::string cppText(quarix::CglClique& gen, std::string* returned) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* fp = open_memstream(&buffer, &size);
    *returned = gen.generateCpp(fp);
    // The stream sets buffer and size when it is flushed or closed, so they must not be read
    // before this. The buffer is the caller's to free.
    std::fclose(fp);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(CliqueGenerator, SourceStatementsMarkChangedSettings) {
    const std::string defaults =
        "0#include \"CglClique.hpp\"\n"
        "3  CglClique clique;\n"
        "4  clique.setStarCliqueNextNodeMethod(CglClique::SCL_MAX_XJ_MAX_DEG);\n"
        "4  clique.setStarCliqueCandidateLengthThreshold(12);\n"
        "4  clique.setRowCliqueCandidateLengthThreshold(12);\n"
        "4  clique.setStarCliqueReport(true);\n"
        "4  clique.setRowCliqueReport(true);\n"
        "4  clique.setDoStarClique(true);\n"
        "4  clique.setDoRowClique(true);\n"
        "4  clique.setMinViolation(0.1);\n"
        "4  clique.setAggressiveness(0);\n";
    std::string name;
    // Both settings have their default values here, so their lines start with 4; a changed value
    // turns the digit into 3.
    quarix::CglClique plain(false, false, 0.1);
    EXPECT_EQ(cppText(plain, &name), defaults);
    EXPECT_EQ(name, "clique");

    // The two constructor flags are also switched on, yet the expected text differs only in the
    // violation and aggressiveness lines: the flags are not part of the statements.
    quarix::CglClique changed(true, true, 0.001);
    changed.setAggressiveness(7);
    std::string expected = defaults;
    // The old text must occur in the defaults; otherwise find returns npos and replace throws.
    const auto change = [&expected](const std::string& from, const std::string& to) {
        expected.replace(expected.find(from), from.size(), to);
    };
    change("4  clique.setMinViolation(0.1)", "3  clique.setMinViolation(0.001)");
    change("4  clique.setAggressiveness(0)", "3  clique.setAggressiveness(7)");
    EXPECT_EQ(cppText(changed, &name), expected);
    // The copy must carry the changed settings along. It comes back as a base pointer owned by the
    // caller, hence the cast and the delete.
    CglCutGenerator* copy = changed.clone();
    EXPECT_EQ(cppText(*static_cast<quarix::CglClique*>(copy), &name), expected);
    delete copy;
}

// Binary MIP with set-packing rows (one with a continuous column), largest
// weighted sum: at its LP optimum every clique cut is violated by more than
// minViolation and valid for every 0/1 point.
Lp packingMip() {
    Lp lp;
    // Negative because the relaxation is minimised.
    const double weight[] = {-3, -2, -2, -3, -2, -2, -1};
    for (const double w : weight) lp.addCol(0, 1, 1, w);
    const int32_t y = lp.addCol(0, 1, -1, -0.5);
    lp.addRow({{0, 1}, {1, 1}}, 1);
    lp.addRow({{1, 1}, {2, 1}}, 1);
    lp.addRow({{0, 1}, {2, 1}}, 1);
    // Since y >= 0, this row still makes 3 and 4 conflict. With the two rows below it closes a
    // second triangle, 3-4-5, beside 0-1-2. In both triangles the LP does best at 0.5 each, worth
    // 1.5 + 1 + 1 = 3.5 against 3 for a single column at 1.
    lp.addRow({{3, 1}, {4, 1}, {y, 2}}, 1);
    lp.addRow({{4, 1}, {5, 1}}, 1);
    lp.addRow({{3, 1}, {5, 1}, {6, 1}}, 1);
    return lp;
}

TEST(CliqueGenerator, CutsAtTheLpOptimumAreViolatedAndValid) {
    const Lp lp = packingMip();
    const std::vector<double> x = lpctest::solveRelaxation(lp);
    // An empty vector means that Clp found no optimum, and the checks below would index into it.
    ASSERT_FALSE(x.empty());
    const double minViolation = 0.001;
    const lpctest::CutResult r = lpctest::runClique(lp, x, minViolation);
    ASSERT_EQ(r.result, 1);
    // One cut for each triangle at least.
    ASSERT_GE(r.numCuts, 2);
    for (const lpctest::Cut& c : r.cuts) {
        // Clique cuts have right-hand side 1; both triangles reach 1.5 here.
        EXPECT_GE(c.at(x), 1.0 + minViolation);
        // Tries the 2^7 = 128 settings of the binaries and lets the LP choose y. The small
        // allowance absorbs solver rounding.
        EXPECT_LE(lpctest::largestExcess(lp, c), 1e-9);
    }
}

}  // namespace
